/*
 * Checks how LocalSources turns the platform's monitors and capture devices into the screens and
 * captures offered for matching. It also checks when an NDI gather counts as complete and that
 * gather() delivers its result asynchronously. The first two tests call pure conversion helpers.
 * The last one lists the real devices of the host and spins the Qt event loop until the callback
 * runs.
 */
#include "SarvondelStudio/sync/LocalSources.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <optional>

using namespace dorv;

TEST(SyncLocalResources, ScreensAndCapturesAsOfferedForMatching) {
    MonitorInfo left;
    // An x of -1280.7 must become -1280, which is truncation toward zero; rounding down would give
    // -1281.
    left.bounds = QRectF(-1280.7, 0, 1280, 1024);
    left.width = 1280;
    left.height = 1024;
    MonitorInfo main;
    main.bounds = QRectF(0, 0, 3840, 2160);
    main.width = 3840;
    main.height = 2160;
    // Screens are numbered from 1 in the order the monitors are passed in.
    auto screens = LocalSources::screens({left, main});
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].number, 1) << "the first display in the platform's order is number 1";
    EXPECT_EQ(screens[0].x, -1280) << "a display left of the main one has a negative x, truncated";
    EXPECT_EQ(screens[1].number, 2);
    EXPECT_EQ(screens[1].width, 3840);
    EXPECT_EQ(screens[1].height, 2160);

    // A device that has no formats is still offered, with an empty format list.
    sources::CaptureDevice bare{"Cam sem formatos", "fmt://v4l2?video=a&name=Cam", {}, std::nullopt};
    sources::CaptureDevice full{"Cam HD", "fmt://v4l2?video=b&name=Cam%20HD", {}, std::nullopt};
    full.formats.push_back({"fmt://v4l2?video=b&video_size=1280x720", 1280, 720, 60, "MJPG"});
    auto captures = LocalSources::captures({bare, full});
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_TRUE(captures[0].formats.empty());
    EXPECT_EQ(captures[1].name, "Cam HD");
    EXPECT_EQ(captures[1].url, "fmt://v4l2?video=b&name=Cam%20HD");
    ASSERT_EQ(captures[1].formats.size(), 1u);
    // The expected format keeps width, height, rate and the format's own url; the codec string
    // pushed above has no place in it.
    EXPECT_EQ(captures[1].formats[0], (LocalCaptureFormat{1280, 720, 60, "fmt://v4l2?video=b&video_size=1280x720"}));
}

// first and started are updated through the calls, so the first gather at 100 fixes the start.
// Ready means at least 3 s since then: 102.999 is not ready and 103.0 is.
TEST(SyncLocalResources, NdiCountsAsCompleteThreeSecondsAfterTheFirstGather) {
    double first = 0;
    bool started = false;
    EXPECT_FALSE(LocalSources::ndiReady(100.0, first, started)) << "the first gather is never ready";
    EXPECT_FALSE(LocalSources::ndiReady(102.999, first, started));
    EXPECT_TRUE(LocalSources::ndiReady(103.0, first, started));
    EXPECT_TRUE(LocalSources::ndiReady(500.0, first, started)) << "the first time is never reset";
}

// qWaitFor runs the event loop, so a result queued to the main thread can reach the callback
// within the 20 s limit.
TEST(SyncLocalResources, GatherDeliversLaterOnTheMainThread) {
    std::optional<LocalResources> delivered;
    bool onMainThread = false;
    LocalSources::gather([&](LocalResources resources) {
        delivered = std::move(resources);
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    EXPECT_FALSE(delivered) << "gather returns before the devices are listed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }, 20000));
    ASSERT_TRUE(delivered);
    EXPECT_TRUE(onMainThread);
    // The test needs a Linux host with an X display, since it lists the machine's real devices.
    EXPECT_EQ(delivered->platform, "Linux");
    ASSERT_FALSE(delivered->screens.empty()) << "the X server's display";
    EXPECT_EQ(delivered->screens.front().number, 1);
}
