#pragma once
// One observable property of a main-thread view model. Assigning always runs the property's observer
// (with the previous value), but tells watchers only when the value really changed: equal values are
// stored silently. Main thread only; no lock.
#include "SarvondelStudio/foundation/Signal.h"

#include <functional>
#include <utility>

namespace dorv {

template <typename T> class Observable {
public:
    using Observer = std::function<void(const T &previous)>;

    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;

    const T &get() const { return value_; }
    const T &operator()() const { return value_; }

    // Stores `value`; `changed` (and the owner's notice) only when it differs; then the observer, always.
    void set(T value) {
        T previous = std::exchange(value_, std::move(value));
        if (!(previous == value_)) {
            changed.emit();
            if (notice_)
                notice_();
        }
        if (observer_)
            observer_(previous);
    }

    // Stores without observer and without notice: for the owner's own bookkeeping where a Part says the
    // value is written "only when it changed" by a caller that already compared.
    void setQuietly(T value) { value_ = std::move(value); }

    // The observer that runs on every assignment; set once by the owner.
    void observe(Observer observer) { observer_ = std::move(observer); }
    // The owner's one change registrar (views that watch the whole model listen there).
    void onNotice(std::function<void()> notice) { notice_ = std::move(notice); }

    // Emitted on the main thread after the value changed.
    Signal<> changed;

private:
    T value_{};
    Observer observer_;
    std::function<void()> notice_;
};

} // namespace dorv
