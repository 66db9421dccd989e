/*
 * Holds interleaved stereo frames in a fixed 24000-frame circular buffer. `write` appends under
 * the lock, dropping the oldest on overflow and trimming long backlogs; both read paths go through
 * `take`, which grows the priming target and serves silence until it is met. `read` restarts
 * priming after a short read, `readAvailable` does not.
 */
#include "SarvondelStudio/audio/OutputRing.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace dorv {

namespace {
constexpr std::int64_t kReadMargin = 960; // 20 ms above the largest request
constexpr std::int64_t kMinKeep = 2880;   // 60 ms
constexpr std::int64_t kTrimAbove = 9600; // 200 ms
} // namespace

OutputRing::OutputRing() : data_(2 * kCapacity, 0.0f) {}

void OutputRing::write(const float *src, std::int64_t frames) {
    if (frames <= 0)
        return;
    // A block larger than the ring keeps only its newest `kCapacity` frames.
    if (frames > kCapacity) {
        src += 2 * (frames - kCapacity);
        frames = kCapacity;
    }
    std::lock_guard hold(lock_);
    if (count_ + frames > kCapacity) {
        const std::int64_t excess = count_ + frames - kCapacity;
        head_ = (head_ + excess) % kCapacity;
        count_ -= excess;
    }
    const std::int64_t at = (head_ + count_) % kCapacity;
    const std::int64_t first = std::min(frames, kCapacity - at);
    std::memcpy(data_.data() + 2 * at, src, sizeof(float) * 2 * first);
    // Copies the wrapped remainder; when nothing wraps, its length is zero.
    std::memcpy(data_.data(), src + 2 * first, sizeof(float) * 2 * (frames - first));
    count_ += frames;
    const std::int64_t keep = std::max(prime_ + kReadMargin, kMinKeep);
    // With the initial prime of 1920, keep is 2880 and trimming starts above 9600 frames; at the
    // maximum prime of 12000, keep is 12960 and the threshold of 25920 exceeds the capacity, so
    // only the overflow drop applies.
    if (count_ > std::max(2 * keep, kTrimAbove)) {
        head_ = (head_ + count_ - keep) % kCapacity;
        count_ = keep;
    }
}

std::int64_t OutputRing::take(float *dst, std::int64_t frames) {
    // The target only grows: a request of 1024 frames raises it from 1920 to 1984, and it never
    // passes 12000.
    if (prime_ < frames + kReadMargin)
        prime_ = std::min(frames + kReadMargin, kMaxPrime);
    if (priming_) {
        if (count_ < prime_) {
            std::fill(dst, dst + 2 * frames, 0.0f);
            return -1;
        }
        priming_ = false;
    }
    const std::int64_t m = std::min(count_, frames);
    const std::int64_t first = std::min(m, kCapacity - head_);
    std::memcpy(dst, data_.data() + 2 * head_, sizeof(float) * 2 * first);
    std::memcpy(dst + 2 * first, data_.data(), sizeof(float) * 2 * (m - first));
    head_ = (head_ + m) % kCapacity;
    count_ -= m;
    return m;
}

bool OutputRing::read(float *dst, std::int64_t frames) {
    if (frames <= 0)
        return false;
    std::lock_guard hold(lock_);
    const std::int64_t m = take(dst, frames);
    if (m < 0)
        return false;
    // A short read re-enters priming, so playback resumes only once the target is stored again.
    if (m < frames) {
        priming_ = true;
        ++underruns_;
        std::fill(dst + 2 * m, dst + 2 * frames, 0.0f);
    }
    return true;
}

std::int64_t OutputRing::readAvailable(float *dst, std::int64_t frames) {
    if (frames <= 0)
        return 0;
    std::lock_guard hold(lock_);
    const std::int64_t m = take(dst, frames);
    // Priming silence counts as a full delivery, and a short read is counted without restarting
    // priming.
    if (m < 0)
        return frames;
    if (m < frames)
        ++shortReads_;
    return m;
}

std::int64_t OutputRing::count() const {
    std::lock_guard hold(lock_);
    return count_;
}

std::int64_t OutputRing::prime() const {
    std::lock_guard hold(lock_);
    return prime_;
}

std::int64_t OutputRing::shortReads() const {
    std::lock_guard hold(lock_);
    return shortReads_;
}

std::int64_t OutputRing::underruns() const {
    std::lock_guard hold(lock_);
    return underruns_;
}

bool OutputRing::priming() const {
    std::lock_guard hold(lock_);
    return priming_;
}

} // namespace dorv
