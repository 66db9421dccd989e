/*
 * Reads the monotonic clock as nanoseconds and converts the count to seconds. A Stopwatch keeps
 * finished spans in `accumulated` and the open span's start in `startedAt`, so stop() folds the
 * open span in while elapsed() adds it without stopping.
 */
#include "DorvCore/util/Clock.h"

#include <time.h>

namespace dorv {

namespace Clock {

std::uint64_t ticks() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

double secondsFromTicks(std::uint64_t ticks) { return double(ticks) / 1'000'000'000.0; }

double seconds() { return secondsFromTicks(ticks()); }

} // namespace Clock

Stopwatch Stopwatch::startNew() {
    Stopwatch watch;
    watch.startedAt = Clock::seconds();
    return watch;
}

void Stopwatch::start() {
    // A second start() while the watch is running keeps the first start, so no time is lost.
    if (!startedAt)
        startedAt = Clock::seconds();
}

void Stopwatch::stop() {
    if (startedAt) {
        accumulated += Clock::seconds() - *startedAt;
        startedAt.reset();
    }
}

void Stopwatch::restart() {
    accumulated = 0;
    startedAt = Clock::seconds();
}

void Stopwatch::reset() {
    accumulated = 0;
    startedAt.reset();
}

double Stopwatch::elapsed() const {
    return accumulated + (startedAt ? Clock::seconds() - *startedAt : 0.0);
}

} // namespace dorv
