/*
 * Reads the duration, size, frame rate and codec of a media file through libavformat, and decodes
 * one early picture into a small PNG the first time a file version is seen. probe fixes the
 * thumbnail path first, then opens the file and prefers video facts. Without video it falls back
 * to the codec and duration of the best audio stream. saveThumbnail scales the decoded frame to
 * BGRA and writes the PNG through a temporary file. colorMatrix reopens the file on its own to map
 * the video's colour space to a name.
 */
#include "SarvondelStudio/render/MediaProbe.h"

#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/render/FFmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QColorSpace>
#include <QCryptographicHash>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace dorv {
namespace fs = std::filesystem;
namespace {

using FFmpeg::FormatPtr;

// Opens a local file through the file protocol, whatever characters its name holds.
constexpr std::string_view cannotOpen = "FFmpeg não conseguiu abrir o arquivo";

// The opened file, or null with libav's error number in `*result`.
FormatPtr openFile(const std::string &path, int *result = nullptr) {
    SourceUrl source;
    source.url = "file:" + fs::absolute(fs::path(path)).lexically_normal().string();
    AVFormatContext *context = nullptr;
    int opened = FFmpeg::openInput(&context, source, false);
    if (result)
        *result = opened;
    if (opened < 0)
        return nullptr;
    return FormatPtr(context);
}

std::string standardised(const std::string &path) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    // If no absolute path can be formed, the given text is normalised as it stands.
    if (error)
        absolute = fs::path(path);
    std::string text = absolute.lexically_normal().string();
    // Trailing slashes are stripped so "/a/b/" and "/a/b" hash alike; the loop stops at one
    // character, so a bare "/" is kept.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

int decoderThreads(bool manyFrames) {
    if (!manyFrames)
        return 1;
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    // Example: 8 cores give 4 threads, 12 give 6, and 16 or more give 8.
    if (cores < 2)
        return 1;
    return cores < 16 ? cores / 2 : 8;
}

double roundHalfEven(double value) {
    // Under the default rounding mode, nearbyint rounds ties to even: 2.5 becomes 2 and 3.5
    // becomes 4.
    return std::nearbyint(value);
}

} // namespace

MediaProbe::MediaProbe(std::string thumbnailFolder, int thumbnailWidth)
    : thumbnailFolder_(std::move(thumbnailFolder)), thumbnailWidth_(thumbnailWidth) {
    std::error_code ignored;
    fs::create_directories(thumbnailFolder_, ignored);
}

std::int64_t MediaProbe::ticksSinceYearOne(std::int64_t seconds, std::int64_t nanoseconds) {
    // Seconds become 100 ns ticks (times 10^7), nanoseconds are truncated to whole ticks, and the
    // constant moves the origin to year one; seconds 1 with nanoseconds 250 give 10000002 plus
    // that constant.
    return seconds * 10000000 + nanoseconds / 100 + 621355968000000000LL;
}

std::string MediaProbe::thumbnailKey(const std::string &absolutePath, std::int64_t sizeBytes, std::int64_t ticks) {
    return absolutePath + "|" + std::to_string(sizeBytes) + "|" + std::to_string(ticks);
}

std::string MediaProbe::thumbnailPath(const std::string &path) const {
    std::string absolute = standardised(path);
    struct stat info {};
    std::int64_t size = 0, ticks = 0;
    // When stat fails, size and ticks stay 0 and a name is still made from the path with those
    // zeros.
    if (::stat(absolute.c_str(), &info) == 0) {
        size = info.st_size;
        ticks = ticksSinceYearOne(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    }
    // The exact path is hashed: two files whose names differ only in case are different files here.
    std::string key = thumbnailKey(absolute, size, ticks);
    QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha1);
    // The name is the first 24 upper-case hex digits of the key's SHA-1, followed by .png.
    std::string name = digest.toHex().toUpper().left(24).toStdString() + ".png";
    return (fs::path(thumbnailFolder_) / name).string();
}

MediaInfo MediaProbe::probe(const std::string &path) const {
    MediaInfo info;
    std::error_code sizeError;
    std::uintmax_t size = fs::file_size(fs::path(path), sizeError); // follows links
    // The filesystem error number is turned into a libav error code, so the message reads like an
    // open failure.
    if (sizeError)
        throw FFmpeg::Failure(FFmpeg::failureText(cannotOpen, AVERROR(sizeError.value())));
    info.sizeBytes = static_cast<std::int64_t>(size);
    std::string thumb = thumbnailPath(path);

    int opened = 0;
    FormatPtr format = openFile(path, &opened);
    if (!format)
        throw FFmpeg::Failure(FFmpeg::failureText(cannotOpen, opened));
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        throw FFmpeg::Failure("FFmpeg não encontrou informações de stream.");

    if (format->duration > 0)
        info.duration = static_cast<double>(format->duration) / FFmpeg::timeBase;

    const AVCodec *decoder = nullptr;
    int videoIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    // Without video, the best audio stream supplies the codec and, if the container gave none, the
    // duration; width, height, fps and thumbnail stay empty.
    if (videoIndex < 0) {
        int audioIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audioIndex >= 0) {
            AVStream *audio = format->streams[audioIndex];
            info.codec = avcodec_get_name(audio->codecpar->codec_id);
            if (info.duration == 0 && audio->duration > 0)
                info.duration = av_q2d(audio->time_base) * static_cast<double>(audio->duration);
        } else {
            info.codec = "n/a";
        }
        return info;
    }

    AVStream *video = format->streams[videoIndex];
    const AVCodecDescriptor *descriptor = avcodec_descriptor_get(video->codecpar->codec_id);
    info.codec = descriptor ? descriptor->name : "?";
    // avg_frame_rate is preferred, and r_frame_rate is used when its denominator is 0; 30000/1001
    // gives 29970.03, which rounds to 29970 and ends as 29.97.
    AVRational rate = video->avg_frame_rate.den != 0 ? video->avg_frame_rate : video->r_frame_rate;
    if (rate.den != 0)
        info.fps = roundHalfEven(av_q2d(rate) * 1000.0) / 1000.0;
    if (info.duration == 0 && video->duration > 0)
        info.duration = av_q2d(video->time_base) * static_cast<double>(video->duration);
    info.width = video->codecpar->width;
    info.height = video->codecpar->height;

    std::error_code error;
    // Decoding runs only when no thumbnail exists yet for this file version and libav found a
    // decoder for the stream.
    if (!fs::exists(thumb, error) && decoder) {
        FFmpeg::CodecPtr codec(avcodec_alloc_context3(decoder));
        if (codec && avcodec_parameters_to_context(codec.get(), video->codecpar) >= 0) {
            codec->thread_count = decoderThreads(video->nb_frames > 1 || info.duration > 1);
            if (avcodec_open2(codec.get(), decoder, nullptr) >= 0) {
                if (info.duration > 2) {
                    // Files longer than 2 s are sought to a tenth of their length: 30 s gives
                    // 3000000 µs, rescaled to the stream time base. BACKWARD lands at or before
                    // that point, and the flush drops decoder state from before the seek.
                    auto target = static_cast<std::int64_t>(info.duration * 0.1 * 1000000.0);
                    av_seek_frame(format.get(), videoIndex, av_rescale_q(target, AV_TIME_BASE_Q, video->time_base),
                                  AVSEEK_FLAG_BACKWARD);
                    avcodec_flush_buffers(codec.get());
                }
                FFmpeg::FramePtr frame(av_frame_alloc());
                FFmpeg::PacketPtr packet(av_packet_alloc());
                bool got = false;
                if (frame && packet) {
                    int counted = 0;
                    // At most 400 video packets are read, and a frame is tried after each one is
                    // sent, because a decoder that buffers input may return nothing for its first
                    // packets.
                    while (!got && counted < 400 && av_read_frame(format.get(), packet.get()) >= 0) {
                        if (packet->stream_index == videoIndex) {
                            ++counted;
                            if (avcodec_send_packet(codec.get(), packet.get()) >= 0)
                                got = avcodec_receive_frame(codec.get(), frame.get()) >= 0;
                        }
                        av_packet_unref(packet.get());
                    }
                    if (!got) {
                        // No frame came out, so a null packet puts the decoder in drain mode and
                        // its first buffered frame is taken.
                        avcodec_send_packet(codec.get(), nullptr);
                        got = avcodec_receive_frame(codec.get(), frame.get()) >= 0;
                    }
                }
                if (got) {
                    // The decoded frame's size replaces the size from the stream parameters.
                    info.width = frame->width;
                    info.height = frame->height;
                    saveThumbnail(frame.get(), thumb);
                }
            }
        }
    }
    // Checked again because saving may have failed; a thumbnail left by an earlier call is
    // reported too.
    if (fs::exists(thumb, error))
        info.thumbnailPath = thumb;
    return info;
}

void MediaProbe::saveThumbnail(const AVFrame *frame, const std::string &path) const {
    int w = frame->width, h = frame->height;
    if (w < 1 || h < 1)
        return;
    // A frame narrower than the thumbnail width keeps its own width and is not enlarged.
    int tw = std::min(thumbnailWidth_, w);
    if (tw < 1)
        return;
    // The height keeps the aspect ratio and is never below 1: 1920x1080 with width 160 gives
    // 1080*160/1920 = 90.
    int th = std::max(1, static_cast<int>(roundHalfEven(static_cast<double>(h) * tw / w)));

    auto source = static_cast<AVPixelFormat>(frame->format);
    FFmpeg::ScalerPtr scaler(
        sws_getContext(w, h, source, tw, th, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler)
        return;
    FFmpeg::applyColorspace(scaler.get(), frame);
    FFmpeg::FramePtr out(av_frame_alloc());
    if (!out)
        return;
    out->format = AV_PIX_FMT_BGRA;
    out->width = tw;
    out->height = th;
    if (av_frame_get_buffer(out.get(), 32) < 0)
        return;
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, h, out->data, out->linesize) <= 0)
        return;

    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(source);
    // Only pixel formats flagged with alpha are saved with an alpha channel; all others are saved
    // opaque.
    bool alpha = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
    // BGRA bytes in memory are Qt's 32-bit ARGB on a little-endian machine: straight alpha, or ignored.
    QImage image(out->data[0], tw, th, out->linesize[0], alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.setColorSpace(QColorSpace::SRgb);

    // The PNG is written under a random temporary name and then renamed, so the final name appears
    // only once the image is complete, and parallel probes of one file write separate files.
    std::string temporary = path + "." + Uuid::random().toString().substr(0, 8) + ".tmp";
    std::error_code error;
    if (image.save(QString::fromStdString(temporary), "PNG")) {
        fs::rename(temporary, path, error);
        if (!error)
            return;
    }
    // Reached when saving or renaming failed: the temporary file is removed and no thumbnail is
    // left.
    fs::remove(temporary, error);
}

std::optional<std::string> MediaProbe::colorMatrix(const std::string &path) {
    FormatPtr format = openFile(path);
    if (!format || avformat_find_stream_info(format.get(), nullptr) < 0)
        return std::nullopt;
    int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return std::nullopt;
    // BT470BG and SMPTE170M share the bt601 name; an unspecified or any other colour space gives
    // none.
    switch (format->streams[index]->codecpar->color_space) {
    case AVCOL_SPC_BT709:
        return "bt709";
    case AVCOL_SPC_FCC:
        return "fcc";
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return "bt601";
    case AVCOL_SPC_SMPTE240M:
        return "smpte240m";
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return "bt2020";
    default:
        return std::nullopt;
    }
}

} // namespace dorv
