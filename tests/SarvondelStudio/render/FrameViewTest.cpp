/*
 * Drives a shown FrameView: a static placement calculation, presenter-fed pictures, the clear
 * colour, brightness, a sweeping test card and screen layouts drawn as slices. Pictures come from
 * a ManualSource through a FramePresenter. tickAndGrab runs one tick, lets queued events run, then
 * grabs the framebuffer, and `at` samples it as Bgra. Most cases check pixels and also the draws()
 * counter and ticking() flag, to prove the view redraws only when its input changes and lets its
 * clock stop when idle.
 */
#include "RenderTestSupport.h"

#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/render/FrameView.h"
#include "SarvondelStudio/render/ProgramCompositor.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace dorv;
using namespace dorv::test;

namespace {

// Shows the view, lets it settle, and returns its frame after one tick.
QImage tickAndGrab(FrameView &view) {
    // One manual tick. processEvents then lets any repaint it queued run before the grab.
    view.onFrame();
    QApplication::processEvents();
    return view.grabFramebuffer();
}

Bgra at(const QImage &image, int x, int y) {
    QRgb p = image.pixel(x, y);
    // Qt's packed pixel is split into the Bgra byte order the other helpers compare against.
    return {qBlue(p), qGreen(p), qRed(p), qAlpha(p)};
}

// ShownView constructs, sizes and shows the view, then waits until the window is exposed, so that
// later ticks have a surface to draw on.
struct ShownView {
    FrameView view;
    ShownView(int w, int h) {
        view.resize(w, h);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        QApplication::processEvents();
    }
};

} // namespace

TEST(FrameView, PlainPlacementFitsAndPicksTheSampler) {
    // Worked numbers: fit = min(1000/1920, 1000/1080) ≈ 0.5208. The height is 1080*0.5208 = 562.5,
    // centred at (1000-562.5)/2 = 218.75. At under 1x, linear sampling is kept.
    auto p = FrameView::plainPlacement(QSizeF(1000, 1000), QSize(1920, 1080), std::nullopt, 1, std::nullopt);
    EXPECT_DOUBLE_EQ(p.rect.width(), 1000);
    EXPECT_DOUBLE_EQ(p.rect.height(), 562.5);
    EXPECT_DOUBLE_EQ(p.rect.top(), 218.75);
    EXPECT_FALSE(p.nearest);

    // With this part, the fit is taken against its 4000 x 2000 extent instead of the 800 x 600
    // view. That gives min(4000/1920, 2000/1080) = 2000/1080, and the centred rect is then shifted
    // left by 1000.
    FramePart part{4000, 2000, 1000, 0};
    p = FrameView::plainPlacement(QSizeF(800, 600), QSize(1920, 1080), part, 1, std::nullopt);
    EXPECT_DOUBLE_EQ(p.fit, 2000.0 / 1080);
    EXPECT_DOUBLE_EQ(p.rect.left(), (4000 - 1920 * p.fit) / 2 - 1000);
    EXPECT_FALSE(p.nearest);
    // A 960x540 picture in the same part fits at min(4000/960, 2000/540) ≈ 3.70, and at that
    // enlargement nearest sampling is chosen, unlike at 1.85.
    p = FrameView::plainPlacement(QSizeF(800, 600), QSize(960, 540), part, 1, std::nullopt);
    EXPECT_NEAR(p.fit, 3.7, 0.01);
    EXPECT_TRUE(p.nearest);

    // A picture that carries its viewport goes where the owner places it.
    p = FrameView::plainPlacement(QSizeF(800, 600), QSize(400, 200), part, 2, QRectF(10, 20, 100, 50));
    // A given viewport is scaled by the factor 2 into (20, 40, 200, 100), and fit is rect width
    // over picture width, 200/400 = 0.5.
    EXPECT_EQ(p.rect, QRectF(20, 40, 200, 100));
    EXPECT_DOUBLE_EQ(p.fit, 0.5);
}

TEST(FrameView, DrawsNewPicturesOnceLetterboxedInTheClearColour) {
    ManualSource source; // outlives the view's presenter
    ShownView shown(100, 100);
    FrameView &view = shown.view;
    // The clear colour is given as r, g, b, a, so the bands are expected as blue Bgra{255, 0, 0,
    // 255}.
    view.setClearColor({0, 0, 1, 1});
    auto presenter = std::make_shared<FramePresenter>(source);
    view.setPresenter(presenter);
    // A 200x100 picture in a 100x100 view fills the middle 50 rows, leaving 25-row bands at top
    // and bottom.
    auto red = solidBgra(200, 100, {0, 0, 255, 255});
    source.deliver(red);
    QImage frame = tickAndGrab(view);
    ASSERT_FALSE(frame.isNull());
    // ratio converts widget coordinates to framebuffer pixels when the device pixel ratio is above
    // 1.
    double ratio = frame.width() / 100.0;
    EXPECT_EQ(at(frame, frame.width() / 2, frame.height() / 2), (Bgra{0, 0, 255, 255}));
    EXPECT_EQ(at(frame, frame.width() / 2, int(10 * ratio)), (Bgra{255, 0, 0, 255})) << "band above";
    EXPECT_EQ(at(frame, frame.width() / 2, int(90 * ratio)), (Bgra{255, 0, 0, 255})) << "band below";

    // The same picture again draws nothing; a new one draws once.
    QApplication::processEvents();
    int draws = view.draws();
    // Delivering the very same buffer again must not add a draw.
    source.deliver(red);
    view.onFrame();
    QApplication::processEvents();
    EXPECT_EQ(view.draws(), draws);
    source.deliver(solidBgra(200, 100, {0, 255, 0, 255}));
    view.onFrame();
    // Two ticks after one new picture still yield exactly one draw.
    view.onFrame();
    QApplication::processEvents();
    EXPECT_EQ(view.draws(), draws + 1);

    // Without a presenter the view clears once more and then stays idle.
    view.setPresenter(nullptr);
    frame = tickAndGrab(view);
    // After the presenter is removed, the centre shows the blue clear colour.
    EXPECT_EQ(at(frame, frame.width() / 2, frame.height() / 2), (Bgra{255, 0, 0, 255}));
    draws = view.draws();
    view.onFrame();
    QApplication::processEvents();
    EXPECT_EQ(view.draws(), draws);
    // The presenter is disposed while `source`, declared first and destroyed last, is still alive.
    presenter->dispose();
}

TEST(FrameView, TheTickSleepsWhileNothingChangesAndAnotherPictureWakesIt) {
    ManualSource source;
    ShownView shown(64, 64);
    FrameView &view = shown.view;
    auto presenter = std::make_shared<FramePresenter>(source);
    view.setPresenter(presenter);
    auto red = solidBgra(64, 64, {0, 0, 255, 255});
    source.deliver(red);
    // QTRY keeps processing events for up to 10 s, so the view's own clock, not a manual onFrame,
    // has to produce this draw.
    QTRY_VERIFY_WITH_TIMEOUT(view.draws() >= 1, 10000);
    // The source repeats its picture, as a compositor does on every tick: the clock goes to sleep.
    source.deliver(red);
    QTRY_VERIFY_WITH_TIMEOUT(!view.ticking(), 10000);
    int draws = view.draws();
    source.deliver(red);
    QApplication::processEvents();
    EXPECT_FALSE(view.ticking()) << "the same picture again wakes nothing";
    EXPECT_EQ(view.draws(), draws);

    // Another picture, delivered off the main thread, is drawn without anyone calling the tick.
    std::thread([&] { source.deliver(solidBgra(64, 64, {0, 255, 0, 255})); }).join();
    QTRY_VERIFY_WITH_TIMEOUT(view.draws() > draws, 10000);
    QImage frame = view.grabFramebuffer();
    EXPECT_EQ(at(frame, frame.width() / 2, frame.height() / 2), (Bgra{0, 255, 0, 255}));
    // A property change wakes it too; a card keeps it running.
    QTRY_VERIFY_WITH_TIMEOUT(!view.ticking(), 10000);
    view.setBrightness(0.5f);
    // A brightness change restarts the clock at once, with no event processing in between.
    EXPECT_TRUE(view.ticking());
    view.setTestCard(solidBgra(64, 64, {255, 0, 0, 255}), [](int w, double) { return std::pair{w / 2, 2}; });
    draws = view.draws();
    // While a card is shown every tick draws, so more than three further draws arrive and the
    // clock keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(view.draws() > draws + 3, 10000);
    EXPECT_TRUE(view.ticking());
    view.setTestCard(nullptr, {});
    presenter->dispose();
}

TEST(FrameView, BrightnessDimsThePicture) {
    ManualSource source;
    ShownView shown(64, 64);
    auto presenter = std::make_shared<FramePresenter>(source);
    shown.view.setPresenter(presenter);
    shown.view.setBrightness(0.5f);
    source.deliver(solidBgra(64, 64, {255, 255, 255, 255}));
    QImage frame = tickAndGrab(shown.view);
    // White at brightness 0.5 is expected at about 128 per channel, within 1.
    EXPECT_TRUE(near(at(frame, frame.width() / 2, frame.height() / 2), {128, 128, 128, 255}, 1));
}

TEST(FrameView, TestCardShowsItsSweepAndRestartsOnlyForAnotherCard) {
    ShownView shown(120, 60);
    FrameView &view = shown.view;
    auto card = solidBgra(120, 60, {0, 0, 255, 255});
    // For 120 columns the sweep returns {60, 12}, and the bar it draws covers the column just
    // right of centre, while x = 10 still shows the red card.
    auto sweep = [](int width, double) { return std::pair{width / 2, width / 10}; };
    view.setTestCard(card, sweep);
    // cardSince is the sweep's start time; it is positive once a card is set.
    double since = view.cardSince();
    EXPECT_GT(since, 0);
    QImage frame = tickAndGrab(view);
    double ratio = frame.width() / 120.0;
    EXPECT_EQ(at(frame, int(10 * ratio), frame.height() / 2), (Bgra{0, 0, 255, 255}));
    EXPECT_EQ(at(frame, frame.width() / 2 + 1, frame.height() / 2), (Bgra{255, 255, 255, 255})) << "sweep bar";
    int draws = view.draws();
    view.onFrame();
    QApplication::processEvents();
    EXPECT_GT(view.draws(), draws) << "a card redraws on every tick";

    view.setTestCard(card, sweep);
    // Setting the same shared card again keeps the start time, while a different buffer restarts
    // it with a later one.
    EXPECT_EQ(view.cardSince(), since) << "the same card keeps its sweep";
    view.setTestCard(solidBgra(120, 60, {0, 255, 0, 255}), sweep);
    EXPECT_GT(view.cardSince(), since);
}

TEST(FrameView, ScreenLayoutsAreDrawnAsSlicesAndTheirPlanIsCached) {
    ManualSource source;
    ShownView shown(80, 40);
    FrameView &view = shown.view;
    auto presenter = std::make_shared<FramePresenter>(source);
    view.setPresenter(presenter);
    // Two slices swapping the halves of the picture.
    std::vector<OutputSlice> slices(2);
    for (int i = 0; i < 2; ++i) {
        // Slice 0 copies input x 0..40 to output x 40..80 and slice 1 the reverse, swapping the
        // halves.
        slices[std::size_t(i)].inX = i == 0 ? 0 : 40;
        slices[std::size_t(i)].inW = 40;
        slices[std::size_t(i)].inH = 40;
        slices[std::size_t(i)].outX = i == 0 ? 40 : 0;
        slices[std::size_t(i)].outY = 0;
        slices[std::size_t(i)].outW = 40;
        slices[std::size_t(i)].outH = 40;
    }
    auto layout = ScreenLayout::from(slices, 80, 40);
    ASSERT_TRUE(layout);
    view.setScreenLayout(layout);
    // The left half is red and the right half blue, so after the swap the left quarter samples
    // blue and the right quarter red.
    source.deliver(makeBgra(80, 40, [](int x, int) { return x < 40 ? Bgra{0, 0, 255, 255} : Bgra{255, 0, 0, 255}; }));
    QImage frame = tickAndGrab(view);
    EXPECT_TRUE(view.hasCachedPlan());
    EXPECT_EQ(at(frame, frame.width() / 4, frame.height() / 2), (Bgra{255, 0, 0, 255}));
    EXPECT_EQ(at(frame, 3 * frame.width() / 4, frame.height() / 2), (Bgra{0, 0, 255, 255}));
    view.setScreenLayout(nullptr);
    // Clearing the layout drops the cached plan, and the next grab shows the picture unswapped.
    EXPECT_FALSE(view.hasCachedPlan());
    frame = tickAndGrab(view);
    EXPECT_EQ(at(frame, frame.width() / 4, frame.height() / 2), (Bgra{0, 0, 255, 255}));
}
