#include "DorvCore/model/AudioMixMath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace dorv::AudioMixMath {

float limitGain(double gain) noexcept {
    if (gain > 2)
        return 2;
    // A gain that is not a number (a "NaN" read from a file) silences instead of poisoning the mix.
    if (!(gain > 0))
        return 0;
    return float(gain);
}

namespace {

// Eight floats as one value: on a processor with 256-bit registers one instruction, else two or four.
// Only ever a local inside the loops below (never passed or returned), so no calling convention
// depends on the processor. Loads and stores go through memcpy: the buffers need no alignment.
typedef float Lane __attribute__((vector_size(32)));
typedef std::int32_t LaneBits __attribute__((vector_size(32)));
constexpr std::int64_t laneWidth = 8;

// The magnitude of each sample: its sign bit cleared, as fabs does.
#define DORV_MAGNITUDE(v) ((Lane)((LaneBits)(v)&0x7FFFFFFF))

// Loads and stores as statements, so that no function takes or gives a Lane.
#define DORV_LOAD(lane, from) std::memcpy(&(lane), (from), sizeof(Lane))
#define DORV_STORE(to, lane) std::memcpy((to), &(lane), sizeof(Lane))

// The machine code of the loops below is made twice, for processors with AVX2 and for any other, and
// the better one is picked once at load time. Both compute each sample by the same multiply and add
// (never fused), so the results are the same bits on every processor.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define DORV_MIX_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define DORV_MIX_CLONES
#endif

// Up to one bus per send of a strip that reads the same two channels.
struct Target {
    float *out;
    float gain;
};
constexpr int maxTargets = int(busCount);

// out_k[i] += gain_k * src[i] for `count` samples and `n` targets, reading each source sample once.
template <int N> inline void addScaled(const float *src, std::int64_t count, const Target *targets) noexcept {
    // Local copies: no store through `out` can change them, so they stay in registers.
    float *out[N];
    Lane gain[N];
    for (int k = 0; k < N; ++k) {
        out[k] = targets[k].out;
        gain[k] = Lane{} + targets[k].gain;
    }
    std::int64_t i = 0;
    for (; i + laneWidth <= count; i += laneWidth) {
        Lane x;
        DORV_LOAD(x, src + i);
#pragma GCC unroll 4
        for (int k = 0; k < N; ++k) {
            Lane sum;
            DORV_LOAD(sum, out[k] + i);
            sum += gain[k] * x;
            DORV_STORE(out[k] + i, sum);
        }
    }
    for (; i < count; ++i)
        for (int k = 0; k < N; ++k)
            out[k][i] += targets[k].gain * src[i];
}

DORV_MIX_CLONES
void addScaledTo(const float *src, std::int64_t count, const Target *targets, int n) noexcept {
    switch (n) {
    case 1:
        addScaled<1>(src, count, targets);
        break;
    case 2:
        addScaled<2>(src, count, targets);
        break;
    case 3:
        addScaled<3>(src, count, targets);
        break;
    default:
        addScaled<4>(src, count, targets);
        break;
    }
}

// Adds channels `left` and `right` of an interleaved input, as stereo, into each target.
void addStereo(const float *input, std::int64_t channels, std::int64_t frames, std::int64_t left, std::int64_t right,
               const Target *targets, int n) noexcept {
    if (channels == 2 && left == 0 && right == 1) {
        addScaledTo(input, 2 * frames, targets, n);
        return;
    }
    // Any other pairing is gathered into stereo a piece at a time, on the stack.
    constexpr std::int64_t piece = 256;
    float pair[2 * piece];
    Target shifted[maxTargets];
    for (std::int64_t start = 0; start < frames; start += piece) {
        const std::int64_t count = std::min(piece, frames - start);
        const float *frame = input + start * channels;
        for (std::int64_t f = 0; f < count; ++f, frame += channels) {
            pair[2 * f] = frame[left];
            pair[2 * f + 1] = frame[right];
        }
        for (int k = 0; k < n; ++k)
            shifted[k] = Target{targets[k].out + 2 * start, targets[k].gain};
        addScaledTo(pair, 2 * count, shifted, n);
    }
}

DORV_MIX_CLONES
float finishSamples(float *bus, std::int64_t count, float gain) noexcept {
    // Comparisons in the form of the one-sample loop below, so that a sample that is not a number stays
    // as it is and never counts as the peak.
    Lane loudest{};
    const Lane low = Lane{} - 1.0f, high = Lane{} + 1.0f;
    std::int64_t i = 0;
    for (; i + laneWidth <= count; i += laneWidth) {
        Lane v;
        DORV_LOAD(v, bus + i);
        v *= gain;
        v = v < low ? low : v;
        v = v > high ? high : v;
        DORV_STORE(bus + i, v);
        const Lane magnitude = DORV_MAGNITUDE(v);
        loudest = loudest < magnitude ? magnitude : loudest;
    }
    float peak = 0;
    for (int k = 0; k < laneWidth; ++k)
        peak = std::max(peak, loudest[k]);
    for (; i < count; ++i) {
        float value = bus[i] * gain;
        if (value < -1.0f)
            value = -1.0f;
        else if (value > 1.0f)
            value = 1.0f;
        bus[i] = value;
        peak = std::max(peak, std::fabs(value));
    }
    return peak;
}

DORV_MIX_CLONES
float peakOf(const float *samples, std::int64_t count) noexcept {
    // Four running maxima side by side, so that no comparison waits for the one before.
    Lane loudest[4] = {};
    std::int64_t i = 0;
    for (; i + 4 * laneWidth <= count; i += 4 * laneWidth) {
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            Lane v;
            DORV_LOAD(v, samples + i + k * laneWidth);
            const Lane magnitude = DORV_MAGNITUDE(v);
            loudest[k] = loudest[k] < magnitude ? magnitude : loudest[k];
        }
    }
    for (; i + laneWidth <= count; i += laneWidth) {
        Lane v;
        DORV_LOAD(v, samples + i);
        const Lane magnitude = DORV_MAGNITUDE(v);
        loudest[0] = loudest[0] < magnitude ? magnitude : loudest[0];
    }
    float peak = 0;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < laneWidth; ++j)
            peak = std::max(peak, loudest[k][j]);
    for (; i < count; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// One share of a pass: `gain` times the stereo samples at `samples` (or, when `gather` is set, channels
// `left` and `right` of an interleaved input of `channels`, gathered a piece at a time) into bus `bus`.
struct Term {
    const float *samples;
    std::int64_t channels, left, right;
    float gain;
    int bus;
    bool gather;
};
constexpr int maxTerms = 64;
constexpr int maxGathered = 16;
constexpr std::int64_t termPiece = 128; // frames per piece

// Adds every term of one bus into it over `count` samples from `at`; `sources[t]` are the stereo
// samples of each term for this piece. Four groups of eight samples run side by side, so that the sums
// of one group never wait for each other; each sample still takes its terms in order.
DORV_MIX_CLONES
void addTerms(float *bus, std::int64_t count, const float *const *sources, const float *gains, int n) noexcept {
    std::int64_t i = 0;
    for (; i + 4 * laneWidth <= count; i += 4 * laneWidth) {
        Lane sum[4];
        for (int k = 0; k < 4; ++k)
            DORV_LOAD(sum[k], bus + i + k * laneWidth);
        for (int t = 0; t < n; ++t) {
            const float g = gains[t];
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                Lane x;
                DORV_LOAD(x, sources[t] + i + k * laneWidth);
                sum[k] += g * x;
            }
        }
        for (int k = 0; k < 4; ++k)
            DORV_STORE(bus + i + k * laneWidth, sum[k]);
    }
    for (; i < count; ++i) {
        float sum = bus[i];
        for (int t = 0; t < n; ++t)
            sum += gains[t] * sources[t][i];
        bus[i] = sum;
    }
}

// Mixes the terms of one group (in source and send order) into the buses.
void mixTerms(const Term *terms, int count, std::int64_t frames, std::span<float *const> buses) noexcept {
    float gathered[maxGathered][2 * termPiece];
    const float *sources[maxTerms];
    float gains[maxTerms];
    for (std::int64_t start = 0; start < frames; start += termPiece) {
        const std::int64_t pieceFrames = std::min(termPiece, frames - start);
        int slot = 0;
        const float *piece[maxTerms];
        for (int t = 0; t < count; ++t) {
            const Term &term = terms[t];
            if (!term.gather) {
                piece[t] = term.samples + 2 * start;
                continue;
            }
            float *out = gathered[slot++];
            const float *frame = term.samples + start * term.channels;
            for (std::int64_t f = 0; f < pieceFrames; ++f, frame += term.channels) {
                out[2 * f] = frame[term.left];
                out[2 * f + 1] = frame[term.right];
            }
            piece[t] = out;
        }
        for (std::size_t b = 0; b < buses.size(); ++b) {
            int n = 0;
            for (int t = 0; t < count; ++t)
                if (terms[t].bus == int(b)) {
                    sources[n] = piece[t];
                    gains[n] = terms[t].gain;
                    ++n;
                }
            if (n > 0)
                addTerms(buses[b] + 2 * start, 2 * pieceFrames, sources, gains, n);
        }
    }
}

} // namespace

void accumulateAll(std::span<const MixSource> sources, std::int64_t frames, std::span<float *const> buses) noexcept {
    if (frames < 1)
        return;
    Term terms[maxTerms];
    int count = 0, gathering = 0;
    for (const MixSource &source : sources) {
        const InputMix *settings = source.settings;
        if (!settings || !source.samples || settings->mute || source.channels < 1)
            continue;
        const float inputGain = limitGain(settings->volume);
        for (const SendMix &send : settings->sends) {
            if (!send.enabled)
                continue;
            const auto ordinal = static_cast<std::size_t>(send.bus);
            if (ordinal >= buses.size() || buses[ordinal] == nullptr)
                continue;
            const float gain = inputGain * limitGain(send.volume);
            if (!(gain > 0))
                continue;
            const std::int64_t left = std::clamp<std::int64_t>(send.leftChannel, 0, source.channels - 1);
            const std::int64_t right = send.rightChannel < 0 ? left : std::min(send.rightChannel, source.channels - 1);
            const bool gather = !(source.channels == 2 && left == 0 && right == 1);
            // A full group is mixed before the next share: the buses take the groups in order.
            if (count == maxTerms || (gather && gathering == maxGathered)) {
                mixTerms(terms, count, frames, buses);
                count = gathering = 0;
            }
            terms[count++] = Term{source.samples, source.channels, left, right, gain, int(ordinal), gather};
            gathering += gather ? 1 : 0;
        }
    }
    if (count > 0)
        mixTerms(terms, count, frames, buses);
}

void accumulate(const float *input, std::int64_t channels, std::int64_t frames, const InputMix &settings,
                std::span<float *const> buses) noexcept {
    if (settings.mute || channels < 1 || frames < 1)
        return;
    const float inputGain = limitGain(settings.volume);
    // Consecutive sends that read the same channels go in one pass over the input; a bus met twice
    // starts a new pass, so every bus receives its shares in the order of the sends.
    Target batch[maxTargets];
    int n = 0;
    std::int64_t batchLeft = 0, batchRight = 0;
    auto flush = [&] {
        if (n > 0)
            addStereo(input, channels, frames, batchLeft, batchRight, batch, n);
        n = 0;
    };
    for (const SendMix &send : settings.sends) {
        if (!send.enabled)
            continue;
        const auto ordinal = static_cast<std::size_t>(send.bus);
        if (ordinal >= buses.size() || buses[ordinal] == nullptr)
            continue;
        const float gain = inputGain * limitGain(send.volume);
        if (!(gain > 0))
            continue;
        const std::int64_t left = std::clamp<std::int64_t>(send.leftChannel, 0, channels - 1);
        const std::int64_t right = send.rightChannel < 0 ? left : std::min(send.rightChannel, channels - 1);
        float *out = buses[ordinal];
        bool repeated = false;
        for (int k = 0; k < n; ++k)
            repeated = repeated || batch[k].out == out;
        if (n > 0 && (left != batchLeft || right != batchRight || repeated || n == maxTargets))
            flush();
        batch[n++] = Target{out, gain};
        batchLeft = left;
        batchRight = right;
    }
    flush();
}

float finish(float *bus, std::int64_t frames, const BusMix &settings) noexcept {
    const float gain = settings.mute ? 0.0f : limitGain(settings.volume);
    return frames > 0 ? finishSamples(bus, 2 * frames, gain) : 0.0f;
}

float peak(const float *samples, std::int64_t count) noexcept {
    return count > 0 ? peakOf(samples, count) : 0.0f;
}

std::string toDb(double gain) {
    if (!(gain > 0.0005))
        return "-∞ dB";
    const double db = 20 * std::log10(gain);
    char digits[64];
    auto result = std::to_chars(digits, digits + sizeof digits, std::fabs(db), std::chars_format::fixed, 1);
    std::string text = db >= 0 ? "+" : "-";
    text.append(digits, result.ptr);
    return text + " dB";
}

double blockRemainder(std::int64_t blockFrames, std::int64_t sampleRate, double secondsSincePull) {
    double remainder = double(blockFrames) / double(sampleRate);
    if (secondsSincePull >= 0)
        remainder -= secondsSincePull;
    return remainder >= 0 ? remainder : 0;
}

} // namespace dorv::AudioMixMath
