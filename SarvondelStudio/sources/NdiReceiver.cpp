/*
 * Runs one NDI source's receive side. The public NdiReceiver methods read and write a shared State
 * under its lock. start launches a detached thread that builds a Worker and calls Run. Run creates
 * a runtime receiver for the current profile and loops: it finds the source, captures frames and
 * checks the connection. On a stall it destroys the receiver and tries the source's next address
 * or the next profile. Video goes through NdiFrameIntake into the shared slot and audio into the
 * LiveAudioFeed. Status, connection, size and frame events are posted to the main thread and
 * dropped there once dispose has run.
 */
#include "SarvondelStudio/sources/NdiReceiver.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/util/Branding.h"
#include "DorvCore/util/Clock.h"
#include "DorvCore/util/TextTrim.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/audio/LiveAudioFeed.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/sources/NdiDiscovery.h"
#include "SarvondelStudio/sources/NdiFrameIntake.h"

#include <algorithm>
#include <cmath>

namespace dorv::sources {
namespace {

// The ladder of receiver settings tried after stalls. Run advances by integer value and wraps
// lowBandwidth back to connect, so the order of the enumerators is the order tried.
enum class Profile { connect, classic, uyvy, lowBandwidth };

// English profile name for ndi.log lines; the trailing return only covers values outside the
// enumerators.
const char *logName(Profile p) {
    switch (p) {
    case Profile::connect:
        return "Connect";
    case Profile::classic:
        return "Classic";
    case Profile::uyvy:
        return "Uyvy";
    case Profile::lowBandwidth:
        return "LowBandwidth";
    }
    return "";
}

// Portuguese mode text shown to the user in status lines and in diagnostics.
const char *modeText(Profile p) {
    switch (p) {
    case Profile::connect:
        return "padrão";
    case Profile::classic:
        return "fonte na criação";
    case Profile::uyvy:
        return "formato nativo UYVY";
    case Profile::lowBandwidth:
        return "banda baixa";
    }
    return "";
}

// Settings the receive thread copies out under the lock each time it needs them, so a setter takes
// effect at the next read. publishFps 15 gives at least 1/15 s, about 66.7 ms, between
// frameReceived posts.
struct Options {
    bool lowBandwidth = false;
    bool singleFrame = false;
    int maxWidth = 1920;
    int maxHeight = 1080;
    bool receiveAudio = true;
    bool publishFrames = false;
    double publishFps = 15;
};

// stopped ends the run; stalled makes Run destroy the receiver and try the next address or
// profile.
enum class LoopResult { stopped, stalled };

// Two absent URLs match, and two present ones compare ignoring case. One present and one absent
// differ, so an entry that gains or loses its URL counts as a changed address.
bool sameUrl(const std::optional<std::string> &a, const std::optional<std::string> &b) {
    if (!a && !b)
        return true;
    return a && b && TextTrim::sameIgnoringCase(*a, *b);
}

} // namespace

// Shared through shared_ptr by the receiver and its receive threads, so a detached thread keeps it
// alive after the receiver is gone. name, ndi and clock are set in the constructor before any
// thread starts; the fields from options to publishPending are read and written under lock.
struct NdiReceiver::State {
    std::string name;
    NdiFunctions ndi;
    std::function<double()> clock;

    // mutable so the const getters and current() can take it.
    mutable UnfairLock lock;
    Options options;
    std::shared_ptr<LiveAudioFeed> audio;
    // Wall-clock time of the last picture written to the slot, unlike the monotonic now() used for
    // timing.
    std::optional<std::chrono::system_clock::time_point> lastFrameAt;
    bool isConnected = false;
    std::optional<std::string> status;
    std::int64_t framesReceived = 0;
    int width = 0;
    int height = 0;
    double frameRate = 0;
    bool running = false;
    bool disposed = false;
    // Bumped by each start; a run keeps going only while its own id equals this value.
    int runId = 0;
    // True while a frameReceived post is queued and has not run yet, so at most one is pending at
    // a time.
    bool publishPending = false;

    std::shared_ptr<FrameSlot> slot = std::make_shared<FrameSlot>();
    Signal<std::optional<std::string>> statusChanged;
    Signal<bool> connectionChanged;
    Signal<int, int> sourceSize;
    Signal<> frameReceived;

    // Every Stopwatch measures through this, so an injected clock changes the loop's 3, 4, 5 and 7
    // s thresholds. publish throttles with Clock::seconds directly.
    double now() const { return clock ? clock() : Clock::seconds(); }

    void log(const std::string &message) const { Log::write("ndi.log", "[" + name + "] " + message); }

    // Posts a value to the main thread, where it is emitted unless the receiver was disposed by then.
    template <typename... Values>
    void post(const std::shared_ptr<State> &self, Signal<Values...> State::*signal, Values... values) {
        // The lambda holds a copy of self, which keeps State alive until it runs. It checks
        // disposed when it runs on the main thread, not when posted.
        postToMain([self, signal, values...] {
            if (!self->lock.withLock([&] { return self->disposed; }))
                (self.get()->*signal).emit(values...);
        });
    }

    // Compares and stores under the lock, then posts outside it. Setting the same text again posts
    // nothing, so the loop can repeat a status every pass without flooding listeners.
    void setStatus(const std::shared_ptr<State> &self, std::optional<std::string> text) {
        bool changed = lock.withLock([&] {
            if (status == text)
                return false;
            status = text;
            return true;
        });
        if (changed)
            post(self, &State::statusChanged, text);
    }

    // Same pattern as setStatus: only a real change of the flag is posted.
    void setConnected(const std::shared_ptr<State> &self, bool connected) {
        bool changed = lock.withLock([&] {
            if (isConnected == connected)
                return false;
            isConnected = connected;
            return true;
        });
        if (changed)
            post(self, &State::connectionChanged, connected);
    }
};

namespace {

// One run of the receive thread.
struct Worker {
    // The runId handed out by start, compared with State::runId to tell whether this run is still
    // current.
    int id = 0;
    std::shared_ptr<LiveAudioFeed> audio;
    // Handle from recvCreateV3; null before create and after destroyRecv.
    ndi::Instance recv = nullptr;
    Profile profile = Profile::connect;
    // Position in the findAll result of the address being tried. It steps up after a stall and
    // goes back to 0 when the ladder moves to the next profile.
    std::size_t addressIndex = 0;
    // Counters shown only in diagnostics. nullData counts video frames without data and frames the
    // intake rejected.
    std::int64_t nullData = 0, videoEvents = 0, audioEvents = 0, errorEvents = 0;
    std::uint32_t lastFourCC = 0;
    NdiFrameIntake intake;
    // Clock::seconds of the last frameReceived post, for the publish throttle.
    double lastPublish = 0;
};

// Milliseconds since start or restart, measured on State::now. It holds a reference, so the State
// must outlive it.
struct Stopwatch {
    const NdiReceiver::State &state;
    double started;
    explicit Stopwatch(const NdiReceiver::State &s) : state(s), started(s.now()) {}
    void restart() { started = state.now(); }
    double elapsedMs() const { return (state.now() - started) * 1000.0; }
};

// Body of one receive thread: the shared state plus a reference to the thread's own Worker.
class Run {
public:
    Run(std::shared_ptr<NdiReceiver::State> state, Worker &worker) : s_(std::move(state)), w_(worker) {}

    // Example with two addresses on the connect profile: a stall at address 0 moves to address 1.
    // A second stall goes back to address 0 with classic, then uyvy and lowBandwidth follow, and
    // then connect again. Only a failed create or current() turning false ends it.
    void operator()() {
        std::optional<NdiDiscovery::Entry> entry;
        while (current()) {
            if (!create(entry)) {
                // A null receiver ends the run; the break still reaches the cleanup after the
                // loop.
                s_->setStatus(s_, std::string("Não foi possível criar o receptor NDI."));
                break;
            }
            LoopResult result = loop(entry);
            // The receiver is destroyed before retrying, so every attempt starts with a fresh one.
            destroyRecv();
            if (result == LoopResult::stopped || !current())
                break;
            auto addresses = NdiDiscovery::findAll(s_->name, 0);
            std::size_t n = addresses.size();
            // Another address is left: keep the profile and try the next one. With n = 3 and index
            // 2, this branch is skipped.
            if (n >= 2 && w_.addressIndex < n - 1) {
                std::string previous = NdiDiscovery::host(addresses[w_.addressIndex].url);
                ++w_.addressIndex;
                entry = addresses[w_.addressIndex];
                s_->log("stalled; trying another address " + entry->url.value_or(""));
                s_->setStatus(s_, "Sem vídeo por " + previous + "; tentando pelo outro endereço da fonte (" +
                                      NdiDiscovery::host(entry->url) + ")…");
            } else {
                // No address left: start again from the first address with the next profile. If
                // discovery now finds nothing, the previous entry is kept.
                w_.addressIndex = 0;
                if (n >= 1)
                    entry = addresses[0];
                w_.profile = w_.profile == Profile::lowBandwidth ? Profile::connect : Profile(int(w_.profile) + 1);
                // Wrapping back to connect only logs, so the last status text stays up.
                if (w_.profile == Profile::connect) {
                    s_->log("all profiles stalled; restarting the ladder");
                } else {
                    s_->log(std::string("stalled; switching to profile ") + logName(w_.profile));
                    s_->setStatus(s_, "Conectado a “" + s_->name +
                                          "”, mas sem vídeo. Tentando outro modo de recepção (" + modeText(w_.profile) +
                                          ")…");
                }
            }
        }
        // Reached after a break too, when the receiver may already be null; destroyRecv checks for
        // that.
        destroyRecv();
        w_.intake.release();
        // running is cleared only when no newer start has taken a higher runId, so an old thread
        // finishing late cannot stop a newer run.
        s_->lock.withLock([&] {
            if (s_->runId == w_.id)
                s_->running = false;
        });
    }

private:
    // Checked at the top of every loop pass and inside the search wait. dispose, or a later
    // start's runId, makes it false.
    bool current() const {
        return s_->lock.withLock([&] { return s_->running && s_->runId == w_.id; });
    }

    Options options() const {
        return s_->lock.withLock([&] { return s_->options; });
    }

    // The connect profile creates a receiver without a source and connects it later through
    // recvConnect. The other profiles pass the entry's name and URL at creation, which is why they
    // must return stalled to change address. settings holds raw c_str pointers into productName
    // and entry, which stay alive until recvCreateV3 returns. The lowBandwidth option affects only
    // receivers created after it is set.
    bool create(const std::optional<NdiDiscovery::Entry> &entry) {
        Options o = options();
        bool withSource = w_.profile != Profile::connect && entry.has_value();
        ndi::RecvCreateV3 settings;
        std::string productName(Branding::productName);
        if (withSource) {
            settings.source_to_connect_to.p_ndi_name = entry->name.c_str();
            settings.source_to_connect_to.p_url_address = entry->url ? entry->url->c_str() : nullptr;
        }
        settings.color_format = w_.profile == Profile::uyvy ? 100 : 1;
        settings.bandwidth = (w_.profile == Profile::lowBandwidth || o.lowBandwidth) ? 0 : 100;
        settings.allow_video_fields = w_.profile != Profile::connect;
        settings.p_ndi_recv_name = productName.c_str();
        w_.recv = s_->ndi.recvCreateV3(&settings);
        s_->log(std::string("receiver created: profile=") + logName(w_.profile) + " withSource=" +
                (withSource ? "True" : "False") + " url=" + (entry && entry->url ? *entry->url : std::string()));
        return w_.recv != nullptr;
    }

    void destroyRecv() {
        if (w_.recv) {
            s_->ndi.recvDestroy(w_.recv);
            w_.recv = nullptr;
        }
    }

    // Performance figures are asked for only when the optional entry point was resolved and a
    // receiver exists; otherwise total and dropped stay as constructed.
    std::string diagnostics() const {
        ndi::RecvPerformance total, dropped;
        if (s_->ndi.recvGetPerformance && w_.recv)
            s_->ndi.recvGetPerformance(w_.recv, &total, &dropped);
        std::string text = std::string("modo ") + modeText(w_.profile) +
                           "; SDK: " + std::to_string(total.video_frames) + " vídeo / " +
                           std::to_string(total.audio_frames) + " áudio, " + std::to_string(dropped.video_frames) +
                           " descartados; eventos: " + std::to_string(w_.videoEvents) + " vídeo, " +
                           std::to_string(w_.audioEvents) + " áudio, " + std::to_string(w_.errorEvents) + " erro";
        if (w_.nullData >= 1)
            text += "; " + std::to_string(w_.nullData) + " quadros sem dados (fourcc " +
                    NdiReceiver::fourCCText(w_.lastFourCC) + ")";
        return text;
    }

    // Resets the video stopwatch so the 5 s no-video limit counts from this connection. It clears
    // reported so the no-video status can show again, and records the URL that later searches
    // compare against.
    void connect(const NdiDiscovery::Entry &entry, Stopwatch &video, bool &reported,
                 std::optional<std::string> &currentUrl, bool &linked) {
        ndi::Source source{entry.name.c_str(), entry.url ? entry.url->c_str() : nullptr};
        s_->ndi.recvConnect(w_.recv, &source);
        video.restart();
        s_->setStatus(s_, "Conectando a “" + s_->name + "”…");
        s_->log("connect name=" + entry.name + " url=" + entry.url.value_or(""));
        reported = false;
        currentUrl = entry.url;
        linked = true;
    }

    // Each pass first decides whether to search. A linked receiver re-queries discovery after 5 s
    // without video, at most every 3 s. An unlinked one searches every pass, waiting up to 250 ms,
    // and after 4 s without results falls back to connecting by name once. Then it captures one
    // event and checks the connection.
    LoopResult loop(std::optional<NdiDiscovery::Entry> &entry) {
        Stopwatch loopTimer(*s_), video(*s_), search(*s_), report(*s_);
        // Linked from the start only when create already passed the source.
        bool linked = w_.profile != Profile::connect && entry.has_value();
        bool byName = false, reported = false;
        std::optional<std::string> currentUrl = entry ? entry->url : std::nullopt;
        // Baseline for the stall rule: a loop that delivered any frame never returns stalled.
        std::int64_t framesAtStart = s_->lock.withLock([&] { return s_->framesReceived; });
        for (;;) {
            if (!current())
                return LoopResult::stopped;
            // 1. Decide: capture, or look (again) for the source's address.
            bool capture = linked;
            // Example: video last seen 6000 ms ago and the last search 3500 ms ago, so discovery
            // runs again and search restarts.
            if (linked && video.elapsedMs() > 5000 && search.elapsedMs() > 3000) {
                search.restart();
                auto found = NdiDiscovery::findAll(s_->name, 0);
                if (!found.empty()) {
                    // The index is clamped if the list shrank: index 1 with a single result picks
                    // entry 0.
                    auto pick = found[std::min(w_.addressIndex, found.size() - 1)];
                    if (!sameUrl(pick.url, currentUrl)) {
                        // Only connect can switch address in place; the other profiles fixed the
                        // source at creation and need a new receiver.
                        if (w_.profile != Profile::connect)
                            return LoopResult::stalled;
                        entry = pick;
                        connect(*entry, video, reported, currentUrl, linked);
                    }
                }
            } else if (!linked) {
                search.restart();
                auto found = NdiDiscovery::findAll(s_->name, 250);
                // The 4 s wait happens only before the by-name fallback. After that, each pass
                // searches once and connects to the entry as soon as discovery finds it.
                if (found.empty() && !byName) {
                    // loopTimer runs from the start of loop, so this wait only applies to a search
                    // early in the run.
                    while (found.empty() && loopTimer.elapsedMs() <= 4000) {
                        if (!current())
                            return LoopResult::stopped;
                        search.restart();
                        found = NdiDiscovery::findAll(s_->name, 250);
                    }
                    if (found.empty()) {
                        ndi::Source source{s_->name.c_str(), nullptr};
                        s_->ndi.recvConnect(w_.recv, &source);
                        s_->setStatus(s_, "“" + s_->name +
                                              "” não apareceu na busca; tentando pelo nome… Confira a rede e o NDI "
                                              "Access Manager (grupos/IPs).");
                        s_->log("not found by finder; connecting by name only");
                        byName = true;
                    }
                }
                if (!found.empty()) {
                    entry = found[std::min(w_.addressIndex, found.size() - 1)];
                    connect(*entry, video, reported, currentUrl, linked);
                }
                // Captures while still unlinked too, so a by-name connection can deliver frames
                // before discovery sees the source.
                capture = true;
            }
            if (!capture)
                continue;

            // 4. Capture.
            ndi::VideoFrameV2 videoFrame;
            ndi::AudioFrameV2 audioFrame;
            ndi::MetadataFrame metadata;
            // Waits up to 100 ms. Each video, audio or metadata frame returned is given back with
            // its matching free call below.
            std::int32_t type = s_->ndi.recvCaptureV2(w_.recv, &videoFrame, &audioFrame, &metadata, 100);
            if (type == ndi::frameVideo) {
                ++w_.videoEvents;
                bool delivered = onVideo(videoFrame);
                // Freed right after the intake copies or converts it. The log below reads only the
                // size and FourCC fields held in videoFrame itself.
                s_->ndi.recvFreeVideoV2(w_.recv, &videoFrame);
                if (delivered) {
                    video.restart();
                    // Any pending status, such as connecting or no video, is cleared by the first
                    // delivered picture and logged once.
                    if (s_->lock.withLock([&] { return s_->status.has_value(); })) {
                        s_->setStatus(s_, std::nullopt);
                        s_->log("video flowing: " + std::to_string(videoFrame.xres) + "x" +
                                std::to_string(videoFrame.yres) +
                                " fourcc=" + NdiReceiver::fourCCText(videoFrame.FourCC) +
                                " profile=" + logName(w_.profile) + " via " + currentUrl.value_or(""));
                    }
                    // Single-frame mode stops after the first picture reaches the slot, clearing
                    // running only for its own run.
                    if (options().singleFrame) {
                        s_->lock.withLock([&] {
                            if (s_->runId == w_.id)
                                s_->running = false;
                        });
                        return LoopResult::stopped;
                    }
                }
                // Only a picture that reached the slot skips the connection check: a source that sends
                // nothing but unusable frames must still come to the no-video report.
                if (linked && delivered)
                    continue;
            } else if (type == ndi::frameAudio) {
                ++w_.audioEvents;
                // Pushed only when start gave this run a feed and the frame has data and positive
                // channels, samples and rate.
                if (w_.audio && audioFrame.p_data && audioFrame.no_channels >= 1 && audioFrame.no_samples >= 1 &&
                    audioFrame.sample_rate >= 1)
                    w_.audio->push(audioFrame.p_data, audioFrame.no_channels, audioFrame.no_samples,
                                   audioFrame.sample_rate, audioFrame.channel_stride_in_bytes);
                s_->ndi.recvFreeAudioV2(w_.recv, &audioFrame);
            } else if (type == ndi::frameMetadata) {
                s_->ndi.recvFreeMetadata(w_.recv, &metadata);
            } else if (type == ndi::frameError) {
                ++w_.errorEvents;
            }

            // 5. Connection check.
            std::int32_t n = s_->ndi.recvGetNoConnections(w_.recv);
            // Polled after every capture; setConnected posts only when the flag flips.
            s_->setConnected(s_, n > 0);
            // Only a linked receiver with more than 5 s since the last delivered picture goes on
            // to the no-video handling.
            if (!linked || video.elapsedMs() <= 5000)
                continue;
            // 6. No video for more than 5 s while linked.
            if (!reported) {
                // Shown once per no-video spell: reported turns true below and is cleared by
                // connect.
                if (n >= 1)
                    s_->setStatus(s_, "Conectado a “" + s_->name + "” por " + NdiDiscovery::host(currentUrl) +
                                          ", mas o vídeo não chega (" + diagnostics() +
                                          "). Tentando outro endereço/modo de recepção…");
                else
                    s_->setStatus(s_, "Sem conexão com “" + s_->name +
                                          "” (a fonte parou ou mudou de endereço). Procurando de novo…");
            }
            // Logs every 5 s of the report stopwatch while video is missing; the first line comes
            // 5 s into the loop.
            if (report.elapsedMs() > 5000) {
                report.restart();
                s_->log("no video for " + std::to_string(std::int64_t(video.elapsedMs())) +
                        " ms, links=" + std::to_string(n) + ", " + diagnostics());
            }
            std::int64_t frames = s_->lock.withLock([&] { return s_->framesReceived; });
            // Stalled only when connected, more than 7 s without video, no frame counted in this
            // loop, and a discovery entry is known. Example: 7200 ms, one link and an unchanged
            // count returns stalled. With zero links the loop keeps searching instead.
            if (n >= 1 && video.elapsedMs() > 7000 && frames == framesAtStart && entry)
                return LoopResult::stalled;
            reported = true;
        }
    }

    // The picture of a video frame into the slot; true when it was written there.
    bool onVideo(const ndi::VideoFrameV2 &frame) {
        // Recorded even for empty frames, so diagnostics can name the format that arrived without
        // data.
        w_.lastFourCC = frame.FourCC;
        if (!frame.p_data || frame.xres < 1 || frame.yres < 1) {
            ++w_.nullData;
            return false;
        }
        // A frame with data marks the source connected before recvGetNoConnections is polled.
        s_->setConnected(s_, true);
        // Example: 30000/1001 gives about 29.97. A denominator of 0 keeps the previous rate.
        if (frame.frame_rate_D >= 1)
            s_->lock.withLock([&] { s_->frameRate = double(frame.frame_rate_N) / double(frame.frame_rate_D); });
        Options o = options();
        // Limits are read for every frame, so setLimits applies from the next picture.
        NdiFrameIntake::Result result = w_.intake.write(frame, o.maxWidth, o.maxHeight, *s_->slot);
        if (result.unusable) {
            ++w_.nullData;
            return false;
        }
        // Counted as delivered only when the slot took the picture.
        if (!result.size)
            return false;
        int outW = result.size->first, outH = result.size->second;
        bool changed = false;
        // Size, time and count change in one locked step, so getters see them together. sourceSize
        // is posted outside the lock and only when the written size differs from the previous one.
        std::int64_t count = s_->lock.withLock([&] {
            changed = outW != s_->width || outH != s_->height;
            s_->width = outW;
            s_->height = outH;
            s_->lastFrameAt = std::chrono::system_clock::now();
            return ++s_->framesReceived;
        });
        if (changed)
            s_->post(s_, &NdiReceiver::State::sourceSize, outW, outH);
        publish(o, count);
        return true;
    }

    // The first frame of the receiver always publishes; later ones wait 1/publishFps. At 15 fps
    // and a 60 fps source, about every fourth frame publishes. A frame is also dropped while an
    // earlier post is still pending, but lastPublish has already moved on.
    void publish(const Options &o, std::int64_t count) {
        if (!o.publishFrames)
            return;
        double now = Clock::seconds();
        double interval = o.publishFps > 0 ? 1.0 / o.publishFps : 0;
        if (count >= 2 && now - w_.lastPublish < interval)
            return;
        w_.lastPublish = now;
        bool queue = s_->lock.withLock([&] {
            if (s_->publishPending)
                return false;
            s_->publishPending = true;
            return true;
        });
        if (!queue)
            return;
        postToMain([s = s_] {
            // pending is cleared before the disposed check, so a later frame can queue again even
            // when this one is not emitted.
            bool live = s->lock.withLock([&] {
                s->publishPending = false;
                return !s->disposed;
            });
            if (live)
                s->frameReceived.emit();
        });
    }

    std::shared_ptr<NdiReceiver::State> s_;
    Worker &w_;
};

} // namespace

// Throws before touching anything else when no runtime loaded. The size limits default to the
// canvas size, but never below 1920 x 1080.
NdiReceiver::NdiReceiver(std::string sourceName, std::function<double()> clock)
    : sourceName_(std::move(sourceName)), state_(std::make_shared<State>()) {
    const auto &functions = NdiRuntime::functions();
    if (!functions)
        throw NdiUnavailable();
    state_->name = sourceName_;
    state_->ndi = *functions;
    state_->clock = std::move(clock);
    state_->options.maxWidth = std::max(int(CompositeCanvas::width()), 1920);
    state_->options.maxHeight = std::max(int(CompositeCanvas::height()), 1080);
}

// dispose only sets flags. A detached thread keeps State through its shared_ptr and exits at its
// next current() check.
NdiReceiver::~NdiReceiver() {
    dispose();
}

// The same slot for the receiver's whole life; every run writes into it.
std::shared_ptr<FrameSlot> NdiReceiver::frame() const {
    return state_->slot;
}

Signal<std::optional<std::string>> &NdiReceiver::statusChanged() {
    return state_->statusChanged;
}

Signal<int, int> &NdiReceiver::sourceSize() {
    return state_->sourceSize;
}

Signal<bool> &NdiReceiver::connectionChanged() {
    return state_->connectionChanged;
}

Signal<> &NdiReceiver::frameReceived() {
    return state_->frameReceived;
}

// Read only in start, so it applies from the next run. A feed already made is kept.
void NdiReceiver::setReceiveAudio(bool receive) {
    state_->lock.withLock([&] { state_->options.receiveAudio = receive; });
}

void NdiReceiver::setLowBandwidth(bool on) {
    state_->lock.withLock([&] { state_->options.lowBandwidth = on; });
}

bool NdiReceiver::lowBandwidth() const {
    return state_->lock.withLock([&] { return state_->options.lowBandwidth; });
}

void NdiReceiver::setSingleFrame(bool on) {
    state_->lock.withLock([&] { state_->options.singleFrame = on; });
}

bool NdiReceiver::singleFrame() const {
    return state_->lock.withLock([&] { return state_->options.singleFrame; });
}

void NdiReceiver::setPublishFrames(bool on) {
    state_->lock.withLock([&] { state_->options.publishFrames = on; });
}

// Each side is kept at 2 or more.
void NdiReceiver::setLimits(int maxWidth, int maxHeight) {
    state_->lock.withLock([&] {
        state_->options.maxWidth = std::max(maxWidth, 2);
        state_->options.maxHeight = std::max(maxHeight, 2);
    });
}

std::optional<std::string> NdiReceiver::status() const {
    return state_->lock.withLock([&] { return state_->status; });
}

double NdiReceiver::frameRate() const {
    return state_->lock.withLock([&] { return state_->frameRate; });
}

// The live feed seen as ClipAudio; null until a start with audio on has made one.
std::shared_ptr<ClipAudio> NdiReceiver::audio() const {
    return feed();
}

std::shared_ptr<LiveAudioFeed> NdiReceiver::feed() const {
    return state_->lock.withLock([&] { return state_->audio; });
}

std::optional<std::chrono::system_clock::time_point> NdiReceiver::lastFrameAt() const {
    return state_->lock.withLock([&] { return state_->lastFrameAt; });
}

std::int64_t NdiReceiver::framesReceived() const {
    return state_->lock.withLock([&] { return state_->framesReceived; });
}

int NdiReceiver::width() const {
    return state_->lock.withLock([&] { return state_->width; });
}

int NdiReceiver::height() const {
    return state_->lock.withLock([&] { return state_->height; });
}

bool NdiReceiver::isConnected() const {
    return state_->lock.withLock([&] { return state_->isConnected; });
}

bool NdiReceiver::running() const {
    return state_->lock.withLock([&] { return state_->running; });
}

// Refused while running or after dispose. Each start takes the next runId, and the audio feed is
// made once and reused by later runs. A single-frame run gets no feed.
void NdiReceiver::start() {
    int runId = 0;
    std::shared_ptr<LiveAudioFeed> feed;
    bool go = state_->lock.withLock([&] {
        if (state_->running || state_->disposed)
            return false;
        state_->running = true;
        runId = ++state_->runId;
        if (state_->options.receiveAudio && !state_->options.singleFrame && !state_->audio)
            state_->audio = std::make_shared<LiveAudioFeed>();
        feed = state_->options.singleFrame ? nullptr : state_->audio;
        return true;
    });
    if (!go)
        return;
    // The searching status is set before the thread starts, so it is the first text listeners see
    // for this run.
    state_->setStatus(state_, "Procurando “" + sourceName_ + "” na rede…");
    auto state = state_;
    // The thread gets its own State reference, runId and feed, and is detached; it is never
    // joined.
    Thread thread = startThread("NDI " + sourceName_, ThreadQos::userInteractive, [state, runId, feed] {
        Worker worker;
        worker.id = runId;
        worker.audio = feed;
        Run(state, worker)();
    });
    thread.detach();
}

// Not waiting for the thread: clearing running ends the run at its next check. disposed blocks
// later starts and any posts still queued.
void NdiReceiver::dispose() {
    state_->lock.withLock([&] {
        state_->running = false;
        state_->disposed = true;
    });
}

// Bytes are taken lowest first. For example, 0x59565955 gives 'U', 'Y', 'V', 'Y' and so "UYVY".
std::string NdiReceiver::fourCCText(std::uint32_t code) {
    if (code == 0)
        return "-";
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += char((code >> (8 * i)) & 0xFF);
    return text;
}

} // namespace dorv::sources
