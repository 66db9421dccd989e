#pragma once
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dorv {

// Recycles the memory of buffers of one pixel format and one size. A request for another size
// starts a new pool; buffers already handed out stay valid and their memory goes away with them.
// At most `allocationThreshold` buffers of the current pool are out at once; past that, and when no
// pool can be made (a side below 1), requests get standalone buffers, so a busy pool never blocks
// a producer. Of the buffers that come back, the pool keeps `minimumBufferCount` for reuse and frees
// the rest, so a moment when readers held many pictures does not leave them allocated for good. A
// producer that rests (a paused decoder) trims the pool: nothing is kept back until it asks again. A
// pool that is destroyed or moves to another size keeps nothing back either: its buffers still out
// free their memory when they come back. Safe to call from several threads.
class PixelBufferPool {
public:
    static constexpr int minimumBufferCount = 3;
    static constexpr int allocationThreshold = 12;

    explicit PixelBufferPool(std::uint32_t format);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool &) = delete;
    PixelBufferPool &operator=(const PixelBufferPool &) = delete;

    std::uint32_t format() const { return format_; }

    // A buffer of that size and format, or nullptr when not even a standalone buffer can be made
    // (unknown format, side above 16384, no memory). The standalone buffer of a request with a side
    // below 1 has that side 1.
    PixelBufferRef get(int width, int height);

    // Frees the buffers kept for reuse; buffers coming back are freed too until the next `get`.
    void trim();

    // How many buffers of the current pool are handed out now (tests and diagnostics).
    int outstanding() const;
    // How many returned buffers of the current pool wait for reuse (tests and diagnostics).
    int spare() const;
    // Bytes kept for reuse by all pools of the process (diagnostics and tests).
    static std::size_t spareBytes();

private:
    struct Generation;

    mutable UnfairLock lock_;
    std::uint32_t format_;
    std::shared_ptr<Generation> pool_; // null until the first request, or when the last one could not make a pool
    int w_ = 0;
    int h_ = 0;
};

} // namespace dorv
