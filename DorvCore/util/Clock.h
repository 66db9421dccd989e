#pragma once
#include <cstdint>
#include <optional>

namespace dorv {

// The one monotonic time base for pacing, time-outs and elapsed times. Never wall-clock time;
// its origin is arbitrary. Safe on any thread.
namespace Clock {
// The raw monotonic tick counter (nanoseconds here).
std::uint64_t ticks();
// `ticks()` in seconds; two consecutive reads never decrease.
double seconds();
// The same conversion applied to a tick count taken earlier.
double secondsFromTicks(std::uint64_t ticks);
} // namespace Clock

// Elapsed time that can be paused and resumed. A plain value without a lock: a stopwatch shared
// between threads is guarded by its owner's lock.
struct Stopwatch {
    double accumulated = 0;            // seconds measured in earlier running spans
    std::optional<double> startedAt;   // Clock::seconds() when the current span began; empty while stopped

    static Stopwatch startNew();
    void start();
    void stop();
    void restart();
    void reset();
    bool isRunning() const { return startedAt.has_value(); }
    double elapsed() const;
    double elapsedMs() const { return elapsed() * 1000.0; }
};

} // namespace dorv
