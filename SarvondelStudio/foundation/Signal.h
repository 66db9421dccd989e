#pragma once
// Thread-safe multicast events. A publisher owns a Signal<Payload...> as a member; subscribers add
// handlers and keep the returned SignalToken, which they cancel in their teardown. Dropping a token does
// not unsubscribe, so a handler captures its owner weakly.
//
// Cancelling ends a subscription at once on the cancelling thread: once cancel() has returned, no emit
// on that thread calls the handler again, also one that is running already (an earlier handler of the
// same emit cancelled it, or destroyed its owner). A subscriber whose handler runs on its own thread may
// therefore capture a raw `this` and cancel in its destructor. Emits that start after cancel() has
// returned skip the handler on every thread. An emit already running on another thread may still be in
// the handler, or just entering it, when cancel() returns: cancel does not wait for that call (waiting
// could deadlock against a handler that needs what the cancelling thread holds), so a handler that other
// threads emit to holds its owner weakly or by a shared reference.
//
//     Signal<> ended;                 // no payload
//     Signal<std::string> failed;     // one payload value
//     Signal<int, int> sourceSize;    // a pair (width, height)
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/foundation/MainThread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace dorv {

// The handle of one subscription. Copies share one state: cancelling any copy spends them all. Safe to
// cancel from any thread.
class SignalToken {
public:
    SignalToken() = default; // already spent
    explicit SignalToken(std::function<void()> cancelAction)
        : state_(std::make_shared<State>(std::move(cancelAction))) {}

    // Runs the cancel action once; later calls do nothing.
    void cancel() {
        if (!state_)
            return;
        std::function<void()> action = state_->lock.withLock([&] { return std::exchange(state_->action, nullptr); });
        if (action)
            action();
    }
    // True until cancel() has run.
    bool armed() const {
        return state_ && state_->lock.withLock([&] { return static_cast<bool>(state_->action); });
    }

private:
    struct State {
        explicit State(std::function<void()> a) : action(std::move(a)) {}
        UnfairLock lock;
        std::function<void()> action;
    };
    std::shared_ptr<State> state_;
};

template <typename... Payload> class Signal {
public:
    using Handler = std::function<void(const Payload &...)>;

    Signal() : state_(std::make_shared<State>()) {}
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;

    // Registers `handler` after every handler already there. The token removes it; it holds the signal
    // weakly, so cancelling after the signal is gone does nothing. Ids start at 1 and are never reused.
    SignalToken add(Handler handler) {
        auto shared = std::make_shared<Slot>(std::move(handler));
        int id = state_->lock.withLock([&] {
            int newId = ++state_->nextId;
            auto list = std::make_shared<List>(*state_->handlers);
            list->push_back({newId, std::move(shared)});
            state_->handlers = std::move(list);
            return newId;
        });
        std::weak_ptr<State> weak = state_;
        return SignalToken([weak, id] {
            if (auto state = weak.lock())
                state->remove(id);
        });
    }

    // Removes the handler with that id; unknown ids are ignored.
    void remove(int id) { state_->remove(id); }

    // Calls every handler registered at the moment of the call and not cancelled since, in registration
    // order, on the calling thread, with no lock held: a handler may add, cancel or emit. A handler added
    // while an emit runs is not part of that emit; one cancelled on this thread while it runs is skipped.
    void emit(const Payload &...payload) const { state_->emit(payload...); }

    // Queues one delivery on the main thread and returns at once, also when called there. The queued
    // delivery keeps the handler list and a copy of the payload alive until it has run, and calls the
    // handlers registered when it runs. Deliveries run in the order of the calls.
    void emitOnMain(Payload... payload) const {
        postToMain([state = state_, values = std::make_tuple(std::move(payload)...)] {
            std::apply([&](const auto &...v) { state->emit(v...); }, values);
        });
    }

private:
    // A handler with its subscription's state; an emit checks `live` just before calling.
    struct Slot {
        explicit Slot(Handler h) : fn(std::move(h)) {}
        const Handler fn;
        std::atomic<bool> live{true};
    };
    struct Entry {
        int id;
        std::shared_ptr<Slot> slot;
    };
    using List = std::vector<Entry>;

    struct State {
        UnfairLock lock;
        // Replaced, never changed in place, so an emit holds a consistent snapshot without copying it.
        std::shared_ptr<const List> handlers = std::make_shared<const List>();
        int nextId = 0;

        void remove(int id) {
            lock.withLock([&] {
                auto list = std::make_shared<List>();
                list->reserve(handlers->size());
                for (const auto &entry : *handlers) {
                    if (entry.id != id)
                        list->push_back(entry);
                    else
                        entry.slot->live.store(false, std::memory_order_release);
                }
                if (list->size() != handlers->size())
                    handlers = std::move(list);
            });
        }

        void emit(const Payload &...payload) {
            std::shared_ptr<const List> snapshot = lock.withLock([&] { return handlers; });
            for (const auto &entry : *snapshot)
                if (entry.slot->live.load(std::memory_order_acquire))
                    entry.slot->fn(payload...);
        }
    };

    std::shared_ptr<State> state_;
};

} // namespace dorv
