/*
 * Turns NDI video frames into pictures in a FrameSlot. UYVY frames of even width and BGRA frames
 * within the size limit go to the slot directly; every other supported frame goes through a cached
 * swscale context into a BGRA buffer from a pool, scaled down to fit. write first rejects frames
 * with no data, an unknown FourCC, a stride shorter than a row or a side beyond 16384, and reports
 * the size only when the slot's version changed. release drops the scaler and pool, so the next
 * conversion builds new ones.
 */
#include "SarvondelStudio/sources/NdiFrameIntake.h"

#include "SarvondelStudio/render/FFmpeg.h"
#include "SarvondelStudio/render/PixelBufferPool.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace dorv::sources {
namespace {

// UYVA is read as UYVY, and BGRX and RGBX as BGRA and RGBA; YV12 shares I420's layout, with its
// chroma planes swapped in convert.
AVPixelFormat pixelFormat(std::uint32_t code) {
    if (code == ndi::fourCC("UYVY") || code == ndi::fourCC("UYVA"))
        return AV_PIX_FMT_UYVY422;
    if (code == ndi::fourCC("BGRA") || code == ndi::fourCC("BGRX"))
        return AV_PIX_FMT_BGRA;
    if (code == ndi::fourCC("RGBA") || code == ndi::fourCC("RGBX"))
        return AV_PIX_FMT_RGBA;
    if (code == ndi::fourCC("NV12"))
        return AV_PIX_FMT_NV12;
    if (code == ndi::fourCC("I420") || code == ndi::fourCC("YV12"))
        return AV_PIX_FMT_YUV420P;
    return AV_PIX_FMT_NONE;
}

} // namespace

struct NdiFrameIntake::Impl {
    FFmpeg::ScalerPtr sws;
    std::unique_ptr<PixelBufferPool> pool = std::make_unique<PixelBufferPool>(PixelFormat::bgra);

    std::optional<std::pair<int, int>> convert(const ndi::VideoFrameV2 &frame, AVPixelFormat format,
                                               std::int64_t stride, int maxWidth, int maxHeight, FrameSlot &slot) {
        double w = frame.xres, h = frame.yres;
        // Scaling only shrinks and keeps the aspect: 3840x2160 with a 1920x1080 limit gives 0.5.
        double scale = std::min({1.0, double(maxHeight) / h, double(maxWidth) / w});
        auto side = [](double v) {
            long r = std::lrint(v); // halves to even
            // Rounds to the nearest integer, then clears the low bit so each side is even, with 2
            // as the least: 1081.4 gives 1081, then 1080.
            return r < 3 ? 2 : int(r & ~1L);
        };
        int outW = side(scale * w), outH = side(scale * h);
        PixelBufferRef out = pool->get(outW, outH);
        if (!out)
            return std::nullopt;
        // sws_getCachedContext takes ownership of the old context and reuses or frees it, so it is
        // released in and the result is owned again. Shrinking uses bilinear; at 1:1, where only
        // the pixel format changes, point sampling.
        sws.reset(sws_getCachedContext(sws.release(), frame.xres, frame.yres, format, outW, outH, AV_PIX_FMT_BGRA,
                                       scale < 1 ? SWS_BILINEAR : SWS_POINT, nullptr, nullptr, nullptr));
        if (!sws)
            return std::nullopt;
        if (format != AV_PIX_FMT_BGRA && format != AV_PIX_FMT_RGBA) {
            // YUV input uses BT.709 from 720 rows up and BT.601 below, read as limited range and
            // written as full range, with neutral brightness, contrast and saturation.
            const int *table = sws_getCoefficients(frame.yres >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601);
            sws_setColorspaceDetails(sws.get(), table, 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        }
        const std::uint8_t *planes[4] = {frame.p_data, nullptr, nullptr, nullptr};
        int strides[4] = {int(stride), 0, 0, 0};
        // The chroma planes follow the luma plane. For 1920x1080 I420 with stride 1920, U starts
        // at 2073600 and V at 2073600 + 960 * 540 = 2592000.
        const std::int64_t luma = stride * frame.yres;
        if (format == AV_PIX_FMT_NV12) {
            planes[1] = frame.p_data + luma;
            strides[1] = int(stride);
        } else if (format == AV_PIX_FMT_YUV420P) {
            const std::uint8_t *u = frame.p_data + luma;
            const std::uint8_t *v = u + (stride / 2) * (frame.yres / 2);
            if (frame.FourCC == ndi::fourCC("YV12"))
                std::swap(u, v);
            planes[1] = u;
            planes[2] = v;
            strides[1] = strides[2] = int(stride / 2);
        }
        std::uint8_t *dst[4] = {out->baseAddress(), nullptr, nullptr, nullptr};
        int dstStride[4] = {int(out->bytesPerRow()), 0, 0, 0};
        sws_scale(sws.get(), planes, strides, 0, frame.yres, dst, dstStride);
        slot.write(out, false);
        return std::pair{outW, outH};
    }
};

NdiFrameIntake::NdiFrameIntake() : impl_(std::make_unique<Impl>()) {}
NdiFrameIntake::~NdiFrameIntake() = default;

void NdiFrameIntake::release() {
    impl_->sws.reset();
    impl_->pool = std::make_unique<PixelBufferPool>(PixelFormat::bgra);
}

NdiFrameIntake::Result NdiFrameIntake::write(const ndi::VideoFrameV2 &frame, int maxWidth, int maxHeight,
                                             FrameSlot &slot) {
    Result result;
    if (!frame.p_data || frame.xres < 1 || frame.yres < 1) {
        result.unusable = true;
        return result;
    }
    AVPixelFormat format = pixelFormat(frame.FourCC);
    const std::int64_t w = frame.xres, h = frame.yres;
    // Least bytes per row: 2 per pixel for UYVY, 1 for the luma plane of NV12 and I420, 4
    // otherwise. A stride of 0 or less is taken as exactly this, e.g. 3840 for 1920-wide UYVY.
    std::int64_t minRow = format == AV_PIX_FMT_UYVY422                                  ? w * 2
                          : (format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_YUV420P) ? w
                                                                                        : w * 4;
    std::int64_t stride = frame.line_stride_in_bytes > 0 ? frame.line_stride_in_bytes : minRow;
    // A stride shorter than a row, or a picture beyond any real size, carries no usable picture.
    if (format == AV_PIX_FMT_NONE || stride < minRow || w > 16384 || h > 16384 || stride > (std::int64_t(1) << 20)) {
        result.unusable = true;
        return result;
    }
    // Compared after writing, so a write the slot did not take reports no size.
    std::int64_t before = slot.version();
    bool within = w <= maxWidth && h <= maxHeight;
    std::pair<int, int> size{int(w), int(h)};
    // Each 4-byte UYVY group carries two pixels, so only even widths go straight in; odd widths,
    // RGBA, planar formats and frames over the limit are converted.
    if (within && format == AV_PIX_FMT_UYVY422 && w % 2 == 0) {
        slot.writeUyvy(frame.p_data, int(w), int(h), std::size_t(stride));
    } else if (within && format == AV_PIX_FMT_BGRA) {
        slot.writeBgra(frame.p_data, int(w), int(h), std::size_t(stride), false);
    } else {
        auto converted = impl_->convert(frame, format, stride, maxWidth, maxHeight, slot);
        // A failed conversion gives a result neither unusable nor sized.
        if (!converted)
            return result;
        size = *converted;
    }
    if (slot.version() != before)
        result.size = size;
    return result;
}

} // namespace dorv::sources
