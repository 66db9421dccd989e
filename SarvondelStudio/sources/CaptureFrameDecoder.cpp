/*
 * Implements deliver(): the frame's size and stride are checked against its byte count, MJPEG goes
 * to the libavcodec decoder, and even-width UYVY is written to the slot unchanged. Other raw
 * layouts are converted by libswscale into pooled BGRA buffers. Impl keeps the scaler context
 * between frames, opens the JPEG decoder on its first use, and reuses one packet and one picture,
 * so calls must not overlap.
 */
#include "SarvondelStudio/sources/CaptureFrameDecoder.h"

#include "SarvondelStudio/render/FFmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace dorv::sources {

// State reused from frame to frame: scaler, lazily opened MJPEG decoder, packet and decoded
// picture, and the BGRA buffer pool.
struct CaptureFrameDecoder::Impl {
    FFmpeg::ScalerPtr sws;
    FFmpeg::CodecPtr jpeg;
    FFmpeg::FramePtr picture{av_frame_alloc()};
    FFmpeg::PacketPtr packet{av_packet_alloc()};
    PixelBufferPool pool{PixelFormat::bgra};

    // Scales planes of `format` into a pooled BGRA buffer and publishes it.
    bool convert(AVPixelFormat format, const std::uint8_t *const planes[4], const int strides[4], int width, int height,
                 bool fullRange, FrameSlot &slot) {
        // The buffer is taken first, so an exhausted pool returns before the scaler is touched.
        PixelBufferRef out = pool.get(width, height);
        if (!out)
            return false;
        // sws_getCachedContext reuses the old context when the parameters match and replaces it
        // otherwise; release and reset pass ownership through. Source and destination sizes are
        // equal, so only the pixel format changes.
        sws.reset(sws_getCachedContext(sws.release(), width, height, format, width, height, AV_PIX_FMT_BGRA, SWS_POINT,
                                       nullptr, nullptr, nullptr));
        if (!sws)
            return false;
        // The matrix follows picture height: 1280x720 uses BT.709 and 640x480 BT.601. Output is
        // full range; 0 brightness and 1<<16 contrast and saturation (1.0 in 16.16) leave levels
        // as they are.
        const int *table = sws_getCoefficients(height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        sws_setColorspaceDetails(sws.get(), table, fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
        std::uint8_t *dst[4] = {out->baseAddress(), nullptr, nullptr, nullptr};
        int dstStride[4] = {int(out->bytesPerRow()), 0, 0, 0};
        sws_scale(sws.get(), planes, strides, 0, height, dst, dstStride);
        slot.write(out, false);
        return true;
    }

    bool decodeJpeg(const CapturedFrame &frame, FrameSlot &slot) {
        // Opened on the first JPEG; a failed open drops the context so the next frame tries again.
        if (!jpeg) {
            const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
            if (!codec)
                return false;
            jpeg.reset(avcodec_alloc_context3(codec));
            if (!jpeg || avcodec_open2(jpeg.get(), codec, nullptr) < 0) {
                jpeg.reset();
                return false;
            }
        }
        // av_new_packet takes an int size, so larger frames are refused rather than truncated.
        if (frame.size > std::size_t(INT32_MAX))
            return false;
        av_packet_unref(packet.get());
        if (av_new_packet(packet.get(), int(frame.size)) < 0)
            return false;
        // The bytes are copied into the packet's own buffer, which av_new_packet allocated with
        // the padding the decoder reads past the end.
        std::copy(frame.data, frame.data + frame.size, packet->data);
        if (avcodec_send_packet(jpeg.get(), packet.get()) < 0)
            return false;
        av_frame_unref(picture.get());
        // One packet must yield one picture at once; if the decoder wants more input the call
        // fails and this frame is not written.
        if (avcodec_receive_frame(jpeg.get(), picture.get()) < 0)
            return false;
        AVPixelFormat format = AVPixelFormat(picture->format);
        bool full = picture->color_range == AVCOL_RANGE_JPEG;
        // The JPEG variants of the planar formats are full range by definition.
        switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            format = AV_PIX_FMT_YUV420P;
            full = true;
            break;
        case AV_PIX_FMT_YUVJ422P:
            format = AV_PIX_FMT_YUV422P;
            full = true;
            break;
        case AV_PIX_FMT_YUVJ444P:
            format = AV_PIX_FMT_YUV444P;
            full = true;
            break;
        default:
            break;
        }
        const std::uint8_t *planes[4] = {picture->data[0], picture->data[1], picture->data[2], picture->data[3]};
        return convert(format, planes, picture->linesize, picture->width, picture->height, full, slot);
    }
};

CaptureFrameDecoder::CaptureFrameDecoder() : impl_(std::make_unique<Impl>()) {}
CaptureFrameDecoder::~CaptureFrameDecoder() = default;

// Both sides must lie in 1..16384.
bool CaptureFrameDecoder::deliver(const CapturedFrame &frame, FrameSlot &slot) {
    if (!frame.data || frame.width < 1 || frame.height < 1 || frame.width > 16384 || frame.height > 16384)
        return false;
    if (frame.code == v4l2Code("MJPG") || frame.code == v4l2Code("JPEG"))
        return impl_->decodeJpeg(frame, slot);

    // Held in 64 bits so stride times height cannot overflow before the size check.
    const std::int64_t w = frame.width, h = frame.height;
    std::int64_t bytesPerPixel; // of the first plane
    AVPixelFormat format;
    int planesCount = 1;
    if (frame.code == v4l2Code("YUYV")) {
        format = AV_PIX_FMT_YUYV422, bytesPerPixel = 2;
    } else if (frame.code == v4l2Code("UYVY")) {
        format = AV_PIX_FMT_UYVY422, bytesPerPixel = 2;
    } else if (frame.code == v4l2Code("NV12")) {
        format = AV_PIX_FMT_NV12, bytesPerPixel = 1, planesCount = 2;
    } else if (frame.code == v4l2Code("YU12")) {
        format = AV_PIX_FMT_YUV420P, bytesPerPixel = 1, planesCount = 3;
    } else if (frame.code == v4l2Code("RGB3")) {
        format = AV_PIX_FMT_RGB24, bytesPerPixel = 3;
    } else if (frame.code == v4l2Code("BGR3")) {
        format = AV_PIX_FMT_BGR24, bytesPerPixel = 3;
    } else {
        return false;
    }
    // A zero stride means tightly packed rows: 1920 YUYV pixels give 3840 bytes.
    std::int64_t stride = frame.stride > 0 ? std::int64_t(frame.stride) : w * bytesPerPixel;
    if (stride < w * bytesPerPixel)
        return false;
    // Luma rows, then the chroma planes of the 4:2:0 layouts.
    std::int64_t needed = stride * h;
    // Odd heights round the chroma rows up. For NV12 or I420 at 1920x1080 with stride 1920 both
    // give 1920*1080 + 1920*540 = 3,110,400 bytes.
    if (planesCount == 2)
        needed += stride * ((h + 1) / 2);
    else if (planesCount == 3)
        needed += 2 * (stride / 2) * ((h + 1) / 2);
    if (needed > std::int64_t(frame.size))
        return false;
    // Odd-width UYVY goes through the scaler instead; success is read back from the slot.
    if (format == AV_PIX_FMT_UYVY422 && frame.width % 2 == 0) {
        slot.writeUyvy(frame.data, frame.width, frame.height, std::size_t(stride));
        return slot.hasFrame();
    }
    const std::uint8_t *planes[4] = {frame.data, nullptr, nullptr, nullptr};
    int strides[4] = {int(stride), 0, 0, 0};
    // NV12 has one interleaved chroma plane after the luma rows at the same stride; I420 has U
    // then V, each at half the stride.
    if (planesCount == 2) {
        planes[1] = frame.data + stride * h;
        strides[1] = int(stride);
    } else if (planesCount == 3) {
        planes[1] = frame.data + stride * h;
        planes[2] = planes[1] + (stride / 2) * ((h + 1) / 2);
        strides[1] = strides[2] = int(stride / 2);
    }
    // Only the RGB layouts are passed as full range; the YUV layouts are read as limited range.
    return impl_->convert(format, planes, strides, frame.width, frame.height,
                          format == AV_PIX_FMT_RGB24 || format == AV_PIX_FMT_BGR24, slot);
}

} // namespace dorv::sources
