#pragma once
#include "DorvCore/util/UnfairLock.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SwrContext;

namespace dorv {

// Audio captured on a device's own thread, at the device's rate and channel count, held for the mixer
// thread, which reads one block at 48 kHz every 10 ms. It keeps an adaptive cushion: silence until the
// cushion is built up, old audio cut when too much piles up, and a wider margin after every underrun.
// A device that does not run at 48 kHz is converted while the mixer reads.
class CaptureRing {
public:
    // Null with `error` set when the rate converter cannot be made ("Falha ao criar o conversor ...").
    static std::shared_ptr<CaptureRing> create(int channels, double rate, std::string &error);
    ~CaptureRing();
    CaptureRing(const CaptureRing &) = delete;
    CaptureRing &operator=(const CaptureRing &) = delete;

    int channels() const { return channels_; }
    double rate() const { return rate_; }
    bool converts() const { return converter_ != nullptr; }

    // Device thread: interleaved samples, `channels` per frame.
    void push(const float *src, std::int64_t frames);
    // Takes out up to `frames` device frames; returns how many.
    std::int64_t pop(float *dst, std::int64_t frames);
    // Mixer thread: exactly `frames` frames at 48 kHz, `channels` per frame.
    void read(float *dst, std::int64_t frames);

    // For tests.
    std::int64_t capacity() const { return capacity_; }
    std::int64_t pullFrames() const { return pullFrames_; }
    std::int64_t count() const;
    std::int64_t margin() const;
    bool priming() const;
    // Reads that found too little stored while playing.
    std::int64_t underruns() const;

private:
    CaptureRing(int channels, double rate);
    std::int64_t convert(float *dst, std::int64_t frames); // mixer thread, outside the lock

    const int channels_;
    const double rate_;
    mutable UnfairLock lock_;
    std::vector<float> data_;
    const std::int64_t capacity_;
    std::int64_t head_ = 0;
    std::int64_t count_ = 0;
    const std::int64_t highWater_;
    const std::int64_t trimTo_;
    bool priming_ = true;
    std::int64_t underruns_ = 0;
    std::int64_t maxChunk_ = 0;
    std::int64_t margin_;
    const std::int64_t marginStep_;
    const std::int64_t marginMax_;
    const std::int64_t pullFrames_;
    ::SwrContext *converter_ = nullptr;
    std::vector<float> convBuffer_;
};

} // namespace dorv
