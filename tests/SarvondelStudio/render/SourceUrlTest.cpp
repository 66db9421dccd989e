/*
 * Tests SourceUrl::parse, which splits a source string into an input format, a url, lower-cased
 * options and a live flag. They then check what FFmpeg refuses and opens: disallowed demuxers,
 * protocols and options are rejected, and plain files open under a "file"-only whitelist. The same
 * file covers the colour-matrix choice by colour space and height, the hardware device probe that
 * runs once, and a Worker whose join stops waiting after about a second.
 */
#include "SarvondelStudio/render/SourceUrl.h"
#include "SarvondelStudio/render/FFmpeg.h"

#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace dorv {
namespace {

using Options = std::map<std::string, std::string>;

// One parse expectation: the format, if the text names one, the url handed to the demuxer, the
// options, and whether the source counts as live.
struct ParseCase {
    std::string text;
    std::optional<std::string> inputFormat;
    std::string url;
    Options options;
    bool live;
};

TEST(SourceUrlTest, ParsesSourceStrings) {
    const std::vector<ParseCase> cases = {
        {"/media/show/clip.mov", std::nullopt, "/media/show/clip.mov", {}, false},
        {"rtmp://host/app/key", std::nullopt, "rtmp://host/app/key", {}, false},
        {"fmt://v4l2?video=Cam%20One&audio=Mic+2&framerate=30",
         "v4l2",
         "video=Cam One:audio=Mic 2",
         {{"framerate", "30"}},
         true},
        {"FMT://X11Grab?url=:0.0&framerate=25&Draw_Mouse=0",
         "X11Grab",
         ":0.0",
         {{"framerate", "25"}, {"draw_mouse", "0"}},
         true},
        {"fmt://pulse", "pulse", "", {}, true},
        // No device part or url: the query itself is the url and its pairs are options too.
        {"fmt://x?a=1&b=2", "x", "a=1&b=2", {{"a", "1"}, {"b", "2"}}, true},
        // Key comparison is case-sensitive: "Video" is an option, not a device part.
        {"fmt://v4l2?Video=cam", "v4l2", "Video=cam", {{"video", "cam"}}, true},
        // Empty pieces dropped, a key without "=" gets an empty value, the later of equal keys wins.
        {"fmt://f?&k&&a=1&A=2", "f", "&k&&a=1&A=2", {{"k", ""}, {"a", "2"}}, true},
        // A broken escape keeps the raw value, "+" included.
        {"fmt://f?a=x+%zz&b=%41+b", "f", "a=x+%zz&b=%41+b", {{"a", "x+%zz"}, {"b", "A b"}}, true},
        // An empty url key wins over device parts.
        {"fmt://v4l2?video=cam&url=", "v4l2", "", {}, true},
        {"fmt://v4l2?url=a&url=b", "v4l2", "b", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SourceUrl parsed = SourceUrl::parse(c.text);
        EXPECT_EQ(parsed.inputFormat, c.inputFormat);
        EXPECT_EQ(parsed.url, c.url);
        EXPECT_EQ(parsed.options, c.options);
        EXPECT_EQ(parsed.isLive, c.live);
    }
}

// Each refusal names the format, protocol or option that caused it. openInput must fail with a
// negative code and leave the context null, so nothing is half-opened. A scheme with no "//" after
// it, as in "http:relative", is read as a protocol and refused too.
TEST(SourceUrlTest, RefusesSourcesThatWidenWhatLibavOpens) {
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"fmt://lavfi?url=testsrc", "Fonte não permitida: formato de entrada \"lavfi\"."},
        {"fmt://concat?url=/a.mp4", "Fonte não permitida: formato de entrada \"concat\"."},
        {"concat:/a.mp4|/etc/passwd", "Fonte não permitida: protocolo \"concat\"."},
        {"subfile,,start,0,end,10,,:/a.mp4", "Fonte não permitida: protocolo \"subfile\"."},
        {"fmt://mpegts?url=udp://0.0.0.0:1234&protocol_whitelist=file,http",
         "Fonte não permitida: opção \"protocol_whitelist\"."},
        {"fmt://v4l2?url=/dev/video0&format_blacklist=x", "Fonte não permitida: opção \"format_blacklist\"."},
        {"fmt://x11grab?url=:0&unknown_key=1", "Fonte não permitida: opção \"unknown_key\"."},
        {"gopher://host/x", "Fonte não permitida: protocolo \"gopher\"."},
        {"http:relative", "Fonte não permitida: protocolo \"http\"."},
    };
    for (const auto &[text, message] : refused) {
        SCOPED_TRACE(text);
        auto why = FFmpeg::refusal(SourceUrl::parse(text));
        ASSERT_TRUE(why.has_value());
        EXPECT_EQ(*why, message);
        AVFormatContext *context = nullptr;
        EXPECT_LT(FFmpeg::openInput(&context, SourceUrl::parse(text), true), 0);
        EXPECT_EQ(context, nullptr);
    }
    // Local paths, "file:", the stream protocols listed and the three device formats with their
    // usual options are all allowed.
    for (std::string text : {"/media/a.mov", "file:/media/a.mov", "rtmp://h/app", "rtsp://h/s", "srt://h:9000",
                             "udp://239.0.0.1:1234", "https://h/live.m3u8", "fmt://v4l2?url=/dev/video0&framerate=30",
                             "fmt://x11grab?url=:0.0&framerate=30&draw_mouse=1", "fmt://pulse?url=default"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FFmpeg::refusal(SourceUrl::parse(text)), std::nullopt);
    }
}

TEST(SourceUrlTest, OpensFilesThroughTheFileProtocolOnly) {
    test::TempDir dir;
    // The clip name holds a colon, yet the open still succeeds with only the file protocol
    // whitelisted.
    auto clip = test::MediaMaker::makeVideo(dir.path(), "-clip:one", {});
    AVFormatContext *context = nullptr;
    ASSERT_EQ(FFmpeg::openInput(&context, SourceUrl::parse(clip.string()), false), 0);
    // openInput records the whitelist on the context, so nested opens from this input are limited
    // to "file".
    EXPECT_EQ(std::string(context->protocol_whitelist), "file");
    avformat_close_input(&context);

    // A playlist that points elsewhere cannot reach another protocol or demuxer.
    auto playlist = dir.write("list.txt", "ffconcat version 1.0\nfile '" + clip.string() + "'\n");
    EXPECT_LT(FFmpeg::openInput(&context, SourceUrl::parse(playlist.string()), false), 0);
    EXPECT_EQ(context, nullptr);
}

// A colour space set on the frame decides the matrix whatever the height. Unspecified falls back
// to the height, where 720 rows and more give BT.709 and 719 gives BT.601. The RGB case at 1080
// also gets BT.709.
TEST(SourceUrlTest, ColourMatrixFollowsTheFrameOrItsHeight) {
    struct Case {
        int space, height, expected;
    };
    for (Case c : std::vector<Case>{{AVCOL_SPC_BT709, 480, SWS_CS_ITU709},
                                    {AVCOL_SPC_FCC, 480, SWS_CS_FCC},
                                    {AVCOL_SPC_BT470BG, 1080, SWS_CS_ITU601},
                                    {AVCOL_SPC_SMPTE170M, 1080, SWS_CS_ITU601},
                                    {AVCOL_SPC_SMPTE240M, 480, SWS_CS_SMPTE240M},
                                    {AVCOL_SPC_BT2020_NCL, 480, SWS_CS_BT2020},
                                    {AVCOL_SPC_BT2020_CL, 480, SWS_CS_BT2020},
                                    {AVCOL_SPC_UNSPECIFIED, 720, SWS_CS_ITU709},
                                    {AVCOL_SPC_UNSPECIFIED, 719, SWS_CS_ITU601},
                                    {AVCOL_SPC_RGB, 1080, SWS_CS_ITU709}}) {
        EXPECT_EQ(FFmpeg::swsCoefficientsFor(c.space, c.height), c.expected) << c.space << " " << c.height;
    }
}

// Both calls return the same pointer, even a null one, and the count shows the probe ran only once
// however often it is asked for.
TEST(SourceUrlTest, HardwareDeviceIsTriedOnce) {
    AVBufferRef *first = FFmpeg::hardwareDevice();
    AVBufferRef *second = FFmpeg::hardwareDevice();
    EXPECT_EQ(first, second);
    EXPECT_EQ(FFmpeg::hardwareDeviceAttempts(), 1);
}

// The worker's body spins until released, so join must give up and return false after about one
// second (0.95 to 1.5 s). The flag is set before the worker leaves scope, so the thread can end,
// and the shared_ptr keeps the flag alive for as long as the lambda holds it.
TEST(SourceUrlTest, WorkerJoinGivesUpAfterOneSecond) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto started = std::chrono::steady_clock::now();
    {
        FFmpeg::Worker worker("Layer test", 33, [release] {
            while (!*release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        EXPECT_FALSE(worker.join());
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_GE(waited, 0.95);
        EXPECT_LT(waited, 1.5);
        *release = true;
    }
    // A body that returns at once joins within the limit, and the worker then reports that it has
    // finished.
    FFmpeg::Worker quick("Audio test", 33, [] {});
    EXPECT_TRUE(quick.join());
    EXPECT_TRUE(quick.finished());
}

} // namespace
} // namespace dorv
