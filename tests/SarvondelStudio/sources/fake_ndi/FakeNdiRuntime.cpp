// A stand-in for the NDI runtime library, built only for the tests. It exports the entry points the
// program resolves (some left out in the variants) and a few control functions. Sources are scripted by
// the tests or made by this library's own senders: a sender named "X" appears as the source "HOST (X)",
// and its receivers get the frames it sends, in this process, without any network.
#include "SarvondelStudio/sources/NdiTypes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace dorv::sources::ndi;

namespace {

// How a scripted source produces frames in NDIlib_recv_capture_v2: silent never yields a frame,
// withAudio alternates video and audio, nullData hands out a null data pointer and badStride
// reports a stride of 3 bytes. The value arrives as a plain int from fakendi_add_source and is
// kept in SourceRecord::behaviour.
enum Behaviour { video = 0, silent = 1, withAudio = 2, nullData = 3, badStride = 4 };

// One video frame on the heap. serial stays 0 for scripted pictures; sender frames get increasing
// serials so that a receiver takes each one only once.
struct Picture {
    std::vector<std::uint8_t> bytes;
    int width = 0, height = 0, stride = 0;
    std::uint32_t fourCC = 0;
    int rateN = 0, rateD = 1;
    std::int64_t timecode = 0;
    std::uint64_t serial = 0;
};

// Held by shared_ptr in the world's list and by every receiver connected to it, so a receiver
// still holds the record after it leaves the list; capture and get_no_connections find out it was
// removed by searching the list. last, sent and the failover fields are used only when sender is
// set.
struct SourceRecord {
    std::string name;
    std::string url;
    int behaviour = video;
    bool listed = true;
    std::uint32_t fourCC = dorv::sources::ndi::fourCC("UYVY");
    int width = 64, height = 32, rateN = 30, rateD = 1;
    bool sender = false;
    Picture last; // a sender's newest frame
    std::int64_t sent = 0;
    std::string failoverName, failoverUrl;
};

struct Receiver {
    std::shared_ptr<SourceRecord> source;
    // Starts at the moment of creation, so the first capture from a scripted source returns a
    // frame at once.
    std::chrono::steady_clock::time_point nextFrame = std::chrono::steady_clock::now();
    std::uint64_t lastSerial = 0;
    // Set after each scripted video frame, so for a withAudio source the next due slot gives audio
    // and the one after it video again.
    bool audioNext = false;
    std::int64_t videoFrames = 0, audioFrames = 0;
    RecvCreateV3 settings;
};

// Every field is read and written under mutex. sent wakes waiting captures when a sender sends.
// listingNames and listingUrls own the strings behind the pointers in listing, which the finder
// hands back.
struct World {
    std::mutex mutex;
    std::condition_variable sent;
    std::vector<std::shared_ptr<SourceRecord>> sources;
    std::vector<Receiver *> receivers;
    std::vector<Source> listing;
    std::vector<std::string> listingNames, listingUrls;
    int creates = 0;
    RecvCreateV3 lastCreate;
    std::string lastCreateName, lastCreateUrl;
    // Each sender takes the next number for its url, so no two senders share a url.
    int nextPort = 5960;
};

// Allocated once and never freed, so the World is never destroyed at exit while another thread may
// still call in.
World &world() {
    static World *w = new World;
    return *w;
}

// A null name finds nothing. The first pass needs an exact name and checks the url only when one
// is given, so an exact match wins over the suffix pass.
std::shared_ptr<SourceRecord> findSource(World &w, const char *name, const char *url) {
    if (!name)
        return nullptr;
    for (auto &s : w.sources)
        if (s->name == name && (!url || s->url == url))
            return s;
    // A bare source name connects to the first source whose full name ends with it in parentheses.
    std::string suffix = std::string("(") + name + ")";
    // The suffix pass ignores the url. Example: name "Cam" gives the suffix "(Cam)", which matches
    // the sender source "HOST (Cam)". With duplicates, the first record in the list wins.
    for (auto &s : w.sources)
        if (s->name.size() >= suffix.size() &&
            s->name.compare(s->name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return s;
    return nullptr;
}

// A picture of two halves: left red, right blue, in the source's four-character code.
Picture scripted(const SourceRecord &s) {
    Picture p;
    p.width = s.width;
    p.height = s.height;
    p.fourCC = s.fourCC;
    p.rateN = s.rateN;
    p.rateD = s.rateD;
    const int w = s.width, h = s.height;
    // Example: with w = 64, columns 0 to 31 are red and columns 32 to 63 are blue.
    auto rgb = [&](int x) { return x < w / 2 ? std::array<int, 3>{255, 0, 0} : std::array<int, 3>{0, 0, 255}; };
    auto yuv = [&](int x) {
        auto c = rgb(x);
        // Rounded by adding 0.5 and truncating. Red (255,0,0) gives y = 62.665 → 63, u = 102.245 →
        // 102, v = 239.945 → 240. Blue gives y = 31.81 → 32, u = 239.945 → 240, v = 117.8 → 118.
        double y = 16 + 0.183 * c[0] + 0.614 * c[1] + 0.062 * c[2];
        double u = 128 - 0.101 * c[0] - 0.339 * c[1] + 0.439 * c[2];
        double v = 128 + 0.439 * c[0] - 0.399 * c[1] - 0.040 * c[2];
        return std::array<std::uint8_t, 3>{std::uint8_t(y + 0.5), std::uint8_t(u + 0.5), std::uint8_t(v + 0.5)};
    };
    if (s.fourCC == fourCC("UYVY")) {
        p.stride = w * 2;
        p.bytes.resize(std::size_t(p.stride) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x + 1 < w; x += 2) {
                auto a = yuv(x), b = yuv(x + 1);
                std::uint8_t *at = &p.bytes[std::size_t(y) * p.stride + std::size_t(x) * 2];
                // The byte order is U, Y0, V, Y1. The chroma comes from the left pixel of the
                // pair, and the right pixel adds only its luma.
                at[0] = a[1], at[1] = a[0], at[2] = a[2], at[3] = b[0];
            }
    } else if (s.fourCC == fourCC("BGRA") || s.fourCC == fourCC("BGRX") || s.fourCC == fourCC("RGBA") ||
               s.fourCC == fourCC("RGBX")) {
        // bgr swaps the red and blue bytes. The fourth byte is 255 for the X formats as well.
        bool bgr = s.fourCC == fourCC("BGRA") || s.fourCC == fourCC("BGRX");
        p.stride = w * 4;
        p.bytes.resize(std::size_t(p.stride) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto c = rgb(x);
                std::uint8_t *at = &p.bytes[std::size_t(y) * p.stride + std::size_t(x) * 4];
                at[0] = std::uint8_t(bgr ? c[2] : c[0]), at[1] = std::uint8_t(c[1]),
                at[2] = std::uint8_t(bgr ? c[0] : c[2]), at[3] = 255;
            }
    } else if (s.fourCC == fourCC("NV12") || s.fourCC == fourCC("I420") || s.fourCC == fourCC("YV12")) {
        p.stride = w;
        // A full luma plane followed by half as many chroma bytes. Example: 64x32 gives 2048 luma
        // bytes and 1024 chroma bytes, 3072 in all.
        p.bytes.resize(std::size_t(w) * h * 3 / 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.bytes[std::size_t(y) * w + x] = yuv(x)[0];
        std::uint8_t *chroma = p.bytes.data() + std::size_t(w) * h;
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                // Chroma is taken from the even column. Each colour depends only on the column, so
                // one chroma row serves both luma rows it covers.
                auto c = yuv(x * 2);
                if (s.fourCC == fourCC("NV12")) {
                    chroma[std::size_t(y) * w + x * 2] = c[1];
                    chroma[std::size_t(y) * w + x * 2 + 1] = c[2];
                } else {
                    // I420 puts the U plane first and YV12 puts the V plane first, each plane
                    // (w/2)*(h/2) bytes. Example: 512 bytes each for 64x32.
                    std::uint8_t *first = chroma, *second = chroma + std::size_t(w / 2) * (h / 2);
                    if (s.fourCC == fourCC("YV12"))
                        std::swap(first, second);
                    first[std::size_t(y) * (w / 2) + x] = c[1];
                    second[std::size_t(y) * (w / 2) + x] = c[2];
                }
            }
    } else {
        // Any other code gets 4 bytes per pixel, all set to 0x80.
        p.stride = w * 4;
        p.bytes.assign(std::size_t(p.stride) * h, 0x80);
    }
    return p;
}

} // namespace

extern "C" {

// ---- control functions for the tests ----

void fakendi_reset() {
    // Removes only the scripted sources. Sender records stay, because a live send instance still
    // holds each one and send_destroy is what removes it.
    World &w = world();
    std::lock_guard hold(w.mutex);
    w.sources.erase(std::remove_if(w.sources.begin(), w.sources.end(), [](auto &s) { return !s->sender; }),
                    w.sources.end());
}

// name must not be null, while a null url becomes empty. listed = 0 hides the source from the
// finder, but a receiver can still connect to it by name. Duplicates are not checked.
void fakendi_add_source(const char *name, const char *url, int behaviour, int listed, std::uint32_t code, int width,
                        int height, int rateN, int rateD) {
    World &w = world();
    std::lock_guard hold(w.mutex);
    auto s = std::make_shared<SourceRecord>();
    s->name = name;
    s->url = url ? url : "";
    s->behaviour = behaviour;
    s->listed = listed != 0;
    s->fourCC = code;
    s->width = width;
    s->height = height;
    s->rateN = rateN;
    s->rateD = rateD;
    w.sources.push_back(s);
}

// Also removes senders of that name. Their receivers keep the record but then count as
// unconnected.
void fakendi_remove_source(const char *name) {
    World &w = world();
    std::lock_guard hold(w.mutex);
    w.sources.erase(std::remove_if(w.sources.begin(), w.sources.end(), [&](auto &s) { return s->name == name; }),
                    w.sources.end());
}

int fakendi_creates() {
    std::lock_guard hold(world().mutex);
    return world().creates;
}

// The settings of the last receiver made: color format, bandwidth, fields allowed, with a source.
void fakendi_last_create(int *color, int *bandwidth, int *fields, int *withSource) {
    // withSource tells whether the last receiver was created with a source name.
    std::lock_guard hold(world().mutex);
    const RecvCreateV3 &c = world().lastCreate;
    *color = c.color_format;
    *bandwidth = c.bandwidth;
    *fields = c.allow_video_fields;
    *withSource = !world().lastCreateName.empty();
}

// Frames a sender sent, and the last one's fields.
std::int64_t fakendi_sent(const char *sender, std::int64_t *timecode, int *rateN, int *rateD, std::uint32_t *code,
                          int *width) {
    // sender is the name given to send_create, matched as "(sender)" inside the full name. Returns
    // -1 with the outputs untouched when no sender matches.
    World &w = world();
    std::lock_guard hold(w.mutex);
    for (auto &s : w.sources)
        if (s->sender && s->name.find(std::string("(") + sender + ")") != std::string::npos) {
            *timecode = s->last.timecode;
            *rateN = s->last.rateN;
            *rateD = s->last.rateD;
            *code = s->last.fourCC;
            *width = s->last.width;
            return s->sent;
        }
    return -1;
}

const char *fakendi_failover(const char *sender) {
    // thread_local, so the returned pointer stays valid until the next call on the same thread.
    // The result is an empty string when no failover is set, "name|url" when one is, and nullptr
    // when no sender matches.
    static thread_local std::string text;
    World &w = world();
    std::lock_guard hold(w.mutex);
    for (auto &s : w.sources)
        if (s->sender && s->name.find(std::string("(") + sender + ")") != std::string::npos) {
            text = s->failoverName.empty() ? "" : s->failoverName + "|" + s->failoverUrl;
            return text.c_str();
        }
    return nullptr;
}

// ---- the runtime's entry points ----

bool NDIlib_initialize() {
#ifdef FAKE_INIT_FALSE
    // The FAKE_INIT_FALSE build makes initialization fail.
    return false;
#else
    return true;
#endif
}

#ifndef FAKE_NO_EXTRAS
const char *NDIlib_version() {
    return "Fake NDI 6.0";
}
#endif

Instance NDIlib_find_create_v2(const FindCreate *) {
    // Every finder is the same static address; the listing comes from World, so finders keep no
    // state of their own.
    static int finder;
    return &finder;
}

void NDIlib_find_destroy(Instance) {}

bool NDIlib_find_wait_for_sources(Instance, std::uint32_t timeout) {
    // Sleeps at most 20 ms and reports a change every time.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(timeout, 20)));
    return true;
}

const Source *NDIlib_find_get_current_sources(Instance, std::uint32_t *count) {
    World &w = world();
    std::lock_guard hold(w.mutex);
    // Rebuilt on every call, and the pointers from the previous call become invalid. All strings
    // are stored before any c_str() pointer is taken, so growing the string vectors cannot move
    // text that has already been pointed to.
    w.listingNames.clear();
    w.listingUrls.clear();
    for (auto &s : w.sources)
        if (s->listed) {
            w.listingNames.push_back(s->name);
            w.listingUrls.push_back(s->url);
        }
    w.listing.clear();
    for (std::size_t i = 0; i < w.listingNames.size(); ++i)
        w.listing.push_back({w.listingNames[i].c_str(), w.listingUrls[i].c_str()});
    *count = std::uint32_t(w.listing.size());
    return w.listing.data();
}

Instance NDIlib_recv_create_v3(const RecvCreateV3 *settings) {
    World &w = world();
    std::lock_guard hold(w.mutex);
    auto *r = new Receiver;
    r->settings = *settings;
    ++w.creates;
    w.lastCreate = *settings;
    // When no source is named, the receiver starts unconnected, as it also does when the name
    // matches nothing.
    w.lastCreateName = settings->source_to_connect_to.p_ndi_name ? settings->source_to_connect_to.p_ndi_name : "";
    if (settings->source_to_connect_to.p_ndi_name)
        r->source =
            findSource(w, settings->source_to_connect_to.p_ndi_name, settings->source_to_connect_to.p_url_address);
    w.receivers.push_back(r);
    return r;
}

void NDIlib_recv_destroy(Instance instance) {
    World &w = world();
    std::lock_guard hold(w.mutex);
    auto *r = static_cast<Receiver *>(instance);
    // Once it is off the list, send_get_no_connections stops counting it.
    w.receivers.erase(std::remove(w.receivers.begin(), w.receivers.end(), r), w.receivers.end());
    delete r;
}

void NDIlib_recv_connect(Instance instance, const Source *source) {
    World &w = world();
    std::lock_guard hold(w.mutex);
    auto *r = static_cast<Receiver *>(instance);
    // A null source disconnects. Clearing lastSerial makes a sender's current frame go out again
    // to the newly connected receiver.
    r->source = source ? findSource(w, source->p_ndi_name, source->p_url_address) : nullptr;
    r->lastSerial = 0;
}

#ifndef FAKE_NO_CAPTURE
std::int32_t NDIlib_recv_capture_v2(Instance instance, VideoFrameV2 *videoFrame, AudioFrameV2 *audioFrame,
                                    MetadataFrame *, std::uint32_t timeout) {
    World &w = world();
    auto *r = static_cast<Receiver *>(instance);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    // All frame choices happen under the world lock. The result is a video frame, an audio frame,
    // or frameNone once the timeout has passed; metadata is never produced.
    std::unique_lock hold(w.mutex);
    for (;;) {
        std::shared_ptr<SourceRecord> s = r->source;
        // A source taken off the network leaves its receivers unconnected.
        if (s && std::find(w.sources.begin(), w.sources.end(), s) == w.sources.end())
            s = nullptr;
        if (s && s->sender) {
            // Serial 0 means the sender has sent nothing yet. Sender frames are not paced: each
            // new serial is delivered once, as soon as the capture sees it.
            if (s->last.serial != 0 && s->last.serial != r->lastSerial) {
                r->lastSerial = s->last.serial;
                // The Picture travels in p_metadata so NDIlib_recv_free_video_v2 can delete it;
                // p_data points into its bytes.
                auto *copy = new Picture(s->last);
                *videoFrame = VideoFrameV2{};
                videoFrame->xres = copy->width;
                videoFrame->yres = copy->height;
                videoFrame->FourCC = copy->fourCC;
                videoFrame->frame_rate_N = copy->rateN;
                videoFrame->frame_rate_D = copy->rateD;
                videoFrame->timecode = copy->timecode;
                videoFrame->p_data = copy->bytes.data();
                videoFrame->line_stride_in_bytes = copy->stride;
                videoFrame->p_metadata = reinterpret_cast<const char *>(copy);
                ++r->videoFrames;
                return frameVideo;
            }
        } else if (s && s->behaviour != silent) {
            auto now = std::chrono::steady_clock::now();
            if (now >= r->nextFrame) {
                // One frame every rateD/rateN seconds. Example: 30/1 gives 1000000/30 = 33333 µs.
                // A rate numerator of 0 or below is raised to 1, which gives rateD seconds per
                // frame.
                r->nextFrame = now + std::chrono::microseconds(1000000LL * s->rateD / std::max(1, s->rateN));
                if (s->behaviour == withAudio && r->audioNext) {
                    r->audioNext = false;
                    // 441 stereo samples at 44100 Hz last 10 ms. The channels are planar, left all
                    // 0.5 and right all -0.5, each 441*4 bytes long.
                    int samples = 441;
                    auto *buffer = new float[std::size_t(samples) * 2];
                    for (int i = 0; i < samples; ++i)
                        buffer[i] = 0.5f, buffer[samples + i] = -0.5f;
                    *audioFrame = AudioFrameV2{};
                    audioFrame->sample_rate = 44100;
                    audioFrame->no_channels = 2;
                    audioFrame->no_samples = samples;
                    audioFrame->p_data = buffer;
                    audioFrame->channel_stride_in_bytes = samples * 4;
                    ++r->audioFrames;
                    return frameAudio;
                }
                r->audioNext = true;
                auto *picture = new Picture(scripted(*s));
                *videoFrame = VideoFrameV2{};
                videoFrame->xres = picture->width;
                videoFrame->yres = picture->height;
                videoFrame->FourCC = picture->fourCC;
                videoFrame->frame_rate_N = picture->rateN;
                videoFrame->frame_rate_D = picture->rateD;
                // The nullData and badStride frames still allocate the picture, so the free
                // through p_metadata works for them as well.
                videoFrame->p_data = s->behaviour == nullData ? nullptr : picture->bytes.data();
                videoFrame->line_stride_in_bytes = s->behaviour == badStride ? 3 : picture->stride;
                videoFrame->p_metadata = reinterpret_cast<const char *>(picture);
                ++r->videoFrames;
                return frameVideo;
            }
        }
        // Waits at most 5 ms at a time, so scripted sources that come due with no notification are
        // still checked; a send wakes the wait early. frameNone is returned only once the deadline
        // has passed. With a timeout of 0 that is after one pass.
        if (w.sent.wait_until(hold, std::min(deadline, std::chrono::steady_clock::now() +
                                                           std::chrono::milliseconds(5))) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline)
            return frameNone;
    }
}
#endif

void NDIlib_recv_free_video_v2(Instance, const VideoFrameV2 *frame) {
    // p_data is not freed on its own, because it belongs to the Picture's bytes.
    delete reinterpret_cast<const Picture *>(frame->p_metadata);
}

void NDIlib_recv_free_audio_v2(Instance, const AudioFrameV2 *frame) {
    // Matches the new[] in capture.
    delete[] frame->p_data;
}

void NDIlib_recv_free_metadata(Instance, const MetadataFrame *) {}

std::int32_t NDIlib_recv_get_no_connections(Instance instance) {
    World &w = world();
    std::lock_guard hold(w.mutex);
    auto *r = static_cast<Receiver *>(instance);
    // 1 only while connected to a source that is still in the list.
    return r->source && std::find(w.sources.begin(), w.sources.end(), r->source) != w.sources.end() ? 1 : 0;
}

#ifndef FAKE_NO_EXTRAS
// Counts since the receiver was created; dropped is always zero.
void NDIlib_recv_get_performance(Instance instance, RecvPerformance *total, RecvPerformance *dropped) {
    std::lock_guard hold(world().mutex);
    auto *r = static_cast<Receiver *>(instance);
    if (total)
        *total = RecvPerformance{r->videoFrames, r->audioFrames, 0};
    if (dropped)
        *dropped = RecvPerformance{};
}
#endif

#ifndef FAKE_NO_SEND
Instance NDIlib_send_create(const SendCreate *settings) {
    // A null or empty name gives a null instance.
    if (!settings || !settings->p_ndi_name || !*settings->p_ndi_name)
        return nullptr;
    World &w = world();
    std::lock_guard hold(w.mutex);
    auto s = std::make_shared<SourceRecord>();
    s->name = std::string("HOST (") + settings->p_ndi_name + ")";
    s->url = "127.0.0.1:" + std::to_string(w.nextPort++);
    s->sender = true;
    w.sources.push_back(s);
    // The instance is a heap shared_ptr, deleted by NDIlib_send_destroy.
    return new std::shared_ptr<SourceRecord>(s);
}

void NDIlib_send_destroy(Instance instance) {
    World &w = world();
    std::lock_guard hold(w.mutex);
    auto *held = static_cast<std::shared_ptr<SourceRecord> *>(instance);
    // Receivers that still hold the record then count as unconnected, and their captures return
    // frameNone.
    w.sources.erase(std::remove(w.sources.begin(), w.sources.end(), *held), w.sources.end());
    delete held;
}

void NDIlib_send_send_video_async_v2(Instance instance, const VideoFrameV2 *frame) {
    World &w = world();
    {
        std::lock_guard hold(w.mutex);
        auto &s = *static_cast<std::shared_ptr<SourceRecord> *>(instance);
        Picture p;
        p.width = frame->xres;
        p.height = frame->yres;
        p.stride = frame->line_stride_in_bytes;
        p.fourCC = frame->FourCC;
        p.rateN = frame->frame_rate_N;
        p.rateD = frame->frame_rate_D;
        p.timecode = frame->timecode;
        // Copies stride*height bytes, so p_data has to hold that many.
        p.bytes.assign(frame->p_data, frame->p_data + std::size_t(p.stride) * std::size_t(p.height));
        // One counter shared by all senders and raised under the lock, so every frame from any
        // sender gets a distinct serial.
        static std::uint64_t serial = 0;
        p.serial = ++serial;
        s->last = std::move(p);
        ++s->sent;
    }
    // Notified after the lock is released, so a woken capture can take the lock at once.
    w.sent.notify_all();
}

std::int32_t NDIlib_send_get_no_connections(Instance instance, std::uint32_t) {
    World &w = world();
    std::lock_guard hold(w.mutex);
    auto &s = *static_cast<std::shared_ptr<SourceRecord> *>(instance);
    // Counts receivers by record, whether they connected by full name or by suffix. The timeout is
    // ignored.
    return std::int32_t(
        std::count_if(w.receivers.begin(), w.receivers.end(), [&](Receiver *r) { return r->source == s; }));
}

void NDIlib_send_set_failover(Instance instance, const Source *source) {
    World &w = world();
    std::lock_guard hold(w.mutex);
    auto &s = *static_cast<std::shared_ptr<SourceRecord> *>(instance);
    // A null source clears both the failover name and its url.
    s->failoverName = source && source->p_ndi_name ? source->p_ndi_name : "";
    s->failoverUrl = source && source->p_url_address ? source->p_url_address : "";
}
#endif

} // extern "C"
