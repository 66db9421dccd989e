#include "DorvCore/model/AudioMixMath.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace dorv::AudioMixMath {

float limitGain(double gain) noexcept {
    if (gain > 2)
        return 2;
    // A gain that is not a number (a "NaN" read from a file) silences instead of poisoning the mix.
    if (!(gain > 0))
        return 0;
    return float(gain);
}

void accumulate(const float *input, std::int64_t channels, std::int64_t frames, const InputMix &settings,
                std::span<float *const> buses) noexcept {
    if (settings.mute || channels < 1)
        return;
    const float inputGain = limitGain(settings.volume);
    for (const SendMix &send : settings.sends) {
        if (!send.enabled)
            continue;
        const auto ordinal = static_cast<std::size_t>(send.bus);
        if (ordinal >= buses.size())
            continue;
        const float gain = inputGain * limitGain(send.volume);
        if (!(gain > 0))
            continue;
        const std::int64_t left = std::clamp<std::int64_t>(send.leftChannel, 0, channels - 1);
        const std::int64_t right = send.rightChannel < 0 ? left : std::min(send.rightChannel, channels - 1);
        float *out = buses[ordinal];
        const float *frame = input;
        for (std::int64_t f = 0; f < frames; ++f, frame += channels) {
            out[2 * f] += gain * frame[left];
            out[2 * f + 1] += gain * frame[right];
        }
    }
}

float finish(float *bus, std::int64_t frames, const BusMix &settings) noexcept {
    const float gain = settings.mute ? 0.0f : limitGain(settings.volume);
    float loudest = 0;
    for (std::int64_t i = 0; i < 2 * frames; ++i) {
        float value = bus[i] * gain;
        if (value < -1.0f)
            value = -1.0f;
        else if (value > 1.0f)
            value = 1.0f;
        bus[i] = value;
        loudest = std::max(loudest, std::fabs(value));
    }
    return loudest;
}

float peak(const float *samples, std::int64_t count) noexcept {
    float loudest = 0;
    for (std::int64_t i = 0; i < count; ++i)
        loudest = std::max(loudest, std::fabs(samples[i]));
    return loudest;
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
