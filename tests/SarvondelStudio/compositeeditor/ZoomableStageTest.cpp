/*
 * Tests the stage viewport's zoom and pan state, the zoomable stage that fits a space into a
 * widget and maps between the two, and the zoom bar driving a viewport. TestStage supplies a space
 * size and fit margin, counts zoom-or-pan notifications and follows the editors' left-button rule:
 * focus on press, and a pan only while the space bar is held. spacePoint inverts the stage
 * mapping, and sendWheel delivers synthetic wheel events. The cases trace the fit scale, the zoom
 * limits, the pan clamp, wheel and hand panning, and the pixel grid.
 */
#include "SarvondelStudio/compositeeditor/views/ZoomableStage.h"
#include "SarvondelStudio/compositeeditor/StageViewport.h"
#include "SarvondelStudio/compositeeditor/views/StageZoomBar.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "tests/SarvondelStudio/app/WaitFor.h"

#include <cmath>

using namespace dorv;

namespace {

// A stage over a space of a chosen size, following the left-button contract of stage editors.
class TestStage : public ZoomableStage {
public:
    // The default 1000 × 500 space fitted into a 532 × 300 widget with this margin gives scale
    // 0.5.
    QSizeF space{1000, 500};
    double margin = 16;
    // Counts viewDidZoomOrPan calls, so the tests can see whether a change redraws.
    int zoomOrPanCalls = 0;

    // A hidden widget gets its resize event only when shown: lay out at once.
    void place(int w, int h) {
        resize(w, h);
        layoutStage();
    }

    using ZoomableStage::drawPixelGrid;

protected:
    QSizeF spaceSize() const override { return space; }
    double fitMargin() const override { return margin; }
    void viewDidZoomOrPan() override { ++zoomOrPanCalls; }
    // A left press takes focus, so the space bar reaches the stage, and starts a pan only while
    // the bar is held; other buttons go to the base class, which pans with the middle button.
    void mousePressEvent(QMouseEvent *e) override {
        if (e->button() == Qt::LeftButton) {
            setFocus();
            beginPanIfSpaceHeld(e);
            return;
        }
        ZoomableStage::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent *e) override {
        if (continuePanIfPanning(e))
            return;
        ZoomableStage::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        if (e->button() == Qt::LeftButton) {
            endPanIfPanning();
            return;
        }
        ZoomableStage::mouseReleaseEvent(e);
    }
};

// The space point under a view point.
QPointF spacePoint(const ZoomableStage &s, QPointF p) {
    // The inverse of view = space × k + origin.
    return {(p.x() - s.ox()) / s.k(), (p.y() - s.oy()) / s.k()};
}

void sendWheel(QWidget *w, QPointF at, QPoint pixel, QPoint angle, Qt::KeyboardModifiers mods = {},
               bool inverted = false) {
    // The event carries both the pixel and the angle delta and the natural-scrolling flag, and
    // sendEvent delivers it synchronously.
    QWheelEvent e(at, w->mapToGlobal(at), pixel, angle, Qt::NoButton, mods, Qt::NoScrollPhase, inverted);
    QApplication::sendEvent(w, &e);
}

TEST(StageViewport, SetRunsTheCallbackOnlyForARealChangeAndWatchersOnlyForChangedValues) {
    StageViewport v;
    int changed = 0, observed = 0;
    v.changed = [&] { ++changed; };
    auto token = v.observed.add([&] { ++observed; });
    // Setting the values the viewport already holds is no change, so neither the callback nor the
    // watchers run.
    v.set(1, 0, 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(observed, 0);
    v.set(2, 3, 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(observed, 1);
    EXPECT_FALSE(v.isFitted());
    // adopt sets the space size and fit; clampPan(1, 0) leaves pan x at 1, and neither call runs
    // the callback.
    v.adopt(100, 100, 1.5);
    v.clampPan(1, 0);
    EXPECT_EQ(v.panX(), 1);
    EXPECT_EQ(changed, 1) << "adopt and clampPan never run the callback";
    token.cancel();
}

TEST(StageViewport, ZoomLimitsAndPercentRounding) {
    struct Case {
        double fit, start, factor, expected;
    } cases[] = {
        {1, 1, 0.1, 0.5},  // never below half of the fit
        {1, 1, 100, 32},   // at most 32 points per unit
        {0.5, 1, 100, 64}, // ... which is zoom 64 at half scale
        {40, 1, 1.25, 1},  // a fit above 32 points cannot zoom in at all
        {1, 2, 0.8, 1.6},
    };
    // The zoom stays between half of the fit and 32 points per unit: with fit 0.5 the top is 32 /
    // 0.5 = 64.
    for (const auto &c : cases) {
        StageViewport v;
        v.adopt(10, 10, c.fit);
        v.set(c.start, 0, 0);
        v.zoomBy(c.factor);
        EXPECT_DOUBLE_EQ(v.zoom(), c.expected) << c.fit << " " << c.factor;
    }
    StageViewport v;
    v.adopt(10, 10, 0.125);
    // Fit 0.125 is 12.5%, which rounds to 13.
    EXPECT_EQ(v.percent(), 13);
    v.set(2, 10, -4);
    // Zoom 2 × 1.5 = 3, and the pan scales by the same 1.5: 10 → 15 and −4 → −6.
    v.zoomBy(1.5);
    EXPECT_DOUBLE_EQ(v.panX(), 15) << "the centre point stays at the centre";
    EXPECT_DOUBLE_EQ(v.panY(), -6);
}

TEST(StageViewport, ANewSpaceSizeRefitsAnEditedViewButNotOnTheFirstAdoption) {
    StageViewport v;
    // The zoom is edited before any space is adopted; the first adoption keeps it, and so does a
    // new fit for the same size.
    v.set(3, 20, 0);
    v.adopt(1920, 1080, 0.5);
    EXPECT_EQ(v.zoom(), 3) << "the first adoption keeps the zoom";
    v.adopt(1920, 1080, 0.6);
    EXPECT_EQ(v.zoom(), 3);
    // Only a change of space size refits an edited view.
    v.adopt(1280, 720, 0.6);
    EXPECT_TRUE(v.isFitted());
}

TEST(ZoomableStage, FitsTheSpaceWithItsMarginAndTreatsAnEmptySpaceAsOneUnit) {
    TestStage stage;
    // 532 − 2 × 16 = 500 and 300 − 32 = 268 of room, so k = min(500 / 1000, 268 / 500) = 0.5; the
    // 500 × 250 space is centred at (16, 25).
    stage.place(532, 300);
    EXPECT_DOUBLE_EQ(stage.k(), 0.5);
    EXPECT_DOUBLE_EQ(stage.ox(), 16);
    EXPECT_DOUBLE_EQ(stage.oy(), 25);
    stage.space = {0, 0};
    stage.margin = 400; // narrower than twice the margin
    // An empty space counts as 1 × 1, and with a margin larger than the room the scale falls back
    // to 1.
    stage.layoutStage();
    EXPECT_DOUBLE_EQ(stage.k(), 1.0);
    EXPECT_EQ(stage.spaceRect().size(), QSizeF(1, 1));
}

TEST(ZoomableStage, ZoomAboutAPointKeepsThatSpacePointUnderIt) {
    TestStage stage;
    stage.place(532, 300);
    QPointF p(100, 80);
    QPointF before = spacePoint(stage, p);
    int calls = stage.zoomOrPanCalls;
    // Zoom 2 takes k from 0.5 to 1.0, and the origin moves so that the point under (100, 80) stays
    // put.
    stage.zoomBy(2, p);
    EXPECT_DOUBLE_EQ(stage.k(), 1.0);
    QPointF after = spacePoint(stage, p);
    EXPECT_NEAR(after.x(), before.x(), 1e-9);
    EXPECT_NEAR(after.y(), before.y(), 1e-9);
    EXPECT_EQ(stage.zoomOrPanCalls, calls + 1);
    // 0.5 is half of the fit, the lower limit, so the zoom below is clamped to no change.
    stage.viewport()->set(0.5, 0, 0);
    calls = stage.zoomOrPanCalls;
    stage.zoomBy(0.5, p); // already at the lower limit
    EXPECT_EQ(stage.zoomOrPanCalls, calls) << "a zoom that changes nothing does not redraw";
}

TEST(ZoomableStage, AtLeast48PointsOfTheSpaceStayInView) {
    TestStage stage;
    stage.place(532, 300);
    stage.viewport()->set(4, 0, 0);
    for (auto [dx, dy] : {std::pair{100000.0, 0.0}, {-100000.0, 0.0}, {0.0, 100000.0}, {0.0, -100000.0}}) {
        // Zoom 4 at fit 0.5 gives k = 2; a pan of 100000 in any direction is clamped so that
        // exactly 48 view points of the space stay visible on that axis.
        stage.viewport()->set(4, 0, 0);
        stage.panBy(dx, dy);
        QRectF visible = stage.spaceRect().intersected(QRectF(stage.rect()));
        EXPECT_NEAR(dx != 0 ? visible.width() : visible.height(), 48, 1e-6) << dx << " " << dy;
    }
    stage.space = {10, 10}; // fitted into 1 point of room: smaller than 48 points, all of it stays in
    stage.margin = 200;
    stage.viewport()->set(1, 0, 0);
    // Margin 200 in a 300-point-high widget leaves almost no room, so the fitted space is under 48
    // points and the clamp keeps all of it inside the view.
    stage.layoutStage();
    stage.panBy(100000, 100000);
    EXPECT_EQ(stage.spaceRect().intersected(QRectF(stage.rect())), stage.spaceRect());
}

TEST(ZoomableStage, WheelZoomsAboutThePointerAndPreciseScrollingPans) {
    TestStage stage;
    stage.place(532, 300);
    QPointF p(300, 100);
    QPointF before = spacePoint(stage, p);
    // One 120-unit notch zooms by 1.2 about the pointer.
    sendWheel(&stage, p, {}, {0, 120});
    EXPECT_NEAR(stage.viewport()->zoom(), 1.2, 1e-9);
    EXPECT_NEAR(spacePoint(stage, p).x(), before.x(), 1e-9);
    // With the inverted flag the same notch zooms out, dividing by 1.2 back to 1.0.
    sendWheel(&stage, p, {}, {0, 120}, {}, true); // natural scrolling turns the direction round
    EXPECT_NEAR(stage.viewport()->zoom(), 1.0, 1e-9);
    sendWheel(&stage, p, {}, {120, 0});
    EXPECT_NEAR(stage.viewport()->zoom(), 1.0, 1e-9) << "no vertical delta, no zoom";

    stage.viewport()->set(2, 0, 0);
    // A pixel delta without Ctrl pans by exactly that many points and leaves the zoom alone.
    sendWheel(&stage, p, {7, -5}, {0, 0});
    EXPECT_EQ(stage.viewport()->panX(), 7);
    EXPECT_EQ(stage.viewport()->panY(), -5);
    EXPECT_EQ(stage.viewport()->zoom(), 2);
    sendWheel(&stage, p, {0, 40}, {0, 0}, Qt::ControlModifier); // Ctrl: precise deltas zoom, /40
    // 40 pixels / 40 is one notch, so 2 × 1.2 = 2.4.
    EXPECT_NEAR(stage.viewport()->zoom(), 2.4, 1e-9);
}

TEST(ZoomableStage, SpaceBarAndMiddleButtonPanByHand) {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    auto *stage = new TestStage;
    layout->addWidget(field);
    layout->addWidget(stage, 1);
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    stage->viewport()->set(2, 0, 0);

    field->setFocus();
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_FALSE(stage->spaceHeld());
    EXPECT_EQ(field->text(), " ") << "a text field types the space";

    stage->setFocus();
    QCursor::setPos(stage->mapToGlobal(QPoint(200, 150)));
    // The pointer move arrives asynchronously, so wait until the stage sees the cursor over
    // itself.
    ASSERT_TRUE(test::waitFor([&] { return stage->rect().contains(stage->mapFromGlobal(QCursor::pos())); }));
    QTest::keyPress(stage, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_FALSE(stage->spaceHeld()) << "a chord with Shift is not captured";
    QTest::keyRelease(stage, Qt::Key_Space, Qt::ShiftModifier);
    QTest::keyPress(stage, Qt::Key_Space);
    EXPECT_TRUE(stage->spaceHeld());
    EXPECT_EQ(stage->cursor().shape(), Qt::OpenHandCursor);

    double panX = stage->viewport()->panX();
    // With the bar held, the left press starts the pan and the cursor closes.
    QTest::mousePress(stage, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(stage->panning());
    EXPECT_EQ(stage->cursor().shape(), Qt::ClosedHandCursor);
    QTest::keyRelease(stage, Qt::Key_Space);
    EXPECT_FALSE(stage->spaceHeld());
    QTest::mouseMove(stage, QPoint(130, 90));
    EXPECT_EQ(stage->cursor().shape(), Qt::ClosedHandCursor) << "the pan runs on until the button goes up";
    // A 30-point move to the right adds 30 to pan x.
    EXPECT_DOUBLE_EQ(stage->viewport()->panX(), panX + 30);
    QTest::mouseRelease(stage, Qt::LeftButton, {}, QPoint(130, 90));
    EXPECT_FALSE(stage->panning());

    QTest::mousePress(stage, Qt::MiddleButton, {}, QPoint(50, 50));
    // The move is sent by hand with the middle button in its button state, so the stage sees it as
    // a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 70), stage->mapToGlobal(QPointF(40, 70)), Qt::NoButton,
                     Qt::MiddleButton, {});
    QApplication::sendEvent(stage, &move);
    // The drag from (50, 50) to (40, 70) moves x by −10, leaving pan x at the earlier +30 − 10 =
    // +20.
    EXPECT_DOUBLE_EQ(stage->viewport()->panX(), panX + 20);
    QTest::mouseRelease(stage, Qt::MiddleButton, {}, QPoint(40, 70));
    EXPECT_FALSE(stage->panning());

    QTest::keyPress(stage, Qt::Key_Space);
    ASSERT_TRUE(stage->spaceHeld());
    QEvent deactivate(QEvent::WindowDeactivate);
    // Deactivating the window clears the held bar.
    QApplication::sendEvent(&window, &deactivate);
    EXPECT_FALSE(stage->spaceHeld()) << "losing key status releases the bar";
}

TEST(ZoomableStage, PixelGridOnlyFromEightPointsPerUnitAndOnlyOverTheSpace) {
    TestStage stage;
    stage.space = {10, 10};
    stage.margin = 0;
    // A 10 × 10 space with no margin in 100 × 100 fits at 10 points per unit.
    stage.place(100, 100);
    auto gridPixels = [&] {
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        stage.drawPixelGrid(painter);
        painter.end();
        int lit = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                lit += qRed(image.pixel(x, y)) > 0;
        return lit;
    };
    stage.viewport()->set(0.79, 0, 0); // 7.9 points per unit
    EXPECT_EQ(gridPixels(), 0);
    stage.viewport()->set(1, 0, 0); // 10 points: 11 lines each way over the whole view
    // Eleven lines of 100 pixels each way, minus their crossings, come to about two thousand lit
    // pixels.
    EXPECT_GT(gridPixels(), 1500);
    stage.space = {4, 4};
    // A 4 × 4 space fits at 25; zoom 0.5 gives 12.5 points per unit and a 50 × 50 space centred
    // from (25, 25) to (75, 75).
    stage.layoutStage(); // 25 points per unit, the space fills the view again
    stage.viewport()->set(0.5, 0, 0);
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    stage.drawPixelGrid(painter);
    painter.end();
    EXPECT_EQ(qRed(image.pixel(5, 5)), 0) << "nothing outside the space";
    // Either of the two pixels next to x = 25 may carry the edge line.
    EXPECT_GT(std::max(qRed(image.pixel(25, 40)), qRed(image.pixel(26, 40))), 0) << "a line at the space's left edge";
}

TEST(StageZoomBar, ButtonsActOnTheViewportAndFitIsDisabledWhenFitted) {
    auto viewport = std::make_shared<StageViewport>();
    // Fit 0.25 shows as 25%, and a fitted view leaves the Fit button disabled.
    viewport->adopt(1920, 1080, 0.25);
    StageZoomBar bar;
    bar.setViewport(viewport);
    EXPECT_EQ(bar.percentLabel()->text(), "25%");
    EXPECT_FALSE(bar.fitButton()->isEnabled());
    bar.zoomInButton()->click();
    // Zoom in multiplies by 1.25: 25 × 1.25 = 31.25, shown as 31%.
    EXPECT_EQ(bar.percentLabel()->text(), "31%");
    EXPECT_TRUE(bar.fitButton()->isEnabled());
    bar.oneToOneButton()->click();
    EXPECT_EQ(bar.percentLabel()->text(), "100%");
    bar.zoomOutButton()->click();
    // From 1:1, zoom out by 0.8 gives 80%.
    EXPECT_EQ(bar.percentLabel()->text(), "80%");
    bar.fitButton()->click();
    EXPECT_TRUE(viewport->isFitted());
    EXPECT_EQ(bar.percentLabel()->text(), "25%");
    EXPECT_FALSE(bar.fitButton()->isEnabled());
}

} // namespace
