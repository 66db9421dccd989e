/*
 * Wraps libav for the studio: it checks a source description (input format, open options, URL
 * scheme) against fixed allow-lists, opens it with matching protocol and format whitelists, and
 * turns libav error codes into user-facing text with the raw code logged. `refusal` and
 * `openInput` share the same scheme and device rules, so a source `refusal` accepts opens through
 * the same path choice. Decoders may share one VAAPI hardware device, created at most once per
 * process under `deviceLock`. It also sets swscale colour conversion to BT.601 output, and
 * provides a `Worker` thread whose join waits at most one second.
 */
#include "SarvondelStudio/render/FFmpeg.h"

#include "DorvCore/util/TextTrim.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/render/FailureReason.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace dorv::FFmpeg {
namespace {

// Capture input formats: they open a device by name and never go through a URL protocol.
const std::set<std::string> &deviceFormats() {
    // Capture formats are matched after lower-casing. `refusal` skips the scheme check for them,
    // and `openInput` passes their URL as a raw device name, without a "file:" prefix.
    static const std::set<std::string> names{"v4l2", "video4linux2", "x11grab", "pulse", "alsa"};
    return names;
}

// Demuxers of plain media files and of the stream kinds the operator can add.
const std::set<std::string> &mediaFormats() {
    // An input format outside this set and `deviceFormats` is refused. Both sets together form the
    // `format_whitelist` given to every open.
    static const std::set<std::string> names{
        "mov",   "mp4",          "m4a",      "3gp",       "3g2",      "mj2",       "matroska",  "webm",
        "avi",   "flv",          "live_flv", "mpegts",    "mpeg",     "mpegvideo", "mp3",       "wav",
        "w64",   "aac",          "ac3",      "eac3",      "flac",     "ogg",       "aiff",      "caf",
        "asf",   "mxf",          "h264",     "hevc",      "m4v",      "ivf",       "nut",       "dv",
        "gif",   "image2",       "png_pipe", "jpeg_pipe", "bmp_pipe", "tiff_pipe", "webp_pipe", "gif_pipe",
        "mjpeg", "rtsp",         "hls",      "dts",       "truehd",   "mlp",       "amr",       "wv",
        "ape",   "yuv4mpegpipe", "rawvideo", "avs2",      "vc1",      "dnxhd"};
    return names;
}

// Open options a device, a file or a stream may carry. Anything else, and every *_whitelist or
// *_blacklist key, is refused: those would widen what libav may open.
const std::set<std::string> &allowedOptions() {
    // Keys are compared exactly as given, not lower-cased, so a key that differs only in case is
    // refused.
    static const std::set<std::string> names{"framerate",
                                             "video_size",
                                             "pixel_format",
                                             "input_format",
                                             "standard",
                                             "channel",
                                             "draw_mouse",
                                             "follow_mouse",
                                             "show_region",
                                             "region_border",
                                             "grab_x",
                                             "grab_y",
                                             "sample_rate",
                                             "channels",
                                             "fragment_size",
                                             "timestamps",
                                             "ts",
                                             "rtsp_transport",
                                             "rtsp_flags",
                                             "timeout",
                                             "stimeout",
                                             "rw_timeout",
                                             "listen_timeout",
                                             "buffer_size",
                                             "fifo_size",
                                             "latency",
                                             "mode",
                                             "passphrase",
                                             "pbkeylen",
                                             "streamid",
                                             "fflags",
                                             "analyzeduration",
                                             "probesize",
                                             "reconnect",
                                             "reconnect_streamed",
                                             "reconnect_delay_max",
                                             "user_agent",
                                             "overrun_nonfatal",
                                             "localport",
                                             "pkt_size",
                                             "max_delay",
                                             "rtbufsize",
                                             "thread_queue_size",
                                             "live_start_index",
                                             "allowed_media_types"};
    return names;
}

// Protocols each network scheme may use underneath.
const char *protocolsFor(const std::string &scheme) {
    // The returned list becomes `protocol_whitelist`. A null result means the scheme is not a
    // network one: `refusal` rejects it, and `openInput` treats the URL as a path.
    if (scheme == "rtmp" || scheme == "rtmps")
        return "rtmp,rtmps,tcp,tls";
    if (scheme == "rtsp")
        return "rtsp,rtp,srtp,udp,tcp,tls";
    if (scheme == "srt")
        return "srt";
    if (scheme == "udp")
        return "udp";
    if (scheme == "http" || scheme == "https")
        return "http,https,tcp,tls,crypto";
    return nullptr;
}

// The URL scheme of `url` ("concat" for "concat:a|b", "subfile" for "subfile,,start,...:x"),
// lower-cased; empty for a path. libav ends a protocol name at ':' or ','.
std::string schemeOf(const std::string &url) {
    std::size_t end = 0;
    while (end < url.size()) {
        auto c = static_cast<unsigned char>(url[end]);
        bool ok = end == 0 ? std::isalpha(c) : (std::isalnum(c) || c == '+' || c == '-' || c == '.' || c == '_');
        if (!ok)
            break;
        ++end;
    }
    if (end < 2 || end >= url.size() || (url[end] != ':' && url[end] != ','))
        return {};
    return TextTrim::asciiLowercased(url.substr(0, end));
}

// Joins both sets with commas, capture formats first, each in std::set order. The list is rebuilt
// on every call.
std::string formatWhitelist() {
    std::string list;
    for (const auto *set : {&deviceFormats(), &mediaFormats()})
        for (const auto &name : *set)
            list += (list.empty() ? "" : ",") + name;
    return list;
}

// libav polls this during blocking I/O, and a nonzero return aborts the call. `opaque` is only a
// pointer, so the caller's function must outlive the format context.
int interruptCallback(void *opaque) {
    auto *check = static_cast<std::function<bool()> *>(opaque);
    return (*check)() ? 1 : 0;
}

// Picks VAAPI when the decoder offers it; otherwise it takes libav's first listed format, which
// keeps decoding in software.
AVPixelFormat getFormatHw(AVCodecContext *, const AVPixelFormat *formats) {
    for (const AVPixelFormat *f = formats; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == AV_PIX_FMT_VAAPI)
            return *f;
    return formats[0];
}

// Shared by `hardwareDevice` and `hardwareDeviceAttempts` and only touched under `deviceLock`.
// `deviceTried` limits creation to one attempt, so a failed attempt leaves `device` null for good.
UnfairLock deviceLock;
bool deviceTried = false;
int deviceAttempts = 0;
AVBufferRef *device = nullptr;

} // namespace

// Deleters for the smart-pointer types. Each libav free call receives the address of the parameter
// copy, so only that copy is nulled.
void FormatCloser::operator()(AVFormatContext *context) const {
    avformat_close_input(&context);
}
void CodecCloser::operator()(AVCodecContext *context) const {
    avcodec_free_context(&context);
}
void FrameFreer::operator()(AVFrame *frame) const {
    av_frame_free(&frame);
}
void PacketFreer::operator()(AVPacket *packet) const {
    av_packet_free(&packet);
}
void ScalerFreer::operator()(SwsContext *scaler) const {
    sws_freeContext(scaler);
}
void ResamplerFreer::operator()(SwrContext *resampler) const {
    swr_free(&resampler);
}

// The zeroed buffer and the length one short of its size keep the text terminated.
std::string errorText(int code) {
    char buffer[256] = {};
    av_strerror(code, buffer, sizeof buffer - 1);
    return buffer;
}

// Returns nullopt for codes outside this table, so `failureText` then adds no reason.
std::optional<std::string> reasonText(int code) {
    using FailureReason::Kind;
    auto told = [](Kind kind) { return std::optional<std::string>(FailureReason::text(kind)); };
    switch (code) {
    case AVERROR(ENOENT):
        return told(Kind::notFound);
    case AVERROR(EACCES):
    case AVERROR(EPERM):
        return told(Kind::noPermission);
    case AVERROR(EISDIR):
        return told(Kind::folder);
    case AVERROR_INVALIDDATA:
        return told(Kind::invalidData);
    case AVERROR_EOF:
        return told(Kind::cutShort);
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_PROTOCOL_NOT_FOUND:
    case AVERROR(ENOSYS):
    case AVERROR_PATCHWELCOME:
        return told(Kind::unsupportedFormat);
    case AVERROR_DECODER_NOT_FOUND:
        return told(Kind::unsupportedCodec);
    case AVERROR(ENOMEM):
        return told(Kind::outOfMemory);
    case AVERROR(EIO):
        return told(Kind::readError);
    case AVERROR(EBUSY):
        return told(Kind::busy);
    case AVERROR(ETIMEDOUT):
        return told(Kind::timedOut);
    case AVERROR(ECONNREFUSED):
        return told(Kind::refused);
    case AVERROR(ENETUNREACH):
    case AVERROR(EHOSTUNREACH):
        return told(Kind::unreachable);
    case AVERROR_HTTP_NOT_FOUND:
        return told(Kind::addressNotFound);
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
        return told(Kind::accessRefused);
    case AVERROR_EXIT:
        return told(Kind::interrupted);
    default:
        return std::nullopt;
    }
}

// Logs `what` with the raw code and libav's own text, then returns "what: reason." for a known
// code or just "what." otherwise.
std::string failureText(std::string_view what, int code) {
    Log::write("app.log", std::string(what) + " (libav " + std::to_string(code) + ": " + errorText(code) + ")");
    auto reason = reasonText(code);
    return std::string(what) + (reason ? ": " + *reason : std::string()) + ".";
}

std::string outOfMemoryText() {
    return "Memória insuficiente.";
}

// Keeps the created device for the whole process and hands out the stored pointer. Callers take
// their own reference, as `openDecoder` does with av_buffer_ref.
AVBufferRef *hardwareDevice() {
    return deviceLock.withLock([] {
        if (!deviceTried) {
            deviceTried = true;
            ++deviceAttempts;
            AVBufferRef *created = nullptr;
            if (av_hwdevice_ctx_create(&created, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) >= 0)
                device = created;
        }
        return device;
    });
}

int hardwareDeviceAttempts() {
    return deviceLock.withLock([] { return deviceAttempts; });
}

void useHardwareFormat(AVCodecContext *context) {
    context->get_format = getFormatHw;
}

// Half the cores from 2 to 15, and 8 from 16 up. For example, 1 gives 1, 6 gives 3, 15 gives 7 and
// 32 gives 8. A hardware_concurrency of 0 gives 1.
int decoderThreads(int cores) {
    if (cores < 2)
        return 1;
    return cores < 16 ? cores / 2 : 8;
}

int decoderThreads() {
    return decoderThreads(static_cast<int>(std::thread::hardware_concurrency()));
}

// Returns an open context that the caller owns, or nullptr; `CodecPtr` frees the context on every
// failing path. When hardware is asked for and no device exists, it fails instead of falling back
// to software.
AVCodecContext *openDecoder(const AVCodec *decoder, const AVStream *stream, bool hardware) {
    CodecPtr context(avcodec_alloc_context3(decoder));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return nullptr;
    context->thread_count = decoderThreads();
    if (hardware) {
        AVBufferRef *device = hardwareDevice();
        AVBufferRef *ref = device ? av_buffer_ref(device) : nullptr;
        if (!ref)
            return nullptr;
        context->hw_device_ctx = ref;
        useHardwareFormat(context.get());
    }
    if (avcodec_open2(context.get(), decoder, nullptr) < 0)
        return nullptr;
    return context.release();
}

// Maps the frame's colour space to swscale coefficients. An unknown or unspecified one is guessed
// from the height: 720 and above uses BT.709, below that BT.601.
int swsCoefficientsFor(int colorSpace, int height) {
    switch (colorSpace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// The destination is always BT.601 full range. Brightness is 0, and contrast and saturation are
// 1<<16, which is unity in 16.16 fixed point. The source counts as full range only when tagged
// JPEG range.
void applyColorspace(SwsContext *scaler, const AVFrame *frame) {
    if (!scaler || !frame)
        return;
    const int *source = sws_getCoefficients(swsCoefficientsFor(frame->colorspace, frame->height));
    int sourceRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(scaler, source, sourceRange, sws_getCoefficients(SWS_CS_ITU601), 1, 0, 1 << 16, 1 << 16);
}

// Checks run in this order: input format, every option key, then the scheme unless the source is a
// capture device. Paths and "file:" pass. A network scheme must be followed by "://", so "http:x"
// is refused, and "concat:a|b" is refused because concat has no protocol list.
std::optional<std::string> refusal(const SourceUrl &source) {
    bool device = false;
    if (source.inputFormat) {
        std::string format = TextTrim::asciiLowercased(*source.inputFormat);
        device = deviceFormats().count(format) > 0;
        if (!device && !mediaFormats().count(format))
            return "Fonte não permitida: formato de entrada \"" + *source.inputFormat + "\".";
    }
    for (const auto &[key, value] : source.options) {
        bool listKey = key.ends_with("_whitelist") || key.ends_with("_blacklist");
        if (listKey || !allowedOptions().count(key))
            return "Fonte não permitida: opção \"" + key + "\".";
    }
    if (device)
        return std::nullopt;
    std::string scheme = schemeOf(source.url);
    if (scheme.empty() || scheme == "file")
        return std::nullopt;
    bool network = protocolsFor(scheme) && source.url.compare(scheme.size(), 3, "://") == 0;
    if (!network)
        return "Fonte não permitida: protocolo \"" + scheme + "\".";
    return std::nullopt;
}

// Returns 0 and sets `*context`, or returns a negative AVERROR and leaves it untouched. A refused
// source gives EPERM. With `withOptions` false the caller's options are dropped, but both
// whitelists still apply.
int openInput(AVFormatContext **context, const SourceUrl &source, bool withOptions, std::function<bool()> *interrupt) {
    if (refusal(source))
        return AVERROR(EPERM);
    const AVInputFormat *format = nullptr;
    if (source.inputFormat) {
        format = av_find_input_format(TextTrim::asciiLowercased(*source.inputFormat).c_str());
        if (!format)
            return AVERROR_DEMUXER_NOT_FOUND;
    }

    std::string url = source.url;
    std::string scheme = schemeOf(url);
    const char *protocols = protocolsFor(scheme);
    // Same network test as `refusal`. A non-network URL may only use the file protocol, and a bare
    // path gets the "file:" prefix.
    bool network = protocols && url.compare(scheme.size(), 3, "://") == 0;
    if (!network) {
        protocols = "file";
        // A path goes through the file protocol whatever characters it holds.
        if (scheme != "file" && !(format && deviceFormats().count(TextTrim::asciiLowercased(*source.inputFormat))))
            url = "file:" + url;
    }

    AVDictionary *options = nullptr;
    if (withOptions)
        for (const auto &[key, value] : source.options)
            av_dict_set(&options, key.c_str(), value.c_str(), 0);
    // Set after the caller's options, so these values win. av_dict_set with flag 0 overwrites an
    // existing key.
    av_dict_set(&options, "protocol_whitelist", protocols, 0);
    av_dict_set(&options, "format_whitelist", formatWhitelist().c_str(), 0);

    AVFormatContext *created = avformat_alloc_context();
    if (!created) {
        av_dict_free(&options);
        return AVERROR(ENOMEM);
    }
    // Stores the caller's pointer as is; see `interruptCallback` for its required lifetime.
    if (interrupt) {
        created->interrupt_callback.callback = interruptCallback;
        created->interrupt_callback.opaque = interrupt;
    }
    // On return `options` holds only the entries libav did not use, and it is freed on both
    // outcomes.
    int result = avformat_open_input(&created, url.c_str(), format, &options);
    av_dict_free(&options);
    if (result < 0)
        return result; // avformat_open_input frees the context on failure
    *context = created;
    return 0;
}

// The thread lambda holds its own reference to the record, so a detached thread can still mark
// itself finished after the `Worker` is gone.
Worker::Worker(std::string name, int qos, std::function<void()> body) : record_(std::make_shared<Record>()) {
    auto record = record_;
    thread_ = startThread(std::move(name), qos, [record, body = std::move(body)] {
        body();
        std::lock_guard<std::mutex> hold(record->mutex);
        record->finished = true;
        record->done.notify_all();
    });
}

// Waits up to one second through `join`; a body still running is detached, not awaited.
Worker::~Worker() {
    if (thread_.joinable())
        join();
}

// Waits up to one second for the finished flag. It joins on success; otherwise it detaches and
// returns false while the body keeps running. After either outcome a later call only re-checks the
// flag, since the thread is no longer joinable.
bool Worker::join() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool ended;
    {
        std::unique_lock<std::mutex> hold(record_->mutex);
        ended = record_->done.wait_until(hold, deadline, [&] { return record_->finished; });
    }
    if (!thread_.joinable())
        return ended;
    if (ended)
        thread_.join();
    else
        thread_.detach();
    return ended;
}

// Reads the flag under the record's mutex, so any thread may ask.
bool Worker::finished() const {
    std::lock_guard<std::mutex> hold(record_->mutex);
    return record_->finished;
}

} // namespace dorv::FFmpeg
