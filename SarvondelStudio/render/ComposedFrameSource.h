#pragma once
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <limits>

namespace dorv {

// A producer of composed pictures (the program compositor, an encoder's frame source).
class ComposedFrameSource {
public:
    // Receives each picture and its frame index on the producer's thread; it must return quickly
    // and must not write into the picture, which every subscriber shares.
    using Handler = std::function<void(const PixelBufferRef &picture, std::int64_t frameIndex)>;

    virtual ~ComposedFrameSource() = default;
    // Cancelling the token removes the handler; a delivery already under way may still call it once.
    virtual SignalToken subscribe(Handler handler) = 0;
    // The moment (`Clock::seconds()`) the state shown by the picture being delivered was read: a picture
    // handed over late still shows what was on air then. Valid only inside a handler call, on the
    // producer's thread; not a number when the source does not know.
    virtual double pictureMoment() const { return std::numeric_limits<double>::quiet_NaN(); }
};

} // namespace dorv
