/*
 * Tests CaptureCushion, which is told how large each pushed chunk is and, before each pull,
 * decides whether to play and how many buffered samples to drop. It primes, holding playback back
 * until the buffered count reaches a fill target. That target is derived from the largest chunk
 * pushed and from a margin. Once playing, it plays every block until an underrun sends it back to
 * priming; when the last constructor argument is true, the underrun also widens the margin by 240,
 * up to 2400. When more than a limit piles up, it drops down to keep().
 */
#include "DorvCore/util/CaptureCushion.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace dorv;

TEST(CaptureCushion, PrimesUntilTheFillTargetAfterAPush) {
    CaptureCushion cushion(48000, 480, 48000, true);
    for (std::int64_t buffered : {0, 1200, 48000})
        EXPECT_FALSE(cushion.beforePull(buffered).play) << buffered;
    cushion.pushed(480); // target 480 + 480 + 240
    EXPECT_FALSE(cushion.beforePull(1199).play);
    EXPECT_TRUE(cushion.isPriming());
    const auto first = cushion.beforePull(1200);
    EXPECT_TRUE(first.play);
    // The first play drops nothing, since 1200 is under the trim limit.
    EXPECT_EQ(first.drop, 0);
    // Playing: every block plays, however little is buffered, until an underrun.
    EXPECT_TRUE(cushion.beforePull(0).play);
    cushion.underrun();
    EXPECT_TRUE(cushion.isPriming());
    // After the underrun the target is 1440, so 1200 no longer starts playback.
    EXPECT_FALSE(cushion.beforePull(1200).play); // the margin grew by 240
    EXPECT_TRUE(cushion.beforePull(1440).play);
    cushion.reset();
    // reset returns to priming but keeps the grown margin of 480 and the largest chunk, so the
    // target stays 1440.
    EXPECT_FALSE(cushion.beforePull(1439).play);
    EXPECT_EQ(cushion.margin(), 480);
    EXPECT_EQ(cushion.maxChunk(), 480);
}

TEST(CaptureCushion, TrimsWhatPiledUp) {
    CaptureCushion cushion(48000, 480, 48000, true);
    cushion.pushed(480);
    const auto decision = cushion.beforePull(20000); // limit max(9600, 1200 + 960)
    // 20000 is over the limit of 9600, so the drop brings the buffer down to keep() of 2880: 20000
    // - 2880 = 17120.
    EXPECT_EQ(decision.drop, 17120);
    EXPECT_TRUE(decision.play);
    // Exactly the limit is kept whole; one sample more trims all the way down to 2880.
    EXPECT_EQ(cushion.beforePull(9600).drop, 0);
    EXPECT_EQ(cushion.beforePull(9601).drop, 9601 - 2880);

    // A large chunk raises both the limit and the kept amount.
    cushion.pushed(6000); // target min(24000, 6720) = 6720; limit max(9600, 6720 + 12000)
    EXPECT_EQ(cushion.beforePull(18720).drop, 0);
    // 18720 is the new limit; one sample more trims down to the target of 6720.
    EXPECT_EQ(cushion.beforePull(18721).drop, 18721 - 6720);
}

TEST(CaptureCushion, KeepMarginAndCapacity) {
    CaptureCushion cushion(48000, 480, 48000, true);
    EXPECT_EQ(cushion.keep(), 2880);
    cushion.pushed(30000);
    // After a chunk of 30000, keep() stops at 24000, the same cap that bounds the fill target in
    // the trim test.
    EXPECT_EQ(cushion.keep(), 24000);
    cushion.pushed(100); // the largest chunk only grows
    EXPECT_EQ(cushion.maxChunk(), 30000);

    for (int i = 0; i < 9; ++i)
        cushion.underrun();
    // Nine underruns take the margin from 240 to 2400; the tenth finds it at its cap.
    EXPECT_EQ(cushion.margin(), 2400);
    cushion.underrun();
    EXPECT_EQ(cushion.margin(), 2400);

    CaptureCushion fixed(48000, 480, 48000, false);
    for (int i = 0; i < 5; ++i)
        fixed.underrun();
    // With growth off, five underruns leave the margin at 240.
    EXPECT_EQ(fixed.margin(), 240);

    CaptureCushion tiny(48000, 480, 0, true); // capacity 1, so the fill target is 0
    EXPECT_FALSE(tiny.beforePull(0).play);
    tiny.pushed(1);
    // Once something has been pushed, a target of 0 lets playback start with nothing buffered.
    EXPECT_TRUE(tiny.beforePull(0).play);
}

TEST(CaptureCushion, ProducerAndReaderThreadsShareIt) {
    CaptureCushion cushion(48000, 480, 48000, true);
    std::thread producer([&] {
        for (std::int64_t i = 1; i <= 20000; ++i) {
            cushion.pushed(i % 1000);
            (void)cushion.keep();
        }
    });
    std::thread reader([&] {
        for (int i = 0; i < 20000; ++i) {
            (void)cushion.beforePull(i % 5000);
            if (i % 100 == 0)
                cushion.underrun();
        }
    });
    producer.join();
    reader.join();
    // The largest value pushed is 999 (i % 1000), and the 200 underruns hold the margin at its
    // cap, so both values must come out exact under concurrent use.
    EXPECT_EQ(cushion.maxChunk(), 999);
    EXPECT_EQ(cushion.margin(), 2400);
}
