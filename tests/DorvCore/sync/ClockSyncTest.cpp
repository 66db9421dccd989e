#include "DorvCore/sync/ClockSync.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dorv;

namespace {

// A Pong from a partner whose clock runs `offset` ahead, with a one-way delay of `oneWay` each way and no
// time spent answering.
void pong(ClockSync &clock, double t1, double offset, double oneWay, std::int64_t wallSkew = 0) {
    const double t2 = t1 + oneWay + offset;
    clock.add(t1, t2, t2, t1 + 2 * oneWay, 1'000'000 + wallSkew, 1'000'000);
}

} // namespace

TEST(ClockSync, FirstSampleSetsTheOffsetThenNearOnesSmoothAndFarOnesJump) {
    ClockSync clock;
    EXPECT_FALSE(clock.hasSamples());
    EXPECT_TRUE(std::isnan(clock.rtt()));
    EXPECT_EQ(clock.partnerNow(123), 123);

    pong(clock, 0, 5000, 2);
    EXPECT_EQ(clock.offset(), 5000);
    EXPECT_EQ(clock.rtt(), 4);
    EXPECT_EQ(clock.partnerNow(10), 5010);
    EXPECT_EQ(clock.localOf(5010), 10);

    // A better sample 1 ms away: 10 % of the way.
    pong(clock, 100, 5001, 1);
    EXPECT_DOUBLE_EQ(clock.offset(), 5000.1);
    // A better sample 10 ms away: jumps.
    pong(clock, 200, 5011, 0.5);
    EXPECT_DOUBLE_EQ(clock.offset(), 5011);
    // A worse sample changes nothing: the best is still the 0.5 ms one.
    pong(clock, 300, 9000, 50);
    EXPECT_DOUBLE_EQ(clock.offset(), 5011);
    EXPECT_EQ(clock.rtt(), 1);
}

TEST(ClockSync, WallOffsetAddsHalfTheRoundTrip) {
    ClockSync clock;
    pong(clock, 0, 0, 3, 250);
    EXPECT_EQ(clock.wallOffset(), 253);
}

TEST(ClockSync, PartnerDelayLongerThanTheRoundTripCountsAsZero) {
    ClockSync clock;
    pong(clock, 0, 0, 2);
    // T3 - T2 (100) exceeds T4 - T1 (10).
    clock.add(1000, 1000, 1100, 1010, 0, 0);
    EXPECT_EQ(clock.rtt(), 0);
    EXPECT_EQ(clock.offset(), 45); // ((0) + (90)) / 2: the rtt-0 sample wins and is more than 2 ms away
}

TEST(ClockSync, KeepsTheLast32SamplesAsARing) {
    ClockSync clock;
    pong(clock, 0, 0, 0.5); // the best, overwritten by the 33rd
    for (int i = 1; i < 32; ++i)
        pong(clock, i * 100, 0, 1 + i);
    EXPECT_EQ(clock.rtt(), 1);
    pong(clock, 4000, 0, 10);
    EXPECT_EQ(clock.sampleCount(), 32u);
    EXPECT_EQ(clock.rtt(), 4); // the smallest left: the second sample's 2 x 2 ms
}

TEST(ClockSync, QualityByCountAndBestRoundTrip) {
    struct Case {
        double rtt;
        int samples;
        const char *quality;
    };
    for (const Case &c : {Case{1, 3, "medindo"}, Case{5, 4, "boa"}, Case{20, 4, "razoável"}, Case{20.1, 4, "ruim"}}) {
        ClockSync clock;
        for (int i = 0; i < c.samples; ++i)
            pong(clock, i * 100, 0, c.rtt / 2);
        EXPECT_EQ(clock.quality(), c.quality) << c.rtt << " ms, " << c.samples << " samples";
    }
}

TEST(ClockSync, ResetAndUnusableSamples) {
    ClockSync clock;
    for (int i = 0; i < 5; ++i)
        pong(clock, i * 100, 700, 1);
    clock.reset();
    EXPECT_FALSE(clock.hasSamples());
    EXPECT_TRUE(std::isnan(clock.rtt()));
    EXPECT_EQ(clock.offset(), 0);
    EXPECT_EQ(clock.quality(), "medindo");
    EXPECT_EQ(clock.partnerNow(42), 42);

    // Times that are not numbers (a hostile or broken Pong) are not kept.
    clock.add(NAN, 1, 2, 3, 0, 0);
    clock.add(0, INFINITY, 2, 3, 0, 0);
    EXPECT_FALSE(clock.hasSamples());
    EXPECT_EQ(clock.offset(), 0);
}
