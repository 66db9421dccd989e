#pragma once
// Reading what a sink's monitor carries through the client library, and the level measures the
// end-to-end tests use.
#include "DorvCore/model/AudioMixMath.h"
#include "SarvondelStudio/audio/AudioBackend.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dorv {

using namespace std::chrono_literals;

inline bool waitUntil(const std::function<bool()> &condition, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Records what a source (a sink's monitor) carries, at 48 kHz stereo, through the client library.
class Recorder {
public:
    Recorder(AudioBackend &backend, const std::string &uid, int channels = 2) : channels_(channels) {
        auto opened = backend.openRecord(uid, uid, channels, 48000, [this](const float *s, int frames) {
            std::lock_guard hold(mutex_);
            samples_.insert(samples_.end(), s, s + frames * channels_);
        });
        stream_ = std::move(opened.stream);
        error = opened.error;
    }
    void clear() {
        std::lock_guard hold(mutex_);
        samples_.clear();
    }
    std::vector<float> samples() const {
        std::lock_guard hold(mutex_);
        return samples_;
    }
    size_t frames() const {
        std::lock_guard hold(mutex_);
        return samples_.size() / static_cast<size_t>(channels_);
    }
    // Collects `seconds` of fresh audio.
    std::vector<float> fresh(double seconds) {
        clear();
        const auto want = static_cast<size_t>(seconds * 48000);
        if (!waitUntil([&] { return frames() >= want; }))
            return {};
        return samples();
    }
    std::string error;

private:
    int channels_;
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    std::unique_ptr<AudioStream> stream_;
};

inline float peakOf(const std::vector<float> &v) {
    return AudioMixMath::peak(v.data(), static_cast<std::int64_t>(v.size()));
}

// The peaks of the 10 ms windows of a stereo recording.
inline std::vector<float> windowPeaks(const std::vector<float> &v) {
    std::vector<float> peaks;
    for (size_t at = 0; at + 960 <= v.size(); at += 960)
        peaks.push_back(AudioMixMath::peak(v.data() + at, 960));
    return peaks;
}

// The level as the median of the window peaks: a step where a dropout ends rings a little above the tone
// through a rate converter.
inline float typicalPeak(const std::vector<float> &v) {
    std::vector<float> peaks = windowPeaks(v);
    if (peaks.empty())
        return 0;
    std::nth_element(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(peaks.size() / 2), peaks.end());
    return peaks[peaks.size() / 2];
}

} // namespace dorv
