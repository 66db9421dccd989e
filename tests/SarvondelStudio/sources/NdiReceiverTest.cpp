/*
 * Tests NdiReceiver against the fake NDI library: sources are registered in the fake by name,
 * address, behaviour, FourCC, size and rate, and a receiver started by source name is watched
 * through its status, size and frame signals. The tests cover the formats it takes into its frame
 * slot, scaling to limits, frames with no usable data, audio, the ladder of addresses and receive
 * profiles it walks when no video comes, connecting by name to sources the finder does not list,
 * single-frame runs, the limit on frame announcements, and silence after dispose. Tests that wait
 * on receiver timeouts give it a clock running ten times faster than real time.
 */
#include "SarvondelStudio/sources/NdiReceiver.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/audio/LiveAudioFeed.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/PixelConverter.h"
#include "tests/SarvondelStudio/sources/SourcesTestSupport.h"

#include <gtest/gtest.h>

namespace dorv::sources {
namespace {

using AddSource = void (*)(const char *, const char *, int, int, std::uint32_t, int, int, int, int);
using RemoveSource = void (*)(const char *);
using LastCreate = void (*)(int *, int *, int *, int *);

// Values passed to the fake to choose how a source behaves; silent sources never deliver video,
// and nullData and badStride deliver frames the receiver cannot use.
enum Behaviour { video = 0, silent = 1, withAudio = 2, nullData = 3, badStride = 4 };

// The receive loop's clock running ten times faster than the real one.
std::function<double()> fastClock() {
    // The start is fixed once; after 3 real seconds the clock reads start + 30, so timeouts
    // measured on it expire ten times sooner.
    double start = Clock::seconds();
    return [start] { return start + (Clock::seconds() - start) * 10; };
}

// Registers a fake source for its lifetime and removes it by name on destruction, so a source
// built inside a loop iteration is gone at the end of that iteration; listed = 0 keeps it out of
// the finder's list.
struct Source {
    std::string name;
    Source(std::string n, const char *url, int behaviour, std::uint32_t code, int w = 64, int h = 32, int listed = 1,
           int rateN = 30, int rateD = 1)
        : name(std::move(n)) {
        // The fake takes listed before the FourCC, in a different order from this constructor's
        // parameters.
        test::fakeNdi<AddSource>("fakendi_add_source")(name.c_str(), url, behaviour, listed, code, w, h, rateN, rateD);
    }
    ~Source() { test::fakeNdi<RemoveSource>("fakendi_remove_source")(name.c_str()); }
};

// Owns a receiver and records every status and source size it emits; nullopt statuses are recorded
// too.
struct Watched {
    std::shared_ptr<NdiReceiver> receiver;
    std::vector<std::optional<std::string>> statuses;
    std::vector<std::pair<int, int>> sizes;
    std::vector<SignalToken> tokens;
    explicit Watched(const std::string &name, std::function<double()> clock = {})
        : receiver(std::make_shared<NdiReceiver>(name, std::move(clock))) {
        tokens.push_back(receiver->statusChanged().add([this](const auto &s) { statuses.push_back(s); }));
        tokens.push_back(receiver->sourceSize().add([this](int w, int h) { sizes.push_back({w, h}); }));
    }
    // Cancels the subscriptions before disposing, so no signal can reach the vectors of a Watched
    // being destroyed.
    ~Watched() {
        for (auto &t : tokens)
            t.cancel();
        receiver->dispose();
    }
    bool saw(const std::string &text) const {
        return std::any_of(statuses.begin(), statuses.end(), [&](const auto &s) { return s && *s == text; });
    }
    // Prefix match: rfind from position 0 only finds text at the very start.
    bool sawStart(const std::string &text) const {
        return std::any_of(statuses.begin(), statuses.end(),
                           [&](const auto &s) { return s && s->rfind(text, 0) == 0; });
    }
};

std::array<int, 3> bgrAt(const PixelBufferRef &bgra, int x, int y) {
    const std::uint8_t *p = bgra->baseAddress() + bgra->bytesPerRow() * std::size_t(y) + std::size_t(x) * 4;
    return {p[0], p[1], p[2]};
}

TEST(NdiReceiver, TakesEveryUsableFormatIntoTheSlot) {
    struct Case {
        const char *code;
        int width;
        std::uint32_t slotFormat;
        int outWidth;
    } cases[] = {{"UYVY", 64, PixelFormat::uyvy, 64}, {"BGRA", 64, PixelFormat::bgra, 64},
                 {"BGRX", 64, PixelFormat::bgra, 64}, {"RGBA", 64, PixelFormat::bgra, 64},
                 {"NV12", 64, PixelFormat::bgra, 64}, {"I420", 64, PixelFormat::bgra, 64},
                 {"YV12", 64, PixelFormat::bgra, 64}, {"UYVY", 66 + 1, PixelFormat::bgra, 66}};
    int n = 0;
    // UYVY at an even width stays UYVY in the slot; every other format, and UYVY at the odd width
    // 67, arrives as BGRA, with the odd width trimmed to 66. Each case gets its own name and
    // address from n, so it cannot meet an earlier case's source.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.width));
        std::string name = "FMT" + std::to_string(n) + " (Cam)";
        Source source(name, ("10.7.0." + std::to_string(++n) + ":5961").c_str(), video,
                      ndi::fourCC(*reinterpret_cast<const char(*)[5]>(c.code)), c.width, 32);
        Watched watched(name);
        watched.receiver->setReceiveAudio(false);
        watched.receiver->start();
        ASSERT_TRUE(test::waitUntil([&] { return watched.receiver->framesReceived() >= 1; }));
        auto frame = watched.receiver->frame()->read();
        ASSERT_TRUE(frame && frame->buffer);
        // hasAlpha is false even for BGRA and RGBA sources.
        EXPECT_FALSE(frame->hasAlpha);
        EXPECT_EQ(frame->buffer->format(), c.slotFormat);
        EXPECT_EQ(frame->width, c.outWidth);
        auto bgra = PixelConverter::shared().toBGRA(*frame->buffer, frame->width, frame->height);
        ASSERT_TRUE(bgra);
        // Four pixels in from each edge: left must be red and right blue within 40, allowing for
        // each format's conversion.
        auto left = bgrAt(bgra, 4, 16), right = bgrAt(bgra, frame->width - 4, 16);
        EXPECT_NEAR(left[2], 255, 40);
        EXPECT_NEAR(left[0], 0, 40);
        EXPECT_NEAR(right[0], 255, 40);
        EXPECT_NEAR(right[2], 0, 40);
        EXPECT_TRUE(test::waitUntil([&] { return !watched.sizes.empty(); }));
        EXPECT_EQ(watched.sizes.front(), std::pair(c.outWidth, 32));
        // The fake source's default rate 30/1 is reported as 30.
        EXPECT_DOUBLE_EQ(watched.receiver->frameRate(), 30);
    }
}

TEST(NdiReceiver, ScalesPicturesAboveItsLimits) {
    Source source("BIG (Cam)", "10.7.1.1:5961", video, ndi::fourCC("UYVY"), 128, 64);
    Watched watched("BIG (Cam)");
    // 48×24 is 128×64 scaled by 0.375, the smaller of 64/128 and 24/64, so the aspect ratio is
    // kept inside both limits.
    watched.receiver->setLimits(64, 24);
    watched.receiver->start();
    ASSERT_TRUE(test::waitUntil([&] { return watched.receiver->framesReceived() >= 1 && !watched.sizes.empty(); }));
    EXPECT_EQ(watched.sizes.front(), std::pair(48, 24));
}

TEST(NdiReceiver, FramesWithoutUsableDataAreCountedAndNamed) {
    struct Case {
        const char *name;
        int behaviour;
        const char *code;
        const char *shown;
    } cases[] = {{"P16 (Cam)", video, "P216", "P216"},
                 {"NUL (Cam)", nullData, "UYVY", "UYVY"},
                 {"STR (Cam)", badStride, "UYVY", "UYVY"}};
    int n = 0;
    // P216 is a format the receiver does not take, and the other two cases send UYVY frames with
    // null data or a bad stride; each must connect, name the FourCC in its status, and leave the
    // count at 0 and the slot empty.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Source source(c.name, ("10.7.2." + std::to_string(++n) + ":5961").c_str(), c.behaviour,
                      ndi::fourCC(*reinterpret_cast<const char(*)[5]>(c.code)));
        Watched watched(c.name, fastClock());
        watched.receiver->start();
        std::string wanted = std::string("quadros sem dados (fourcc ") + c.shown + ")";
        ASSERT_TRUE(test::waitUntil([&] {
            return std::any_of(watched.statuses.begin(), watched.statuses.end(),
                               [&](const auto &s) { return s && s->find(wanted) != std::string::npos; });
        }));
        EXPECT_TRUE(watched.sawStart("Conectado a “" + std::string(c.name) + "” por 10.7.2."));
        EXPECT_EQ(watched.receiver->framesReceived(), 0);
        EXPECT_FALSE(watched.receiver->frame()->hasFrame());
    }
}

// With audio on, sound fills the receiver's feed, and audio() returns that same feed.
TEST(NdiReceiver, SoundGoesToItsFeed) {
    Source source("AUD (Mix)", "10.7.3.1:5961", withAudio, ndi::fourCC("UYVY"));
    Watched watched("AUD (Mix)");
    watched.receiver->setReceiveAudio(true);
    watched.receiver->start();
    ASSERT_TRUE(
        test::waitUntil([&] { return watched.receiver->feed() && watched.receiver->feed()->bufferedFrames() > 0; }));
    EXPECT_EQ(watched.receiver->audio(), watched.receiver->feed());
}

// Two sources share one name at different addresses, so after the first address stalls the
// receiver can try the second.
TEST(NdiReceiver, ASilentSourceWalksItsAddressesAndProfiles) {
    Source first("LAD (Silent)", "10.9.0.1:5961", silent, ndi::fourCC("UYVY"));
    Source second("LAD (Silent)", "10.9.0.2:5961", silent, ndi::fourCC("UYVY"));
    Watched watched("LAD (Silent)", fastClock());
    watched.receiver->start();
    // Even with the fast clock the whole ladder takes a while, hence the 60 s limit.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return test::logText("ndi.log").find("[LAD (Silent)] all profiles stalled; restarting the ladder") !=
                   std::string::npos;
        },
        60));
    EXPECT_TRUE(watched.saw("Procurando “LAD (Silent)” na rede…"));
    EXPECT_TRUE(watched.saw("Conectando a “LAD (Silent)”…"));
    EXPECT_TRUE(
        watched.sawStart("Conectado a “LAD (Silent)” por 10.9.0.1, mas o vídeo não chega (modo padrão; SDK: 0 vídeo"));
    EXPECT_TRUE(watched.saw("Sem vídeo por 10.9.0.1; tentando pelo outro endereço da fonte (10.9.0.2)…"));
    for (const char *mode : {"fonte na criação", "formato nativo UYVY", "banda baixa"})
        EXPECT_TRUE(watched.saw("Conectado a “LAD (Silent)”, mas sem vídeo. Tentando outro modo de recepção (" +
                                std::string(mode) + ")…"))
            << mode;
    std::string log = test::logText("ndi.log");
    std::vector<std::string> ladder = {
        "[LAD (Silent)] connect name=LAD (Silent) url=10.9.0.1:5961",
        "[LAD (Silent)] stalled; trying another address 10.9.0.2:5961",
        "[LAD (Silent)] stalled; switching to profile Classic",
        "[LAD (Silent)] receiver created: profile=Classic withSource=True url=10.9.0.1:5961",
        "[LAD (Silent)] stalled; switching to profile Uyvy",
        "[LAD (Silent)] stalled; switching to profile LowBandwidth",
        "[LAD (Silent)] all profiles stalled; restarting the ladder"};
    // Each line is searched from where the previous one was found, so the lines must appear in
    // this order.
    std::size_t at = 0;
    for (const auto &line : ladder) {
        std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    EXPECT_NE(log.find("[LAD (Silent)] no video for "), std::string::npos);
}

TEST(NdiReceiver, ASourceTheFinderDoesNotListIsTriedByName) {
    // listed = 0: the finder never lists this source, so the receiver must fall back to connecting
    // by name.
    Source hidden("HID (Cam)", "10.9.1.1:5961", video, ndi::fourCC("UYVY"), 64, 32, 0);
    Watched watched("HID (Cam)", fastClock());
    watched.receiver->start();
    ASSERT_TRUE(test::waitUntil([&] { return watched.receiver->framesReceived() >= 1; }));
    EXPECT_TRUE(test::waitUntil([&] {
        return watched.saw("“HID (Cam)” não apareceu na busca; tentando pelo nome… Confira a rede e o NDI Access "
                           "Manager (grupos/IPs).");
    }));
    EXPECT_NE(test::logText("ndi.log").find("[HID (Cam)] not found by finder; connecting by name only"),
              std::string::npos);
    // Once video flows the last recorded status is nullopt, clearing the earlier warning.
    EXPECT_TRUE(test::waitUntil([&] { return !watched.statuses.empty() && !watched.statuses.back(); }));
    EXPECT_NE(test::logText("ndi.log").find("[HID (Cam)] video flowing: 64x32 fourcc=UYVY profile=Connect via "),
              std::string::npos);
}

TEST(NdiReceiver, OnePictureRunsEndAndMayBeRepeated) {
    Source source("ONE (Cam)", "10.9.2.1:5961", video, ndi::fourCC("BGRA"));
    Watched watched("ONE (Cam)");
    int published = 0;
    watched.tokens.push_back(watched.receiver->frameReceived().add([&] { ++published; }));
    // Single-frame mode stops the receiver after one frame; publishing is on so frameReceived
    // fires for it.
    watched.receiver->setSingleFrame(true);
    watched.receiver->setLowBandwidth(true);
    watched.receiver->setReceiveAudio(false);
    watched.receiver->setPublishFrames(true);
    watched.receiver->start();
    ASSERT_TRUE(test::waitUntil([&] { return published == 1 && !watched.receiver->running(); }));
    EXPECT_EQ(watched.receiver->framesReceived(), 1);
    EXPECT_FALSE(watched.receiver->feed());
    int color = 0, bandwidth = -1, fields = 0, withSource = 0;
    // The fake records the options of the last receiver it created, and with low bandwidth set the
    // test expects bandwidth 0 there.
    test::fakeNdi<LastCreate>("fakendi_last_create")(&color, &bandwidth, &fields, &withSource);
    EXPECT_EQ(bandwidth, 0);
    // A finished single-frame receiver can be started again for one more frame, but after dispose
    // start leaves it stopped.
    watched.receiver->start();
    ASSERT_TRUE(test::waitUntil([&] { return published == 2 && !watched.receiver->running(); }));
    watched.receiver->dispose();
    watched.receiver->start();
    EXPECT_FALSE(watched.receiver->running());
}

TEST(NdiReceiver, AnnouncesAtMostFifteenPicturesASecond) {
    // A 60 fps source delivers frames faster than the limit of 15 announcements a second.
    Source source("SIX (Cam)", "10.9.4.1:5961", video, ndi::fourCC("UYVY"), 64, 32, 1, 60, 1);
    Watched watched("SIX (Cam)");
    int published = 0;
    watched.tokens.push_back(watched.receiver->frameReceived().add([&] { ++published; }));
    watched.receiver->setPublishFrames(true);
    watched.receiver->start();
    ASSERT_TRUE(test::waitUntil([&] { return published >= 1; }));
    double start = Clock::seconds();
    std::int64_t framesAtStart = watched.receiver->framesReceived();
    int publishedAtStart = published;
    test::waitUntil([] { return false; }, 2.0);
    double seconds = Clock::seconds() - start;
    std::int64_t frames = watched.receiver->framesReceived() - framesAtStart;
    int announced = published - publishedAtStart;
    EXPECT_GT(frames, announced);
    // Over about 2 s at most 15 × 2 + 2 = 32 announcements are allowed, the 2 being slack for
    // timing; at least 3 show announcements keep coming, and more frames than announcements show
    // some were skipped.
    EXPECT_LE(announced, int(seconds * 15) + 2);
    EXPECT_GE(announced, 3);
}

TEST(NdiReceiver, NothingIsEmittedAfterDispose) {
    Source source("DIS (Cam)", "10.9.3.1:5961", video, ndi::fourCC("UYVY"));
    Watched watched("DIS (Cam)");
    watched.receiver->start();
    // Disposing right after start must stop all signals: no new status in the next half second and
    // no size at all.
    watched.receiver->dispose();
    std::size_t seen = watched.statuses.size();
    test::waitUntil([] { return false; }, 0.5);
    EXPECT_EQ(watched.statuses.size(), seen);
    EXPECT_TRUE(watched.sizes.empty());
}

} // namespace
} // namespace dorv::sources
