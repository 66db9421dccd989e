#pragma once
// Counts the emissions of a Signal<> for as long as it lives, and whether each came on the main thread.
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <atomic>

namespace dorv::test {

class SignalCount {
public:
    explicit SignalCount(Signal<> &signal)
        : token_(signal.add([this] {
              if (!isMainThread())
                  offMain_.fetch_add(1);
              count_.fetch_add(1);
          })) {}
    ~SignalCount() { token_.cancel(); }
    SignalCount(const SignalCount &) = delete;
    SignalCount &operator=(const SignalCount &) = delete;

    int count() const { return count_.load(); }
    // Emissions that came on another thread than the main thread.
    int offMain() const { return offMain_.load(); }

private:
    std::atomic<int> count_{0};
    std::atomic<int> offMain_{0};
    SignalToken token_;
};

} // namespace dorv::test
