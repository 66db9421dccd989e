#pragma once
// Turns the pictures a capture device delivers (packed 4:2:2, planar and bi-planar 4:2:0, RGB, MJPEG)
// into frames of a slot: packed UYVY goes in as it is, everything else becomes opaque BGRA in pooled
// buffers. One decoder per capture source, used by one thread at a time.
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/PixelBufferPool.h"
#include "SarvondelStudio/sources/CaptureBackend.h"

#include <memory>

namespace dorv::sources {

class CaptureFrameDecoder {
public:
    CaptureFrameDecoder();
    ~CaptureFrameDecoder();
    CaptureFrameDecoder(const CaptureFrameDecoder &) = delete;
    CaptureFrameDecoder &operator=(const CaptureFrameDecoder &) = delete;

    // Writes the frame into `slot`; false when nothing was written (unknown format, a frame shorter
    // than its size needs, an undecodable image). Sizes are checked in 64 bits before any row is read.
    bool deliver(const CapturedFrame &frame, FrameSlot &slot);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace dorv::sources
