#include "SarvondelStudio/audio/LiveAudioFeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dorv {
namespace {

// A clock the test moves by hand.
struct ManualClock {
    double t = 100.0;
    std::function<double()> fn() {
        return [this] { return t; };
    }
};

// Planar chunk: channel c sample i = f(c, i).
std::vector<float> planar(int channels, int samples, float (*f)(int, int)) {
    std::vector<float> v(static_cast<size_t>(channels * samples));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            v[static_cast<size_t>(c * samples + i)] = f(c, i);
    return v;
}

// Reads blocks until the feed plays (it primes first); returns the first playing block.
std::vector<float> readPlaying(LiveAudioFeed &feed, ManualClock &clock, int frames = 480) {
    std::vector<float> out(static_cast<size_t>(2 * frames));
    for (int i = 0; i < 20 && feed.cushion().isPriming(); ++i) {
        clock.t += 0.01;
        feed.read(out.data(), frames, nullptr, 0);
    }
    return out;
}

TEST(LiveAudioFeedTest, ResamplingKeepsOneGridAcrossChunks) {
    ManualClock clock;
    LiveAudioFeed feed(clock.fn());
    // A ramp running on across chunks: the value at source sample n is n, so an interpolated output frame k
    // must be exactly k * 44100 / 48000 if the grid carries over between chunks.
    std::vector<std::int64_t> appended;
    std::int64_t before = 0;
    clock.t += 1; // nobody reads: the feed trims, so count appends through the cushion's largest chunk
    for (int chunk = 0; chunk < 4; ++chunk) {
        std::vector<float> data(441 * 2);
        for (int i = 0; i < 441; ++i) {
            data[static_cast<size_t>(i)] = static_cast<float>(chunk * 441 + i);
            data[static_cast<size_t>(441 + i)] = -static_cast<float>(chunk * 441 + i);
        }
        feed.push(data.data(), 2, 441, 44100, 441 * 4);
        appended.push_back(feed.bufferedFrames() - before);
        before = feed.bufferedFrames();
    }
    EXPECT_EQ(appended, (std::vector<std::int64_t>{479, 480, 480, 480}));
    std::vector<float> out(2 * 1919);
    // Four chunks are within the keep amount, so all are buffered; read them in one block.
    ASSERT_EQ(feed.bufferedFrames(), 1919);
    clock.t += 0.001;
    // Prime: the cushion's target is reached with this much buffered.
    feed.read(out.data(), 480, nullptr, 0);
    ASSERT_FALSE(feed.cushion().isPriming());
    for (int k = 0; k < 480; ++k) {
        const double expected = k * 44100.0 / 48000.0;
        ASSERT_NEAR(out[static_cast<size_t>(2 * k)], expected, 1e-3) << k;
        ASSERT_NEAR(out[static_cast<size_t>(2 * k + 1)], -expected, 1e-3) << k;
    }
    feed.read(out.data(), 480, nullptr, 0);
    for (int k = 0; k < 480; ++k)
        ASSERT_NEAR(out[static_cast<size_t>(2 * k)], (480 + k) * 44100.0 / 48000.0, 1e-3) << k;
}

TEST(LiveAudioFeedTest, MonoPlaysOnBothSidesAnd48kCopiesUnchanged) {
    ManualClock clock;
    LiveAudioFeed feed(clock.fn());
    // A global ramp in mono, 960-frame chunks at the mixer rate.
    for (int chunk = 0; chunk < 5; ++chunk) {
        std::vector<float> mono(960);
        for (int i = 0; i < 960; ++i)
            mono[static_cast<size_t>(i)] = static_cast<float>(chunk * 960 + i) * 1e-4f;
        feed.push(mono.data(), 1, 960, 48000, 960 * 4);
    }
    EXPECT_EQ(feed.resamplePosition(), 0.0);
    auto out = readPlaying(feed, clock);
    ASSERT_FALSE(feed.cushion().isPriming());
    // Exact copies in order, the same on both sides.
    const long n0 = std::lround(out[0] / 1e-4f);
    for (int i = 0; i < 480; ++i) {
        ASSERT_EQ(out[static_cast<size_t>(2 * i)], static_cast<float>(n0 + i) * 1e-4f) << i;
        ASSERT_EQ(out[static_cast<size_t>(2 * i + 1)], out[static_cast<size_t>(2 * i)]) << i;
    }
}

TEST(LiveAudioFeedTest, GainSoloPrimingAndPeak) {
    ManualClock clock;
    LiveAudioFeed feed(clock.fn());
    std::vector<float> out(960, 7.0f), solo(960, 0.25f);

    // Priming: silence, peak 0, solo untouched.
    auto quiet = planar(2, 480, [](int c, int) { return c == 0 ? 0.5f : -0.25f; });
    feed.push(quiet.data(), 2, 480, 48000, 480 * 4);
    feed.read(out.data(), 480, solo.data(), 2.0f);
    ASSERT_TRUE(feed.cushion().isPriming());
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
    for (float v : solo)
        ASSERT_EQ(v, 0.25f);
    EXPECT_EQ(feed.peak(), 0.0f);

    // Playing with gain 0: out silent, solo hears the source before the gain, meter shows it too.
    feed.setGain(0.0f);
    for (int i = 0; i < 10; ++i)
        feed.push(quiet.data(), 2, 480, 48000, 480 * 4);
    for (int i = 0; i < 20 && feed.cushion().isPriming(); ++i)
        feed.read(out.data(), 480, nullptr, 0);
    ASSERT_FALSE(feed.cushion().isPriming());
    std::fill(solo.begin(), solo.end(), 0.25f);
    feed.read(out.data(), 480, solo.data(), 2.0f);
    for (int i = 0; i < 480; ++i) {
        ASSERT_EQ(out[static_cast<size_t>(2 * i)], 0.0f);
        ASSERT_FLOAT_EQ(solo[static_cast<size_t>(2 * i)], 0.25f + 1.0f);
        ASSERT_FLOAT_EQ(solo[static_cast<size_t>(2 * i + 1)], 0.25f - 0.5f);
    }
    EXPECT_FLOAT_EQ(feed.peak(), 0.5f);

    // Detach: empty and priming again, silence until refilled.
    feed.detach();
    EXPECT_EQ(feed.bufferedFrames(), 0);
    EXPECT_EQ(feed.peak(), 0.0f);
    feed.setGain(1.0f);
    feed.push(quiet.data(), 2, 480, 48000, 480 * 4);
    feed.read(out.data(), 480, nullptr, 0);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

TEST(LiveAudioFeedTest, UnreadFeedShowsPeakAndKeepsLittle) {
    ManualClock clock;
    LiveAudioFeed feed(clock.fn());
    std::vector<float> out(960);
    feed.read(out.data(), 480, nullptr, 0); // a read at t, then silence from the reader
    clock.t += 0.5;
    auto loud = planar(2, 4800, [](int c, int i) { return c == 1 && i == 100 ? -0.75f : 0.1f; });
    for (int i = 0; i < 5; ++i)
        feed.push(loud.data(), 2, 4800, 48000, 4800 * 4);
    EXPECT_FLOAT_EQ(feed.peak(), 0.75f);
    EXPECT_LE(feed.bufferedFrames(), feed.cushion().keep());
    EXPECT_GT(feed.bufferedFrames(), 0);
}

TEST(LiveAudioFeedTest, MalformedAndOneSampleChunks) {
    ManualClock clock;
    LiveAudioFeed feed(clock.fn());
    float one[2] = {0.5f, -0.5f};
    struct Case {
        const float *data;
        int channels, samples, rate;
    };
    for (const Case &c :
         {Case{nullptr, 2, 1, 48000}, Case{one, 0, 1, 48000}, Case{one, 2, 0, 48000}, Case{one, 2, 1, 0}}) {
        feed.push(c.data, c.channels, c.samples, c.rate, 4);
        EXPECT_EQ(feed.bufferedFrames(), 0);
    }
    // One-sample chunks at 24 kHz: every chunk covers two output frames; a negative carried position must
    // not read past the chunk (the sanitizer build sees such reads) and the grid keeps going.
    std::int64_t total = 0;
    for (int i = 0; i < 6; ++i) {
        std::vector<float> chunk{0.25f};
        feed.push(chunk.data(), 1, 1, 24000, 4);
        total = feed.bufferedFrames();
    }
    EXPECT_GE(total, 10);
    EXPECT_LE(total, 12);
    EXPECT_GE(feed.resamplePosition(), -1.0);
}

} // namespace
} // namespace dorv
