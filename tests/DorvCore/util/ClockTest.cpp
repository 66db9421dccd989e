/*
 * Tests Clock, a seconds source that never decreases and converts ticks to seconds. It also tests
 * Stopwatch, which sums finished running spans in accumulated and keeps the start of the current
 * span in the optional startedAt. The tests set those fields directly to stand in for spans in the
 * past.
 */
#include "DorvCore/util/Clock.h"

#include <gtest/gtest.h>

using namespace dorv;

TEST(Clock, NeverGoesBackwardsAndCountsSeconds) {
    double previous = Clock::seconds();
    for (int i = 0; i < 100000; ++i) {
        double now = Clock::seconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
    // 1 500 000 000 ticks give 1.5 s, so one tick is a nanosecond.
    EXPECT_DOUBLE_EQ(Clock::secondsFromTicks(1'500'000'000u), 1.5);
}

TEST(Stopwatch, NewIsStoppedAtZero) {
    Stopwatch watch;
    EXPECT_FALSE(watch.isRunning());
    EXPECT_EQ(watch.elapsed(), 0.0);
    EXPECT_EQ(watch.elapsedMs(), 0.0);
}

TEST(Stopwatch, StartWhileRunningKeepsFirstStartAndStopWhileStoppedChangesNothing) {
    Stopwatch watch = Stopwatch::startNew();
    double first = *watch.startedAt;
    watch.start();
    // A second start while running must not move the start of the span.
    EXPECT_EQ(*watch.startedAt, first);
    watch.stop();
    double measured = watch.accumulated;
    watch.stop();
    EXPECT_EQ(watch.accumulated, measured);
    EXPECT_FALSE(watch.isRunning());
}

TEST(Stopwatch, RunningSpansAddUpAndHoldWhileStopped) {
    Stopwatch watch;
    // Two spans of 2 s and 1 s, placed in the past so the test does not sleep.
    watch.startedAt = Clock::seconds() - 2.0;
    watch.stop();
    watch.startedAt = Clock::seconds() - 1.0;
    watch.stop();
    EXPECT_NEAR(watch.elapsed(), 3.0, 0.05);
    double stoppedValue = watch.elapsed();
    // While stopped, elapsed does not move between reads.
    EXPECT_EQ(watch.elapsed(), stoppedValue);
    EXPECT_NEAR(watch.elapsedMs(), 3000.0, 50.0);
}

TEST(Stopwatch, RestartDiscardsAndRunsResetDiscardsAndStops) {
    Stopwatch watch;
    watch.accumulated = 5;
    // restart drops the 5 s accumulated and runs again from zero.
    watch.restart();
    EXPECT_TRUE(watch.isRunning());
    EXPECT_LT(watch.elapsed(), 1.0);
    watch.accumulated = 5;
    watch.reset();
    EXPECT_FALSE(watch.isRunning());
    EXPECT_EQ(watch.elapsed(), 0.0);
}
