/*
 * Exercises RectStage as an operator would: mouse drags that move, resize and snap rectangles,
 * handle hit-testing, keyboard nudges and commands, read-only mode, centring of a selection out of
 * view and the drawn overlay. StageFixture wires every callback to record its calls and, for edits
 * and selections, write the result back into the stage, so assertions can read the current
 * rectangles through the stage itself. Positions are given in space pixels and converted to widget
 * points by at(), which uses the stage's own origin and scale. Each test or case builds a fresh
 * fixture, so recorded calls never carry over.
 */
#include "SarvondelStudio/advancedoutput/views/RectStage.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

using namespace dorv;

namespace {

// One recorded onRectEdited call; final marks the report that ends a gesture, and the defaulted
// comparison lets whole reports be matched at once.
struct Edit {
    int index;
    PixelRect rect;
    bool final;
    bool operator==(const Edit &) const = default;
};

// A shown stage over a 1920 × 1080 space at half scale (992 × 572 points less the 16-point margins),
// whose callbacks act as the editor's model does: selections and edits come straight back.
struct StageFixture {
    RectStage stage;
    std::vector<Edit> edits;
    std::vector<int> selects;
    int deletes = 0;
    int duplicates = 0;

    explicit StageFixture(std::vector<StageRect> rects) {
        stage.resize(992, 572);
        stage.setRects(std::move(rects));
        // Writes the edited rectangle back into the stage's list, so rect() and later gestures see
        // the moved or resized rectangle.
        stage.onRectEdited = [this](int i, const PixelRect &r, bool final) {
            edits.push_back({i, r, final});
            auto all = stage.rects();
            all[i].rect = r;
            stage.setRects(all);
        };
        // Echoes the selection into the stage so later handle hit-tests and key presses apply to
        // the newly selected rectangle.
        stage.onSelect = [this](int i) {
            selects.push_back(i);
            stage.setSelectedIndex(i);
        };
        stage.onDelete = [this] { ++deletes; };
        stage.onDuplicate = [this] { ++duplicates; };
        stage.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&stage));
        stage.activateWindow();
        // Keyboard focus is needed for the key tests to reach the stage.
        stage.setFocus();
    }

    // Maps a space pixel to a widget point: at scale 0.5, space x 300 lands 150 points right of
    // ox.
    QPoint at(double sx, double sy) const {
        return QPointF(stage.ox() + stage.k() * sx, stage.oy() + stage.k() * sy).toPoint();
    }
    void press(QPoint p) { QTest::mousePress(&stage, Qt::LeftButton, {}, p); }
    void move(QPoint p, Qt::KeyboardModifiers mods = {}) {
        // Built by hand so the event reports the left button as held and carries the modifiers,
        // which is what a drag in progress looks like.
        QMouseEvent e(QEvent::MouseMove, QPointF(p), stage.mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton, mods);
        QApplication::sendEvent(&stage, &e);
    }
    void release(QPoint p) { QTest::mouseRelease(&stage, Qt::LeftButton, {}, p); }
    // Two moves, to the midpoint and then to the end, give the stage an intermediate step that it
    // reports as a non-final edit before release.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
        press(from);
        move((from + to) / 2, mods);
        move(to, mods);
        release(to);
    }
    PixelRect rect(int i) const { return stage.rects()[i].rect; }
};

// Builds an enabled rectangle labelled "Fatia" unless told otherwise.
StageRect sr(PixelRect r, std::string label = "Fatia", bool enabled = true) {
    StageRect s;
    s.rect = r;
    s.label = std::move(label);
    s.enabled = enabled;
    return s;
}

TEST(RectStage, ADragOnAnotherRectangleSelectsItAndMovesItByTheDisplacementInPixels) {
    StageFixture f({sr({100, 100, 400, 300}), sr({1000, 500, 300, 200})});
    ASSERT_DOUBLE_EQ(f.stage.k(), 0.5);
    QPoint start = f.at(300, 250);
    f.drag(start, start + QPoint(50, 0));
    // The press lands on rectangle 0 while nothing is selected, so it is selected before it moves.
    EXPECT_EQ(f.selects, std::vector<int>{0});
    EXPECT_EQ(f.rect(0), (PixelRect{200, 100, 400, 300})) << "50 points at half scale are 100 pixels";
    ASSERT_GE(f.edits.size(), 2u);
    EXPECT_FALSE(f.edits.front().final);
    EXPECT_EQ(f.edits.back(), (Edit{0, {200, 100, 400, 300}, true}));
    // Exactly one final report per gesture: the release, carrying the end result.
    EXPECT_EQ(std::count_if(f.edits.begin(), f.edits.end(), [](const Edit &e) { return e.final; }), 1);

    f.edits.clear();
    f.press(f.at(300, 250));
    f.release(f.at(300, 250));
    EXPECT_TRUE(f.edits.empty()) << "a click without movement reports nothing";
    f.press(f.at(1800, 50)); // empty space
    f.release(f.at(1800, 50));
    EXPECT_EQ(f.stage.selectedIndex(), 0) << "a click on empty space keeps the selection";
}

TEST(RectStage, DraggingSnapsWithinEightPointsUnlessShiftOrAltIsHeld) {
    struct Case {
        const char *what;
        int dxPoints;
        Qt::KeyboardModifiers mods;
        std::int64_t expectedX;
    } cases[] = {
        {"7 points from the left edge snaps", -46, {}, 0}, // x 100 - 92 = 8
        {"9 points away stays", -41, {}, 18},              // x 100 - 82 = 18 (left edge 9 points away)
        {"Shift never snaps", -46, Qt::ShiftModifier, 8},
        {"Alt never snaps", -46, Qt::AltModifier, 8},
        {"the right edge onto the centre line", 226, {}, 560}, // right edge 952, 4 points from 960
    };
    // Traced for the first case: -46 points at half scale is -92 pixels, taking x from 100 to 8,
    // which snaps to 0; for -41 points x ends at 18 pixels, that is 9 points, and stays.
    for (const auto &c : cases) {
        StageFixture f({sr({100, 100, 400, 300})});
        f.stage.setSelectedIndex(0);
        QPoint from = f.at(300, 250);
        f.drag(from, from + QPoint(c.dxPoints, 0), c.mods);
        EXPECT_EQ(f.rect(0).x, c.expectedX) << c.what;
        // Snapping while moving shifts the rectangle without changing its width.
        EXPECT_EQ(f.rect(0).w, 400) << c.what;
    }
}

TEST(RectStage, ResizingSnapsToOtherRectanglesAndToTheNaturalSize) {
    StageRect a = sr({100, 100, 400, 300});
    a.naturalWidth = 640;
    a.naturalHeight = 360;
    StageFixture f({a, sr({1200, 100, 300, 300})});
    f.stage.setSelectedIndex(0);
    // The right edge dragged to 4 points short of the other rectangle's left edge lands on it.
    f.drag(f.at(500, 250), f.at(1192, 250));
    EXPECT_EQ(f.rect(0), (PixelRect{100, 100, 1100, 300}));
    // Near the natural width the width becomes exactly 1:1; the label says so.
    f.drag(f.at(1200, 250), f.at(745, 250));
    EXPECT_EQ(f.rect(0), (PixelRect{100, 100, 640, 300}));
    // Space point (420, 400) is on the bottom edge, so this drag changes only the height: 355 is
    // pulled to the natural 360.
    f.drag(f.at(420, 400), f.at(420, 455));
    EXPECT_EQ(f.rect(0), (PixelRect{100, 100, 640, 360}));
    // The "1:1" mark appears once both width and height match the natural size; the second form
    // adds position and size.
    EXPECT_EQ(f.stage.labelText(f.stage.rects()[0], false), "Fatia · 1:1");
    EXPECT_EQ(f.stage.labelText(f.stage.rects()[0], true), "Fatia · 1:1 · 100,100 640×360");
}

TEST(RectStage, ShiftOnACornerKeepsTheRatio) {
    StageFixture f({sr({100, 100, 400, 300})});
    f.stage.setSelectedIndex(0);
    // Grabs the bottom-right corner at (500, 400) and moves it mostly sideways; with Shift the
    // height follows the width so 400×300 keeps 4:3 and the top-left stays put.
    f.drag(f.at(500, 400), f.at(500, 400) + QPoint(100, 10), Qt::ShiftModifier);
    PixelRect r = f.rect(0);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 100);
    EXPECT_GT(r.w, 400);
    EXPECT_NEAR(double(r.w) / double(r.h), 4.0 / 3.0, 0.01) << r.w << "×" << r.h;
}

TEST(RectStage, HandlesOfTheSelectedRectangleWinAndOverlapsAnswerTheTopmost) {
    StageFixture f({sr({100, 100, 400, 300}), sr({400, 300, 400, 300}), sr({450, 350, 100, 100})});
    // (460, 360) lies inside all three rectangles and the answer is index 2, so later rectangles
    // are on top; (420, 320) lies inside 0 and 1 and answers 1.
    EXPECT_EQ(f.stage.hitTestRects(f.at(460, 360)).first, 2);
    EXPECT_EQ(f.stage.hitTestRects(f.at(420, 320)).first, 1);
    f.stage.setSelectedIndex(0);
    // (500, 400) is rectangle 0's bottom-right corner, which is also covered by rectangles 1 and
    // 2.
    auto hit = f.stage.hitTestRects(f.at(500, 400));
    EXPECT_EQ(hit, (std::pair{0, RectHandle::bottomRight})) << "the handle wins over the rectangle above";
    // Corner and edge both within 7 points: the earlier in handle order (top-left before top) wins.
    StageFixture g({sr({100, 100, 20, 20})});
    g.stage.setSelectedIndex(0);
    EXPECT_EQ(g.stage.hitTestRects(g.at(104, 100)).second, RectHandle::topLeft);
    EXPECT_EQ(g.stage.hitTestRects(g.at(10, 10)).first, -1);
    g.stage.setReadOnly(true);
    // In read-only mode the corner point reports a move of the rectangle rather than a resize
    // handle.
    EXPECT_EQ(g.stage.hitTestRects(g.at(100, 100)), (std::pair{0, RectHandle::move}));
}

TEST(RectStage, KeysNudgeResizeDeleteAndDuplicateTheSelectedRectangle) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        PixelRect expected;
        int deletes, duplicates;
    } cases[] = {
        {Qt::Key_Left, {}, {99, 100, 3, 300}, 0, 0},
        {Qt::Key_Right, Qt::ShiftModifier, {110, 100, 3, 300}, 0, 0},
        {Qt::Key_Down, {}, {100, 101, 3, 300}, 0, 0},
        {Qt::Key_Up, Qt::ShiftModifier, {100, 90, 3, 300}, 0, 0},
        {Qt::Key_Left, Qt::MetaModifier, {100, 100, 2, 300}, 0, 0}, // 3 shrinks to 2
        {Qt::Key_Left, Qt::MetaModifier | Qt::ShiftModifier, {100, 100, 2, 300}, 0, 0},
        {Qt::Key_Down, Qt::MetaModifier, {100, 100, 3, 301}, 0, 0},
        {Qt::Key_Left, Qt::ControlModifier, {100, 100, 3, 300}, 0, 0}, // left to the window
        {Qt::Key_Left, Qt::AltModifier, {100, 100, 3, 300}, 0, 0},
        {Qt::Key_Backspace, {}, {100, 100, 3, 300}, 1, 0},
        {Qt::Key_Delete, {}, {100, 100, 3, 300}, 1, 0},
        {Qt::Key_Delete, Qt::ShiftModifier, {100, 100, 3, 300}, 0, 0},
        {Qt::Key_D, Qt::ControlModifier, {100, 100, 3, 300}, 0, 1},
        {Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, {100, 100, 3, 300}, 0, 0},
        {Qt::Key_D, Qt::AltModifier | Qt::ControlModifier, {100, 100, 3, 300}, 0, 0},
    };
    for (const auto &c : cases) {
        StageFixture f({sr({100, 100, 3, 300})});
        f.stage.setSelectedIndex(0);
        QTest::keyClick(&f.stage, c.key, c.mods);
        EXPECT_EQ(f.rect(0), c.expected) << c.key << " " << c.mods;
        EXPECT_EQ(f.deletes, c.deletes) << c.key << " " << c.mods;
        EXPECT_EQ(f.duplicates, c.duplicates) << c.key << " " << c.mods;
        // edits.back() is read only when a change is expected, since an untouched rectangle may
        // leave the list empty.
        if (c.expected != PixelRect{100, 100, 3, 300}) {
            EXPECT_TRUE(f.edits.back().final);
        }
    }
}

TEST(RectStage, ReadOnlyAClickOnlySelects) {
    StageFixture f({sr({100, 100, 400, 300}), sr({1000, 500, 300, 200})});
    f.stage.setReadOnly(true);
    // In read-only mode the drag starting on rectangle 1 only selects it; no edit is reported.
    f.drag(f.at(1100, 600), f.at(1100, 600) + QPoint(60, 30));
    EXPECT_EQ(f.selects, std::vector<int>{1});
    EXPECT_TRUE(f.edits.empty());
    for (auto [key, mods] :
         {std::pair{Qt::Key_Left, Qt::KeyboardModifiers{}}, {Qt::Key_Delete, {}}, {Qt::Key_D, Qt::ControlModifier}})
        QTest::keyClick(&f.stage, key, mods);
    EXPECT_TRUE(f.edits.empty());
    EXPECT_EQ(f.deletes + f.duplicates, 0);
    QTest::mouseMove(&f.stage, f.at(1100, 600));
    // Over a rectangle in read-only mode the pointer stays an arrow, since nothing can be moved.
    EXPECT_EQ(f.stage.cursor().shape(), Qt::ArrowCursor);
}

TEST(RectStage, SelectingARectangleWhollyOutOfViewCentresIt) {
    StageFixture f({sr({100, 100, 200, 200}), sr({1500, 800, 200, 200})});
    f.stage.viewport()->set(4, 1200, 800); // zoomed in on the top-left corner
    // Precondition: after zooming, rectangle 1's drawn rectangle lies wholly outside the widget.
    ASSERT_FALSE(f.stage.viewRect(f.rect(1)).intersects(QRectF(f.stage.rect())));
    f.stage.setSelectedIndex(1);
    f.stage.setSelectionId(Uuid::random());
    QPointF centre = f.stage.viewRect(f.rect(1)).center();
    EXPECT_NEAR(centre.x(), f.stage.width() / 2.0, 1);
    EXPECT_NEAR(centre.y(), f.stage.height() / 2.0, 1);
    // A partly visible one leaves the view alone.
    f.stage.viewport()->set(4, 1200, 800);
    ASSERT_TRUE(f.stage.viewRect(f.rect(0)).intersects(QRectF(f.stage.rect())));
    double panX = f.stage.viewport()->panX();
    f.stage.setSelectedIndex(0);
    f.stage.setSelectionId(Uuid::random());
    EXPECT_EQ(f.stage.viewport()->panX(), panX);
}

TEST(RectStage, OverlayDimsOutsideEnabledRectanglesAndStrokesTheSelection) {
    StageFixture f({sr({100, 100, 400, 300}), sr({1000, 500, 300, 200}, "Off", false)});
    f.stage.setDimOutside(true);
    f.stage.setSelectedIndex(0);
    // Draws the overlay alone onto a white image so any darkening or stroke shows as a departure
    // from white.
    QImage image(f.stage.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    f.stage.drawOverlay(painter);
    painter.end();
    auto pixel = [&](double sx, double sy) { return QColor(image.pixel(f.at(sx, sy))); };
    EXPECT_EQ(pixel(300, 300), QColor(Qt::white)) << "inside an enabled rectangle stays clear";
    EXPECT_LT(pixel(1500, 900).red(), 120) << "outside is darkened";
    EXPECT_LT(pixel(1150, 600).red(), 120) << "a disabled rectangle is darkened too";
    // Samples the exact left edge of rectangle 0 in widget coordinates at the height of space y
    // 380, which lies within the rectangle's span of 100 to 400.
    QColor edge = QColor(image.pixel(QPointF(f.stage.viewRect(f.rect(0)).left(), f.at(300, 380).y()).toPoint()));
    EXPECT_EQ(edge, QColor(18, 196, 248)) << "the selected rectangle's stroke";
}

} // namespace
