#include "SarvondelStudio/audio/CaptureRing.h"
#include "SarvondelStudio/audio/OutputRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace dorv {
namespace {

std::vector<float> ramp(std::int64_t frames, int channels = 2, float start = 0) {
    std::vector<float> v(static_cast<size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(i * channels + c)] = start + static_cast<float>(i) + 0.25f * c;
    return v;
}

TEST(OutputRingTest, PrimeFollowsTheLargestRequest) {
    struct Case {
        std::vector<std::int64_t> requests;
        std::int64_t prime;
    };
    for (const Case &c : {Case{{512}, 1920}, Case{{4096, 512}, 5056}, Case{{20000}, 12000}, Case{{100, 960}, 1920}}) {
        OutputRing ring;
        std::vector<float> dst(2 * 20000);
        for (std::int64_t r : c.requests)
            ring.read(dst.data(), r);
        EXPECT_EQ(ring.prime(), c.prime) << c.requests.front();
    }
}

TEST(OutputRingTest, PrimingUnderrunAndTrim) {
    OutputRing ring;
    std::vector<float> dst(2 * 512, 9.0f);
    // Empty while priming: silence and false.
    EXPECT_FALSE(ring.read(dst.data(), 512));
    for (float v : dst)
        ASSERT_EQ(v, 0.0f);
    // 1920 stored: plays in order.
    auto src = ramp(1920);
    ring.write(src.data(), 1920);
    ASSERT_TRUE(ring.read(dst.data(), 512));
    EXPECT_EQ(dst[0], 0.0f);
    EXPECT_EQ(dst[2 * 511 + 1], 511.25f);
    ring.read(dst.data(), 512);
    ring.read(dst.data(), 512);
    // 384 left: a 512 request plays them, zero-fills the rest and reports true; then priming again.
    EXPECT_EQ(ring.count(), 384);
    ASSERT_TRUE(ring.read(dst.data(), 512));
    EXPECT_EQ(dst[2 * 383], 1919.0f);
    EXPECT_EQ(dst[2 * 384], 0.0f);
    EXPECT_TRUE(ring.priming());
    auto some = ramp(480);
    ring.write(some.data(), 480);
    EXPECT_FALSE(ring.read(dst.data(), 512));

    // One huge write keeps the newest 24000 frames, then the trim cuts back to keep (prime + 960).
    OutputRing big;
    auto huge = ramp(30000);
    big.write(huge.data(), 30000);
    EXPECT_EQ(big.count(), 2880);
    std::vector<float> out(2 * 2880);
    // The newest frames are what stays.
    big.read(out.data(), 100); // prime rises to 1920 at most; count 2880 >= prime: plays
    EXPECT_EQ(out[0], static_cast<float>(30000 - 2880));
}

TEST(OutputRingTest, ReadAvailableHandsOverWhatIsStoredAndKeepsPlaying) {
    OutputRing ring;
    std::vector<float> dst(2 * 960, 9.0f);
    // Priming: the whole request, silent.
    EXPECT_EQ(ring.readAvailable(dst.data(), 480), 480);
    EXPECT_EQ(dst[0], 0.0f);
    EXPECT_EQ(dst[2 * 479 + 1], 0.0f);
    auto src = ramp(1920);
    ring.write(src.data(), 1920);
    EXPECT_EQ(ring.readAvailable(dst.data(), 960), 960);
    EXPECT_EQ(dst[2 * 959], 959.0f);
    // Too little stored: what is there, in order, and the ring stays playing.
    EXPECT_EQ(ring.readAvailable(dst.data(), 960), 960);
    auto late = ramp(300, 2, 5000);
    ring.write(late.data(), 300);
    dst.assign(dst.size(), 9.0f);
    EXPECT_EQ(ring.readAvailable(dst.data(), 480), 300);
    EXPECT_EQ(dst[0], 5000.0f);
    EXPECT_EQ(dst[2 * 299], 5299.0f);
    EXPECT_EQ(ring.readAvailable(dst.data(), 480), 0);
    EXPECT_FALSE(ring.priming());
    EXPECT_EQ(ring.shortReads(), 2);
    EXPECT_EQ(ring.underruns(), 0);
    // The next block plays at once instead of waiting for a new cushion.
    ring.write(src.data(), 480);
    EXPECT_EQ(ring.readAvailable(dst.data(), 480), 480);
    EXPECT_EQ(dst[2 * 10], 10.0f);
}

TEST(CaptureRingTest, SizesFollowTheDeviceRate) {
    struct Case {
        double rate;
        std::int64_t capacity, pull;
        bool converts;
    };
    for (const Case &c : {Case{48000, 96000, 480, false}, Case{48000.5, 96001, 481, false},
                          Case{44100, 88200, 441, true}, Case{96000, 192000, 960, true}}) {
        std::string error;
        auto ring = CaptureRing::create(2, c.rate, error);
        ASSERT_TRUE(ring) << error;
        EXPECT_EQ(ring->capacity(), c.capacity) << c.rate;
        EXPECT_EQ(ring->pullFrames(), c.pull) << c.rate;
        EXPECT_EQ(ring->converts(), c.converts) << c.rate;
    }
}

TEST(CaptureRingTest, PrimingOverrunAndMargin) {
    std::string error;
    auto ring = CaptureRing::create(2, 48000, error);
    std::vector<float> out(2 * 480, 5.0f);
    ring->read(out.data(), 480); // nothing pushed: silence
    EXPECT_EQ(out[0], 0.0f);
    auto chunk = ramp(512);
    ring->push(chunk.data(), 512);
    ring->push(chunk.data(), 512);
    ring->read(out.data(), 480); // 1024 < target 1232: still priming
    EXPECT_TRUE(ring->priming());
    EXPECT_EQ(ring->count(), 1024);
    ring->push(chunk.data(), 512);
    ring->read(out.data(), 480);
    EXPECT_FALSE(ring->priming());
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(ring->count(), 1536 - 480);

    // Overrun: above max(9600, 1232 + 1024) the fill is cut back to 2880.
    for (int i = 0; i < 20; ++i)
        ring->push(chunk.data(), 512);
    ring->read(out.data(), 480);
    EXPECT_EQ(ring->count(), 2880 - 480);

    // Underrun: silence for the rest, priming again with a margin 5 ms wider, up to 50 ms.
    std::vector<float> lots(2 * 5000);
    ring->read(lots.data(), 5000);
    EXPECT_TRUE(ring->priming());
    EXPECT_EQ(ring->margin(), 480);
    for (int i = 0; i < 20; ++i) {
        ring->push(chunk.data(), 512);
        ring->push(chunk.data(), 512);
        ring->push(chunk.data(), 512);
        ring->push(chunk.data(), 512);
        ring->read(lots.data(), 5000);
    }
    EXPECT_EQ(ring->margin(), 2400);

    // A push of more than two seconds keeps the newest capacity frames.
    auto fresh = CaptureRing::create(1, 48000, error);
    auto longChunk = ramp(100000, 1);
    fresh->push(longChunk.data(), 100000);
    EXPECT_EQ(fresh->count(), 96000);
    std::vector<float> first(1);
    fresh->pop(first.data(), 1);
    EXPECT_EQ(first[0], 4000.0f);
}

// A steady stream through the ring, in chunks that do not divide the blocks, for longer than the ring
// holds: every frame comes out once and in order, whatever the ring does with their place.
TEST(CaptureRingTest, ASteadyStreamComesOutWholeAndInOrder) {
    std::string error;
    auto ring = CaptureRing::create(2, 48000, error);
    ASSERT_TRUE(ring);
    float next = 0, expected = 0;
    std::vector<float> chunk(2 * 441), block(2 * 480);
    bool started = false;
    for (int round = 0; round < 3000; ++round) {
        for (std::size_t f = 0; f < 441; ++f) {
            chunk[2 * f] = next;
            chunk[2 * f + 1] = -next;
            next += 1;
        }
        ring->push(chunk.data(), 441);
        // 441 pushed per 480 read would run dry: read a block on 11 of every 12 rounds.
        if (round % 12 == 0)
            continue;
        ring->read(block.data(), 480);
        if (!started && block[0] == 0 && block[2] == 1)
            started = true;
        if (!started)
            continue;
        for (std::size_t f = 0; f < 480; ++f) {
            ASSERT_EQ(block[2 * f], expected) << "round " << round << " frame " << f;
            ASSERT_EQ(block[2 * f + 1], -expected);
            expected += 1;
        }
    }
    EXPECT_TRUE(started);
    EXPECT_GT(expected, 48000 * 2) << "more than the ring's two seconds went through";
    EXPECT_EQ(ring->underruns(), 0);
}

// Frequency of a sine by zero crossings over whole seconds of samples.
double measuredHz(const std::vector<float> &samples, int channels, double rate) {
    int crossings = 0;
    std::int64_t firstCross = -1, lastCross = -1;
    for (size_t i = 1; i < samples.size() / channels; ++i) {
        if (samples[(i - 1) * channels] < 0 && samples[i * channels] >= 0) {
            if (firstCross < 0)
                firstCross = static_cast<std::int64_t>(i);
            lastCross = static_cast<std::int64_t>(i);
            ++crossings;
        }
    }
    return (crossings - 1) * rate / static_cast<double>(lastCross - firstCross);
}

TEST(CaptureRingTest, ConvertsToTheMixerRateKeepingThePitch) {
    std::string error;
    auto ring = CaptureRing::create(1, 44100, error);
    ASSERT_TRUE(ring) << error;
    std::vector<float> out;
    std::vector<float> block(480);
    std::int64_t n = 0;
    int silentAfterStart = 0;
    bool started = false;
    // 2 s of 1 kHz pushed in 441-frame chunks, one mixer block read per chunk.
    for (int i = 0; i < 200; ++i) {
        std::vector<float> chunk(441);
        for (auto &v : chunk)
            v = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(n++) / 44100));
        ring->push(chunk.data(), 441);
        ring->read(block.data(), 480);
        if (started && std::fabs(block[100]) < 1e-6f && std::fabs(block[200]) < 1e-6f)
            ++silentAfterStart;
        if (!ring->priming())
            started = true;
        if (started)
            out.insert(out.end(), block.begin(), block.end());
    }
    ASSERT_GT(out.size(), 48000u);
    EXPECT_NEAR(measuredHz(out, 1, 48000), 1000, 1.0);
    EXPECT_EQ(silentAfterStart, 0);
}

} // namespace
} // namespace dorv
