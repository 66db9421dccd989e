#pragma once
// Waiting for work done on the main thread, for threads that serve requests from outside (the control
// API, OSC) and need an answer that only the main thread's objects can give.
#include "SarvondelStudio/foundation/MainThread.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace dorv {

// Runs `work` on the main thread and waits for its result (on the main thread it runs at once). The work
// is skipped, and none returned, when `mayRun` answers false at its turn. The caller stops waiting and
// gets none once `stopWaiting` answers true (asked every `poll`); the queued work then still runs or is
// skipped at its turn, its result unused. `mayRun` is called on the main thread, `stopWaiting` on the
// caller's.
template <typename T>
std::optional<T> runOnMainAndWait(std::function<T()> work, std::function<bool()> mayRun,
                                  const std::function<bool()> &stopWaiting, std::chrono::milliseconds poll) {
    if (isMainThread()) {
        if (!mayRun())
            return std::nullopt;
        return work();
    }
    struct Wait {
        std::mutex lock;
        std::condition_variable done;
        std::optional<T> result;
        bool finished = false;
    };
    auto wait = std::make_shared<Wait>();
    postToMain([wait, work = std::move(work), mayRun = std::move(mayRun)] {
        std::optional<T> result;
        if (mayRun())
            result = work();
        std::lock_guard guard(wait->lock);
        wait->result = std::move(result);
        wait->finished = true;
        wait->done.notify_all();
    });
    std::unique_lock guard(wait->lock);
    while (!wait->finished) {
        if (stopWaiting())
            return std::nullopt;
        wait->done.wait_for(guard, poll);
    }
    return std::move(wait->result);
}

} // namespace dorv
