/*
 * Keeps the show timer's elapsed time as seconds banked from closed running spans plus the span
 * open since a stored start date, both read through an injectable clock. Pausing banks the open
 * span. start, restore and reset rewrite the bank and the start date. current() turns the elapsed
 * time into a countdown remainder, a count-up or the time of day. tick() latches reachedZero_ so
 * the handler fires once per countdown; start, reset, adjust and restore can clear the latch.
 */
#include "DorvCore/model/EventTimer.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace dorv {

namespace {

double secondsBetween(EventTimer::Date from, EventTimer::Date to) {
    return std::chrono::duration<double>(to - from).count();
}

// Seconds from the start of the local day that contains `now` to `now` (a day with a daylight-saving
// change has 23 or 25 hours, so this is not simply hours, minutes and seconds added up).
double secondsSinceLocalMidnight(EventTimer::Date now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // -1 lets mktime decide itself whether daylight saving applies at midnight, so a changeover
    // day still gets its true midnight.
    local.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&local);
    // A failed conversion makes the clock read 0.
    if (midnight == std::time_t(-1))
        return 0;
    return secondsBetween(std::chrono::system_clock::from_time_t(midnight), now);
}

} // namespace

EventTimer::EventTimer(std::function<Date()> utcNow, std::function<double()> timeOfDay)
    : utcNow_(utcNow ? std::move(utcNow) : [] { return std::chrono::system_clock::now(); }),
      timeOfDay_(std::move(timeOfDay)) {
    if (!timeOfDay_)
        timeOfDay_ = [now = utcNow_] { return secondsSinceLocalMidnight(now()); };
}

double EventTimer::openSpan() const {
    return runningSince_ ? secondsBetween(*runningSince_, utcNow_()) : 0.0;
}

double EventTimer::elapsed() const {
    return accumulated_ + openSpan();
}

double EventTimer::current() const {
    switch (mode) {
    case TimerMode::countdown:
        return std::max(0.0, countdownFrom - elapsed());
    case TimerMode::countUp:
        return elapsed();
    case TimerMode::clock:
        return timeOfDay_();
    }
    return 0;
}

bool EventTimer::isOver() const {
    return mode == TimerMode::countdown && elapsed() >= countdownFrom;
}

void EventTimer::start() {
    if (isRunning())
        return;
    // Example: a 300 s countdown with 300 s elapsed restarts from 0 and re-arms the handler; a
    // paused, unfinished one resumes where it stopped.
    if (isOver()) {
        accumulated_ = 0;
        reachedZero_ = false;
    }
    runningSince_ = utcNow_();
}

void EventTimer::pause() {
    if (!isRunning())
        return;
    accumulated_ += openSpan();
    runningSince_.reset();
}

void EventTimer::toggle() {
    if (isRunning())
        pause();
    else
        start();
}

void EventTimer::reset() {
    accumulated_ = 0;
    runningSince_.reset();
    reachedZero_ = false;
}

void EventTimer::restore(double elapsed, bool running) {
    // A negative or NaN value fails `> 0` and becomes 0.
    accumulated_ = elapsed > 0 ? elapsed : 0.0;
    if (running)
        runningSince_ = utcNow_();
    else
        runningSince_.reset();
    if (!isOver())
        reachedZero_ = false;
}

void EventTimer::adjust(double delta) {
    if (std::isfinite(delta))
        countdownFrom = std::max(0.0, countdownFrom + delta);
    reachedZero_ = false;
}

void EventTimer::tick() {
    // Once latched, the handler stays silent until start, reset, adjust or restore clears the
    // latch.
    if (reachedZero_ || mode != TimerMode::countdown || !isRunning() || !isOver())
        return;
    reachedZero_ = true;
    if (reachedZeroHandler)
        reachedZeroHandler();
}

} // namespace dorv
