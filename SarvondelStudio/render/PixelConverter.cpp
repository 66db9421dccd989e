/*
 * Converts and scales any supported buffer to BGRA with libswscale, writing into buffers from the
 * converter's own BGRA pool. One scaler context is cached in Impl and is rebuilt only when the
 * sizes or formats change. Every use of that context happens under lock_.
 */
#include "SarvondelStudio/render/PixelConverter.h"

#include "SarvondelStudio/render/FFmpeg.h"
#include "SarvondelStudio/render/FrameCompositor.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace dorv {

struct PixelConverter::Impl {
    FFmpeg::ScalerPtr sws;
};

// Created on first use and kept for the life of the process.
PixelConverter &PixelConverter::shared() {
    static PixelConverter converter;
    return converter;
}

PixelConverter::PixelConverter() : impl_(std::make_unique<Impl>()), pool_(PixelFormat::bgra) {}

PixelConverter::~PixelConverter() = default;

PixelBufferRef PixelConverter::toBGRA(const PixelBuffer &source, int width, int height) {
    AVPixelFormat in;
    // Only BGRA and 420f are treated as full range; 2vuy and 420v are taken as video range.
    bool fullRange = false;
    switch (source.format()) {
    case PixelFormat::bgra:
        in = AV_PIX_FMT_BGRA;
        fullRange = true;
        break;
    case PixelFormat::uyvy:
        in = AV_PIX_FMT_UYVY422;
        break;
    case PixelFormat::nv12Video:
        in = AV_PIX_FMT_NV12;
        break;
    case PixelFormat::nv12Full:
        in = AV_PIX_FMT_NV12;
        fullRange = true;
        break;
    default:
        return nullptr;
    }
    // Rejected before the pool is asked, so no buffer is taken for an empty size.
    if (width < 1 || height < 1)
        return nullptr;
    // A new output size starts a new pool generation, so alternating sizes do not reuse each
    // other's memory.
    PixelBufferRef out = pool_.get(width, height);
    if (!out)
        return nullptr;
    bool ok = lock_.withLock([&] {
        // The cached context is reused when it fits, else freed and replaced (null when that fails).
        impl_->sws.reset(sws_getCachedContext(impl_->sws.release(), source.width(), source.height(), in, width, height,
                                              AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!impl_->sws)
            return false;
        if (source.format() != PixelFormat::bgra) {
            int matrix = FrameCompositor::matrix(source, source.height());
            // Matrix 0 selects BT.601, 2 selects BT.2020, and any other value selects BT.709.
            int space = matrix == 0 ? SWS_CS_ITU601 : matrix == 2 ? SWS_CS_BT2020 : SWS_CS_ITU709;
            const int *coefficients = sws_getCoefficients(space);
            // The output is full range with neutral brightness, contrast and saturation; 1 << 16
            // is 1.0 in 16.16 fixed point.
            sws_setColorspaceDetails(impl_->sws.get(), coefficients, fullRange ? 1 : 0,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        }
        // A single-plane source passes a null second plane and stride 0.
        const std::uint8_t *planes[4] = {source.baseAddress(0),
                                         source.planeCount() > 1 ? source.baseAddress(1) : nullptr, nullptr, nullptr};
        const int strides[4] = {int(source.bytesPerRow(0)), source.planeCount() > 1 ? int(source.bytesPerRow(1)) : 0, 0,
                                0};
        std::uint8_t *outPlanes[4] = {out->baseAddress(), nullptr, nullptr, nullptr};
        const int outStrides[4] = {int(out->bytesPerRow()), 0, 0, 0};
        // The whole source height is converted as one slice; sws_scale returns the output height,
        // so a result of 0 or less counts as failure.
        return sws_scale(impl_->sws.get(), planes, strides, 0, source.height(), outPlanes, outStrides) > 0;
    });
    return ok ? out : nullptr;
}

} // namespace dorv
