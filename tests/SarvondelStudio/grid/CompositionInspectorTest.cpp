// The grid's inspectors: the layer, the cell and the grid's options commit to the grid, each change once.
#include "../gridmodel/GridTestSupport.h"

#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/grid/CompositionInspector.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {
struct InspectorWindow : GridProject {
    std::unique_ptr<CompositionInspector> view;
    InspectorWindow() {
        view = std::make_unique<CompositionInspector>(*model, nullptr);
        view->resize(1100, 600);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    ~InspectorWindow() { view.reset(); }
    void selectCell(int layer, int column) {
        ASSERT_EQ(engine().select(layerId(layer), columnId(column)), std::nullopt);
        ASSERT_TRUE(eventually([&] { return model->selectedCell() == cell(layer, column); }));
    }
};
} // namespace

TEST(GridInspector, LayerNameCommitsOnceAndSlidersCommitAtRelease) {
    InspectorWindow w;
    w.selectCell(0, 0);
    auto *layer = w.view->layerInspector();
    EXPECT_EQ(layer->heading()->text(), "CAMADA 1 · Camada 1");
    int dirty = w.host->dirtyMarks;
    auto *name = layer->nameField();
    name->setFocus();
    ASSERT_TRUE(eventually([&] { return name->hasFocus(); }));
    QTest::keyClicks(name, "Chuva");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_FALSE(name->hasFocus());
    EXPECT_EQ(w.grid->layers[0]->name, "Chuva");
    EXPECT_EQ(w.host->dirtyMarks, dirty + 1) << "Enter and the focus loss that follows make one change";
    EXPECT_TRUE(eventually([&] { return layer->heading()->text() == "CAMADA 1 · Chuva"; }));

    // A name still being typed goes to its own layer when another layer is selected.
    name->setFocus();
    ASSERT_TRUE(eventually([&] { return name->hasFocus(); }));
    QTest::keyClicks(name, " Forte");
    w.selectCell(1, 1);
    EXPECT_EQ(w.grid->layers[0]->name, "Chuva Forte");
    EXPECT_EQ(w.grid->layers[1]->name, "");
    EXPECT_EQ(layer->heading()->text(), "CAMADA 2 · Camada 2");
    w.selectCell(0, 0);

    // Opacity: live while dragging, stored at release.
    auto *opacity = layer->opacitySlider();
    opacity->setSliderDown(true);
    opacity->setValue(30);
    EXPECT_NEAR(w.engine().layer(w.layerId(0)).opacity, 0.30, 1e-9);
    EXPECT_DOUBLE_EQ(w.grid->layers[0]->opacity, 1.0) << "not stored while the slider moves";
    opacity->setSliderDown(false);
    EXPECT_NEAR(w.grid->layers[0]->opacity, 0.30, 1e-9);
    EXPECT_TRUE(w.vm->isDirty());

    // The transition time is sent only at release; 20 ms rounds to a cut.
    w.grid->layers[0]->transition = "Fade";
    auto *transition = layer->transitionSlider();
    transition->setSliderDown(true);
    transition->setValue(20);
    EXPECT_EQ(layer->transitionReadout()->text(), "0 s");
    EXPECT_EQ(w.grid->layers[0]->transition, "Fade");
    transition->setSliderDown(false);
    EXPECT_EQ(w.grid->layers[0]->transition, "Cut");
    EXPECT_TRUE(eventually([&] { return layer->cutButton()->isOn(); }));
}

TEST(GridInspector, CellControlsWriteTheCellAndTheNameOnlyWhenChanged) {
    InspectorWindow w;
    w.selectCell(0, 0);
    auto *cell = w.view->cellInspector();
    EXPECT_EQ(cell->heading()->text(), "CLIPE · Camada 1 · Coluna 1");
    cell->playModes()->button(2)->click();
    EXPECT_EQ(w.grid->layers[0]->cells[0]->playMode, "OnceHold");

    int dirty = w.host->dirtyMarks;
    auto *name = cell->nameField();
    name->setFocus();
    ASSERT_TRUE(eventually([&] { return name->hasFocus(); }));
    w.view->optionsInspector()->masterSlider()->setFocus();
    ASSERT_TRUE(eventually([&] { return !name->hasFocus(); }));
    EXPECT_EQ(w.host->dirtyMarks, dirty) << "a click in and out changes nothing";

    // A name being typed is kept when another cell is selected.
    name->setFocus();
    ASSERT_TRUE(eventually([&] { return name->hasFocus(); }));
    QTest::keyClicks(name, "Abertura");
    w.selectCell(1, 1);
    EXPECT_EQ(w.grid->layers[0]->cells[0]->name, "Abertura");
    EXPECT_EQ(cell->heading()->text(), "CLIPE · Camada 2 · Coluna 2");
    w.selectCell(0, 2);
    EXPECT_EQ(cell->nameField(), nullptr);
}

TEST(GridInspector, MasterBelow100TurnsRedAndTheOptionsWriteTheGrid) {
    InspectorWindow w;
    auto *options = w.view->optionsInspector();
    EXPECT_EQ(options->masterLabel()->palette().color(QPalette::WindowText), Theme::text());
    auto *slider = options->masterSlider();
    slider->setSliderDown(true);
    slider->setValue(99);
    EXPECT_EQ(options->masterLabel()->palette().color(QPalette::WindowText), Theme::program());
    slider->setSliderDown(false);
    EXPECT_NEAR(w.grid->master, 0.99, 1e-9);
    EXPECT_EQ(options->summary()->text(), "2 camadas × 3 colunas · 0 tocando");
}
