/*
 * Decodes the audio track of one clip on its own worker thread into a ring of interleaved stereo
 * floats at ClipAudioDecoder::rate, which the mixer drains through read. DecodeThread holds all
 * state shared by the owner, the worker and the mixer under one mutex, and is shared so that the
 * thread emitting `ended` keeps it alive. The position is kept two ways: while the mixer pulls
 * (attached), from the frames consumed since baseSeconds; otherwise from a Stopwatch started at
 * pacerBase, with syncFromPacer dropping the ring frames the clock has passed. A seek bumps
 * `generation`, so push drops frames decoded for an earlier position. At the end of the stream the
 * worker either loops back, padding silence up to the duration and marking where the wrap falls in
 * consumed frames, or holds with `eof` set until a stop, a seek or loop being turned on.
 */
#include "SarvondelStudio/render/ClipAudioDecoder.h"

#include "DorvCore/util/Clock.h"
#include "DorvCore/util/SaturatedTicks.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/render/FFmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace dorv {
namespace {

// Value of wrapAtConsumed when no loop wrap is pending; the `>=` test in read never reaches it.
constexpr std::int64_t noWrap = std::numeric_limits<std::int64_t>::max();
constexpr double rateD = ClipAudioDecoder::rate;

} // namespace

struct ClipAudioDecoder::DecodeThread : std::enable_shared_from_this<DecodeThread> {
    SourceUrl source;
    std::mutex mutex;
    std::condition_variable gate;
    // Interleaved L/R samples, ringFrames frames; ringRead is the oldest frame and ringCount how
    // many are held, so writes go at (ringRead + ringCount) modulo ringFrames.
    std::vector<float> ring = std::vector<float>(std::size_t(ringFrames) * 2, 0.0f);
    int ringRead = 0;
    int ringCount = 0;
    // Frames handed to the mixer since the position was baseSeconds; the attached position is
    // baseSeconds + consumedFrames / rate.
    std::int64_t consumedFrames = 0;
    double baseSeconds = 0;
    bool running = false;
    bool paused = false;
    bool loop = false;
    // A negative value means no seek is pending; decodeLoop takes it with std::exchange so each
    // seek is performed once.
    double seekTo = -1;
    int generation = 0;
    bool eof = false;
    bool endedRaised = false;
    Stopwatch pacer;
    double pacerBase = 0;
    // The size and time of the last read, so that pulledSeconds counts the block as played out
    // gradually rather than all at once.
    int pullFrames = 0;
    double pullStamp = 0;
    // Media time, in seconds, of the frame at ringRead.
    double ringStart = 0;
    // The consumedFrames value at which the loop's next pass begins; stopAtLoop makes read stop
    // there instead, and stoppedAtLoop keeps it silent afterwards.
    std::int64_t wrapAtConsumed = noWrap;
    bool stopAtLoop = false;
    bool stoppedAtLoop = false;
    bool hasAudio = true;
    double duration = 0;
    float gain = 1.0f;
    float peak = 0;
    std::optional<std::string> error;
    bool attached = false;
    Signal<> ended;

    struct Resampler {
        FFmpeg::ResamplerPtr swr;
        int inFormat = -1, inRate = 0, inChannels = 0;
        std::vector<float> buffer = std::vector<float>(8192 * 2);
        int capacityFrames = 8192;
    };

    // All below with `mutex` held.
    double pulledSeconds() const {
        // With baseSeconds 10 and consumed frames worth 1 s, a last block worth 0.02 s read 0.005
        // s ago takes off 0.015 s, giving 10.985; once the block's time has passed, nothing is
        // taken off.
        double p = baseSeconds + double(consumedFrames) / rateD;
        if (pullFrames > 0)
            p -= std::max(0.0, pullFrames / rateD - std::max(0.0, Clock::seconds() - pullStamp));
        return p;
    }
    // Catches the ring up to the clock while no one pulls: with the clock at 3.2 s and ringStart
    // 3.0, frames worth 0.2 s are skipped, clamped to what the ring holds. Does nothing while
    // attached or while the clock is stopped.
    void syncFromPacer() {
        if (attached || !pacer.isRunning())
            return;
        double t = pacerBase + pacer.elapsed();
        baseSeconds = t;
        consumedFrames = 0;
        int skip = int(std::clamp((t - ringStart) * rateD, 0.0, double(ringCount)));
        ringRead = (ringRead + skip) % ringFrames;
        ringCount -= skip;
        ringStart = t;
    }
    // When the mixer stops pulling, the current pulled position becomes the clock's base, and the
    // clock runs on from it unless paused.
    void detachLocked() {
        if (!attached)
            return;
        attached = false;
        pacerBase = pulledSeconds();
        pullFrames = 0;
        if (!paused)
            pacer.restart();
    }
    void raiseEnded() {
        // Handlers never run on the mixer's thread.
        std::thread([core = shared_from_this()] { core->ended.emit(); }).detach();
    }

    // What one run of the decode thread opened.
    struct Media {
        // Polled by blocking reads of `format`, so it lives as long as the format.
        std::function<bool()> interrupt;
        FFmpeg::FormatPtr format;
        FFmpeg::CodecPtr codec;
        FFmpeg::FramePtr frame;
        FFmpeg::PacketPtr packet;
        // The audio stream's index, -1 until one is found; startTicks is the stream's start time
        // in its own ticks, 0 when unknown.
        int index = -1;
        double timeBase = 0;
        std::int64_t startTicks = 0;
    };
    // How opening went: ready to decode, or not (with the operator's message, or none for media
    // without sound).
    struct Opened {
        bool ready = false;
        std::optional<std::string> failure;
    };

    // One run of the decode thread: open, decode loop, close.
    void run();
    Opened open(Media &media);
    // Fills the ring until the owner stops the decoder, seeking, looping and holding at the end as asked.
    void decodeLoop(Media &media);
    // Frees what the run opened, in reverse order; a run that could not start has no audio.
    void close(Media &media, const Opened &opened);
    void push(AVFrame *frame, Resampler &r, double timeBase, double start, int g);
};

// Only records the source and the loop flag; nothing is opened until start.
ClipAudioDecoder::ClipAudioDecoder(const std::string &source, bool loop) : core_(std::make_shared<DecodeThread>()) {
    core_->source = SourceUrl::parse(source);
    core_->loop = loop;
}

ClipAudioDecoder::~ClipAudioDecoder() {
    stop();
}

// running is set under the lock before the worker exists, so the worker's first look at it already
// sees true; a second start while running does nothing.
void ClipAudioDecoder::start() {
    {
        std::lock_guard hold(core_->mutex);
        if (core_->running)
            return;
        core_->running = true;
    }
    auto core = core_;
    worker_ = std::make_unique<FFmpeg::Worker>("Audio " + core_->source.url, ThreadQos::userInteractive,
                                               [core] { core->run(); });
    // The clock restarts from the current position, which a seek before start may have set, unless
    // the decoder is paused.
    std::lock_guard hold(core_->mutex);
    if (!core_->paused) {
        core_->pacerBase = core_->baseSeconds + double(core_->consumedFrames) / rateD;
        core_->pacer.restart();
    }
}

// notify_all wakes the worker from its waits, and the interrupt callback makes blocking reads give
// up, so join returns without waiting out a slow source.
void ClipAudioDecoder::stop() {
    {
        std::lock_guard hold(core_->mutex);
        core_->running = false;
        core_->gate.notify_all();
    }
    if (worker_) {
        worker_->join();
        worker_.reset();
    }
}

void ClipAudioDecoder::pause() {
    std::lock_guard hold(core_->mutex);
    if (core_->paused)
        return;
    // The position is brought up to the clock before it stops, so pausing keeps the time reached
    // rather than the last sync.
    core_->syncFromPacer();
    core_->paused = true;
    core_->pacer.stop();
}

void ClipAudioDecoder::resume() {
    std::lock_guard hold(core_->mutex);
    if (!core_->paused)
        return;
    core_->paused = false;
    // The clock restarts from the paused position; the notify wakes the worker, which waits longer
    // while paused.
    core_->pacerBase = core_->baseSeconds + double(core_->consumedFrames) / rateD;
    core_->pacer.restart();
    core_->gate.notify_all();
}

// Resets the ring, the counters, any pending wrap or stop and the end flags at once, so position
// reads the target immediately. The worker performs the actual seek at its next pass, and frames
// still in flight from the old position carry the old generation and are dropped by push.
void ClipAudioDecoder::seek(double t) {
    std::lock_guard hold(core_->mutex);
    DecodeThread &c = *core_;
    c.pullFrames = 0;
    c.ringCount = 0;
    c.consumedFrames = 0;
    c.ringRead = 0;
    c.baseSeconds = t;
    c.ringStart = t;
    c.wrapAtConsumed = noWrap;
    c.stopAtLoop = c.stoppedAtLoop = false;
    ++c.generation;
    c.eof = c.endedRaised = false;
    c.pacerBase = t;
    if (!c.paused)
        c.pacer.restart();
    c.seekTo = t;
    c.gate.notify_all();
}

bool ClipAudioDecoder::loop() const {
    std::lock_guard hold(core_->mutex);
    return core_->loop;
}

void ClipAudioDecoder::setLoop(bool loop) {
    std::lock_guard hold(core_->mutex);
    core_->loop = loop;
    // Turning loop off while a wrap point is pending makes read stop at that point instead of
    // wrapping; turning it on cancels that stop.
    core_->stopAtLoop = !loop && core_->wrapAtConsumed != noWrap;
}

double ClipAudioDecoder::positionSeconds() const {
    std::lock_guard hold(core_->mutex);
    const DecodeThread &c = *core_;
    if (c.attached || c.paused || !c.pacer.isRunning())
        return c.pulledSeconds();
    double t = c.pacerBase + c.pacer.elapsed();
    // A looping clip on the clock folds by its duration: with duration 10 and the clock at 23 s,
    // the position is 3.
    if (c.loop && c.duration > 0 && t >= c.duration)
        t = std::fmod(t, c.duration);
    return t;
}

double ClipAudioDecoder::duration() const {
    std::lock_guard hold(core_->mutex);
    return core_->duration;
}
double ClipAudioDecoder::bufferedSeconds() const {
    std::lock_guard hold(core_->mutex);
    return core_->ringCount / rateD;
}
bool ClipAudioDecoder::hasAudio() const {
    std::lock_guard hold(core_->mutex);
    return core_->hasAudio;
}
std::optional<std::string> ClipAudioDecoder::error() const {
    std::lock_guard hold(core_->mutex);
    return core_->error;
}
Signal<> &ClipAudioDecoder::ended() {
    return core_->ended;
}
const SourceUrl &ClipAudioDecoder::source() const {
    return core_->source;
}
float ClipAudioDecoder::gain() const {
    std::lock_guard hold(core_->mutex);
    return core_->gain;
}
void ClipAudioDecoder::setGain(float gain) {
    std::lock_guard hold(core_->mutex);
    core_->gain = gain;
}
float ClipAudioDecoder::peak() const {
    std::lock_guard hold(core_->mutex);
    return core_->peak;
}
void ClipAudioDecoder::detach() {
    std::lock_guard hold(core_->mutex);
    core_->detachLocked();
}

// Always fills all k stereo frames of `out` and returns 2 * k, the number of floats written,
// padding with silence when paused, stopped, soundless or short of decoded frames. `solo` is added
// to, not overwritten.
int ClipAudioDecoder::read(float *out, int k, float *solo, float soloGain) {
    if (k < 1)
        return 0;
    std::unique_lock hold(core_->mutex);
    DecodeThread &c = *core_;
    if (c.paused || !c.running || !c.hasAudio) {
        std::fill(out, out + 2 * std::size_t(k), 0.0f);
        c.peak = 0;
        // Soundless media detaches at once, so its position runs on the clock instead of frozen
        // consumption.
        if (!c.hasAudio)
            c.detachLocked();
        c.pullFrames = 0;
        return 2 * k;
    }
    // The first read after a detach starts from the clock's position and stops the clock, since
    // consumption drives the position from here on.
    if (!c.attached) {
        c.syncFromPacer();
        c.attached = true;
        c.pacer.stop();
    }
    if (c.stoppedAtLoop) {
        std::fill(out, out + 2 * std::size_t(k), 0.0f);
        c.peak = 0;
        return 2 * k;
    }
    // When stopping at the loop point, only the frames before it are handed out: with 1000
    // consumed, the wrap at 1200 and k = 512, the limit is 200.
    std::int64_t limit = k;
    bool stopPoint = false;
    if (c.stopAtLoop && c.wrapAtConsumed != noWrap && c.consumedFrames + k >= c.wrapAtConsumed) {
        limit = std::max<std::int64_t>(0, c.wrapAtConsumed - c.consumedFrames);
        stopPoint = true;
    }
    int n = int(std::min<std::int64_t>(c.ringCount, limit));
    float peak = 0;
    for (int i = 0; i < n; ++i) {
        std::size_t at = std::size_t((c.ringRead + i) % ringFrames) * 2;
        float l = c.ring[at], r = c.ring[at + 1];
        // The gain applies to `out` only; solo receives the raw sample times soloGain, and the
        // peak is measured before the gain.
        out[2 * i] = l * c.gain;
        out[2 * i + 1] = r * c.gain;
        if (solo) {
            solo[2 * i] += l * soloGain;
            solo[2 * i + 1] += r * soloGain;
        }
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
    }
    std::fill(out + 2 * std::size_t(n), out + 2 * std::size_t(k), 0.0f);
    c.peak = peak;
    c.ringRead = (c.ringRead + n) % ringFrames;
    c.ringCount -= n;
    c.ringStart += n / rateD;

    // The position is pinned exactly at the wrap point, and `ended` is raised at most once until
    // the next seek.
    if (stopPoint) {
        c.consumedFrames = c.wrapAtConsumed;
        c.pullFrames = 0;
        c.wrapAtConsumed = noWrap;
        c.stopAtLoop = false;
        c.stoppedAtLoop = true;
        if (!c.endedRaised) {
            c.endedRaised = true;
            c.raiseEnded();
        }
    } else {
        // consumedFrames advances by all k frames even in an underrun, so the position keeps
        // real-time pace while the worker catches up.
        c.consumedFrames += k;
        c.pullFrames = k;
        // Crossing the wrap point folds the position back by one duration: with the wrap at
        // consumed frames worth 10 s and base 0, a block ending at 10.01 s leaves base -10 and the
        // position at 0.01 s; pullFrames keeps only the frames past the wrap.
        if (c.consumedFrames >= c.wrapAtConsumed) {
            c.pullFrames = int(c.consumedFrames - c.wrapAtConsumed);
            c.baseSeconds -= c.duration;
            c.wrapAtConsumed = noWrap;
        }
        c.pullStamp = Clock::seconds();
    }
    // Without loop, ended is raised once the stream has ended and the ring has drained.
    if (c.eof && c.ringCount == 0 && !c.endedRaised && !c.loop) {
        c.endedRaised = true;
        c.raiseEnded();
    }
    // Wakes the worker, which may be waiting for room in the ring.
    c.gate.notify_all();
    return 2 * k;
}

// Converts one decoded frame to interleaved stereo float and appends it to the ring. The resampler
// is rebuilt whenever the frame's format, rate or channel count changes; an unordered or empty
// layout gets the default layout for its channel count.
void ClipAudioDecoder::DecodeThread::push(AVFrame *frame, Resampler &r, double timeBase, double start, int g) {
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0)
        return;
    int channels = frame->ch_layout.nb_channels;
    if (!r.swr || frame->format != r.inFormat || frame->sample_rate != r.inRate || channels != r.inChannels) {
        r.swr.reset();
        r.inFormat = frame->format;
        r.inRate = frame->sample_rate;
        r.inChannels = channels;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout input{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || channels <= 0)
            av_channel_layout_default(&input, std::max(channels, 1));
        else
            av_channel_layout_copy(&input, &frame->ch_layout);
        SwrContext *made = nullptr;
        int result = swr_alloc_set_opts2(&made, &stereo, AV_SAMPLE_FMT_FLT, rate, &input,
                                         static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        r.swr.reset(made);
        av_channel_layout_uninit(&input);
        // On failure inFormat is set to -1 so the next frame tries to build the resampler again.
        if (result < 0 || swr_init(r.swr.get()) < 0) {
            r.swr.reset();
            r.inFormat = -1;
            return;
        }
    }
    std::int64_t stamp = frame->best_effort_timestamp;
    // The frame's time in seconds from the stream's start, or NaN when it has no timestamp.
    double t = stamp == AV_NOPTS_VALUE ? std::nan("") : timeBase * (double(stamp) - start);
    // Output frames are the resampler's pending delay plus this frame's samples, rescaled to the
    // output rate and rounded up; a count above 480000 drops the frame.
    std::int64_t n = av_rescale_rnd(swr_get_delay(r.swr.get(), frame->sample_rate) + frame->nb_samples, rate,
                                    frame->sample_rate, AV_ROUND_UP);
    if (n <= 0 || n > 480000)
        return;
    if (n > r.capacityFrames) {
        r.buffer.resize(std::size_t(n) * 2);
        r.capacityFrames = int(n);
    }
    auto *outPlane = reinterpret_cast<std::uint8_t *>(r.buffer.data());
    int m = swr_convert(r.swr.get(), &outPlane, int(n), const_cast<const std::uint8_t **>(frame->extended_data),
                        frame->nb_samples);
    if (m <= 0)
        return;

    // The lock is taken only after conversion. A frame from before a seek that happened meanwhile
    // fails the generation check and is dropped.
    std::lock_guard hold(mutex);
    if (g != generation)
        return;
    // Only on an empty ring: a frame ending more than 0.05 s before the target, where a backward
    // seek landed early, is dropped; otherwise it sets ringStart, unless a wrap is pending and
    // ringStart already follows the next pass.
    if (!std::isnan(t) && ringCount == 0) {
        if (wrapAtConsumed == noWrap && t + m / rateD < baseSeconds - 0.05)
            return;
        if (wrapAtConsumed == noWrap)
            ringStart = t;
    }
    // Frames beyond the free space are dropped.
    int copy = std::min(m, ringFrames - ringCount);
    for (int i = 0; i < copy; ++i) {
        std::size_t at = std::size_t((ringRead + ringCount + i) % ringFrames) * 2;
        ring[at] = r.buffer[2 * std::size_t(i)];
        ring[at + 1] = r.buffer[2 * std::size_t(i) + 1];
    }
    ringCount += copy;
}

void ClipAudioDecoder::DecodeThread::run() {
    Media media;
    // Blocking reads of the source give up as soon as stop clears running.
    media.interrupt = [this] {
        std::lock_guard hold(mutex);
        return !running;
    };
    // close runs whether or not opening succeeded, so a partial open is still freed and its
    // failure recorded.
    Opened opened = open(media);
    if (opened.ready)
        decodeLoop(media);
    close(media, opened);
}

ClipAudioDecoder::DecodeThread::Opened ClipAudioDecoder::DecodeThread::open(Media &media) {
    if (auto refused = FFmpeg::refusal(source))
        return {false, refused};
    AVFormatContext *opened = nullptr;
    int result = FFmpeg::openInput(&opened, source, true, &media.interrupt);
    media.format.reset(opened);
    AVFormatContext *format = media.format.get();
    if (result < 0 || !format)
        return {false, FFmpeg::failureText("Não foi possível abrir a fonte", result)};
    if (avformat_find_stream_info(format, nullptr) < 0)
        return {false, "Sem informações de stream."};
    if (format->duration > 0) {
        std::lock_guard hold(mutex);
        duration = double(format->duration) / FFmpeg::timeBase;
    }
    const AVCodec *decoder = nullptr;
    media.index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (media.index < 0 && media.index != AVERROR_DECODER_NOT_FOUND)
        return {false, std::nullopt}; // no sound in this media: silence, no error
    // A track that exists but cannot be decoded is an error the operator must see.
    if (media.index < 0 || !decoder)
        return {false, "Codec de áudio não suportado."};
    AVStream *stream = format->streams[media.index];
    // Every other stream is discarded, so the demuxer drops their packets instead of handing them
    // to the loop.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != media.index)
            format->streams[i]->discard = AVDISCARD_ALL;
    media.codec.reset(avcodec_alloc_context3(decoder));
    if (!media.codec || avcodec_parameters_to_context(media.codec.get(), stream->codecpar) < 0 ||
        avcodec_open2(media.codec.get(), decoder, nullptr) < 0)
        return {false, "Codec de áudio não suportado."};
    media.frame.reset(av_frame_alloc());
    media.packet.reset(av_packet_alloc());
    if (!media.frame || !media.packet)
        return {false, FFmpeg::outOfMemoryText()};
    media.timeBase = av_q2d(stream->time_base);
    media.startTicks = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    return {true, std::nullopt};
}

// Each pass takes the pending seek and the generation under the lock and performs the seek outside
// it. While the ring holds at most fillFrames it reads and decodes one packet; otherwise it waits
// for read's notify, up to 50 ms, or 250 ms while paused.
void ClipAudioDecoder::DecodeThread::decodeLoop(Media &media) {
    AVFormatContext *format = media.format.get();
    AVCodecContext *codec = media.codec.get();
    AVFrame *frame = media.frame.get();
    AVPacket *packet = media.packet.get();
    const int index = media.index;
    const double timeBase = media.timeBase;
    const std::int64_t startTicks = media.startTicks;
    const double start = double(startTicks);
    Resampler resampler;

    auto pushAll = [&](int g) {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            push(frame, resampler, timeBase, start, g);
            av_frame_unref(frame);
        }
    };
    auto reinit = [&] {
        if (resampler.swr)
            swr_init(resampler.swr.get());
    };

    for (;;) {
        double target;
        int g;
        {
            std::lock_guard hold(mutex);
            if (!running)
                break;
            target = std::exchange(seekTo, -1.0);
            g = generation;
        }
        // A live source ignores seeks, though the pending seek is still taken.
        if (target >= 0 && !source.isLive) {
            // The backward flag lands at or before the target; push drops the early part.
            av_seek_frame(format, index, saturatedTicks(target / timeBase) + startTicks, AVSEEK_FLAG_BACKWARD);
            avcodec_flush_buffers(codec);
            // Reinitialising the resampler drops samples it buffered from before the seek.
            reinit();
            std::lock_guard hold(mutex);
            ringRead = 0;
            ringCount = 0;
            ringStart = target;
            eof = false;
        }
        bool room;
        {
            std::lock_guard hold(mutex);
            room = ringCount <= fillFrames;
        }
        if (room) {
            if (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0)
                    pushAll(g);
                av_packet_unref(packet);
                continue;
            }
            // Sending no packet drains the decoder's last frames; the flush then lets it decode
            // again after the loop's seek.
            avcodec_send_packet(codec, nullptr);
            pushAll(g);
            avcodec_flush_buffers(codec);
            bool looping;
            {
                std::lock_guard hold(mutex);
                looping = loop && !source.isLive;
            }
            if (looping) {
                av_seek_frame(format, index, startTicks, AVSEEK_FLAG_BACKWARD);
                reinit();
                std::unique_lock hold(mutex);
                // e is the media time where the ring's audio ends, and length at least the
                // container's duration; the gap is filled with silence so each pass lasts length.
                // With duration 10 and audio ending at 9.8, 0.2 s of silence is added, waiting for
                // the mixer to make room.
                double e = ringStart + ringCount / rateD;
                double length = duration > 0 ? std::max(duration, e) : e;
                auto pad = std::int64_t((length - e) * rateD);
                while (pad > 0 && running && attached) {
                    int space = std::min<std::int64_t>(pad, ringFrames - ringCount);
                    for (int i = 0; i < space; ++i) {
                        std::size_t at = std::size_t((ringRead + ringCount + i) % ringFrames) * 2;
                        ring[at] = ring[at + 1] = 0.0f;
                    }
                    ringCount += space;
                    pad -= space;
                    if (pad > 0)
                        gate.wait_for(hold, std::chrono::milliseconds(50));
                }
                duration = length;
                // The wrap point is the frames left until length: with base 0, 8 s consumed and
                // length 10, it falls 2 s of frames later. Detached, no wrap point is set and the
                // clock's fmod folds the position instead.
                wrapAtConsumed =
                    attached ? consumedFrames +
                                   std::max<std::int64_t>(
                                       0, std::int64_t((length - (baseSeconds + consumedFrames / rateD)) * rateD))
                             : noWrap;
                // ringStart moves onto the next pass's timeline while the ring still holds the end
                // of the pass before.
                ringStart -= length;
            } else {
                {
                    std::lock_guard hold(mutex);
                    eof = true;
                }
                // Holds at the end, polling every 20 ms, until stop, a seek or loop being turned
                // on; turning loop on clears eof so read does not raise ended.
                for (;;) {
                    {
                        std::lock_guard hold(mutex);
                        if (!running || seekTo >= 0 || loop) {
                            if (loop)
                                eof = false;
                            break;
                        }
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            continue;
        }
        // The ring is rechecked under the lock, so read's notify between the earlier check and
        // here is not missed.
        std::unique_lock hold(mutex);
        if (ringCount > fillFrames)
            gate.wait_for(hold, std::chrono::milliseconds(paused ? 250 : 50));
    }
}

// A run that never became ready leaves the decoder without audio, and records an error only when
// there is a message; media without sound stays silent with no error.
void ClipAudioDecoder::DecodeThread::close(Media &media, const Opened &opened) {
    media.frame.reset();
    media.packet.reset();
    media.codec.reset();
    media.format.reset();
    if (opened.ready)
        return;
    std::lock_guard hold(mutex);
    hasAudio = false;
    if (opened.failure)
        error = opened.failure;
}

} // namespace dorv
