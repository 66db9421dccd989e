#pragma once
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/render/PixelBuffer.h"
#include "SarvondelStudio/render/PixelBufferPool.h"

#include <memory>

namespace dorv {

// Turns any buffer (BGRA, packed 4:2:2, bi-planar 4:2:0) into BGRA, scaling it when asked. One
// shared converter for the application; decoders may keep a private one. Conversions are
// serialised on the converter's lock.
class PixelConverter {
public:
    static PixelConverter &shared();

    PixelConverter();
    ~PixelConverter();
    PixelConverter(const PixelConverter &) = delete;
    PixelConverter &operator=(const PixelConverter &) = delete;

    // `source` converted (and scaled to width x height) into a pooled BGRA buffer; null when the
    // format is unknown, a size is empty or the conversion fails. YCbCr follows the source's matrix
    // attachment, else BT.709 from 720 lines and BT.601 below, and its range.
    PixelBufferRef toBGRA(const PixelBuffer &source, int width, int height);

private:
    struct Impl;
    UnfairLock lock_;
    std::unique_ptr<Impl> impl_;
    PixelBufferPool pool_;
};

} // namespace dorv
