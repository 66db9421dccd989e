#pragma once
// How much audio a ring buffer fed by a source with its own clock (the NDI audio feed) should hold before
// and while the mixer reads it: wait until a cushion has built up (priming), drop the oldest audio when too
// much has piled up, and after the reader runs dry prime again with a wider safety margin. It holds no
// audio; it answers from the counts it is given. Counts are frames (samples per channel).
//
// Any thread: every operation takes the cushion's own lock for its whole body and calls nothing while
// holding it, and none allocates (the reader's calls run on the real-time mixer thread).
#include "DorvCore/util/UnfairLock.h"

#include <cstdint>

namespace dorv {

class CaptureCushion {
public:
    struct PullDecision {
        bool play = false;     // read the block; output silence for the whole block when false
        std::int64_t drop = 0; // discard this many of the oldest frames first
    };

    // The mixer creates it with rate 48000, pullFrames 480, capacityFrames 48000 and growMargin true.
    CaptureCushion(std::int64_t rate, std::int64_t pullFrames, std::int64_t capacityFrames, bool growMargin);
    CaptureCushion(const CaptureCushion &) = delete;
    CaptureCushion &operator=(const CaptureCushion &) = delete;

    // Producer: the most the ring keeps while nobody reads (it drops the oldest frames beyond it).
    std::int64_t keep() const;
    // Producer, after writing a chunk of `frames`.
    void pushed(std::int64_t frames);
    // Reader, before each block, with the frames now in the ring.
    PullDecision beforePull(std::int64_t buffered);
    // Reader, when the ring held fewer frames than the block needed.
    void underrun();
    // When the source is detached: prime again; the margin and the largest chunk stay.
    void reset();

    // For displays and tests.
    std::int64_t margin() const;
    std::int64_t maxChunk() const;
    bool isPriming() const;

private:
    std::int64_t fillTarget() const; // lock held

    mutable UnfairLock lock_;
    const std::int64_t capacity_;
    const std::int64_t highWater_;
    const std::int64_t trimTo_;
    const std::int64_t marginStep_;
    const std::int64_t marginMax_;
    const bool growMargin_;
    std::int64_t margin_;
    std::int64_t maxChunk_ = 0;
    bool priming_ = true;
    const std::int64_t pullFrames_;
};

} // namespace dorv
