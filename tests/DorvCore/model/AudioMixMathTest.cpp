/*
 * Exercises AudioMixMath, which mixes interleaved input samples into four stereo bus buffers and
 * then finishes each bus. accumulate adds one input through its sends, scaling by the limited
 * input and send gains and clamping channel numbers to the input; accumulateAll does the same for
 * many inputs in one pass. finish applies the bus gain, clips to ±1 and returns the peak. The
 * block tests compare these loops bit for bit with plain per-sample sums, and smaller tests cover
 * decibel labels, block timing and the InputMix and BusMix snapshots taken from settings.
 */
#include "DorvCore/model/AudioMixMath.h"

#include "DorvCore/model/AudioMixerSettings.h"
#include "core/RequiredTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <limits>
#include <random>

using namespace dorv;

namespace {

// Four stereo bus buffers of `frames` frames, cleared.
struct Buses {
    // Each buffer holds 2 * frames interleaved left/right floats; index 0 is the master bus and 1
    // to 3 are a, b and c, the same order the tests use when indexing buses by AudioBusId.
    explicit Buses(std::int64_t frames) {
        for (auto &buffer : buffers)
            buffer.assign(std::size_t(2 * frames), 0.0f);
        for (std::size_t i = 0; i < 4; ++i)
            pointers[i] = buffers[i].data();
    }
    std::array<std::vector<float>, 4> buffers;
    std::array<float *, 4> pointers{};
    std::span<float *const> all() const { return pointers; }
};

InputMix input(double volume, std::vector<SendMix> sends, bool mute = false) {
    return InputMix{volume, mute, std::move(sends)};
}

// The defaults give an enabled send at unity gain, taking channel 0 to the left side and channel 1
// to the right.
SendMix send(AudioBusId bus, double volume = 1, std::int64_t left = 0, std::int64_t right = 1, bool enabled = true) {
    return SendMix{bus, enabled, volume, left, right};
}

} // namespace

TEST(AudioMixMathTest, MutedOrChannelLessInputsAddNothing) {
    const float samples[] = {0.5f, 0.25f, 0.5f, 0.25f};
    Buses buses(2);
    // A muted input, an input of zero channels and a disabled send each leave every bus at zero.
    AudioMixMath::accumulate(samples, 2, 2, input(1, {send(AudioBusId::master)}, true), buses.all());
    AudioMixMath::accumulate(samples, 0, 2, input(1, {send(AudioBusId::master)}), buses.all());
    AudioMixMath::accumulate(samples, 2, 2, input(1, {send(AudioBusId::master, 1, 0, 1, false)}), buses.all());
    for (const auto &buffer : buses.buffers)
        for (float value : buffer)
            EXPECT_EQ(value, 0.0f);
}

TEST(AudioMixMathTest, ChannelsAreClampedToTheInput) {
    struct Case {
        std::int64_t channels, left, right;
        float expectLeft, expectRight;
    };
    // Frame 0 of the input holds 1, 2, 3 ... for its channels.
    const Case cases[] = {
        {1, 0, 1, 1, 1},  // mono input: channel 0 on both sides
        {2, 0, -1, 1, 1}, // negative right: the left channel on both sides
        {2, 5, 1, 2, 2},  // left beyond the channels: the last channel
        {2, -3, 1, 1, 2}, // negative left: channel 0
        {3, 2, 0, 3, 1},
    };
    // Since channel k holds k + 1, the bus value names its source channel: {3, 2, 0} reads channel
    // 2 (value 3) on the left and channel 0 (value 1) on the right.
    for (const auto &c : cases) {
        std::vector<float> samples;
        for (std::int64_t ch = 0; ch < c.channels; ++ch)
            samples.push_back(float(ch + 1));
        Buses buses(1);
        AudioMixMath::accumulate(samples.data(), c.channels, 1, input(1, {send(AudioBusId::a, 1, c.left, c.right)}),
                                 buses.all());
        EXPECT_EQ(buses.buffers[1][0], c.expectLeft) << c.channels << " " << c.left << " " << c.right;
        EXPECT_EQ(buses.buffers[1][1], c.expectRight) << c.channels << " " << c.left << " " << c.right;
    }
}

TEST(AudioMixMathTest, GainsAreLimitedAndSharesAdd) {
    const float samples[] = {0.5f, -0.5f, 0.25f, -0.25f};
    struct Case {
        double inputVolume;
        std::vector<SendMix> sends;
        std::size_t buses;
        float factor; // applied to the master bus
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each gain is limited on its own to 0 through 2, NaN giving 0: volume 3 with send 1 gives 2,
    // send 5 gives 2, send -1 gives 0, and two sends to one bus add, 0.5 + 0.25 = 0.75.
    const Case cases[] = {
        {3, {send(AudioBusId::master, 1)}, 4, 2.0f},
        {0.5, {send(AudioBusId::master, -1)}, 4, 0.0f},
        {1, {send(AudioBusId::master, 0.5), send(AudioBusId::master, 0.25)}, 4, 0.75f},
        {1, {send(AudioBusId::master, 5)}, 4, 2.0f},
        {nan, {send(AudioBusId::master, 1)}, 4, 0.0f},
        {1, {send(AudioBusId::master, nan)}, 4, 0.0f},
        {1, {send(AudioBusId::c, 1), send(AudioBusId::master, 1)}, 2, 1.0f}, // bus c has no buffer: skipped
    };
    for (const auto &c : cases) {
        Buses buses(2);
        // Only the first c.buses pointers are passed; in the last case bus c lies outside that
        // span, so its send is skipped while master still gets full gain.
        AudioMixMath::accumulate(samples, 2, 2, input(c.inputVolume, c.sends),
                                 std::span<float *const>(buses.pointers.data(), c.buses));
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(buses.buffers[0][i], c.factor * samples[i]) << c.inputVolume << " " << c.sends.size();
        for (float value : buses.buffers[3])
            EXPECT_EQ(value, 0.0f);
    }
}

TEST(AudioMixMathTest, FinishAppliesTheBusGainClipsAndMeasures) {
    struct Case {
        BusMix settings;
        std::vector<float> samples;
        std::vector<float> stored;
        float peak;
    };
    // Gain 0.5 maps 1.5 to 0.75 and -3 to -1.5, which clips to -1, and the peak of 1 is taken
    // after clipping; mute zeroes the bus, gain 5 is limited to 2, a NaN gain gives silence and an
    // empty bus peaks at 0.
    const Case cases[] = {
        {{0.5, false}, {1.5f, -3.0f}, {0.75f, -1.0f}, 1.0f},
        {{0.5, true}, {1.5f, -3.0f}, {0.0f, 0.0f}, 0.0f},
        {{5, false}, {0.25f, -0.125f}, {0.5f, -0.25f}, 0.5f},
        {{std::numeric_limits<double>::quiet_NaN(), false}, {0.5f, 0.5f}, {0.0f, 0.0f}, 0.0f},
        {{1, false}, {}, {}, 0.0f},
    };
    for (const auto &c : cases) {
        std::vector<float> bus = c.samples;
        float peak = AudioMixMath::finish(bus.data(), std::int64_t(bus.size() / 2), c.settings);
        EXPECT_EQ(bus, c.stored);
        EXPECT_EQ(peak, c.peak);
    }
    const float loud[] = {0.1f, -0.9f, 0.3f};
    // peak is the largest absolute value among the first n samples, and 0 when n is 0.
    EXPECT_EQ(AudioMixMath::peak(loud, 3), 0.9f);
    EXPECT_EQ(AudioMixMath::peak(loud, 0), 0.0f);
}

// The mixing loops work on several samples at a time: every length, channel pairing, send order and
// buffer offset must give exactly the bits of the plain one-sample-at-a-time sums.
TEST(AudioMixMathTest, BlocksMatchSampleBySampleSums) {
    struct Case {
        std::int64_t channels;
        std::vector<SendMix> sends;
    };
    const Case cases[] = {
        {2,
         {send(AudioBusId::master, 0.7), send(AudioBusId::a, 0.3), send(AudioBusId::b, 1.9), send(AudioBusId::c, 0.1)}},
        {2, {send(AudioBusId::master, 0.7, 1, 0), send(AudioBusId::a, 0.3, 0, 1), send(AudioBusId::master, 0.2)}},
        {1, {send(AudioBusId::a, 0.6), send(AudioBusId::b, 0.4, 0, -1)}},
        {6, {send(AudioBusId::master, 0.9, 4, 5), send(AudioBusId::a, 0.5, 4, 5), send(AudioBusId::c, 1.2, 2, -1)}},
        {2, {send(AudioBusId::master, 0.5), send(AudioBusId::master, 0.25), send(AudioBusId::master, 0.125)}},
    };
    for (std::int64_t frames : {1, 3, 4, 5, 257, 480, 700}) {
        for (const auto &c : cases) {
            // Odd offsets into the buffers: the loops must not need aligned memory.
            std::vector<float> samples(std::size_t(frames * c.channels + 1));
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = float(std::sin(0.37 * double(i))) * 0.9f;
            const float *in = samples.data() + 1;
            std::array<std::vector<float>, 4> expected, got;
            std::array<float *, 4> pointers{};
            for (std::size_t b = 0; b < 4; ++b) {
                // Buses start at 0.01 times their index rather than zero, so the loops must add
                // into what is already there.
                expected[b].assign(std::size_t(2 * frames + 1), 0.01f * float(b));
                got[b] = expected[b];
                pointers[b] = got[b].data() + 1;
            }
            const InputMix mix = input(0.8, c.sends);
            for (const SendMix &s : c.sends) {
                float *out = expected[std::size_t(s.bus)].data() + 1;
                const float gain = AudioMixMath::limitGain(mix.volume) * AudioMixMath::limitGain(s.volume);
                const std::int64_t left = std::clamp<std::int64_t>(s.leftChannel, 0, c.channels - 1);
                // Same channel rule as the clamping test: left is clamped into range and a
                // negative right reuses left.
                const std::int64_t right = s.rightChannel < 0 ? left : std::min(s.rightChannel, c.channels - 1);
                // Sends are added in list order, one sample at a time; float sums depend on order
                // and ASSERT_EQ compares exact values, so the tested loops must keep this order.
                for (std::int64_t f = 0; f < frames; ++f) {
                    out[2 * f] += gain * in[f * c.channels + left];
                    out[2 * f + 1] += gain * in[f * c.channels + right];
                }
            }
            AudioMixMath::accumulate(in, c.channels, frames, mix, pointers);
            for (std::size_t b = 0; b < 4; ++b)
                ASSERT_EQ(got[b], expected[b]) << frames << " frames, " << c.channels << " channels, bus " << b;

            // Finishing: gain, clip at 1 and the peak, sample by sample, a few samples out of range.
            got[0][std::size_t(frames)] = 7.0f;
            expected[0][std::size_t(frames)] = 7.0f;
            float expectedPeak = 0;
            for (std::size_t i = 1; i < expected[0].size(); ++i) {
                const float value = std::clamp(expected[0][i] * 1.5f, -1.0f, 1.0f);
                expected[0][i] = value;
                expectedPeak = std::max(expectedPeak, std::fabs(value));
            }
            float inputPeak = 0;
            for (std::int64_t i = 0; i < frames * c.channels; ++i)
                inputPeak = std::max(inputPeak, std::fabs(in[i]));
            EXPECT_EQ(AudioMixMath::peak(in, frames * c.channels), inputPeak);
            EXPECT_EQ(AudioMixMath::finish(pointers[0], frames, BusMix{1.5, false}), expectedPeak);
            EXPECT_EQ(got[0], expected[0]);
        }
    }
}

// Mixing all inputs in one pass gives the bits of accumulating them one after the other: inputs of
// 1, 2 and 6 channels, muted ones, sends to one bus twice, and enough inputs and sends that the pass
// splits into groups (more than 64 shares, more than 16 that gather channels).
TEST(AudioMixMathTest, OnePassOverAllInputsMatchesOneInputAtATime) {
    std::mt19937 random(7);
    const AudioBusId ids[] = {AudioBusId::master, AudioBusId::a, AudioBusId::b, AudioBusId::c};
    // Frame counts straddle 128 (127, 128, 129) besides very short and longer runs.
    for (std::int64_t frames : {1, 5, 127, 128, 129, 480, 700}) {
        for (int inputCount : {1, 3, 16, 30}) {
            std::vector<std::vector<float>> samples(static_cast<std::size_t>(inputCount));
            std::vector<InputMix> mixes(static_cast<std::size_t>(inputCount));
            std::vector<AudioMixMath::MixSource> sources;
            for (int i = 0; i < inputCount; ++i) {
                const std::int64_t channels = std::array<std::int64_t, 3>{1, 2, 6}[random() % 3];
                auto &in = samples[std::size_t(i)];
                in.resize(std::size_t(frames * channels));
                for (float &v : in)
                    v = float(int(random() % 2001) - 1000) / 997.0f;
                InputMix &mix = mixes[std::size_t(i)];
                // Input volumes run from 0.3 to 2.2 and send volumes from 0 to 2.2, so some gains
                // hit the limit; left channels 0 to 2 and right channels -1 to 2 exercise clamping
                // on mono inputs, and about one send in five is disabled.
                mix.volume = 0.3 + 0.1 * double(random() % 20);
                mix.mute = random() % 7 == 0;
                for (int k = int(random() % 6); k > 0; --k)
                    mix.sends.push_back(send(ids[random() % 4], 0.05 * double(random() % 45),
                                             std::int64_t(random() % 3), std::int64_t(random() % 4) - 1,
                                             random() % 5 != 0));
                // MixSource keeps pointers into samples and mixes; both outer vectors were sized
                // before the loop and are not resized, so the pointers stay valid.
                sources.push_back({in.data(), channels, &mix});
            }
            std::array<std::vector<float>, 4> expected, got;
            std::array<float *, 4> one{}, all{};
            for (std::size_t b = 0; b < 4; ++b) {
                expected[b].assign(std::size_t(2 * frames), 0.125f * float(b));
                got[b] = expected[b];
                one[b] = expected[b].data();
                all[b] = got[b].data();
            }
            // The reference accumulates one input at a time in source order, into buses that start
            // at 0.125 times their index.
            for (const auto &source : sources)
                AudioMixMath::accumulate(source.samples, source.channels, frames, *source.settings, one);
            AudioMixMath::accumulateAll(sources, frames, all);
            for (std::size_t b = 0; b < 4; ++b)
                ASSERT_EQ(got[b], expected[b]) << frames << " frames, " << inputCount << " inputs, bus " << b;
        }
    }
}

TEST(AudioMixMathTest, DecibelLabels) {
    struct Case {
        double gain;
        const char *text;
    };
    // Labels are 20·log10(gain) to one decimal with an explicit sign: 0.5 gives -6.0 and 0.1 gives
    // -20.0. 0.000501 still prints -66.0, but 0.0005, zero, negative and NaN gains print -∞. The
    // sign follows the unrounded gain, so 0.999 is -0.0 and 1.001 is +0.0.
    const Case cases[] = {
        {1.0, "+0.0 dB"},
        {0.5, "-6.0 dB"},
        {2.0, "+6.0 dB"},
        {0.1, "-20.0 dB"},
        {0.000501, "-66.0 dB"},
        {0.0005, "-∞ dB"},
        {0.0, "-∞ dB"},
        {-1.0, "-∞ dB"},
        {0.999, "-0.0 dB"},
        {1.001, "+0.0 dB"},
        {std::numeric_limits<double>::quiet_NaN(), "-∞ dB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AudioMixMath::toDb(c.gain), c.text) << c.gain;
}

TEST(AudioMixMathTest, BlockRemainder) {
    // 480 frames at 48000 Hz last 0.01 s; the result is that length minus the third argument, 0.01
    // - 0.004 = 0.006, floored at 0 when the argument exceeds it, and the full 0.01 for a negative
    // or NaN argument.
    EXPECT_NEAR(AudioMixMath::blockRemainder(480, 48000, 0.004), 0.006, 1e-12);
    EXPECT_DOUBLE_EQ(AudioMixMath::blockRemainder(480, 48000, -1), 0.01);
    EXPECT_EQ(AudioMixMath::blockRemainder(480, 48000, 0.02), 0.0);
    EXPECT_DOUBLE_EQ(AudioMixMath::blockRemainder(480, 48000, std::numeric_limits<double>::quiet_NaN()), 0.01);
}

TEST(AudioMixMathTest, SnapshotsCopyEverySendAndStayDetached) {
    AudioInputSettings strip;
    strip.volume = 0.8;
    strip.sends = {AudioSend(AudioBusId::master, true, 0, 1), AudioSend(AudioBusId::a, false, 2, 3),
                   AudioSend(AudioBusId::b, true, 1, -1)};
    // mix() copies the volume, the mute flag and every send in order; each send keeps volume 1.0,
    // since the AudioSend constructor here gets only the bus, the enabled flag and the two
    // channels.
    InputMix snapshot = strip.mix();
    ASSERT_EQ(snapshot.sends.size(), 3u);
    EXPECT_EQ(snapshot.volume, 0.8);
    EXPECT_EQ(snapshot.sends[1], (SendMix{AudioBusId::a, false, 1.0, 2, 3}));
    EXPECT_EQ(snapshot.sends[2].rightChannel, -1);

    // Changing the strip afterwards leaves the snapshot alone, because it holds copies.
    strip.sends[0].volume = 0.1;
    strip.mute = true;
    EXPECT_EQ(snapshot.sends[0].volume, 1.0);
    EXPECT_FALSE(snapshot.mute);

    InputMix reordered = snapshot;
    std::swap(reordered.sends[0], reordered.sends[2]);
    EXPECT_NE(reordered, snapshot);
    EXPECT_EQ(InputMix(snapshot), snapshot);

    BusMix nanBus{std::numeric_limits<double>::quiet_NaN(), false};
    // A NaN volume makes a BusMix unequal to itself.
    EXPECT_NE(nanBus, nanBus);
    AudioBusSettings bus(AudioBusId::c);
    bus.mute = true;
    // A bus snapshot carries the bus volume, 1.0 by default, and its mute flag.
    EXPECT_EQ(bus.mix(), (BusMix{1.0, true}));
}

TEST(AudioMixMathTest, DecibelLabelsIgnoreTheProcessLocale) {
    DORV_NEEDS_TOOL(test::haveLocale("pt_BR.UTF-8"), "the pt_BR.UTF-8 locale");
    // setlocale's returned text may be overwritten by the next call, so it is copied before
    // switching. pt_BR.UTF-8 uses a comma as its decimal separator, and the locale is restored
    // before the checks so later tests run in the original one.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "pt_BR.UTF-8");
    std::string half = AudioMixMath::toDb(0.5);
    std::string double_ = AudioMixMath::toDb(2.0);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(half, "-6.0 dB");
    EXPECT_EQ(double_, "+6.0 dB");
}
