/*
 * Checks LiveThumbnails, which composes small pictures of inputs and hands them to each view
 * model. The first two tests drive passes by hand through tick and compare its count, and let the
 * event loop deliver the pictures. The last test leaves the object to work alone. Together they
 * cover picture size against the shared canvas, no redraw for collapsed or unchanged inputs, and
 * dropping a picture made for a runtime that has since been replaced.
 */
#include "SarvondelStudio/medialist/LiveThumbnails.h"

#include "../foundation/TestDataHome.h"
#include "../render/LayerSourceFakes.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace dorv {
namespace {

// Steps passes and the main loop until `done` holds or 20 s pass.
bool stepUntil(LiveThumbnails &thumbs, const std::function<bool()> &done) {
    // The deadline makes the ASSERT fail instead of the test hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        thumbs.tick();
        QCoreApplication::processEvents();
        if (done())
            return true;
        QTest::qWait(20);
    }
    return false;
}

struct CanvasGuard {
    // The canvas is set through a static call and outlives the test, so the guard puts it back
    // even when an ASSERT leaves early.
    ~CanvasGuard() { CompositeCanvas::set(1920, 1080); }
};

TEST(LiveThumbnailsTest, PlayingClipPictureChangesAtTheCanvasAspect) {
    CanvasGuard restore;
    CompositeCanvas::set(1920, 1080);
    test::TempDir dir;
    test::MediaMaker::VideoSpec spec;
    spec.seconds = 4;
    auto path = test::MediaMaker::makeVideo(dir.path(), "relogio", spec);
    auto vm = std::make_shared<MediaItemViewModel>(MediaItem::fromFile(path.string()));
    vm->ensureRuntime(false);
    vm->setLoop(true);
    vm->togglePlay();
    ASSERT_TRUE(vm->runtime());

    LiveThumbnails thumbs(false);
    thumbs.update({vm});
    ASSERT_TRUE(stepUntil(thumbs, [&] { return !vm->liveThumbnail().isNull(); }));
    // A 16:9 canvas gives 320 by 180.
    EXPECT_EQ(vm->liveThumbnail().size(), QSize(320, 180));
    QImage first = vm->liveThumbnail();
    // A playing, looping clip must keep producing new pictures.
    ASSERT_TRUE(stepUntil(thumbs, [&] { return vm->liveThumbnail() != first; }));

    CompositeCanvas::set(1080, 1920);
    // The portrait canvas keeps the height at 180 and narrows the width.
    ASSERT_TRUE(stepUntil(thumbs, [&] { return vm->liveThumbnail().size() == QSize(100, 180); }));

    // Minimised: no more compositions, the last picture stays.
    vm->setIsCollapsed(true);
    thumbs.update({vm});
    std::int64_t before = thumbs.compositions();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(thumbs.tick(), 0);
    EXPECT_EQ(thumbs.compositions(), before);
    EXPECT_FALSE(vm->liveThumbnail().isNull());
    vm->resetRuntime(false);
}

TEST(LiveThumbnailsTest, PausedInputIsComposedOnceAndAReplacedRuntimesPictureIsDropped) {
    auto vm = std::make_shared<MediaItemViewModel>(MediaItem::fromSolidColor("#FF0000"));
    vm->ensureRuntime(false);
    auto idle = std::make_shared<MediaItemViewModel>(MediaItem::fromSolidColor("#00FF00"));
    LiveThumbnails thumbs(false);
    thumbs.update({vm, idle});
    // Only the red input has a runtime, so the pass composes one picture. The green input without
    // a runtime never gets a picture.
    EXPECT_EQ(thumbs.tick(), 1);
    // Once the paused input has its picture, later passes compose nothing.
    EXPECT_EQ(thumbs.tick(), 0);
    EXPECT_EQ(thumbs.tick(), 0);
    QCoreApplication::processEvents();
    ASSERT_FALSE(vm->liveThumbnail().isNull());
    // (160, 90) is the centre of the 320 by 180 picture.
    EXPECT_EQ(vm->liveThumbnail().pixelColor(160, 90), QColor(255, 0, 0));
    EXPECT_TRUE(idle->liveThumbnail().isNull());

    // A picture in flight while the runtime is replaced never reaches the input.
    vm->model->layers.front()->set(&LayerData::source, std::string("#0000FF"));
    vm->resetRuntime(true);
    thumbs.update({vm});
    EXPECT_EQ(thumbs.tick(), 1);
    // The runtime is replaced again before the event loop runs, so the blue picture just composed
    // belongs to a runtime that is gone. The null result also shows that the red picture did not
    // survive the first replacement.
    vm->resetRuntime(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(vm->liveThumbnail().isNull());
    vm->resetRuntime(false);
}

TEST(LiveThumbnailsTest, ItsOwnThreadDeliversPictures) {
    auto vm = std::make_shared<MediaItemViewModel>(MediaItem::fromSolidColor("#FFFFFF"));
    vm->ensureRuntime(false);
    {
        // Default construction: the test makes no tick calls, and the picture has to arrive within
        // 20 s.
        LiveThumbnails thumbs;
        thumbs.update({vm});
        ASSERT_TRUE(test::waitFor([&] { return !vm->liveThumbnail().isNull(); }, 20));
        EXPECT_EQ(vm->liveThumbnail().pixelColor(10, 10), QColor(255, 255, 255));
    }
    vm->resetRuntime(false);
}

} // namespace
} // namespace dorv
