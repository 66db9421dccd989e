#include "SarvondelStudio/render/LayerVideoDecoder.h"
#include "SarvondelStudio/render/FrameSlot.h"

#include "core/MediaMaker.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace dorv {
namespace {

using test::MediaMaker::VideoSpec;
using Steady = std::chrono::steady_clock;

// Runs the main loop (signals arrive there) until `done` holds or `seconds` passed.
bool waitFor(const std::function<bool()> &done, double seconds) {
    auto deadline = Steady::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Steady::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

VideoSpec spec(const std::string &codec, int width, int height, double seconds, int fps = 25) {
    VideoSpec v;
    v.codec = codec;
    v.width = width;
    v.height = height;
    v.seconds = seconds;
    v.fps = fps;
    return v;
}

// What one decoder reported through its signals.
struct Observed {
    int ended = 0;
    std::vector<std::string> failures;
    std::vector<std::pair<int, int>> sizes;
    std::vector<SignalToken> tokens;

    explicit Observed(LayerVideoDecoder &decoder) {
        tokens.push_back(decoder.ended().add([this] { ++ended; }));
        tokens.push_back(decoder.failed().add([this](const std::string &m) { failures.push_back(m); }));
        tokens.push_back(decoder.sourceSize().add([this](int w, int h) { sizes.emplace_back(w, h); }));
    }
    ~Observed() {
        for (auto &t : tokens)
            t.cancel();
    }
};

TEST(LayerVideoDecoderTest, EveryCodecPlaysToItsEndInRealTime) {
    test::TempDir dir;
    for (std::string codec : {"h264", "hevc", "prores", "vp9", "hap", "hap_alpha", "hap_q"}) {
        SCOPED_TRACE(codec);
        auto file = test::MediaMaker::makeVideo(dir.path(), codec, spec(codec, 320, 240, 1.0));
        LayerVideoDecoder decoder(file.string(), false, 0);
        Observed seen(decoder);
        auto started = Steady::now();
        decoder.start();
        ASSERT_TRUE(waitFor([&] { return seen.ended > 0 || !seen.failures.empty(); }, 10));
        double took = std::chrono::duration<double>(Steady::now() - started).count();
        EXPECT_TRUE(seen.failures.empty()) << seen.failures.front();
        EXPECT_EQ(seen.ended, 1);
        EXPECT_GT(took, 0.85); // paced on the clock, not as fast as decoding goes
        EXPECT_LT(took, 4.0);
        EXPECT_NEAR(decoder.durationSeconds(), 1.0, 0.1);
        EXPECT_NEAR(decoder.positionSeconds(), 0.96, 0.05);
        ASSERT_EQ(seen.sizes, (std::vector<std::pair<int, int>>{{320, 240}}));
        EXPECT_TRUE(decoder.frame()->hasFrame());
        EXPECT_EQ(decoder.frame()->width(), 320);
        decoder.dispose();
    }
}

TEST(LayerVideoDecoderTest, SeekAfterTheEndPlaysAgainAndLoopRestarts) {
    test::TempDir dir;
    auto file = test::MediaMaker::makeVideo(dir.path(), "clip", spec("h264", 160, 120, 0.6));
    LayerVideoDecoder decoder(file.string(), false, 0);
    Observed seen(decoder);
    decoder.start();
    ASSERT_TRUE(waitFor([&] { return seen.ended == 1; }, 10));
    decoder.seek(-3); // a negative time means the start
    ASSERT_TRUE(waitFor([&] { return seen.ended == 2; }, 10));

    auto version = decoder.frame()->version();
    decoder.setLoop(true);
    ASSERT_TRUE(waitFor([&] { return decoder.frame()->version() > version + 20; }, 10));
    EXPECT_EQ(seen.ended, 2); // looping emits no further end
    EXPECT_TRUE(seen.failures.empty());
}

TEST(LayerVideoDecoderTest, SeekWhilePausedShowsOnePictureAtTheTarget) {
    test::TempDir dir;
    auto file = test::MediaMaker::makeVideo(dir.path(), "clip", spec("h264", 160, 120, 4.0));
    LayerVideoDecoder decoder(file.string(), false, 0);
    decoder.start();
    ASSERT_TRUE(waitFor([&] { return decoder.frame()->hasFrame(); }, 10));
    decoder.pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto before = decoder.frame()->version();
    decoder.seek(2.5);
    ASSERT_TRUE(waitFor([&] { return decoder.frame()->version() > before; }, 10));
    EXPECT_NEAR(decoder.positionSeconds(), 2.48, 0.03);
    auto after = decoder.frame()->version();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(decoder.frame()->version(), after) << "stays paused";
    EXPECT_NEAR(decoder.positionSeconds(), 2.48, 0.03);
    decoder.resume();
    ASSERT_TRUE(waitFor([&] { return decoder.positionSeconds() > 2.8; }, 10));
}

TEST(LayerVideoDecoderTest, WideSourcesAreScaledDownAndTinyOnesPublishNothing) {
    test::TempDir dir;
    auto wide = test::MediaMaker::makeVideo(dir.path(), "wide", spec("h264", 640, 360, 0.4));
    LayerVideoDecoder decoder(wide.string(), false, 320);
    Observed seen(decoder);
    decoder.start();
    ASSERT_TRUE(waitFor([&] { return seen.ended > 0; }, 10));
    EXPECT_EQ(seen.sizes, (std::vector<std::pair<int, int>>{{320, 180}}));
    EXPECT_EQ(decoder.frame()->height(), 180);

    auto tiny = dir.file("tiny.nut");
    auto made = test::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "color=c=red:s=16x16:r=25:d=0.2,scale=1:1", "-c:v", "rawvideo", "-pix_fmt", "yuv444p",
                                  tiny.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    LayerVideoDecoder small(tiny.string(), false, 0);
    Observed smallSeen(small);
    small.start();
    ASSERT_TRUE(waitFor([&] { return smallSeen.ended > 0 || !smallSeen.failures.empty(); }, 10));
    EXPECT_FALSE(small.frame()->hasFrame());
    EXPECT_TRUE(smallSeen.sizes.empty());
}

TEST(LayerVideoDecoderTest, ExternalClockDrivesThePictureAndAJumpResynchronises) {
    test::TempDir dir;
    auto file = test::MediaMaker::makeVideo(dir.path(), "clip", spec("h264", 160, 120, 10.0));
    LayerVideoDecoder decoder(file.string(), false, 0);
    auto clock = std::make_shared<std::atomic<double>>(0.0);
    auto start = Steady::now();
    auto offset = std::make_shared<std::atomic<double>>(0.0);
    decoder.setExternalClock([clock, offset, start] {
        return std::chrono::duration<double>(Steady::now() - start).count() + offset->load();
    });
    decoder.start();
    ASSERT_TRUE(waitFor([&] { return decoder.positionSeconds() > 0.3; }, 10));
    *offset = 5.0;
    ASSERT_TRUE(waitFor([&] { return decoder.positionSeconds() > 5.0; }, 10));
    double now = std::chrono::duration<double>(Steady::now() - start).count() + 5.0;
    EXPECT_NEAR(decoder.positionSeconds(), now, 0.3);
}

TEST(LayerVideoDecoderTest, FailuresAndSourcesWithoutPicture) {
    test::TempDir dir;
    struct Case {
        std::string source;
        std::string message;
    };
    auto missing = (dir.path() / "missing.mp4").string();
    std::vector<Case> cases = {
        {missing, "Não foi possível abrir a fonte (-2)."},
        {"fmt://lavfi?url=testsrc", "Fonte não permitida: formato de entrada \"lavfi\"."},
        {"concat:" + missing + "|" + missing, "Fonte não permitida: protocolo \"concat\"."},
        {"fmt://mpegts?url=" + missing + "&protocol_whitelist=file,http,tcp",
         "Fonte não permitida: opção \"protocol_whitelist\"."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        LayerVideoDecoder decoder(c.source, false, 0);
        Observed seen(decoder);
        decoder.start();
        ASSERT_TRUE(waitFor([&] { return !seen.failures.empty(); }, 10));
        EXPECT_EQ(seen.failures, std::vector<std::string>{c.message});
        EXPECT_FALSE(decoder.frame()->hasFrame());
    }

    auto audio = test::MediaMaker::makeSine(dir.path(), "tone", 440, 0.5);
    LayerVideoDecoder decoder(audio.string(), false, 0);
    Observed seen(decoder);
    decoder.start();
    ASSERT_TRUE(waitFor([&] { return !decoder.hasVideoStream(); }, 10));
    waitFor([] { return false; }, 0.2);
    EXPECT_EQ(seen.ended, 0);
    EXPECT_TRUE(seen.failures.empty());
    EXPECT_FALSE(decoder.frame()->hasFrame());
}

TEST(LayerVideoDecoderTest, ALiveStreamThatStopsReportsTheFailure) {
    test::TempDir dir;
    VideoSpec v = spec("h264", 160, 120, 0.5);
    v.extension = ".ts";
    auto stream = test::MediaMaker::makeVideo(dir.path(), "stream", v);
    LayerVideoDecoder decoder("fmt://mpegts?url=" + stream.string(), true, 0);
    Observed seen(decoder);
    decoder.start();
    ASSERT_TRUE(waitFor([&] { return !seen.failures.empty(); }, 10));
    EXPECT_EQ(seen.failures, std::vector<std::string>{"A fonte ao vivo parou de enviar imagens."});
    EXPECT_TRUE(decoder.frame()->hasFrame());
    EXPECT_EQ(seen.ended, 0);
}

} // namespace
} // namespace dorv
