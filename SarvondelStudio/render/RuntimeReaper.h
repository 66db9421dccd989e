#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace dorv {

// Disposes of retired input runtimes away from the main thread. One owned worker thread, named
// "Dorv runtime reaper" (the kernel keeps its first 15 bytes), runs the queued work one at a time in the
// order it becomes due; work with equal due times runs in the order it was queued. Owned through a
// std::shared_ptr by the grid's runtime pool, which lends it to the media list's runtime policy.
//
// All members are safe from any thread. Work must not enqueue into the same reaper and wait for it.
class RuntimeReaper {
public:
    RuntimeReaper();
    // Stops taking new work, runs what is still queued at once (due times no longer wait) and joins the
    // worker, which has ended when this returns; after 3 s a worker still busy is left to finish on its own.
    ~RuntimeReaper();
    RuntimeReaper(const RuntimeReaper &) = delete;
    RuntimeReaper &operator=(const RuntimeReaper &) = delete;

    // Counts `work` as pending and runs it on the worker once the monotonic clock (Clock::seconds × 1000)
    // has reached `dueMs`; a due time in the past, 0 included, runs as soon as the worker is free. The
    // work is counted done after it returned (an exception it throws is caught and logged). Work queued
    // after destruction began runs at once on the calling thread.
    void enqueue(std::function<void()> work, double dueMs);

    // Queued work not yet finished.
    int pending() const;
    // Work finished since construction.
    std::uint64_t completed() const;
    // Waits until nothing is pending or `seconds` have passed; true when nothing is pending.
    bool waitIdle(double seconds) const;

    static constexpr const char *threadName = "Dorv runtime reaper";

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace dorv
