#pragma once
#include "DorvCore/util/UnfairLock.h"

#include <cstdint>
#include <vector>

namespace dorv {

// The cushion between the mixer thread, which writes 10 ms blocks on its own clock, and a device that
// pulls stereo frames at its own pace. It plays silence until enough is stored (priming), grows that
// amount with the largest request seen, starts priming again after running dry, and cuts old audio back
// when too much has piled up. Interleaved stereo float; one lock held for the copies only.
class OutputRing {
public:
    static constexpr std::int64_t kCapacity = 24000;
    static constexpr std::int64_t kInitialPrime = 1920;
    static constexpr std::int64_t kMaxPrime = 12000;

    OutputRing();
    OutputRing(const OutputRing &) = delete;
    OutputRing &operator=(const OutputRing &) = delete;

    // Mixer thread.
    void write(const float *src, std::int64_t frames);
    // Device thread: fills exactly `frames` frames; false when only silence was written while priming.
    bool read(float *dst, std::int64_t frames);
    // Device thread, for a sound server that keeps its own queue: like `read` while priming (silence, all
    // `frames` of it), but once playing it hands over only what is stored and returns that count. A mixer
    // block that comes late then costs the server's queue some depth for a moment instead of a gap, and
    // the rest goes out as soon as the block is there.
    std::int64_t readAvailable(float *dst, std::int64_t frames);

    // For tests and displays.
    std::int64_t count() const;
    std::int64_t prime() const;
    bool priming() const;
    // Reads that found too little stored while playing.
    std::int64_t underruns() const;
    // `readAvailable` calls that found less than asked for while playing.
    std::int64_t shortReads() const;

private:
    // Under the lock: adapts the cushion to the request, then either writes silence while priming
    // (returns -1) or takes up to `frames` stored frames (returns how many).
    std::int64_t take(float *dst, std::int64_t frames);

    mutable UnfairLock lock_;
    std::vector<float> data_;
    std::int64_t head_ = 0;
    std::int64_t count_ = 0;
    bool priming_ = true;
    std::int64_t underruns_ = 0;
    std::int64_t shortReads_ = 0;
    std::int64_t prime_ = kInitialPrime;
};

} // namespace dorv
