#pragma once
// The operator's show timer: a countdown (5 minutes unless set), a count-up or a time-of-day clock. It
// counts wall-clock time: a running span is always the difference between the current date and the date
// it began, so time asleep counts and a wall clock set back lowers the elapsed time. Not thread-safe:
// its owner uses it on the main thread and calls `tick` at 10 Hz.
#include "DorvCore/model/ModelEnums.h"

#include <chrono>
#include <functional>
#include <optional>

namespace dorv {

class EventTimer {
public:
    using Date = std::chrono::system_clock::time_point;

    // `utcNow` defaults to the system clock; `timeOfDay` (seconds since the start of the current day) to
    // the time from local midnight (process time zone) to `utcNow()`.
    explicit EventTimer(std::function<Date()> utcNow = {}, std::function<double()> timeOfDay = {});

    TimerMode mode = TimerMode::countdown;
    double countdownFrom = 300; // seconds
    // Called once, from `tick`, when a running countdown reaches zero.
    std::function<void()> reachedZeroHandler;

    bool isRunning() const { return runningSince_.has_value(); }
    // Seconds counted in earlier running spans plus the open one.
    double elapsed() const;
    // Countdown: what is left (at least 0); count-up: `elapsed`; clock: the time of day.
    double current() const;
    // A countdown whose elapsed time has reached its start value.
    bool isOver() const;

    // Starts a new running span; an over countdown first starts afresh. Nothing while running.
    void start();
    void pause();
    void toggle();
    // Back to zero and paused; mode and countdown value stay.
    void reset();
    // Replaces the history with `elapsed` (at least 0; not-a-number counts as 0), running or not, as a
    // follower does with its master's timer. The reached-zero latch stays set when the restored timer is
    // over, so the handler does not fire twice for one countdown.
    void restore(double elapsed, bool running);
    // Moves the countdown's start value by `delta` seconds (at least 0 results; a non-finite delta changes
    // nothing) and re-arms the handler.
    void adjust(double delta);
    // Fires the handler when a running countdown is over for the first time.
    void tick();

private:
    double openSpan() const;

    std::function<Date()> utcNow_;
    std::function<double()> timeOfDay_;
    double accumulated_ = 0;
    std::optional<Date> runningSince_;
    bool reachedZero_ = false;
};

} // namespace dorv
