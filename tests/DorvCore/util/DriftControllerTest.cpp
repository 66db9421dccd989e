/*
 * Tests DriftController, which compares a local position with a target on each update. Once the
 * median of the last five errors passes a threshold, it returns a position to seek to, and it then
 * stays quiet for a while. Also tested is SeekLatencyEstimate: when shared through latency, it
 * replaces the controller's fixed 80 ms lead and learns from the error still left after a seek.
 */
#include "DorvCore/util/DriftController.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dorv;

namespace {

// Both boolean flags are true here; the pause test clears the first one to break a run of samples.
DriftSample at(double local, double target, double loop = 0) {
    return DriftSample(local, target, true, true, loop);
}

} // namespace

TEST(SeekLatencyEstimate, LearnsFromSmallResidualsWithinItsBounds) {
    SeekLatencyEstimate estimate;
    // A fresh estimate is 40 ms. A residual of 260 leaves it there, while -100 adds three quarters
    // of 100 to reach 115.
    estimate.learn(260);
    EXPECT_EQ(estimate.ms(), 40);
    estimate.learn(-100);
    EXPECT_EQ(estimate.ms(), 115);
    SeekLatencyEstimate ahead;
    ahead.learn(100);
    // A residual of 100 would take 40 to -35; the floor holds it at 0.
    EXPECT_EQ(ahead.ms(), 0);
    for (int i = 0; i < 20; ++i)
        ahead.learn(-200);
    // Twenty residuals of -200 climb by 150 each until the cap of 300 holds.
    EXPECT_EQ(ahead.ms(), 300);
}

TEST(DriftController, SeeksWhenTheMedianOfFiveErrorsExceedsTheThreshold) {
    DriftController drift;
    double now = 0;
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(drift.update(now += 100, at(1100, 1000)));
    // The fifth sample with an error of 100 completes five, and the seek goes to 1000 + 80.
    EXPECT_EQ(drift.update(now += 100, at(1100, 1000)), 1080); // target + the fixed lead
    // Quiet for 3 s after the seek.
    for (int i = 0; i < 25; ++i)
        EXPECT_FALSE(drift.update(now += 100, at(1100, 1000)));
    // Small errors, with one outlier, do not seek.
    DriftController steady;
    // The median of these five errors is 10, so the 500 outlier does not trigger a seek.
    for (double error : {10.0, -20.0, 500.0, 30.0, 5.0})
        EXPECT_FALSE(steady.update(now += 100, at(1000 + error, 1000)));
}

TEST(DriftController, WrapsTheErrorIntoHalfALoopAndResetsOnPause) {
    DriftController drift;
    drift.update(0, at(990, 10, 1000));
    // 990 against 10 in a 1000 ms loop is an error of 980, which wraps to -20 within half a loop.
    EXPECT_EQ(drift.lastErrorMs(), -20);
    drift.update(0, at(10, 990, 1000));
    EXPECT_EQ(drift.lastErrorMs(), 20);
    // A position of 1e12 + 10 still wraps to the same 20.
    drift.update(0, at(1e12 + 10, 990, 1000));
    EXPECT_EQ(drift.lastErrorMs(), 20);

    DriftController broken;
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(broken.update(i * 100, at(std::nan(""), 1000)));

    DriftController paused;
    for (int i = 0; i < 4; ++i)
        paused.update(i * 100, at(2000, 1000));
    EXPECT_FALSE(paused.update(450, DriftSample(2000, 1000, false, true, 0)));
    // The paused sample cleared the four errors before it, so this one is only the first of a new
    // five.
    EXPECT_FALSE(paused.update(500, at(2000, 1000))); // the count started again
}

TEST(DriftController, SettleHoldsCorrectionsBack) {
    DriftController drift;
    drift.settle(0, 1000);
    for (int i = 1; i <= 9; ++i)
        EXPECT_FALSE(drift.update(i * 100, at(2000, 1000)));
    for (int i = 10; i < 14; ++i)
        EXPECT_FALSE(drift.update(i * 100, at(2000, 1000)));
    EXPECT_TRUE(drift.update(1400, at(2000, 1000)));
}

TEST(DriftController, WithAnEstimateItMeasuresTheResidualAndRetriesOnce) {
    DriftController drift;
    drift.latency = std::make_shared<SeekLatencyEstimate>();
    double now = 0;
    for (int i = 0; i < 4; ++i)
        drift.update(now += 100, at(1500, 1000));
    // With the estimate shared, the lead is its 40 ms: 1000 + 40.
    EXPECT_EQ(drift.update(now += 100, at(1500, 1000)), 1040);
    EXPECT_FALSE(drift.update(now += 100, at(1100, 1000))); // before the residual is due
    // 400 ms after the seek: a residual of +100 teaches (40 - 75 -> 0) and, above the threshold, retries.
    EXPECT_EQ(drift.update(now = 900, at(1100, 1000)), 1000);
    EXPECT_EQ(drift.latency->ms(), 0);
    // The retry allows no further retry.
    EXPECT_FALSE(drift.update(now = 1400, at(1100, 1000)));
}
