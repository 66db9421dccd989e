/*
 * Derives every threshold from the sample rate and tracks the largest chunk written and the
 * priming flag, which the producer's `keep` and the reader's `beforePull` both read; `underrun`
 * and `reset` return the reader to priming.
 */
#include "DorvCore/util/CaptureCushion.h"

#include <algorithm>

namespace dorv {

// At rate 48000: high water 9600 (200 ms), trim to 2880 (60 ms), margin 240 growing by 240 up to
// 2400; a capacity below 2 becomes 1.
CaptureCushion::CaptureCushion(std::int64_t rate, std::int64_t pullFrames, std::int64_t capacityFrames, bool growMargin)
    : capacity_(capacityFrames >= 2 ? capacityFrames : 1), highWater_(rate / 5), trimTo_(rate * 60 / 1000),
      marginStep_(rate / 200), marginMax_(rate / 20), growMargin_(growMargin), margin_(rate / 200),
      pullFrames_(pullFrames) {}

std::int64_t CaptureCushion::fillTarget() const {
    // With the mixer's values and chunks of 1024: min(24000, 1024 + 480 + 240) = 1744.
    return std::min(capacity_ / 2, maxChunk_ + pullFrames_ + margin_);
}

std::int64_t CaptureCushion::keep() const {
    return lock_.withLock([&] { return std::max(trimTo_, fillTarget()); });
}

void CaptureCushion::pushed(std::int64_t frames) {
    lock_.withLock([&] { maxChunk_ = std::max(maxChunk_, frames); });
}

CaptureCushion::PullDecision CaptureCushion::beforePull(std::int64_t buffered) {
    return lock_.withLock([&] {
        PullDecision decision;
        const std::int64_t target = fillTarget();
        const std::int64_t limit = std::max(highWater_, target + 2 * maxChunk_);
        // For example, 12000 buffered against a limit of max(9600, 1744 + 2048) = 9600 drops 9120,
        // keeping 2880.
        if (buffered > limit) {
            const std::int64_t kept = std::max(trimTo_, target);
            decision.drop = buffered - kept;
            buffered = kept;
        }
        if (!priming_) {
            decision.play = true;
        } else if (buffered >= target && maxChunk_ > 0) {
            priming_ = false;
            decision.play = true;
        }
        return decision;
    });
}

void CaptureCushion::underrun() {
    lock_.withLock([&] {
        priming_ = true;
        if (growMargin_)
            margin_ = std::min(marginMax_, margin_ + marginStep_);
    });
}

void CaptureCushion::reset() {
    lock_.withLock([&] { priming_ = true; });
}

std::int64_t CaptureCushion::margin() const {
    return lock_.withLock([&] { return margin_; });
}

std::int64_t CaptureCushion::maxChunk() const {
    return lock_.withLock([&] { return maxChunk_; });
}

bool CaptureCushion::isPriming() const {
    return lock_.withLock([&] { return priming_; });
}

} // namespace dorv
