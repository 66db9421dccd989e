/*
 * Tests ClipAudioDecoder against sine files that MediaMaker writes into a temporary directory.
 * Each test starts a decoder and pulls 48 kHz stereo blocks through read(), the way a mixer would.
 * The helpers cover pulling, waiting for the ring to fill and pumping until the ended signal
 * fires, and frequencyOf turns the pulled samples back into a tone frequency. The tests check
 * pitch, channel layout, gain and solo mixing, a single end per pass, looping, the paused and
 * detached clocks, and the difference between a source with no sound and one that cannot be
 * opened.
 */
#include "SarvondelStudio/render/ClipAudioDecoder.h"

#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace dorv {
namespace {

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Elapsed wall time as a double. Tests take it just before and just after a position read, so the
// check can allow for however long the thread was delayed.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Pulls `seconds` of audio in mixer-sized blocks, as the mixer would, without waiting between blocks.
std::vector<float> pull(ClipAudioDecoder &decoder, double seconds, int block = 480) {
    std::vector<float> all;
    std::vector<float> out(std::size_t(block) * 2);
    // The block count truncates. For example, 0.01 s gives 480 / 480 = 1 block, 1.0 s gives 100
    // blocks and 0.3 s gives 30 blocks, so the pulled length is a whole number of blocks.
    int blocks = int(seconds * 48000 / block);
    for (int i = 0; i < blocks; ++i) {
        // Each read must report frames × 2 floats, here 960, whatever the decoder's state.
        EXPECT_EQ(decoder.read(out.data(), block, nullptr, 0), 2 * block);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

// Waits (up to 30 s, for a loaded machine) until the decode thread holds `seconds` of sound in its ring.
void waitBuffered(const ClipAudioDecoder &decoder, double seconds) {
    auto start = std::chrono::steady_clock::now();
    while (decoder.bufferedSeconds() < seconds && secondsSince(start) < 30)
        sleepMs(5);
    // An ASSERT inside a void helper only returns from the helper, so the calling test goes on
    // after a timeout, with this failure recorded.
    ASSERT_GE(decoder.bufferedSeconds(), seconds);
}

// Pulls as a mixer would, a block at a time, until the decoder says the clip ended (up to 30 s).
void pullUntilEnded(ClipAudioDecoder &decoder, const std::atomic<int> &ended) {
    auto start = std::chrono::steady_clock::now();
    // Each pass pulls one block and then sleeps 1 ms, which gives the decode thread time to run
    // between pulls. The loop stops at the first end or after 30 s.
    while (ended == 0 && secondsSince(start) < 30) {
        pull(decoder, 0.01);
        sleepMs(1);
    }
}

// Upward zero crossings of one channel per second.
double frequencyOf(const std::vector<float> &stereo, int channel) {
    int crossings = 0;
    std::size_t frames = stereo.size() / 2;
    // Counting starts at frame 1 because each crossing compares a frame with the one before it.
    for (std::size_t i = 1; i < frames; ++i)
        if (stereo[2 * (i - 1) + channel] < 0 && stereo[2 * i + channel] >= 0)
            ++crossings;
    // Crossings divided by duration. For example, one second of a 1000 Hz tone is 48000 frames
    // holding about 1000 upward crossings, which gives about 1000.
    return crossings / (double(frames) / 48000.0);
}

TEST(ClipAudioDecoderTest, DeliversAStereo48kHzSineOfTheSourceFrequency) {
    test::TempDir dir;
    struct Case {
        int rate, channels;
        std::string extension;
    };
    // The three cases are a stereo WAV at the mixer's own rate, a 44.1 kHz mono WAV whose single
    // channel must come out at 1000 Hz on both outputs, and a compressed m4a.
    for (Case c : std::vector<Case>{{48000, 2, ".wav"}, {44100, 1, ".wav"}, {48000, 2, ".m4a"}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + c.extension);
        // The name joins the rate and the extension without its dot, for example "tone44100wav",
        // so the two WAV cases write separate files.
        auto file = test::MediaMaker::makeSine(dir.path(), "tone" + std::to_string(c.rate) + c.extension.substr(1),
                                               1000, 3.0, c.rate, c.channels, c.extension);
        ClipAudioDecoder decoder(file.string(), false);
        decoder.start();
        sleepMs(200);
        // Detached, the pacer carries the timeline on the wall clock: the position read is the seek target
        // plus the time that went by since, however long a loaded machine kept this thread away.
        auto seekedAt = std::chrono::steady_clock::now();
        decoder.seek(0.5);
        sleepMs(200);
        double earliest = secondsSince(seekedAt);
        double before = decoder.positionSeconds();
        double latest = secondsSince(seekedAt);
        // The position must fall between 0.5 plus the earliest elapsed time and 0.5 plus the
        // latest elapsed time, widened by 0.1 s on each side.
        EXPECT_GE(before, 0.5 + earliest - 0.1);
        EXPECT_LE(before, 0.5 + latest + 0.1);
        auto samples = pull(decoder, 1.0);
        EXPECT_NEAR(frequencyOf(samples, 0), 1000, 5);
        EXPECT_NEAR(frequencyOf(samples, 1), 1000, 5);
        float top = 0;
        for (float s : samples)
            top = std::max(top, std::fabs(s));
        EXPECT_GT(top, 0.05f);
        // The decoder's peak must match the loudest sample pulled, within 5 % of it plus 0.01.
        EXPECT_NEAR(decoder.peak(), top, top * 0.05 + 0.01);
        // Pulling one second, 100 blocks of 480 frames, must move the position on by 1.0 s, within
        // 50 ms.
        EXPECT_NEAR(decoder.positionSeconds(), before + 1.0, 0.05);
        EXPECT_TRUE(decoder.hasAudio());
        EXPECT_EQ(decoder.error(), std::nullopt);
        decoder.stop();
    }
}

TEST(ClipAudioDecoderTest, GainSoloAndZeroFrameReads) {
    test::TempDir dir;
    auto file = test::MediaMaker::makeSine(dir.path(), "tone", 1000, 2.0);
    ClipAudioDecoder decoder(file.string(), false);
    decoder.start();
    sleepMs(300);
    decoder.setGain(0.5f);
    float out[960];
    float solo[960];
    std::fill(std::begin(solo), std::end(solo), 1.0f);
    // A read of zero frames returns zero floats.
    EXPECT_EQ(decoder.read(out, 0, nullptr, 0), 0);
    // solo starts at 1.0 and is added to at a solo gain of 2.0, while out carries the 0.5 gain. So
    // raw = 2 × out, and solo = 1 + 2 × raw = 1 + 4 × out.
    ASSERT_EQ(decoder.read(out, 480, solo, 2.0f), 960);
    for (int i = 0; i < 960; ++i)
        EXPECT_NEAR(solo[i], 1.0f + 4.0f * out[i], 1e-5) << i; // solo is the raw sample x 2, added
}

TEST(ClipAudioDecoderTest, EndsOnceAfterTheMixerDrainedTheClip) {
    test::TempDir dir;
    auto file = test::MediaMaker::makeSine(dir.path(), "tone", 1000, 0.5);
    ClipAudioDecoder decoder(file.string(), false);
    std::atomic<int> ended{0};
    auto token = decoder.ended().add([&] { ++ended; });
    decoder.start();
    decoder.seek(0);
    pull(decoder, 0.01);
    // The clip lasts 0.5 s. Waiting for 0.45 s in the ring means the 0.31 s pulled in total still
    // leaves sound unplayed, so no end may fire yet.
    waitBuffered(decoder, 0.45);
    pull(decoder, 0.3);
    sleepMs(100);
    EXPECT_EQ(ended, 0) << "audio is still in the ring";
    pullUntilEnded(decoder, ended);
    EXPECT_EQ(ended, 1);
    // Pulling on after the end, and waiting, must not fire ended a second time.
    pull(decoder, 0.2);
    sleepMs(50);
    EXPECT_EQ(ended, 1);
    token.cancel();
}

TEST(ClipAudioDecoderTest, LoopingPlaysOnAndSwitchingLoopOffEndsOnce) {
    test::TempDir dir;
    auto file = test::MediaMaker::makeSine(dir.path(), "tone", 1000, 0.5);
    ClipAudioDecoder decoder(file.string(), true);
    std::atomic<int> ended{0};
    auto token = decoder.ended().add([&] { ++ended; });
    decoder.start();
    pull(decoder, 0.01); // the mixer pulls from the start
    // Buffering 1.5 s of a 0.5 s clip takes three passes through it.
    waitBuffered(decoder, 1.5);
    auto samples = pull(decoder, 1.5);
    // Every 0.1 s window over three passes holds the tone: passes follow each other without a gap.
    for (int w = 0; w < 15; ++w) {
        // Each window is 4800 stereo frames, that is 9600 floats or 0.1 s, so 15 windows cover the
        // 1.5 s pulled. A window holds about 100 crossings, so one crossing more or fewer moves
        // the result by 10 Hz, inside the 20 Hz tolerance.
        std::vector<float> window(samples.begin() + 2 * 4800 * w, samples.begin() + 2 * 4800 * (w + 1));
        EXPECT_NEAR(frequencyOf(window, 0), 1000, 20) << "window " << w;
    }
    decoder.setLoop(false);
    pullUntilEnded(decoder, ended);
    EXPECT_EQ(ended, 1);
    // Whatever the decode thread still reads ahead after the end never plays.
    sleepMs(100);
    auto after = pull(decoder, 0.2);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(ended, 1);
    token.cancel();
}

TEST(ClipAudioDecoderTest, PausingHoldsThePositionAndDetachingRunsOnThePacer) {
    test::TempDir dir;
    auto file = test::MediaMaker::makeSine(dir.path(), "tone", 1000, 5.0);
    ClipAudioDecoder decoder(file.string(), false);
    decoder.start();
    sleepMs(300);
    pull(decoder, 0.5);
    auto detachedClock = std::chrono::steady_clock::now();
    // After detach, the position runs on the wall clock, bracketed the same way as after the seek
    // in the first test.
    decoder.detach();
    double detachedAt = decoder.positionSeconds();
    sleepMs(500);
    double earliest = secondsSince(detachedClock);
    double running = decoder.positionSeconds();
    double latest = secondsSince(detachedClock);
    EXPECT_GE(running, detachedAt + earliest - 0.1);
    EXPECT_LE(running, detachedAt + latest + 0.1);
    decoder.pause();
    double held = decoder.positionSeconds();
    sleepMs(200);
    // While paused, the position must stay within 1 ms of the held value.
    EXPECT_NEAR(decoder.positionSeconds(), held, 0.001);
    float out[960];
    decoder.read(out, 480, nullptr, 0);
    // A read while paused returns silence.
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](float s) { return s == 0.0f; }));
    auto resumedClock = std::chrono::steady_clock::now();
    decoder.resume();
    sleepMs(200);
    earliest = secondsSince(resumedClock);
    running = decoder.positionSeconds();
    latest = secondsSince(resumedClock);
    EXPECT_GE(running, held + earliest - 0.1);
    EXPECT_LE(running, held + latest + 0.1);
}

TEST(ClipAudioDecoderTest, MissingSoundIsSilentButAnUnopenableTrackIsAnError) {
    test::TempDir dir;
    auto video = test::MediaMaker::makeVideo(dir.path(), "silent", {});
    ClipAudioDecoder silent(video.string(), false);
    silent.start();
    // Waits up to 300 × 10 ms = 3 s for hasAudio to turn false. Until the decoder finds out there
    // is no sound, it reports that it has some.
    for (int i = 0; i < 300 && silent.hasAudio(); ++i)
        sleepMs(10);
    EXPECT_FALSE(silent.hasAudio());
    EXPECT_EQ(silent.error(), std::nullopt);
    float out[96];
    // The buffer is prefilled with 9.0, so the all-zero check shows that read wrote silence over
    // every one of the 48 × 2 = 96 floats.
    std::fill(std::begin(out), std::end(out), 9.0f);
    EXPECT_EQ(silent.read(out, 48, nullptr, 0), 96);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(silent.peak(), 0.0f);

    // A missing file and an unopenable source must both end with hasAudio false and an error set.
    // The video above ends with hasAudio false and no error.
    for (const std::string &source :
         std::vector<std::string>{(dir.path() / "missing.wav").string(), "fmt://lavfi?url=sine"}) {
        ClipAudioDecoder broken(source, false);
        broken.start();
        for (int i = 0; i < 300 && broken.hasAudio(); ++i)
            sleepMs(10);
        EXPECT_FALSE(broken.hasAudio());
        EXPECT_TRUE(broken.error().has_value()) << source;
    }
}

} // namespace
} // namespace dorv
