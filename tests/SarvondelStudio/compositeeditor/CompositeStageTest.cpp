// The editor sheet's stage with real mouse and key events over a real renderer and compositor.
#include "SarvondelStudio/compositeeditor/views/CompositeStage.h"

#include "SarvondelStudio/compositeeditor/StageViewport.h"
#include "SarvondelStudio/compositeeditor/views/CompositeEditorView.h"
#include "SarvondelStudio/compositeeditor/views/StageZoomBar.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/render/CompositeRenderer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "EditorTestSupport.h"

#include <cmath>

using namespace dorv;
using namespace dorv::test;

namespace {

class CompositeStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        CompositeCanvas::set(1920, 1080);
        row = compositeRow("Placar", {colourLayer("#FFFF0000", 0, 0, 1920, 1080, "fundo"),
                                      colourLayer("#FF0000FF", 100, 100, 400, 300, "caixa")});
        host->rows = {row};
        view = std::make_unique<CompositeEditorView>(row, host, false, std::nullopt, nullptr,
                                                     [this](bool saved) { done.push_back(saved); });
        view->resize(1240, 760);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        ASSERT_TRUE(view->model());
        stage = view->content()->stage();
        ASSERT_TRUE(waitFor([&] { return stage->k() > 0.2; }));
    }
    void TearDown() override { view.reset(); }

    CompositeEditorModel &model() { return *view->model(); }
    std::shared_ptr<LayerRuntime> layer(int index) { return model().renderer()->layers()[std::size_t(index)]; }
    LayerData data(int index) { return layer(index)->definition->snapshot(); }
    QPoint at(double x, double y) { return stage->toView(x, y).toPoint(); }

    // Presses at canvas (x, y), moves by (dx, dy) view points in steps with the modifiers held, releases.
    void drag(double x, double y, int dx, int dy, Qt::KeyboardModifiers mods = {}, bool release = true) {
        QPoint from = at(x, y);
        QTest::mousePress(stage, Qt::LeftButton, mods, from);
        for (int i = 1; i <= 5; ++i) {
            QPointF to = from + QPoint(dx * i / 5, dy * i / 5);
            QMouseEvent move(QEvent::MouseMove, to, stage->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, mods);
            QApplication::sendEvent(stage, &move);
        }
        if (release)
            QTest::mouseRelease(stage, Qt::LeftButton, mods, from + QPoint(dx, dy));
    }

    std::shared_ptr<FakeEditorHost> host = std::make_shared<FakeEditorHost>();
    std::shared_ptr<MediaItemViewModel> row;
    std::unique_ptr<CompositeEditorView> view;
    CompositeStage *stage = nullptr;
    std::vector<bool> done;
};

} // namespace

TEST_F(CompositeStageTest, DraggingMovesTheLayerAndTheNextPictureShowsIt) {
    double k = stage->k();
    drag(300, 250, 50, 50, {}, false);
    EXPECT_EQ(model().selected(), layer(1)) << "the press picked the top layer under the pointer";
    EXPECT_TRUE(stage->showLabel());
    QTest::mouseRelease(stage, Qt::LeftButton, {}, at(300, 250) + QPoint(50, 50));
    double step = std::round(50 / k);
    EXPECT_NEAR(data(1).x, 100 + step, 1);
    EXPECT_NEAR(data(1).y, 100 + step, 1);
    EXPECT_EQ(model().px(), CompositeEditorModel::n(data(1).x)) << "the X field follows";
    EXPECT_EQ(model().py(), CompositeEditorModel::n(data(1).y));
    EXPECT_FALSE(stage->showLabel());
    EXPECT_TRUE(model().adjustTouched);
    double x = data(1).x, y = data(1).y;
    ASSERT_TRUE(waitForPicture(model(), [&](const PixelBuffer &p) {
        auto [nx, ny] = stagePixel(p, x + 380, y + 280); // inside the new place only
        auto [ox, oy] = stagePixel(p, 110, 110);         // inside the old place only
        return isColour(pixel(p, nx, ny), 0, 0, 255) && isColour(pixel(p, ox, oy), 255, 0, 0);
    }));
    // The untouched row of the project is not edited before saving.
    EXPECT_EQ(row->model->layers[1]->get(&LayerData::x), 100);
}

TEST_F(CompositeStageTest, SnappingModifiersAndArrowKeys) {
    double k = stage->k();
    // The box's centre (300, 250) taken to within a few points of the canvas centre lands on it.
    int dx = int(std::lround((960 - 300) * k)) + 4, dy = int(std::lround((540 - 250) * k)) - 3;
    drag(300, 250, dx, dy, {}, false);
    EXPECT_EQ(data(1).x, 760);
    EXPECT_EQ(data(1).y, 390);
    EXPECT_EQ(stage->snapNote(), "fundo (centro)") << "the full-canvas layer's centre wins the tie";
    EXPECT_EQ(stage->guideX(), 960);
    QTest::mouseRelease(stage, Qt::LeftButton, {}, at(300, 250) + QPoint(dx, dy));
    EXPECT_FALSE(stage->guideX()) << "guides vanish at mouse up";
    // Hidden layers are no targets: the canvas centre itself is named.
    layer(0)->definition->set(&LayerData::visible, false);
    drag(960, 540, 3, -2, {}, false);
    EXPECT_EQ(data(1).x, 760);
    EXPECT_EQ(stage->snapNote(), "centro");
    QTest::mouseRelease(stage, Qt::LeftButton, {}, at(960, 540) + QPoint(3, -2));
    layer(0)->definition->set(&LayerData::visible, true);
    // With Ctrl the same drag does not snap.
    drag(960, 540, 4, 4, Qt::ControlModifier);
    EXPECT_EQ(data(1).x, 760 + std::round(4 / k));

    // Shift on a corner keeps the ratio; Alt resizes about the centre.
    model().px.set("100");
    model().py.set("100");
    model().geomChanged();
    model().snapEnabled.set(false);
    drag(500, 400, 80, 10, Qt::ShiftModifier);
    EXPECT_NEAR(data(1).width / data(1).height, 4.0 / 3.0, 0.01);
    double width = data(1).width, centre = data(1).x + data(1).width / 2;
    drag(data(1).x + width, data(1).y + data(1).height / 2, 40, 0, Qt::AltModifier);
    EXPECT_NEAR(data(1).x + data(1).width / 2, centre, 1) << "the centre stays";
    EXPECT_NEAR(data(1).width, width + 2 * std::round(40 / k), 2);

    // Arrows: 1 px, 10 with Shift; no snapping.
    double x = data(1).x, y = data(1).y;
    stage->setFocus();
    QTest::keyClick(stage, Qt::Key_Right);
    QTest::keyClick(stage, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(data(1).x, x + 1);
    EXPECT_EQ(data(1).y, y + 10);
    EXPECT_EQ(model().px(), CompositeEditorModel::n(x + 1));
}

TEST_F(CompositeStageTest, CroppingKeepsTheVisiblePixelsInPlace) {
    model().select(layer(0));
    model().cropMode.set(true);
    double k = stage->k();
    // The left handle of the full-canvas layer, a tenth of its width to the right.
    int tenth = int(std::lround(192 * k));
    drag(0, 540, tenth, 0);
    double exactStep = std::round(tenth / k) / 1920;
    EXPECT_NEAR(data(0).cropLeft, exactStep, 0.002);
    EXPECT_NEAR(data(0).cropLeft, 0.1, 0.01);
    EXPECT_NEAR(data(0).x, 1920 * data(0).cropLeft, 1) << "the left edge moved by the part cut away";
    EXPECT_NEAR(data(0).x + data(0).width, 1920, 1) << "the right edge stays";
    drag(data(0).x, 540, int(2000 * k), 0);
    EXPECT_NEAR(data(0).cropLeft, 0.95, 1e-9) << "at most 95 % of the source";
    model().cropMode.set(false);

    // A double click on a layer toggles crop mode and does not move it.
    model().select(layer(1));
    LayerData box = data(1);
    QTest::mouseDClick(stage, Qt::LeftButton, {}, at(300, 250));
    EXPECT_TRUE(model().cropMode());
    EXPECT_EQ(data(1).x, box.x);
    // Crop rows: "192" typed, then +1 and −1 restore the exact frame.
    model().cl.set("40");
    model().cropChanged("CL");
    LayerData cropped = data(1);
    model().stepCrop("CL", 1);
    model().stepCrop("CL", -1);
    EXPECT_EQ(data(1), cropped);
    // A body drag in crop mode slides the picture inside its crop; the frame stays.
    drag(300, 250, int(20 * k), 0);
    EXPECT_EQ(data(1).x, cropped.x);
    EXPECT_LT(data(1).cropLeft, cropped.cropLeft);
}

TEST_F(CompositeStageTest, ZoomAndPan) {
    auto viewport = stage->viewport();
    StageZoomBar *bar = view->content()->zoomBar();
    EXPECT_FALSE(bar->fitButton()->isEnabled()) << "nothing to fit while fitted";
    QPointF pointer = stage->toView(1500, 300);
    QPointF before = stage->toCanvas(pointer);
    QWheelEvent wheel(pointer, stage->mapToGlobal(pointer), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(stage, &wheel);
    EXPECT_GT(viewport->zoom(), 1);
    QPointF after = stage->toCanvas(pointer);
    EXPECT_NEAR(after.x(), before.x(), 1);
    EXPECT_NEAR(after.y(), before.y(), 1);
    EXPECT_TRUE(bar->fitButton()->isEnabled());
    ASSERT_TRUE(stage->lastRequest());
    EXPECT_LE(std::max(stage->lastRequest()->width, stage->lastRequest()->height), 4096);
    EXPECT_LT(stage->lastRequest()->region.w, 1.2 * 1920) << "zoomed, only the visible part is asked for";

    // Space and a drag pan; no layer moves.
    double panX = viewport->panX();
    LayerData box = data(1);
    stage->setFocus();
    QTest::keyPress(stage, Qt::Key_Space);
    drag(300, 250, 60, 0);
    QTest::keyRelease(stage, Qt::Key_Space);
    EXPECT_NE(viewport->panX(), panX);
    EXPECT_EQ(data(1), box);

    // Not while a text field has focus: the space goes into the field.
    QLineEdit *name = view->content()->nameField();
    name->setFocus();
    ASSERT_TRUE(waitFor([&] { return name->hasFocus(); }));
    QTest::keyClick(name, Qt::Key_Space);
    EXPECT_FALSE(stage->spaceHeld());
    EXPECT_EQ(model().name(), "Placar ");
}

// The hints of the editor name the held keys as this desktop does, never with the other platform's glyphs.
TEST_F(CompositeStageTest, HintsNameTheHeldKeysAsThisDesktopDoes) {
    QStringList texts;
    for (QWidget *widget : view->findChildren<QWidget *>()) {
        texts << widget->toolTip();
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
    }
    for (const QString &text : texts)
        for (const char *glyph : {"⌘", "⌥", "⇧", "⌃"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(glyph))) << text.toStdString();
    EXPECT_TRUE(view->content()->magnetButton()->toolTip().contains("Segure Ctrl ao mover para ignorar"));
    EXPECT_TRUE(texts.join('\n').contains("(Shift = proporção, Alt = do centro)"));
    EXPECT_TRUE(texts.join('\n').contains("Shift = 10 px")) << "the crop fields";
}
