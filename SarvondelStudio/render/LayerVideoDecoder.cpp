/*
 * Decodes one video source on a worker thread and writes paced pictures into a frame slot that the
 * layer's renderer reads. LayerVideoDecoder is the owner's handle: its setters change fields of a
 * shared DecodeThread under one lock and wake the worker through a condition variable, while start
 * and dispose launch and join it. Each run of the worker goes open, decodeLoop, close; decoded
 * frames and Hap packets pass through present or presentHap, which wait in pace against the own or
 * an external clock before publishing. LayerPictureWriter turns frames into BGRA buffers at most
 * maxWidth wide, or puts Hap frames into GPU textures or decodes them on the CPU. A failure
 * reaches the failed signal on the main thread only after the run has closed what it opened.
 */
#include "SarvondelStudio/render/LayerVideoDecoder.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/util/Clock.h"
#include "DorvCore/util/HapFrameDecoder.h"
#include "DorvCore/util/SaturatedTicks.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/render/FFmpeg.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/GPUTexture.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/HapCpuDecoder.h"
#include "SarvondelStudio/render/HapTexturePool.h"
#include "SarvondelStudio/render/PixelBufferPool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace dorv {
namespace {

// The short waits of pace; pace caps each at 50 ms so changes to the shared fields are seen soon.
void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Straight alpha to premultiplied, in place, for BGRA rows.
void premultiply(std::uint8_t *rows, int width, int height, std::size_t stride) {
    // Rounds to nearest: colour 200 under alpha 128 gives (200*128+127)/255 = 100. Opaque pixels
    // are skipped because they would come out unchanged.
    for (int y = 0; y < height; ++y) {
        std::uint8_t *p = rows + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x, p += 4) {
            unsigned a = p[3];
            if (a == 255)
                continue;
            p[0] = std::uint8_t((p[0] * a + 127) / 255);
            p[1] = std::uint8_t((p[1] * a + 127) / 255);
            p[2] = std::uint8_t((p[2] * a + 127) / 255);
        }
    }
}

// An unknown format has no descriptor and counts as having no alpha.
bool formatHasAlpha(int format) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// The operator message that failed carries when a live source's reads end.
const char *liveDroppedText = "A fonte ao vivo parou de enviar imagens.";

} // namespace

struct LayerPictureWriter::Impl {
    std::shared_ptr<FrameSlot> slot;
    int maxWidth;
    FFmpeg::ScalerPtr sws;
    // The source size and format the scaler was built for; swsFmt is -1 when none is usable, which
    // forces a rebuild on the next frame.
    int swsW = 0, swsH = 0, swsFmt = -1;
    PixelBufferPool pool{PixelFormat::bgra};
    FFmpeg::FramePtr transfer;
    // Holds the last unpacked Hap frame between unpackHap and uploadHap or decodeHapOnCpu.
    HapFrameDecoder hap;
    // The worker's own GPU context, made on the first startHapTextures and kept across stops so
    // later runs reuse it.
    std::unique_ptr<GpuThreadContext> gl;
    std::unique_ptr<HapTexturePool> hapTextures;

    Impl(std::shared_ptr<FrameSlot> s, int w) : slot(std::move(s)), maxWidth(w) {}
};

LayerPictureWriter::LayerPictureWriter(std::shared_ptr<FrameSlot> slot, int maxWidth)
    : impl_(std::make_unique<Impl>(std::move(slot), maxWidth)) {}

// Frees the Hap textures with their GPU context current.
LayerPictureWriter::~LayerPictureWriter() {
    stopHapTextures();
}

std::optional<LayerPictureWriter::Picture> LayerPictureWriter::convert(AVFrame *decoded) {
    Impl &m = *impl_;
    AVFrame *frame = decoded;
    // VAAPI frames live in GPU memory; they are downloaded into the reusable transfer frame,
    // keeping the decoded frame's properties such as its colour data.
    bool fromHardware = decoded->format == AV_PIX_FMT_VAAPI;
    if (fromHardware) {
        // The picture lives in GPU memory: bring it to system memory and convert it like any other.
        if (!m.transfer)
            m.transfer.reset(av_frame_alloc());
        if (!m.transfer)
            return std::nullopt;
        av_frame_unref(m.transfer.get());
        if (av_hwframe_transfer_data(m.transfer.get(), decoded, 0) < 0)
            return std::nullopt;
        av_frame_copy_props(m.transfer.get(), decoded);
        frame = m.transfer.get();
    }

    int w = frame->width, h = frame->height;
    if (w < 1 || h < 1)
        return std::nullopt;
    // Scales down to maxWidth keeping the aspect, then rounds both sides down to even: 3840x2160
    // at maxWidth 1920 gives 1920x1080; 1919x1080 gives 1918x1080.
    int tw = std::min(m.maxWidth, w);
    int th = static_cast<int>(std::nearbyint(static_cast<double>(h) * tw / w));
    // Refuses a picture that would be narrower or lower than 2 pixels after rounding to even
    // sides.
    if (th < 1 || tw < 2 || (th & ~1) == 0)
        return std::nullopt;
    tw &= ~1;
    th &= ~1;

    // The output size follows from the source size and the fixed maxWidth, so the source size and
    // format are the whole cache key.
    if (!m.sws || m.swsW != w || m.swsH != h || m.swsFmt != frame->format) {
        m.sws.reset(sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), tw, th, AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr));
        m.swsW = w;
        m.swsH = h;
        m.swsFmt = frame->format;
        if (!m.sws) {
            m.swsFmt = -1;
            return std::nullopt;
        }
        // The colour setup is taken from the frame that caused the rebuild.
        FFmpeg::applyColorspace(m.sws.get(), frame);
    }
    PixelBufferRef buffer = m.pool.get(tw, th);
    // A pooled buffer of another size, or one without memory, drops the picture rather than
    // writing out of bounds.
    if (!buffer || buffer->width() != tw || buffer->height() != th || !buffer->baseAddress())
        return std::nullopt;
    std::uint8_t *planes[4] = {buffer->baseAddress(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(buffer->bytesPerRow()), 0, 0, 0};
    // Scales the whole source height into the buffer's single BGRA plane.
    int rows = sws_scale(m.sws.get(), frame->data, frame->linesize, 0, h, planes, strides);
    if (rows <= 0)
        return std::nullopt;
    // Pictures with alpha are premultiplied to match the premultiplied colours the shaders expect;
    // the flag travels with the buffer so the slot knows to blend.
    bool alpha = formatHasAlpha(frame->format);
    if (alpha)
        premultiply(buffer->baseAddress(), tw, th, buffer->bytesPerRow());
    return Picture{std::move(buffer), alpha, fromHardware};
}

void LayerPictureWriter::write(Picture picture) {
    // The hardware flag is not passed on; publish reads it before calling this.
    impl_->slot->write(std::move(picture.buffer), picture.hasAlpha);
}

bool LayerPictureWriter::unpackHap(const std::uint8_t *data, std::size_t size, int w, int h) {
    Impl &m = *impl_;
    // Sides are bounded to 16384 before the decoder is asked to allocate anything.
    if (w < 1 || h < 1 || w > 16384 || h > 16384 || !data || size == 0)
        return false;
    // The frame size bounds every image, so a frame that merely declares a huge one costs nothing.
    if (!m.hap.decode(std::span<const std::uint8_t>(data, size), w, h))
        return false;
    // True only when the unpacked formats map to a GPU texture kind; otherwise the caller falls
    // back to libav's decoder.
    return GPUTexture::kindOf(m.hap.formats()).has_value();
}

bool LayerPictureWriter::startHapTextures() {
    Impl &m = *impl_;
    // Calling again while the textures exist succeeds without making the context current again.
    if (m.hapTextures)
        return true;
    if (!m.gl)
        m.gl = std::make_unique<GpuThreadContext>();
    // The context is made current on the calling thread, the decode thread in open, which is also
    // the thread that uploads and frees the textures.
    if (!m.gl->valid() || !m.gl->makeCurrent())
        return false;
    m.hapTextures = std::make_unique<HapTexturePool>();
    return true;
}

LayerPictureWriter::HapUpload LayerPictureWriter::uploadHap(int w, int h) {
    Impl &m = *impl_;
    if (!m.hapTextures)
        return HapUpload::unavailable;
    auto texture = m.hapTextures->upload(m.hap, w, h);
    // A failed upload while the pool already holds textures only drops this frame; with an empty
    // pool the GPU path is reported unusable.
    if (!texture)
        return m.hapTextures->size() > 0 ? HapUpload::dropped : HapUpload::unavailable;
    m.slot->write(std::move(texture));
    return HapUpload::written;
}

void LayerPictureWriter::stopHapTextures() {
    Impl &m = *impl_;
    // Makes the context current first so the pool's textures are freed in the context that made
    // them.
    if (m.hapTextures && m.gl)
        m.gl->makeCurrent();
    m.hapTextures.reset();
}

// Called before the worker blocks: gives back spare pooled buffers and the downloaded hardware
// frame's data.
void LayerPictureWriter::rest() {
    impl_->pool.trim();
    if (impl_->transfer)
        av_frame_unref(impl_->transfer.get());
}

std::optional<LayerPictureWriter::Picture> LayerPictureWriter::decodeHapOnCpu(int w, int h) {
    Impl &m = *impl_;
    // The CPU decoder writes at the native size without scaling, so wider frames are refused and
    // go to libav's decoder, whose output convert scales.
    if (w > m.maxWidth)
        return std::nullopt;
    PixelBufferRef buffer = m.pool.get(w, h);
    if (!buffer || buffer->width() != w || buffer->height() != h)
        return std::nullopt;
    bool alpha = false;
    // The CPU decoder's workers are shared by the whole process and serve one picture at a time, so
    // one layer may use every core without layers decoding at once oversubscribing the machine.
    int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (!HapCpuDecoder::decode(m.hap, w, h, *buffer, alpha, cores))
        return std::nullopt;
    return Picture{std::move(buffer), alpha, false};
}

// Shared by the handle and the worker lambda through a shared_ptr; every field from running down
// is read and written under lock.
struct LayerVideoDecoder::DecodeThread {
    std::shared_ptr<FrameSlot> frame = std::make_shared<FrameSlot>();
    Signal<> ended;
    Signal<std::string> failed;
    Signal<int, int> sourceSize;
    SourceUrl source;
    // Set by the constructor before any worker exists and only read afterwards.
    int maxWidth = 1920;

    mutable UnfairLock lock;
    // Signalled after every change of the fields below that a waiting decode thread looks at.
    mutable std::condition_variable_any changed;
    bool running = false;
    bool paused = false;
    bool loop = false;
    // -1 means no seek is pending; the loop takes and clears it on its next turn.
    double seekTo = -1;
    // Set when a seek lands while paused, so that one frame at the target is shown; -1 means none.
    double scrubTarget = -1;
    // True until a picture has been published after start or a seek; lets pace show one frame
    // while paused.
    bool needFrame = true;
    Stopwatch ownClock;
    // The own clock reads elapsed time plus this offset, which a seek sets to its target.
    double clockOffset = 0;
    std::function<double()> externalClock;
    bool hasVideoStream = true;
    double duration = 0;
    double position = 0;
    bool hardware = false;

    // Owned by one run of the decode thread.
    struct Output {
        LayerPictureWriter writer;
        int publishedW = 0, publishedH = 0;
        // Starts empty so the first note always stores the value.
        std::optional<bool> hardware;
        // After a seek, frames more than 20 ms before this time are dropped; -1 means no skip.
        double skipBefore = -1;
        Output(std::shared_ptr<FrameSlot> slot, int maxWidth) : writer(std::move(slot), maxWidth) {}
    };
    // How Hap packets of this run are decoded: straight to GPU textures, by our CPU decoder, or (none)
    // by libav's decoder like any other codec.
    enum class HapPath { none, gpu, cpu };

    template <typename F> auto locked(F &&f) const { return lock.withLock(std::forward<F>(f)); }
    // Changes the fields under the lock and wakes the decode thread.
    template <typename F> void change(F &&f) {
        // Notifies after the lock is released, so a woken worker can take it at once.
        locked(std::forward<F>(f));
        changed.notify_all();
    }
    // Blocks the decode thread until `ready` (read under the lock) holds; used while nothing is to be
    // decoded, so a held decoder costs no processor time. Its spare picture buffers are freed first.
    template <typename F> void rest(Output &out, F &&ready) {
        out.writer.rest();
        std::unique_lock guard(lock);
        // The predicate is evaluated with the lock held, so it sees fields written inside change.
        changed.wait(guard, std::forward<F>(ready));
    }
    bool isRunning() const {
        return locked([&] { return running; });
    }
    double clock() const {
        // The external clock is copied under the lock and called outside it, so it never runs with
        // the lock held.
        std::function<double()> external = locked([&] { return externalClock; });
        if (external)
            return external();
        return locked([&] { return ownClock.elapsed() + clockOffset; });
    }

    // What one run of the decode thread opened.
    struct Media {
        // Polled by blocking reads of `format`, so it lives as long as the format.
        std::function<bool()> interrupt;
        FFmpeg::FormatPtr format;
        FFmpeg::CodecPtr codec; // none while Hap packets skip libav's decoder
        FFmpeg::FramePtr picture;
        FFmpeg::PacketPtr packet;
        const AVCodec *decoder = nullptr;
        // run checks this to tell a fully opened stream from a source without video.
        AVStream *stream = nullptr; // set once everything is open
        int index = -1;
        double timeBase = 0;
        // The stream's start in its own ticks, 0 when unknown; seeks and timestamps are taken
        // relative to it.
        std::int64_t startTicks = 0;
        double startTime = 0;
        HapPath hapPath = HapPath::none;
    };

    // One run of the decode thread: open, decode loop, close; a failure reaches `failed` after the close.
    void run();
    // Opens the source, its video stream and its decoder. Gives the operator's message on failure; a
    // source without a video stream is no failure, but leaves `media.stream` null and `hasVideoStream`
    // false.
    std::optional<std::string> open(Media &media, Output &out);
    // Reads, decodes and presents until the owner stops the decoder (or a live source stops delivering),
    // seeking, holding and looping as asked; gives the operator's message when decoding cannot go on.
    std::optional<std::string> decodeLoop(Media &media, Output &out);
    // Frees what the run opened, in reverse order, and the run's Hap textures.
    void close(Media &media, Output &out);
    void present(AVFrame *frame, double timeBase, double startTime, Output &out);
    bool presentHap(AVPacket *packet, AVStream *stream, double timeBase, double startTime, HapPath path, Output &out);
    void publish(LayerPictureWriter::Picture picture, Output &out);
    void noteHardware(bool value, Output &out);
    void announceSize(int width, int height, Output &out);
    bool pace(double t, Output &out);
    bool isEarly(double t, const Output &out) const;
};

LayerVideoDecoder::LayerVideoDecoder(const std::string &source, bool loop, int maxWidth)
    : core_(std::make_shared<DecodeThread>()) {
    core_->source = SourceUrl::parse(source);
    core_->loop = loop;
    // A maxWidth below 1 means the larger of 1920 and the canvas width: a 3840 canvas gives 3840.
    core_->maxWidth = maxWidth >= 1 ? maxWidth : std::max(1920, static_cast<int>(CompositeCanvas::current().width));
}

LayerVideoDecoder::~LayerVideoDecoder() {
    dispose();
}

std::shared_ptr<FrameSlot> LayerVideoDecoder::frame() const {
    return core_->frame;
}
bool LayerVideoDecoder::hasVideoStream() const {
    return core_->locked([&] { return core_->hasVideoStream; });
}
double LayerVideoDecoder::durationSeconds() const {
    return core_->locked([&] { return core_->duration; });
}
double LayerVideoDecoder::positionSeconds() const {
    return core_->locked([&] { return core_->position; });
}
bool LayerVideoDecoder::loop() const {
    return core_->locked([&] { return core_->loop; });
}
void LayerVideoDecoder::setLoop(bool loop) {
    core_->change([&] { core_->loop = loop; });
}
void LayerVideoDecoder::setExternalClock(std::function<double()> clock) {
    core_->locked([&] { core_->externalClock = std::move(clock); });
}
Signal<> &LayerVideoDecoder::ended() {
    return core_->ended;
}
Signal<std::string> &LayerVideoDecoder::failed() {
    return core_->failed;
}
Signal<int, int> &LayerVideoDecoder::sourceSize() {
    return core_->sourceSize;
}
const SourceUrl &LayerVideoDecoder::source() const {
    return core_->source;
}
int LayerVideoDecoder::maxWidth() const {
    return core_->maxWidth;
}
bool LayerVideoDecoder::hardware() const {
    return core_->locked([&] { return core_->hardware; });
}

void LayerVideoDecoder::start() {
    // Only the first start launches a worker; the own clock restarts so playback time counts from
    // here.
    bool begin = core_->locked([&] {
        if (core_->running)
            return false;
        core_->running = true;
        core_->ownClock.restart();
        return true;
    });
    if (!begin)
        return;
    auto core = core_;
    // The worker holds its own reference to the shared state.
    worker_ = std::make_unique<FFmpeg::Worker>("Layer " + core_->source.url, ThreadQos::userInteractive,
                                               [core] { core->run(); });
}

void LayerVideoDecoder::pause() {
    // Stopping the own clock holds its reading while paused; change wakes a worker resting in
    // pace.
    core_->change([&] {
        if (!core_->paused) {
            core_->paused = true;
            core_->ownClock.stop();
        }
    });
}

void LayerVideoDecoder::resume() {
    core_->change([&] {
        if (core_->paused) {
            core_->paused = false;
            core_->ownClock.start();
        }
    });
}

void LayerVideoDecoder::seek(double seconds) {
    // Negative targets clamp to 0; the decode loop takes the target on its next turn.
    core_->change([&] { core_->seekTo = seconds >= 0 ? seconds : 0; });
}

void LayerVideoDecoder::dispose() {
    // Clearing running ends the loops and, through media.interrupt, blocking network reads; join
    // then waits for the run to close everything. A second call finds no worker.
    core_->change([&] { core_->running = false; });
    if (worker_) {
        worker_->join();
        worker_.reset();
    }
}

void LayerVideoDecoder::DecodeThread::run() {
    Output out(frame, maxWidth);
    Media media;
    // Blocking reads of network sources give up as soon as the owner stops the decoder.
    media.interrupt = [this] { return !isRunning(); };
    std::optional<std::string> failure = open(media, out);
    // A source without video skips the loop without failing.
    if (!failure && media.stream)
        failure = decodeLoop(media, out);
    close(media, out);
    if (failure)
        failed.emitOnMain(*failure);
}

std::optional<std::string> LayerVideoDecoder::DecodeThread::open(Media &media, Output &out) {
    if (auto refused = FFmpeg::refusal(source))
        return refused;
    AVFormatContext *opened = nullptr;
    int result = FFmpeg::openInput(&opened, source, true, &media.interrupt);
    // When opening with the source's options fails, one more attempt is made without them.
    if (result < 0 && !source.options.empty())
        result = FFmpeg::openInput(&opened, source, false, &media.interrupt);
    media.format.reset(opened);
    AVFormatContext *format = media.format.get();
    if (result < 0 || !format)
        return FFmpeg::failureText("Não foi possível abrir a fonte", result);
    if (avformat_find_stream_info(format, nullptr) < 0)
        return "Sem informações de stream.";

    media.index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &media.decoder, 0);
    if (media.index < 0 || !media.decoder) {
        locked([&] { hasVideoStream = false; });
        return std::nullopt;
    }
    AVStream *stream = format->streams[media.index];
    // Other streams are discarded so the demuxer does not deliver their packets.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != media.index)
            format->streams[i]->discard = AVDISCARD_ALL;
    media.timeBase = av_q2d(stream->time_base);
    media.startTicks = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    media.startTime = static_cast<double>(media.startTicks);
    if (format->duration > 0) {
        // The container duration is in FFmpeg's fixed time base; converted to seconds here.
        double seconds = static_cast<double>(format->duration) / FFmpeg::timeBase;
        locked([&] { duration = seconds; });
    }

    // Hap frames go to GPU textures where the GPU takes block-compressed textures, else they are
    // decoded by our CPU decoder, which is several times faster than libav's; libav's decoder stays
    // for what neither takes.
    if (stream->codecpar->codec_id == AV_CODEC_ID_HAP)
        media.hapPath = HapTexturePool::gpuPathEnabled() && out.writer.startHapTextures() ? HapPath::gpu : HapPath::cpu;
    if (media.hapPath == HapPath::none) {
        // Walks the decoder's hardware configurations looking for a VAAPI device context; without
        // one, or if opening with it fails, the software decoder is opened.
        for (int i = 0;; ++i) {
            const AVCodecHWConfig *config = avcodec_get_hw_config(media.decoder, i);
            if (!config)
                break;
            if (config->device_type == AV_HWDEVICE_TYPE_VAAPI &&
                (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX)) {
                media.codec.reset(FFmpeg::openDecoder(media.decoder, stream, true));
                break;
            }
        }
        if (!media.codec)
            media.codec.reset(FFmpeg::openDecoder(media.decoder, stream, false));
        if (!media.codec)
            return "Codec não suportado.";
    }

    media.picture.reset(av_frame_alloc());
    media.packet.reset(av_packet_alloc());
    if (!media.picture || !media.packet)
        return FFmpeg::outOfMemoryText();
    // Set last, so a null stream after open means either no video or a failure.
    media.stream = stream;
    return std::nullopt;
}

std::optional<std::string> LayerVideoDecoder::DecodeThread::decodeLoop(Media &media, Output &out) {
    AVFormatContext *format = media.format.get();
    AVStream *stream = media.stream;
    AVFrame *picture = media.picture.get();
    AVPacket *packet = media.packet.get();
    const int index = media.index;
    const double timeBase = media.timeBase;
    const std::int64_t startTicks = media.startTicks;
    const double startTime = media.startTime;

    // Drains every frame the decoder holds; stops as soon as the decoder is disposed.
    auto presentAll = [&] {
        while (avcodec_receive_frame(media.codec.get(), picture) >= 0) {
            if (!isRunning()) {
                av_frame_unref(picture);
                break;
            }
            present(picture, timeBase, startTime, out);
            av_frame_unref(picture);
        }
    };

    bool atEnd = false;
    bool endSignalled = false;
    while (isRunning()) {
        // Takes and clears any pending seek in one locked step.
        double target = locked([&] { return std::exchange(seekTo, -1.0); });
        // Live sources ignore seeks; the target is consumed anyway.
        if (target >= 0 && !source.isLive) {
            std::int64_t ticks = saturatedTicks(target / timeBase);
            // A backward seek lands on a key frame at or before the target (10 s at time base
            // 1/90000 is 900000 ticks plus startTicks); skipBefore then drops the frames before
            // it.
            av_seek_frame(format, index, ticks + startTicks, AVSEEK_FLAG_BACKWARD);
            if (media.codec)
                avcodec_flush_buffers(media.codec.get());
            out.skipBefore = target;
            locked([&] {
                needFrame = true;
                // With an external clock the owner's clock already says where playback is; only
                // the own clock is moved to the target, and kept stopped while paused.
                if (!externalClock) {
                    clockOffset = target;
                    ownClock.restart();
                    if (paused)
                        ownClock.stop();
                }
                if (paused)
                    scrubTarget = target;
            });
            endSignalled = false;
            atEnd = false;
        } else if (target < 0) {
            // Paused with no scrub pending: blocks until resume, seek or stop. Live sources never
            // hold.
            bool holding = !source.isLive && locked([&] { return paused && scrubTarget < 0; });
            if (holding) {
                rest(out, [&] { return !running || !paused || scrubTarget >= 0 || seekTo >= 0; });
                continue;
            }
            if (atEnd) {
                if (source.isLive) {
                    // A live source that stops delivering must not leave a frozen picture on air unnoticed.
                    if (isRunning())
                        failed.emitOnMain(liveDroppedText);
                    break;
                }
                if (locked([&] { return loop; })) {
                    // Looping restarts at the stream's start and resets the own clock to 0.
                    av_seek_frame(format, index, startTicks, AVSEEK_FLAG_BACKWARD);
                    if (media.codec)
                        avcodec_flush_buffers(media.codec.get());
                    out.skipBefore = -1;
                    locked([&] {
                        if (!externalClock) {
                            clockOffset = 0;
                            ownClock.restart();
                        }
                    });
                    atEnd = false;
                    endSignalled = false;
                } else {
                    // ended fires once per arrival at the end; the worker then blocks until a
                    // seek, loop or stop, and with atEnd still true the next turn takes the loop
                    // branch.
                    if (!endSignalled)
                        ended.emitOnMain();
                    rest(out, [&] { return !running || seekTo >= 0 || loop; });
                    atEnd = true;
                    endSignalled = true;
                }
                continue;
            }
        }

        if (av_read_frame(format, packet) < 0) {
            if (media.codec) {
                // A null packet drains the frames the decoder still buffers; the flush then
                // readies it for a later seek or loop.
                avcodec_send_packet(media.codec.get(), nullptr);
                presentAll();
                avcodec_flush_buffers(media.codec.get());
            }
            atEnd = true;
            continue;
        }
        atEnd = false;
        if (packet->stream_index != index) {
            av_packet_unref(packet);
            continue;
        }
        if (media.hapPath != HapPath::none) {
            // presentHap returning false means this path cannot show the packet; the same packet
            // then goes to libav's decoder, which stays for the rest of the run.
            if (presentHap(packet, stream, timeBase, startTime, media.hapPath, out)) {
                av_packet_unref(packet);
                continue;
            }
            // This run decodes Hap with libav's decoder from here on.
            media.hapPath = HapPath::none;
            out.writer.stopHapTextures();
            media.codec.reset(FFmpeg::openDecoder(media.decoder, stream, false));
            if (!media.codec) {
                av_packet_unref(packet);
                return "Codec não suportado.";
            }
        }
        // A packet the decoder refuses is skipped.
        if (avcodec_send_packet(media.codec.get(), packet) >= 0)
            presentAll();
        av_packet_unref(packet);
    }
    return std::nullopt;
}

void LayerVideoDecoder::DecodeThread::close(Media &media, Output &out) {
    media.picture.reset();
    media.packet.reset();
    media.codec.reset();
    media.format.reset();
    out.writer.stopHapTextures();
}

// True for a frame due between 4 ms and 1 s ahead during normal play; such a frame is converted
// before its wait so the conversion overlaps it. Never for live sources, unknown times, pending
// skips, pause, scrub or seek.
bool LayerVideoDecoder::DecodeThread::isEarly(double t, const Output &out) const {
    if (source.isLive || std::isnan(t) || out.skipBefore >= 0)
        return false;
    bool idle = locked([&] { return !paused && scrubTarget < 0 && seekTo < 0; });
    if (!idle)
        return false;
    double d = t - clock();
    return d > 0.004 && d < 1.0;
}

void LayerVideoDecoder::DecodeThread::present(AVFrame *decoded, double timeBase, double startTime, Output &out) {
    std::int64_t stamp =
        decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
    // t is in seconds from the stream's start, or NaN when the frame has no time.
    double t = stamp == AV_NOPTS_VALUE ? std::nan("") : timeBase * (static_cast<double>(stamp) - startTime);
    bool early = isEarly(t, out);
    // A frame not early is paced first, so a frame pace drops is never converted.
    if (!early && !pace(t, out))
        return;
    auto picture = out.writer.convert(decoded);
    if (!picture)
        return;
    if (early && !pace(t, out))
        return;
    publish(std::move(*picture), out);
}

void LayerVideoDecoder::DecodeThread::noteHardware(bool value, Output &out) {
    // Writes the shared field only on a change.
    if (out.hardware != value) {
        out.hardware = value;
        locked([&] { hardware = value; });
    }
}

void LayerVideoDecoder::DecodeThread::announceSize(int width, int height, Output &out) {
    // publishedW starts at 0, so the first picture always announces its size.
    if (width != out.publishedW || height != out.publishedH) {
        out.publishedW = width;
        out.publishedH = height;
        sourceSize.emitOnMain(width, height);
    }
}

void LayerVideoDecoder::DecodeThread::publish(LayerPictureWriter::Picture picture, Output &out) {
    // Size and hardware flag are read before the picture is moved into the slot.
    int w = picture.buffer->width(), h = picture.buffer->height();
    bool hw = picture.hardware;
    out.writer.write(std::move(picture));
    noteHardware(hw, out);
    announceSize(w, h, out);
    locked([&] { needFrame = false; });
}

bool LayerVideoDecoder::DecodeThread::presentHap(AVPacket *packet, AVStream *stream, double timeBase, double startTime,
                                                 HapPath path, Output &out) {
    // Every packet is sized from the stream's parameters, not from the packet.
    int w = stream->codecpar->width, h = stream->codecpar->height;
    if (path == HapPath::cpu && w > maxWidth)
        return false;
    // A non-positive packet size becomes 0, which unpackHap refuses.
    if (!out.writer.unpackHap(packet->data, packet->size > 0 ? std::size_t(packet->size) : 0, w, h))
        return false;
    std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    double t = stamp == AV_NOPTS_VALUE ? std::nan("") : timeBase * (static_cast<double>(stamp) - startTime);

    if (path == HapPath::cpu) {
        // Like any decoded picture: an early one is decoded during its wait.
        bool early = isEarly(t, out);
        if (!early && !pace(t, out))
            return true;
        auto picture = out.writer.decodeHapOnCpu(w, h);
        if (!picture)
            return false;
        if (early && !pace(t, out))
            return true;
        publish(std::move(*picture), out);
        return true;
    }

    // The GPU path paces before uploading, since uploading leaves nothing to overlap with the
    // wait.
    if (!pace(t, out))
        return true;
    switch (out.writer.uploadHap(w, h)) {
    case LayerPictureWriter::HapUpload::unavailable:
        return false;
    case LayerPictureWriter::HapUpload::dropped:
        return true;
    case LayerPictureWriter::HapUpload::written:
        break;
    }
    // A GPU texture counts as a hardware picture.
    noteHardware(true, out);
    announceSize(w, h, out);
    locked([&] { needFrame = false; });
    return true;
}

bool LayerVideoDecoder::DecodeThread::pace(double t, Output &out) {
    // Returns whether the frame at t should be shown. A pending scrub drops frames more than 20 ms
    // before its target: for target 5.0, a frame at 4.96 is dropped and one at 4.99 ends the scrub
    // and is shown.
    double scrub = locked([&] { return scrubTarget; });
    if (scrub >= 0) {
        if (source.isLive)
            return true;
        if (t < scrub - 0.02)
            return false;
        out.skipBefore = -1;
        locked([&] {
            scrubTarget = -1;
            if (!std::isnan(t))
                position = t;
        });
        return true;
    }
    if (source.isLive || std::isnan(t))
        return true;
    // The same 20 ms tolerance applies to the skip after a seek during play.
    if (out.skipBefore >= 0) {
        if (t < out.skipBefore - 0.02)
            return false;
        out.skipBefore = -1;
    }
    locked([&] { position = t; });

    for (;;) {
        struct Snapshot {
            bool running, paused, needFrame, seekPending, external, loop;
            double duration;
        };
        Snapshot s = locked(
            [&] { return Snapshot{running, paused, needFrame, seekTo >= 0, bool(externalClock), loop, duration}; });
        if (!s.running)
            return false;
        // Paused: a needed frame is shown at once, a pending seek drops this one, otherwise the
        // worker blocks until something changes.
        if (s.paused) {
            if (s.needFrame)
                break;
            if (s.seekPending)
                return false;
            rest(out, [&] { return !running || !paused || needFrame || seekTo >= 0; });
            continue;
        }
        double c = clock();
        double d = t - c;
        if (s.external) {
            // A looping external clock past the end wraps: duration 10 with the clock at 23 gives
            // 3.
            if (s.duration > 0 && s.loop && c >= s.duration + 0.5)
                c = std::fmod(c, s.duration);
            d = t - c;
            // Drift of more than 1.5 s normally requests a seek to the clock and drops the frame;
            // a frame near the start while the clock is in the last second is a loop about to
            // wrap, so it waits in 10 ms steps instead.
            if (std::fabs(d) > 1.5) {
                if (d < 0 && s.duration > 0 && c >= s.duration - 1 && t < 1) {
                    sleepMs(10);
                    continue;
                }
                locked([&] { seekTo = std::max(c, 0.0); });
                return false;
            }
        }
        if (d > 0.004) {
            // Sleeps at most 50 ms at a time and re-reads everything, so pause, seek and stop are
            // seen during long waits.
            sleepMs(static_cast<int>(std::min(d * 1000.0, 50.0)));
            continue;
        }
        // Frames more than 250 ms late are dropped unless a frame is needed.
        if (d < -0.25 && !s.needFrame)
            return false;
        break;
    }
    // A stop during the wait shows nothing.
    return isRunning();
}

} // namespace dorv
