/*
 * Drives EventTimer with an injected wall clock, which the fixture moves by hand, and an injected
 * time-of-day source, counting reachedZeroHandler calls. The tests cover elapsed time summed over
 * running spans, the three modes that read it as countdown, count-up or time of day, and the
 * one-shot latch that fires on tick() when a running countdown reaches zero. Restoring state from
 * another timer, adjusting the target and the default local-time source are covered as well.
 */
#include "DorvCore/model/EventTimer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace dorv;
using namespace std::chrono_literals;

namespace {

// A timer on a wall clock the test moves by hand.
class EventTimerTest : public ::testing::Test {
protected:
    // Fixed starting instant; only advance() moves it.
    EventTimer::Date now = EventTimer::Date(std::chrono::seconds(1'700'000'000));
    // Built with a now-function over the fixture's clock and a fixed time-of-day value that clock
    // mode returns as is.
    EventTimer timer{[this] { return now; }, [] { return 45296.5; }};
    int fired = 0;

    void SetUp() override {
        // Set in SetUp so fired counts every call made on reaching zero.
        timer.reachedZeroHandler = [this] { ++fired; };
    }
    void advance(std::chrono::milliseconds by) { now += by; }
};

} // namespace

// Defaults to a 300 s countdown, stopped; a stopped timer accrues no time.
TEST_F(EventTimerTest, NewTimer) {
    EXPECT_EQ(timer.mode, TimerMode::countdown);
    EXPECT_EQ(timer.current(), 300);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_FALSE(timer.isOver());
    advance(10s);
    EXPECT_EQ(timer.elapsed(), 0);
}

// A 10 s run plus a 20 s run give 30 s elapsed, and the 5 s pause does not count; the countdown
// shows 300 − 30 = 270 and count-up shows 30. reset() zeroes elapsed but keeps the mode.
TEST_F(EventTimerTest, SpansAddUpAcrossPauses) {
    timer.start();
    advance(10s);
    timer.pause();
    advance(5s);
    timer.toggle();
    advance(20s);
    EXPECT_TRUE(timer.isRunning());
    EXPECT_DOUBLE_EQ(timer.elapsed(), 30);
    EXPECT_DOUBLE_EQ(timer.current(), 270);
    timer.mode = TimerMode::countUp;
    EXPECT_DOUBLE_EQ(timer.current(), 30);
    timer.toggle();
    EXPECT_FALSE(timer.isRunning());
    advance(100s);
    EXPECT_DOUBLE_EQ(timer.elapsed(), 30);
    timer.reset();
    EXPECT_EQ(timer.elapsed(), 0);
    EXPECT_EQ(timer.mode, TimerMode::countUp);
}

// Past the 10 s target the display clamps at 0 and the handler fires on the first tick only;
// start() on a paused countdown that is over restarts from zero, which re-arms the latch.
TEST_F(EventTimerTest, CountdownReachesZeroOnce) {
    timer.countdownFrom = 10;
    timer.start();
    advance(15s);
    EXPECT_EQ(timer.current(), 0);
    EXPECT_TRUE(timer.isOver());
    timer.tick();
    timer.tick();
    EXPECT_EQ(fired, 1);
    timer.start(); // running: nothing
    EXPECT_DOUBLE_EQ(timer.elapsed(), 15);
    timer.pause();
    timer.start(); // an over countdown starts afresh
    EXPECT_EQ(timer.elapsed(), 0);
    EXPECT_EQ(timer.current(), 10);
    advance(10s);
    timer.tick();
    EXPECT_EQ(fired, 2);
}

// A zero countdown is over at once, but tick() fires only once the timer runs.
TEST_F(EventTimerTest, ZeroCountdownFiresOnlyWhenRunning) {
    timer.countdownFrom = 0;
    EXPECT_TRUE(timer.isOver());
    timer.tick();
    EXPECT_EQ(fired, 0);
    timer.start();
    timer.tick();
    EXPECT_EQ(fired, 1);
}

TEST_F(EventTimerTest, RestoreFollowsAMaster) {
    // Negative and NaN elapsed values restore as 0.
    timer.restore(-4, false);
    EXPECT_EQ(timer.elapsed(), 0);
    EXPECT_FALSE(timer.isRunning());
    timer.restore(std::numeric_limits<double>::quiet_NaN(), false);
    EXPECT_EQ(timer.elapsed(), 0);

    // A running restore keeps counting from the restored value: 100 + 2 = 102.
    timer.restore(100, true);
    advance(2s);
    EXPECT_DOUBLE_EQ(timer.elapsed(), 102);

    // The handler fired here; a restore that is still over keeps the latch...
    timer.restore(350, true);
    timer.tick();
    EXPECT_EQ(fired, 1);
    timer.restore(400, true);
    timer.tick();
    EXPECT_EQ(fired, 1);
    // ...and one that is not over re-arms it.
    timer.restore(100, true);
    advance(200s);
    timer.tick();
    EXPECT_EQ(fired, 2);
}

// adjust() adds to the countdown target: 60 + 60 = 120 with 30 s gone shows 90. A result below
// zero clamps to 0, and an infinite step leaves it at 0.
TEST_F(EventTimerTest, AdjustMovesTheTarget) {
    timer.countdownFrom = 60;
    timer.start();
    advance(30s);
    timer.adjust(60);
    EXPECT_DOUBLE_EQ(timer.current(), 90);
    advance(90s);
    timer.tick();
    EXPECT_EQ(fired, 1);
    timer.adjust(10); // re-armed: fires again when the new target is reached
    advance(10s);
    timer.tick();
    EXPECT_EQ(fired, 2);
    timer.adjust(-500);
    EXPECT_EQ(timer.countdownFrom, 0);
    timer.adjust(std::numeric_limits<double>::infinity());
    EXPECT_EQ(timer.countdownFrom, 0);
}

TEST_F(EventTimerTest, ClockModeAndWallClockChanges) {
    // Clock mode shows the time-of-day value, is never over and never fires, even with a zero
    // target while running.
    timer.mode = TimerMode::clock;
    EXPECT_EQ(timer.current(), 45296.5);
    EXPECT_FALSE(timer.isOver());
    timer.countdownFrom = 0;
    timer.start();
    timer.tick();
    EXPECT_EQ(fired, 0);

    // Setting the wall clock back while running lowers the elapsed time by as much.
    timer.mode = TimerMode::countUp;
    // Elapsed is not clamped: after +50, −20 and −60 s it is −30, so a 10 s countdown then shows
    // 10 − (−30) = 40.
    advance(50s);
    advance(-20s);
    EXPECT_DOUBLE_EQ(timer.elapsed(), 30);
    advance(-60s);
    EXPECT_DOUBLE_EQ(timer.elapsed(), -30);
    timer.mode = TimerMode::countdown;
    timer.countdownFrom = 10;
    EXPECT_DOUBLE_EQ(timer.current(), 40);
}

// The one-argument constructor reads the time of day in the local zone, so the test sets TZ, calls
// tzset so the C library re-reads it, and afterwards puts back any previous TZ or removes it.
TEST(EventTimer, DefaultTimeOfDayIsLocalTime) {
    const char *previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    // 2024-01-15 15:30:45.25 UTC is 12:30:45.25 in São Paulo (UTC-3, no daylight time since 2019).
    const auto instant = std::chrono::sys_days(std::chrono::year(2024) / 1 / 15) + 15h + 30min + 45s + 250ms;
    EventTimer timer([instant] { return EventTimer::Date(instant); });
    timer.mode = TimerMode::clock;
    EXPECT_DOUBLE_EQ(timer.current(), 12 * 3600 + 30 * 60 + 45.25);
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
