// The grid's inspectors: the layer, the cell and the grid's options commit to the grid, each change once.
#include "GridTestSupport.h"

#include "../app/WaitFor.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/grid/views/CompositionInspector.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/project/ProjectController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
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
        // The inspector is built over the project's model with no parent widget, so it is its own
        // top-level window. The two waits below make sure it is exposed and active before any test
        // moves focus or sends keys to it.
        view = std::make_unique<CompositionInspector>(*model, nullptr);
        view->resize(1100, 600);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    // The inspector is destroyed here in the destructor body, so it is gone before the GridProject
    // base, and with it the model the inspector was built on, is torn down.
    ~InspectorWindow() { view.reset(); }
    // Selects through the engine, which returns std::nullopt on success. It then polls until the
    // model has mirrored that selection, because the inspectors read the model's selected cell,
    // not the engine's.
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
    // Baseline of the host's dirty-mark counter, so the check after Return counts exactly the
    // marks this one edit causes.
    int dirty = w.host->dirtyMarks;
    auto *name = layer->nameField();
    name->setFocus();
    ASSERT_TRUE(eventually([&] { return name->hasFocus(); }));
    // Return commits the typed name and drops focus. The focus loss that follows must not commit
    // it a second time, which the dirty count below proves.
    QTest::keyClicks(name, "Chuva");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_FALSE(name->hasFocus());
    EXPECT_EQ(w.grid->layers[0]->name, "Chuva");
    EXPECT_EQ(w.host->dirtyMarks, dirty + 1) << "Enter and the focus loss that follows make one change";
    // The heading is rebuilt from the model after the commit, so it is polled rather than read at
    // once.
    EXPECT_TRUE(eventually([&] { return layer->heading()->text() == "CAMADA 1 · Chuva"; }));

    // A name still being typed goes to its own layer when another layer is selected.
    name->setFocus();
    ASSERT_TRUE(eventually([&] { return name->hasFocus(); }));
    // The text is typed without Return, so it is still pending when the selection moves.
    QTest::keyClicks(name, " Forte");
    // Switching to layer 2 must write the pending " Forte" onto layer 0, where it was typed. Layer
    // 1's name must stay empty, and the heading already shows the new layer.
    w.selectCell(1, 1);
    EXPECT_EQ(w.grid->layers[0]->name, "Chuva Forte");
    EXPECT_EQ(w.grid->layers[1]->name, "");
    EXPECT_EQ(layer->heading()->text(), "CAMADA 2 · Camada 2");
    // Back on layer 0, so the sliders below act on the layer whose stored values are checked.
    w.selectCell(0, 0);

    // Opacity: live while dragging, stored at release.
    auto *opacity = layer->opacitySlider();
    // setSliderDown(true) stands for a drag in progress. Each value goes to the engine at once,
    // with slider 30 giving opacity 0.30, but the grid keeps 1.0 until release.
    opacity->setSliderDown(true);
    opacity->setValue(30);
    EXPECT_NEAR(w.engine().layer(w.layerId(0)).opacity, 0.30, 1e-9);
    EXPECT_DOUBLE_EQ(w.grid->layers[0]->opacity, 1.0) << "not stored while the slider moves";
    // Releasing the slider writes the last live value into the grid and marks the project changed.
    opacity->setSliderDown(false);
    EXPECT_NEAR(w.grid->layers[0]->opacity, 0.30, 1e-9);
    EXPECT_TRUE(w.vm->isDirty());

    // The transition time is sent only at release; 20 ms rounds to a cut.
    w.grid->layers[0]->transition = "Fade";
    auto *transition = layer->transitionSlider();
    transition->setSliderDown(true);
    transition->setValue(20);
    // The readout follows the slider during the drag, while the grid still holds Fade.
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
    // Button 2 of the play-mode group writes "OnceHold" onto the cell at once; this control has no
    // release step.
    cell->playModes()->button(2)->click();
    EXPECT_EQ(w.grid->layers[0]->cells[0]->playMode, "OnceHold");

    int dirty = w.host->dirtyMarks;
    auto *name = cell->nameField();
    name->setFocus();
    ASSERT_TRUE(eventually([&] { return name->hasFocus(); }));
    // Moving focus to another widget without typing leaves the name field unchanged, so neither
    // the cell nor the dirty count may change.
    w.view->optionsInspector()->masterSlider()->setFocus();
    ASSERT_TRUE(eventually([&] { return !name->hasFocus(); }));
    EXPECT_EQ(w.host->dirtyMarks, dirty) << "a click in and out changes nothing";

    // A name being typed is kept when another cell is selected.
    name->setFocus();
    ASSERT_TRUE(eventually([&] { return name->hasFocus(); }));
    QTest::keyClicks(name, "Abertura");
    // The pending "Abertura" is written to cell (0,0), where it was typed, while the heading
    // already follows the new selection.
    w.selectCell(1, 1);
    EXPECT_EQ(w.grid->layers[0]->cells[0]->name, "Abertura");
    EXPECT_EQ(cell->heading()->text(), "CLIPE · Camada 2 · Coluna 2");
    w.selectCell(0, 2);
    // Cell (0,2) of the fixture holds no clip, so the cell inspector offers no name field and
    // returns nullptr.
    EXPECT_EQ(cell->nameField(), nullptr);
}

TEST(GridInspector, MasterBelow100TurnsRedAndTheOptionsWriteTheGrid) {
    InspectorWindow w;
    auto *options = w.view->optionsInspector();
    // Before any change the master label uses the theme's normal text colour.
    EXPECT_EQ(options->masterLabel()->palette().color(QPalette::WindowText), Theme::text());
    auto *slider = options->masterSlider();
    slider->setSliderDown(true);
    // During the drag, 99 alone switches the label to the theme's program colour. The grid value
    // is stored only at release, 99 becoming 0.99.
    slider->setValue(99);
    EXPECT_EQ(options->masterLabel()->palette().color(QPalette::WindowText), Theme::program());
    slider->setSliderDown(false);
    EXPECT_NEAR(w.grid->master, 0.99, 1e-9);
    // The default GridProject has 2 layers and 3 columns with nothing playing.
    EXPECT_EQ(options->summary()->text(), "2 camadas × 3 colunas · 0 tocando");
}

namespace {
// The confirmation on screen, once it is laid out and can take a click.
ConfirmStopView *shownQuestion() {
    // Polls the top-level windows for a visible ConfirmStopView, keeping the last one found. It
    // may return nullptr if none appears before the 10000 limit passes.
    ConfirmStopView *found = nullptr;
    test::waitFor(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *view = w->findChild<ConfirmStopView *>(); view && view->isVisible())
                    found = view;
            // A visible view alone is not enough: its stop button being visible means it is laid
            // out and can take a click.
            return found && found->stopButton()->isVisible();
        },
        10000);
    return found;
}
} // namespace

TEST(GridConfigSection, InAGridProjectThePreferencesAreThisComputersAndFollowTheGrid) {
    GridProject g;
    auto &grid = *g.vm->compositionVM;
    // Built over the composition, its view model and the inputs list. In a grid project the grid
    // face shows and the stored face is hidden.
    CompositionConfigSection section(g.vm->composition.get(), g.vm->compositionVM.get(), g.vm->inputs());
    section.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
    EXPECT_TRUE(section.gridFace()->isVisible());
    EXPECT_FALSE(section.storedFace()->isVisible());
    ASSERT_NE(section.clickFiresBox(), nullptr);
    EXPECT_FALSE(section.clickFiresBox()->isChecked()) << "off on a computer without saved settings";
    // Dirty is cleared here, so the check after the clicks proves that the preferences did not
    // touch the project.
    g.vm->isDirty.set(false);

    // On the box itself: the row is wider than what takes a click.
    QCheckBox *box = section.clickFiresBox();
    // The click lands 6 px from the left, on the box's vertical centre.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    EXPECT_TRUE(grid.clickFires());
    // Button 2 of the size group is the "G" size.
    QAbstractButton *large = section.sizes()->button(2);
    ASSERT_EQ(large->text(), "G");
    QTest::mouseClick(large, Qt::LeftButton);
    EXPECT_EQ(grid.cellSize(), "G");
    // Both are saved at once into this computer's settings, not into the project.
    AppSettings saved = SettingsService::load();
    EXPECT_TRUE(saved.compositionClickFires);
    EXPECT_EQ(saved.compositionCellSize, "G");
    EXPECT_FALSE(g.vm->isDirty());

    // Changes made elsewhere (the grid's corner menu) show here.
    grid.setCellSize("P");
    grid.setClickFires(false);
    EXPECT_TRUE(section.sizes()->button(0)->isChecked());
    EXPECT_FALSE(section.clickFiresBox()->isChecked());
}

TEST(GridConfigSection, InASwitcherProjectTheStoredGridIsDeletedOnlyAfterConfirming) {
    // A confirmation left on screen by an earlier test is answered with keep, and the test waits
    // until none shows, so shownQuestion later finds only this test's window.
    freshDataFolder();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *view = w->findChild<ConfirmStopView *>(); view && view->isVisible())
            QTest::mouseClick(view->keepButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitFor([] { return !ConfirmStopWindow::isShowing(); }, 5000));
    AppSettings settings;
    // A MainViewModel of its own with a dorv-mode project, whose stored grid has one column and
    // one layer, stands in place of a GridProject.
    auto vm = std::make_unique<MainViewModel>(settings);
    auto project = std::make_shared<Project>();
    ProjectMode::start(*project->settings, ProjectMode::dorv);
    auto stored = std::make_shared<CompositionSettings>();
    stored->columns.push_back(std::make_shared<CompositionColumn>());
    stored->layers.push_back(std::make_shared<CompositionLayer>());
    project->settings->composition = stored;
    // Loading may mark the project, so dirty is cleared afterwards; the later checks compare
    // against a clean project.
    vm->document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    vm->isDirty.set(false);
    {
        // The section lives in this scope, so it is destroyed before vm->shutdown runs.
        CompositionConfigSection section(vm->composition.get(), vm->compositionVM.get(), vm->inputs());
        section.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
        section.activateWindow();
        EXPECT_FALSE(section.gridFace()->isVisible());
        EXPECT_TRUE(section.storedFace()->isVisible());

        // Cancelling keeps the grid and the project unchanged.
        QTest::mouseClick(section.clearButton(), Qt::LeftButton);
        ConfirmStopView *question = shownQuestion();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->stopButton()->text(), "Apagar");
        QTest::mouseClick(question->keepButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([] { return !ConfirmStopWindow::isShowing(); }, 5000));
        EXPECT_NE(vm->project()->settings->composition, nullptr);
        EXPECT_FALSE(vm->isDirty());

        // Confirming removes it, marks the project changed and says so; the inputs stay.
        std::size_t inputs = vm->inputs().items().size();
        QTest::mouseClick(section.clearButton(), Qt::LeftButton);
        question = shownQuestion();
        ASSERT_NE(question, nullptr);
        QTest::mouseClick(question->stopButton(), Qt::LeftButton);
        // The deletion is polled for rather than checked at once after the click.
        ASSERT_TRUE(test::waitFor([&] { return vm->project()->settings->composition == nullptr; }, 5000));
        EXPECT_TRUE(vm->isDirty());
        EXPECT_EQ(vm->statusText(), "Grade do Modo Glimora apagada.");
        EXPECT_EQ(vm->inputs().items().size(), inputs);
        // Even after the deletion the section keeps its stored face.
        EXPECT_TRUE(section.storedFace()->isVisible());
    }
    // Shutdown runs last, after the section is gone.
    vm->shutdown(nullptr);
}
