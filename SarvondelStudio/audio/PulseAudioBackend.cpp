#include "SarvondelStudio/audio/PulseAudioBackend.h"

#include "SarvondelStudio/audio/AudioThreadPriority.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace dorv {

namespace {
constexpr int kMixRate = 48000;
constexpr double kReconnectSeconds = 1.0;
constexpr double kOpenTimeoutSeconds = 5.0;
// Blocks of 10 ms a playback stream keeps queued in the server: 80 ms rode out the stalls of a busy
// machine (the server's own protocol thread waking late included) that 60 ms did not. With the output
// ring's cushion of 40 ms that is about 130 ms from mixer to device, near the 120 ms the server's own split
// of 60 ms gave behind a ring that its first large request had grown to 60 ms.
constexpr unsigned kQueuedBlocks = 8;

// Holds the threaded main loop's lock for a scope.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop *loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *loop_;
};

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

struct PulseAudioBackend::Impl : std::enable_shared_from_this<PulseAudioBackend::Impl> {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr; // loop lock
    bool stopping = false;         // loop lock
    pa_time_event *retry = nullptr;

    mutable std::mutex cacheMutex;
    std::vector<AudioEndpointInfo> devices; // cacheMutex
    std::string defaultSink;                // cacheMutex
    bool ready = false;                     // cacheMutex: the list reflects a live connection

    // One listing in flight: sinks, sources and server info, swapped in when all three arrived.
    struct Listing {
        std::vector<AudioEndpointInfo> devices;
        std::string defaultSink;
        int pending = 3;
        pa_context *context = nullptr;
    };

    ~Impl();
    void connect();           // loop lock
    void refresh();           // loop lock
    void finish(Listing *l);  // loop lock
    void scheduleReconnect(); // loop lock
    void lost();              // loop lock

    static void contextState(pa_context *c, void *self);
    static void subscription(pa_context *c, pa_subscription_event_type_t t, uint32_t idx, void *self);
    static void sinkInfo(pa_context *c, const pa_sink_info *info, int eol, void *listing);
    static void sourceInfo(pa_context *c, const pa_source_info *info, int eol, void *listing);
    static void serverInfo(pa_context *c, const pa_server_info *info, void *listing);
    static void retryTimer(pa_mainloop_api *api, pa_time_event *e, const struct timeval *tv, void *self);
};

void PulseAudioBackend::Impl::connect() {
    if (stopping)
        return;
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
    context = pa_context_new(api, "Sarvondel Studio");
    if (!context) {
        scheduleReconnect();
        return;
    }
    pa_context_set_state_callback(context, &Impl::contextState, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        scheduleReconnect();
}

void PulseAudioBackend::Impl::scheduleReconnect() {
    if (stopping || retry)
        return;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
    struct timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, static_cast<pa_usec_t>(kReconnectSeconds * PA_USEC_PER_SEC));
    retry = api->time_new(api, &tv, &Impl::retryTimer, this);
}

void PulseAudioBackend::Impl::retryTimer(pa_mainloop_api *api, pa_time_event *e, const struct timeval *, void *p) {
    auto *self = static_cast<Impl *>(p);
    api->time_free(e);
    self->retry = nullptr;
    self->connect();
}

void PulseAudioBackend::Impl::lost() {
    {
        std::lock_guard hold(cacheMutex);
        devices.clear();
        defaultSink.clear();
        ready = false;
    }
    pa_threaded_mainloop_signal(loop, 0);
    scheduleReconnect();
}

void PulseAudioBackend::Impl::contextState(pa_context *c, void *p) {
    auto *self = static_cast<Impl *>(p);
    if (c != self->context)
        return;
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY: {
        pa_context_set_subscribe_callback(c, &Impl::subscription, self);
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                              PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation *op = pa_context_subscribe(c, mask, nullptr, nullptr))
            pa_operation_unref(op);
        self->refresh();
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        self->lost();
        break;
    default:
        break;
    }
    pa_threaded_mainloop_signal(self->loop, 0);
}

void PulseAudioBackend::Impl::subscription(pa_context *c, pa_subscription_event_type_t, uint32_t, void *p) {
    auto *self = static_cast<Impl *>(p);
    if (c == self->context)
        self->refresh();
}

namespace {
struct ListingCtx {
    PulseAudioBackend::Impl *self;
    PulseAudioBackend::Impl::Listing *listing;
};
} // namespace

void PulseAudioBackend::Impl::refresh() {
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
        return;
    // The three answers share one listing; the last to arrive swaps it in and frees it.
    auto *listing = new Listing;
    listing->context = context;
    auto started = [&](pa_operation *op, ListingCtx *ctx) {
        if (op) {
            pa_operation_unref(op);
            return;
        }
        delete ctx;
        finish(listing);
    };
    auto *sinks = new ListingCtx{this, listing};
    started(pa_context_get_sink_info_list(context, &Impl::sinkInfo, sinks), sinks);
    auto *sources = new ListingCtx{this, listing};
    started(pa_context_get_source_info_list(context, &Impl::sourceInfo, sources), sources);
    auto *server = new ListingCtx{this, listing};
    started(pa_context_get_server_info(context, &Impl::serverInfo, server), server);
}

void PulseAudioBackend::Impl::finish(Listing *l) {
    if (--l->pending > 0)
        return;
    if (l->context == context) {
        std::lock_guard hold(cacheMutex);
        devices = std::move(l->devices);
        defaultSink = std::move(l->defaultSink);
        ready = true;
    }
    delete l;
    pa_threaded_mainloop_signal(loop, 0);
}

void PulseAudioBackend::Impl::sinkInfo(pa_context *, const pa_sink_info *info, int eol, void *p) {
    auto *ctx = static_cast<ListingCtx *>(p);
    if (eol != 0) {
        ctx->self->finish(ctx->listing);
        delete ctx;
        return;
    }
    if (!info)
        return;
    AudioEndpointInfo d;
    d.uid = info->name ? info->name : "";
    d.name = info->description && *info->description ? info->description : d.uid;
    d.channels = info->sample_spec.channels;
    d.sampleRate = info->sample_spec.rate;
    d.monitorUid = info->monitor_source_name ? info->monitor_source_name : "";
    ctx->listing->devices.push_back(std::move(d));
}

void PulseAudioBackend::Impl::sourceInfo(pa_context *, const pa_source_info *info, int eol, void *p) {
    auto *ctx = static_cast<ListingCtx *>(p);
    if (eol != 0) {
        ctx->self->finish(ctx->listing);
        delete ctx;
        return;
    }
    if (!info)
        return;
    AudioEndpointInfo d;
    d.uid = info->name ? info->name : "";
    d.name = info->description && *info->description ? info->description : d.uid;
    d.isCapture = true;
    d.channels = info->sample_spec.channels;
    d.sampleRate = info->sample_spec.rate;
    d.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    ctx->listing->devices.push_back(std::move(d));
}

void PulseAudioBackend::Impl::serverInfo(pa_context *, const pa_server_info *info, void *p) {
    auto *ctx = static_cast<ListingCtx *>(p);
    if (info && info->default_sink_name)
        ctx->listing->defaultSink = info->default_sink_name;
    ctx->self->finish(ctx->listing);
    delete ctx;
}

// ---------------------------------------------------------------------------------------------------------

namespace {

class PulseStream : public AudioStream {
public:
    PulseStream(std::shared_ptr<PulseAudioBackend::Impl> impl, bool playback, int channels, AudioBackend::Pull pull,
                AudioBackend::Push push)
        : impl_(std::move(impl)), playback_(playback), channels_(channels), pull_(std::move(pull)),
          push_(std::move(push)) {}

    ~PulseStream() override {
        LoopLock hold(impl_->loop);
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
    }

    bool alive() const override { return !ended_; }
    std::int64_t underflows() const override { return underflows_.load(); }

    // Loop lock held. Connects and waits until the server accepts or refuses the stream.
    std::string open(const std::string &uid, const std::string &name, int rate) {
        rate_ = rate;
        pa_context *context = impl_->context;
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
            return audioStepError(name, "pa_context_connect", PA_ERR_CONNECTIONREFUSED);
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(rate), static_cast<uint8_t>(channels_)};
        pa_channel_map map;
        pa_channel_map_init_extend(&map, static_cast<unsigned>(channels_), PA_CHANNEL_MAP_AUX);
        if (channels_ <= 2)
            pa_channel_map_init_auto(&map, static_cast<unsigned>(channels_), PA_CHANNEL_MAP_DEFAULT);
        stream_ = pa_stream_new(context, playback_ ? "Mixer" : "Captura", &spec, &map);
        if (!stream_)
            return audioStepError(name, "pa_stream_new", pa_context_errno(context));
        pa_stream_set_state_callback(stream_, &PulseStream::state, this);
        const uint32_t blockBytes = static_cast<uint32_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &spec));
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = blockBytes;
        attr.tlength = kQueuedBlocks * blockBytes;
        attr.fragsize = blockBytes;
        // Playback: the server asks for one block at a time (early requests keep the device's own buffer at
        // one request) and keeps the whole queue, all of it covering a late wake-up of the mixer, of this
        // connection's thread or of the server's protocol thread. Letting the server split the queue
        // instead (adjusted latency) left two thirds of it queued behind a device buffer of the last
        // third, for the same overall delay. Recording: fragments of one block, the source's latency
        // adjusted to them.
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_DONT_MOVE | (playback_ ? PA_STREAM_EARLY_REQUESTS : PA_STREAM_ADJUST_LATENCY));
        int status = 0;
        const char *step = nullptr;
        if (playback_) {
            pa_stream_set_write_callback(stream_, &PulseStream::write, this);
            pa_stream_set_underflow_callback(stream_, &PulseStream::underflow, this);
            step = "pa_stream_connect_playback";
            status = pa_stream_connect_playback(stream_, uid.empty() ? nullptr : uid.c_str(), &attr, flags, nullptr,
                                                nullptr);
        } else {
            pa_stream_set_read_callback(stream_, &PulseStream::read, this);
            step = "pa_stream_connect_record";
            status = pa_stream_connect_record(stream_, uid.c_str(), &attr, flags);
        }
        if (status < 0)
            return audioStepError(name, step, pa_context_errno(context));
        const double deadline = steadySeconds() + kOpenTimeoutSeconds;
        for (;;) {
            const pa_stream_state_t s = pa_stream_get_state(stream_);
            if (s == PA_STREAM_READY) {
                if (const pa_buffer_attr *got = pa_stream_get_buffer_attr(stream_); got && got->minreq >= 8)
                    pieceFrames_ = static_cast<int>(got->minreq / 8);
                return {};
            }
            if (s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED)
                return audioStepError(name, step, pa_context_errno(context));
            if (steadySeconds() > deadline)
                return audioStepError(name, step, PA_ERR_TIMEOUT);
            pa_threaded_mainloop_wait(impl_->loop); // the state callback and the context signal
        }
    }

private:
    static void state(pa_stream *s, void *p) {
        auto *self = static_cast<PulseStream *>(p);
        const pa_stream_state_t st = pa_stream_get_state(s);
        if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)
            self->ended_ = true;
        pa_threaded_mainloop_signal(self->impl_->loop, 0);
    }

    static void underflow(pa_stream *, void *p) { ++static_cast<PulseStream *>(p)->underflows_; }

    static void write(pa_stream *s, size_t bytes, void *p) {
        auto *self = static_cast<PulseStream *>(p);
        while (bytes >= 8) {
            void *data = nullptr;
            size_t size = bytes;
            if (pa_stream_begin_write(s, &data, &size) < 0 || !data)
                return;
            const int frames = static_cast<int>(std::min(size, bytes) / 8);
            if (frames < 1) {
                pa_stream_cancel_write(s);
                return;
            }
            // The ring's cushion follows the largest read it sees. The device's steady request is the
            // stream's minimum request; the whole queue asked for at start, or a backlog asked for at once
            // after a stall, is handed over in pieces of that size. What the ring does not hold yet stays
            // asked for: the library offers it again with the server's next request.
            auto *at = static_cast<float *>(data);
            int done = 0;
            while (done < frames) {
                const int want = std::min(frames - done, self->pieceFrames_);
                const int got = std::clamp(self->pull_(at + static_cast<size_t>(2 * done), want), 0, want);
                done += got;
                if (got < want)
                    break;
            }
            if (done == 0) {
                pa_stream_cancel_write(s);
                return;
            }
            pa_stream_write(s, data, static_cast<size_t>(done) * 8, nullptr, 0, PA_SEEK_RELATIVE);
            if (done < frames)
                return;
            bytes -= static_cast<size_t>(frames) * 8;
        }
    }

    static void read(pa_stream *s, size_t, void *p) {
        auto *self = static_cast<PulseStream *>(p);
        const size_t frameBytes = sizeof(float) * static_cast<size_t>(self->channels_);
        for (;;) {
            const void *data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                return;
            // Handed on in pieces of at most one fragment: a backlog delivered at once (when the stream starts
            // or after a stall) is not the device's chunk size, and the ring sizes its cushion by the largest
            // chunk it has seen.
            const int piece = std::max(1, self->rate_ / 100);
            const auto *at = static_cast<const float *>(data);
            for (int left = static_cast<int>(bytes / frameBytes);
                 data && left > 0;) { // a hole (nullptr) carries nothing
                const int n = std::min(left, piece);
                self->push_(at, n);
                at += static_cast<size_t>(n) * static_cast<size_t>(self->channels_);
                left -= n;
            }
            pa_stream_drop(s);
        }
    }

    std::shared_ptr<PulseAudioBackend::Impl> impl_;
    const bool playback_;
    const int channels_;
    int rate_ = 48000;
    int pieceFrames_ = kMixRate / 100; // playback: the server's minimum request, in frames
    AudioBackend::Pull pull_;
    AudioBackend::Push push_;
    pa_stream *stream_ = nullptr;
    std::atomic<bool> ended_{false};
    std::atomic<std::int64_t> underflows_{0};
};

} // namespace

// ---------------------------------------------------------------------------------------------------------

PulseAudioBackend::PulseAudioBackend() : impl_(std::make_shared<Impl>()) {}

std::shared_ptr<PulseAudioBackend> PulseAudioBackend::create() {
    std::shared_ptr<PulseAudioBackend> backend(new PulseAudioBackend());
    Impl &impl = *backend->impl_;
    impl.loop = pa_threaded_mainloop_new();
    if (!impl.loop)
        return backend;
    pa_threaded_mainloop_set_name(impl.loop, "Dorv audio");
    {
        LoopLock hold(impl.loop);
        impl.connect();
        // The loop's thread feeds every device: it runs real-time where the system allows, a step below the
        // mixer's thread.
        pa_mainloop_api_once(
            pa_threaded_mainloop_get_api(impl.loop),
            [](pa_mainloop_api *, void *) { raiseAudioThread(kConnectionThreadPriority); }, nullptr);
    }
    pa_threaded_mainloop_start(impl.loop);
    return backend;
}

// Streams hold the shared state, so the loop lives until the last of them has closed.
PulseAudioBackend::~PulseAudioBackend() = default;

PulseAudioBackend::Impl::~Impl() {
    if (!loop)
        return;
    {
        LoopLock hold(loop);
        stopping = true;
        if (retry) {
            pa_threaded_mainloop_get_api(loop)->time_free(retry);
            retry = nullptr;
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
    }
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

bool PulseAudioBackend::waitUntilReady(double seconds) {
    if (!impl_->loop)
        return false;
    const double deadline = steadySeconds() + seconds;
    while (!connected()) {
        if (steadySeconds() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool PulseAudioBackend::connected() const {
    std::lock_guard hold(impl_->cacheMutex);
    return impl_->ready;
}

std::vector<AudioEndpointInfo> PulseAudioBackend::endpoints() {
    std::lock_guard hold(impl_->cacheMutex);
    return impl_->devices;
}

std::string PulseAudioBackend::defaultOutputUid() {
    std::lock_guard hold(impl_->cacheMutex);
    return impl_->defaultSink;
}

bool PulseAudioBackend::isAlive(const std::string &uid, bool capture) {
    std::lock_guard hold(impl_->cacheMutex);
    return std::any_of(impl_->devices.begin(), impl_->devices.end(),
                       [&](const AudioEndpointInfo &d) { return d.uid == uid && d.isCapture == capture; });
}

AudioBackend::Opened PulseAudioBackend::openPlayback(const std::string &uid, const std::string &name, Pull pull) {
    if (!impl_->loop)
        return {nullptr, audioStepError(name, "pa_threaded_mainloop_new", PA_ERR_INTERNAL)};
    auto stream = std::make_unique<PulseStream>(impl_, true, 2, std::move(pull), Push{});
    std::string error;
    {
        LoopLock hold(impl_->loop);
        error = stream->open(uid, name, kMixRate);
    }
    if (!error.empty())
        return {nullptr, error};
    return {std::move(stream), {}};
}

AudioBackend::Opened PulseAudioBackend::openRecord(const std::string &uid, const std::string &name, int channels,
                                                   int rate, Push push) {
    if (!impl_->loop)
        return {nullptr, audioStepError(name, "pa_threaded_mainloop_new", PA_ERR_INTERNAL)};
    if (channels < 1 || channels > static_cast<int>(PA_CHANNELS_MAX) || rate < 1 ||
        static_cast<unsigned>(rate) > PA_RATE_MAX)
        return {nullptr, audioStepError(name, "pa_stream_new", PA_ERR_INVALID)};
    auto stream = std::make_unique<PulseStream>(impl_, false, channels, Pull{}, std::move(push));
    std::string error;
    {
        LoopLock hold(impl_->loop);
        error = stream->open(uid, name, rate);
    }
    if (!error.empty())
        return {nullptr, error};
    return {std::move(stream), {}};
}

} // namespace dorv
