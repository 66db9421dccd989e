#pragma once
// The audio mixer's per-block arithmetic and the value snapshots of the mixer settings that its real-time
// thread works on. Levels are linear gains (1.0 is unity), limited to 0 .. 2 when applied, never when
// stored or copied.
#include "DorvCore/model/ModelEnums.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dorv {

// Snapshot of one send. `bus`'s ordinal indexes the bus buffers.
struct SendMix {
    AudioBusId bus = AudioBusId::master;
    bool enabled = false;
    double volume = 1;
    std::int64_t leftChannel = 0;  // input channel for the bus's left side
    std::int64_t rightChannel = 1; // input channel for the right side; negative: the left side's channel
    bool operator==(const SendMix &) const = default;
};

// Snapshot of one input strip, every send included (disabled ones too), in the strip's order.
struct InputMix {
    double volume = 1;
    bool mute = false;
    std::vector<SendMix> sends;
    bool operator==(const InputMix &) const = default;
};

// Snapshot of one bus.
struct BusMix {
    double volume = 1;
    bool mute = false;
    bool operator==(const BusMix &) const = default;
};

// Stateless; accumulate, finish and peak are real-time safe (no allocation, lock, exception or log).
// Input blocks are interleaved 32-bit float samples, `channels` per frame; bus buffers are interleaved
// stereo, 2 x frames samples, owned and cleared by the caller before the first accumulate of a block.
namespace AudioMixMath {

inline constexpr std::int64_t busCount = 4;

// The limit applied to every gain: above 2 gives 2, 0 or less (or not a number) gives 0.
float limitGain(double gain) noexcept;

// Adds the input block into the bus buffers through the strip's enabled sends; a muted strip or one
// without channels adds nothing. Channel numbers are clamped to the channels the input has; sends to a
// bus without a buffer are skipped. Nothing is cleared or clipped here.
void accumulate(const float *input, std::int64_t channels, std::int64_t frames, const InputMix &settings,
                std::span<float *const> buses) noexcept;

// One input block of a mixing pass: its interleaved samples, its channel count and its strip.
struct MixSource {
    const float *samples = nullptr;
    std::int64_t channels = 0;
    const InputMix *settings = nullptr;
};

// The same sums as `accumulate` of each source in turn, bit for bit, in one pass over the buses: each
// bus sample is read and written once for all the sources instead of once per send.
void accumulateAll(std::span<const MixSource> sources, std::int64_t frames, std::span<float *const> buses) noexcept;

// Applies the bus gain in place (0 when muted), clips to -1 .. 1 and returns the block's peak after both.
float finish(float *bus, std::int64_t frames, const BusMix &settings) noexcept;

// The largest absolute value of `count` samples; 0 when there are none.
float peak(const float *samples, std::int64_t count) noexcept;

// The level label of a gain: "+0.0 dB", "-6.0 dB", "-∞ dB" at 0.0005 or less. For views only.
std::string toDb(double gain);

// Seconds left of a block of `blockFrames` at `sampleRate` once `secondsSincePull` have passed (a negative
// time leaves the whole block); never below 0.
double blockRemainder(std::int64_t blockFrames, std::int64_t sampleRate, double secondsSincePull);

} // namespace AudioMixMath
} // namespace dorv
