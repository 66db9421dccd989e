/*
 * Tests ScreenCaptureSource: parsing a screen text into a capture region, choosing a display and
 * output size, Wayland detection, a real capture under an X server compared with ffmpeg's x11grab,
 * and the failure texts sent through failed() when no X server answers or the session is Wayland.
 * The capture tests need DISPLAY, Xvfb and ffmpeg, and the retry test starts its own Xvfb on a
 * free display number.
 */
#include "SarvondelStudio/sources/ScreenCaptureSource.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "tests/SarvondelStudio/sources/SourcesTestSupport.h"
#include "tests/support/core/ProcessRun.h"

#include <QPainter>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace dorv::sources {
namespace {

using Region = ScreenCaptureSource::Region;

TEST(ScreenCaptureSource, ParsesScreenTexts) {
    struct Case {
        const char *text;
        Region region;
    } cases[] = {
        {"fmt://gdigrab?url=desktop&framerate=60&offset_x=-1920&offset_y=0&video_size=1920x1080&draw_mouse=1",
         {-1920, 0, 1920, 1080, 60, true}},
        {"fmt://gdigrab?url=desktop&video_size=1920%20x%201080", {0, 0, 1920, 1080, 30, false}},
        {"fmt://gdigrab?url=desktop&video_size=1280x720", {0, 0, 1280, 720, 30, false}},
        {"fmt://gdigrab?url=desktop&video_size=0x1080", {0, 0, 1920, 1080, 30, false}},
        {"fmt://gdigrab?url=desktop&video_size=1280", {0, 0, 1920, 1080, 30, false}},
        {"fmt://gdigrab?url=desktop&video_size=1280xabcx720", {0, 0, 1280, 720, 30, false}},
        {"fmt://gdigrab?url=desktop&video_size=1x1", {0, 0, 2, 2, 30, false}},
        {"fmt://gdigrab?url=desktop&framerate=29.97", {0, 0, 1920, 1080, 30, false}},
        {"fmt://gdigrab?url=desktop&framerate=0&draw_mouse=2", {0, 0, 1920, 1080, 1, true}},
        {"fmt://gdigrab?url=desktop&framerate=500&draw_mouse=-1", {0, 0, 1920, 1080, 120, true}},
        {"fmt://gdigrab?url=desktop&framerate=2000000&draw_mouse=0.4", {0, 0, 1920, 1080, 120, false}},
        {"fmt://gdigrab?url=desktop&framerate=2000000.5&draw_mouse=true", {0, 0, 1920, 1080, 30, false}},
        {"fmt://gdigrab?url=desktop&framerate=1e9", {0, 0, 1920, 1080, 30, false}},
        {"desktop", {0, 0, 1920, 1080, 30, false}},
    };
    // The table expects negative offsets kept, encoded spaces in video_size accepted, 0x1080 or a
    // size without an x giving 1920×1080 while 1280xabcx720 still yields 1280×720, 1×1 raised to
    // 2×2, framerate 0 raised to 1 and 500 or 2000000 lowered to 120, 29.97 giving 30 and
    // 2000000.5 or 1e9 the default 30, draw_mouse true for 2 or -1 but false for 0.4 or true, and
    // a plain desktop giving all defaults.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ScreenCaptureSource::parse(c.text), c.region);
    }
}

TEST(ScreenCaptureSource, ChoosesTheDisplayAndTheCaptureSize) {
    std::vector<ScreenDisplay> displays = {
        {1, 0, 0, 1920, 1080, true}, {2, 1920, 0, 1280, 1024, false}, {3, 3200, 0, 1920, 1080, false}};
    // Returns the picked display's id, or 0 when pick finds none.
    auto id = [&](int left, int top, int w, int h, std::optional<std::uint32_t> captured,
                  std::vector<ScreenDisplay> list) {
        auto d = ScreenDisplays::pick(list, left, top, w, h, captured);
        return d ? int(d->id) : 0;
    };
    // The expectations show the order: the captured display if it still exists, then the one whose
    // origin is at left, top, then, only when no captured id is given, the first of the requested
    // size, then the first that is not the main display, and the main one when it is alone. A
    // captured id that is gone with no origin match gives none, even though display 1 has the
    // size.
    EXPECT_EQ(id(1920, 0, 1920, 1080, std::nullopt, displays), 2); // origin
    EXPECT_EQ(id(5000, 0, 1920, 1080, std::nullopt, displays), 1); // first of that size
    EXPECT_EQ(id(5000, 0, 800, 600, std::nullopt, displays), 2);   // first that is not the main one
    EXPECT_EQ(id(5000, 0, 800, 600, std::nullopt, {displays[0]}), 1);
    EXPECT_EQ(id(1920, 0, 0, 0, 3u, displays), 3);    // stays on the display it captured
    EXPECT_EQ(id(1920, 0, 0, 0, 9u, displays), 2);    // gone: the origin match
    EXPECT_EQ(id(7, 7, 1920, 1080, 9u, displays), 0); // neither
    EXPECT_EQ(id(0, 0, 1920, 1080, std::nullopt, {}), 0);

    // The output keeps the source aspect inside the limit and is not upscaled: 5120×2880 fits
    // 1920×1080 and 3840×2160 exactly, 1366×768 is unchanged, and the odd 1365 is trimmed to 1364.
    EXPECT_EQ(ScreenCaptureSource::outputSize(5120, 2880, 1920, 1080), std::pair(1920, 1080));
    EXPECT_EQ(ScreenCaptureSource::outputSize(5120, 2880, 3840, 2160), std::pair(3840, 2160));
    EXPECT_EQ(ScreenCaptureSource::outputSize(1366, 768, 3840, 2160), std::pair(1366, 768));
    EXPECT_EQ(ScreenCaptureSource::outputSize(1365, 768, 1920, 1080), std::pair(1364, 768));

    // A session type of wayland or a non-empty Wayland display counts as Wayland; an empty display
    // name does not.
    EXPECT_TRUE(ScreenDisplays::isWayland("wayland", nullptr));
    EXPECT_TRUE(ScreenDisplays::isWayland("x11", "wayland-0"));
    EXPECT_FALSE(ScreenDisplays::isWayland("x11", ""));
}

// Four coloured quadrants at the top-left corner of the screen.
class Quadrants : public QWidget {
public:
    Quadrants() {
        // Frameless and bypassing the window manager, so the window sits exactly at 0,0 with no
        // decorations shifting it.
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(0, 0, 400, 300);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // Top-left red, top-right green, bottom-left blue, bottom-right yellow; the capture test
        // samples each quadrant's centre.
        QPainter p(this);
        p.fillRect(0, 0, 200, 150, QColor(255, 0, 0));
        p.fillRect(200, 0, 200, 150, QColor(0, 255, 0));
        p.fillRect(0, 150, 200, 150, QColor(0, 0, 255));
        p.fillRect(200, 150, 200, 150, QColor(255, 255, 0));
    }
};

std::array<int, 3> bgrAt(const std::uint8_t *base, std::size_t stride, int x, int y) {
    const std::uint8_t *p = base + stride * std::size_t(y) + std::size_t(x) * 4;
    return {p[0], p[1], p[2]};
}

TEST(ScreenCaptureSource, CapturesWhatTheScreenShowsAsTheGrabberProgramDoes) {
    const char *display = std::getenv("DISPLAY");
    ASSERT_TRUE(display) << "runs under Xvfb";
    Quadrants window;
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));
    // A half-second pause lets the window be painted before capture starts.
    test::waitUntil([] { return false; }, 0.5);

    ScreenCaptureSource::Options options;
    options.display = display;
    auto source = ScreenCaptureSource::make(
        "fmt://gdigrab?url=desktop&framerate=30&offset_x=0&offset_y=0&video_size=1920x1080&draw_mouse=0", options);
    std::vector<std::string> texts;
    auto token = source->failed().add([&](const std::string &t) { texts.push_back(t); });
    source->start();
    ASSERT_TRUE(test::waitUntil([&] { return source->framesDelivered() >= 3; })) << testing::PrintToString(texts);
    auto frame = source->frame()->read();
    ASSERT_TRUE(frame && frame->buffer);
    EXPECT_FALSE(frame->hasAlpha);

    // ffmpeg grabs the same 400×300 corner as raw BGRA for reference; each quadrant centre must
    // match within 3 per channel.
    auto grab =
        test::runProcess({"ffmpeg", "-v", "error", "-f", "x11grab", "-video_size", "400x300", "-i",
                          std::string(display) + "+0,0", "-frames:v", "1", "-pix_fmt", "bgra", "-f", "rawvideo", "-"});
    ASSERT_EQ(grab.exitCode, 0) << grab.err;
    ASSERT_EQ(grab.out.size(), std::size_t(400 * 300 * 4));
    const auto *reference = reinterpret_cast<const std::uint8_t *>(grab.out.data());
    for (auto [x, y] : {std::pair{100, 75}, {300, 75}, {100, 225}, {300, 225}}) {
        auto ours = bgrAt(frame->buffer->baseAddress(), frame->buffer->bytesPerRow(), x, y);
        auto theirs = bgrAt(reference, 400 * 4, x, y);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(ours[std::size_t(i)], theirs[std::size_t(i)], 3) << x << "," << y;
    }
    // Checks the reference itself: the top-left quadrant is red, {0, 0, 255} in BGR order, with a
    // 400 × 4 = 1600 byte stride.
    EXPECT_EQ(bgrAt(reference, 1600, 100, 75), (std::array<int, 3>{0, 0, 255}));
    source->dispose();
    token.cancel();
    // A working capture must report no failure text.
    EXPECT_TRUE(texts.empty());
}

TEST(ScreenCaptureSource, ReportsAMissingServerOnceAndResumesWhenItComes) {
    // A display number nobody serves.
    int number = 140;
    // Starting at 140, skips every display number that has an X socket or lock file, so the name
    // below has no server.
    struct stat info {};
    while (stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &info) == 0 ||
           stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &info) == 0)
        ++number;
    std::string name = ":" + std::to_string(number);
    ScreenCaptureSource::Options options;
    options.display = name;
    options.retrySeconds = 0.2;
    auto source = ScreenCaptureSource::make("fmt://gdigrab?url=desktop&framerate=10&offset_x=0&offset_y=0", options);
    std::vector<std::string> texts;
    auto token = source->failed().add([&](const std::string &t) { texts.push_back(t); });
    source->start();
    ASSERT_TRUE(test::waitUntil([&] { return !texts.empty(); }));
    // Retrying every 0.2 s, a second of waiting gives several failed attempts, yet the
    // lost-display text must appear only once.
    test::waitUntil([] { return false; }, 1.0); // several retries
    EXPECT_EQ(texts, std::vector<std::string>{ScreenText::displayLost});

    QProcess server;
    // Starting a server on that number lets the retrying source resume on its own and log the new
    // 640×480 size.
    server.start("Xvfb", {QString::fromStdString(name), "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    ASSERT_TRUE(server.waitForStarted(10000));
    EXPECT_TRUE(test::waitUntil([&] { return source->framesDelivered() >= 2; }, 30)) << testing::PrintToString(texts);
    EXPECT_NE(test::logText("capture.log").find("Tela: captura retomada (640x480)"), std::string::npos);
    EXPECT_NE(test::logText("capture.log").find("Tela: monitor 1 640x480 → 640x480 @ 10 fps"), std::string::npos);
    source->dispose();
    token.cancel();
    server.terminate();
    server.waitForFinished(10000);
    // (A server still starting up may refuse the grabber once more, with its own text, before pictures come.)
}

TEST(ScreenCaptureSource, AWaylandSessionIsReportedOnceWithoutRetrying) {
    ScreenCaptureSource::Options options;
    options.wayland = true;
    auto source = ScreenCaptureSource::make("fmt://gdigrab?url=desktop", options);
    std::vector<std::string> texts;
    auto token = source->failed().add([&](const std::string &t) { texts.push_back(t); });
    source->start();
    // A second start must not report again; on Wayland the source fails once, without retrying or
    // delivering frames.
    source->start();
    ASSERT_TRUE(test::waitUntil([&] { return !texts.empty(); }));
    test::waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(texts, std::vector<std::string>{ScreenText::wayland});
    EXPECT_EQ(source->framesDelivered(), 0);
    token.cancel();
}

} // namespace
} // namespace dorv::sources
