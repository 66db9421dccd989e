// The ways into the editor sheet from the main window, and what its two buttons leave in the project.
#include "../app/MainWindowFixture.h"

#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/compositeeditor/views/CompositeEditorView.h"
#include "SarvondelStudio/compositeeditor/views/CompositeStage.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/medialist/ClipTimeViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "core/TempDir.h"

using namespace dorv;
using namespace dorv::test;

namespace {

class EditorEntries : public ::testing::Test {
protected:
    // Every test runs on a 1920 × 1080 composite canvas.
    void SetUp() override { CompositeCanvas::set(1920, 1080); }

    UIRouter &router() { return window.controller->router; }
    // The editor of the open sheet, once it is shown.
    CompositeEditorView *editor() {
        // Scans the top-level widgets until a visible dialog holds a `CompositeEditorView` that
        // already has a model. The result is null if `waitFor` gives up, so callers assert on it.
        CompositeEditorView *found = nullptr;
        waitFor([&] {
            for (auto *widget : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                    if (auto *view = dialog->findChild<CompositeEditorView *>(); view && view->model())
                        found = view;
            return found != nullptr;
        });
        return found;
    }
    // The sheet counts as closed once the router no longer holds one.
    bool sheetClosed() {
        return waitFor([&] { return !router().sheet(); });
    }
    // Writes a solid 640 × 360 PNG into the temporary directory and adds it as a live input. Width
    // and height are set on the item directly rather than read from the file.
    std::shared_ptr<MediaItemViewModel> image(const std::string &name, Qt::GlobalColor colour) {
        QImage picture(640, 360, QImage::Format_RGB32);
        picture.fill(colour);
        std::string path = (dir.path() / (name + ".png")).string();
        EXPECT_TRUE(picture.save(QString::fromStdString(path)));
        auto item = MediaItem::fromFile(path);
        item->width = 640;
        item->height = 360;
        return window.vm->inputs().addLiveInput(item, false);
    }

    MainWindowFixture window;
    TempDir dir;
};

} // namespace

// With "Composto 1" and "Outro" already present, the menu entry is expected to create "Composto
// 3".
TEST_F(EditorEntries, TheMenuItemMakesTheNextCompositeAndSavingIsOneUndoStep) {
    MainViewModel &vm = *window.vm;
    vm.inputs().addLiveInput(MediaItem::fromComposite("Composto 1"), false);
    vm.inputs().addLiveInput(MediaItem::fromComposite("Outro"), false);
    // Flushing here and after the sheet opens keeps the adds and the new composite's creation out
    // of the save's step. Undo then takes back only the edit.
    vm.document().flushHistory();
    router().addComposite(vm);
    auto *view = editor();
    ASSERT_TRUE(view);
    auto row = vm.inputs().selectedItem();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->model->name, "Composto 3");
    EXPECT_EQ(view->model()->title(), "Input virtual");
    vm.document().flushHistory();

    // Two changes are made here, a colour layer and a new name. Saving must record them as a
    // single undo step.
    view->model()->addColor("#FF00FF00");
    view->model()->name.set("Placar");
    view->content()->saveButton()->click();
    ASSERT_TRUE(sheetClosed());
    EXPECT_EQ(row->model->name, "Placar");
    ASSERT_EQ(row->model->layers.size(), 1u);
    vm.document().flushHistory();
    // `stepHistory(true)` undoes and `false` redoes. The row is fetched again by id instead of
    // reusing `row`.
    vm.document().stepHistory(true);
    auto undone = vm.inputs().rowOf(row->model->id);
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->model->name, "Composto 3");
    EXPECT_TRUE(undone->model->layers.empty()) << "one step takes the whole edit back";
    vm.document().stepHistory(false);
    EXPECT_EQ(vm.inputs().rowOf(row->model->id)->model->name, "Placar");

    // "Cancelar" and Escape record nothing and close the model.
    vm.document().flushHistory();
    // The current undo target is kept so the test can show that cancelling adds nothing to the
    // history.
    auto lastStep = vm.document().history.undoTarget();
    router().editClipFor(vm.inputs().rowOf(row->model->id));
    view = editor();
    ASSERT_TRUE(view);
    auto model = view->model();
    model->addText();
    QTest::keyClick(view->content()->stage(), Qt::Key_Escape);
    ASSERT_TRUE(sheetClosed());
    // The model closes after the sheet does, so the test waits for it. The text layer added before
    // Escape must not reach the input.
    ASSERT_TRUE(waitFor([&] { return model->closed(); }));
    EXPECT_EQ(vm.inputs().rowOf(row->model->id)->model->layers.size(), 1u);
    vm.document().flushHistory();
    EXPECT_EQ(vm.document().history.undoTarget(), lastStep) << "cancelling records no step";
    // The compositor must stop before the fixture tears the window down.
    EXPECT_TRUE(model->compositor()->waitUntilStopped(10));
}

// Rejecting the dialog closes it as the window manager would. The moved placement must be dropped,
// and the model must still close.
TEST_F(EditorEntries, ClosingTheDialogOtherwiseClosesTheModel) {
    MainViewModel &vm = *window.vm;
    auto row = image("azul", Qt::blue);
    router().adjustInputFor(row, vm);
    auto *view = editor();
    ASSERT_TRUE(view);
    auto model = view->model();
    EXPECT_EQ(model->title(), "Ajustar input · azul");
    model->presetPip("TL");
    auto *dialog = qobject_cast<QDialog *>(view->window());
    ASSERT_TRUE(dialog);
    dialog->reject(); // the window manager's close
    ASSERT_TRUE(sheetClosed());
    ASSERT_TRUE(waitFor([&] { return model->closed(); })) << "the view's end closes the model";
    EXPECT_FALSE(row->model->geometry) << "nothing saved";

    // "↺ Voltar ao original" and "Salvar" in adjust mode remove a stored placement.
    row->model->geometry = InputGeometry(10, 10, 300, 200);
    router().adjustInputFor(row, vm);
    view = editor();
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->content()->revertButton());
    view->content()->revertButton()->click();
    view->content()->saveButton()->click();
    ASSERT_TRUE(sheetClosed());
    EXPECT_FALSE(row->model->geometry);
}

TEST_F(EditorEntries, TheGridColumnAdjusterEditsOnlyTheChosenCell) {
    MainViewModel &vm = *window.vm;
    ASSERT_TRUE(vm.compositionVM);
    wireGridDialogs(*vm.compositionVM, vm, router());
    auto red = image("vermelho", Qt::red);
    auto blue = image("azul", Qt::blue);
    // Only cell 0, the red image with no placement, is editable. The blue cell sits at 0,0 and is
    // 960 × 540.
    std::vector<GridAdjustCell> cells{
        {CellRef(Uuid::random(), Uuid::random()), red, "Camada 1 · vermelho", {}},
        {CellRef(Uuid::random(), Uuid::random()), blue, "Camada 2 · azul", InputGeometry(0, 0, 960, 540)}};
    std::vector<CompositeEditorModel::CellEdit> received;
    int calls = 0;
    Sheet sheet = Sheet::of(Sheet::Kind::cells);
    sheet.cells = cells;
    sheet.selectedCell = 0;
    sheet.title = "Coluna 1";
    // Records every callback, so the test can check there was exactly one call carrying exactly
    // one edit.
    sheet.onCells = [&](const std::vector<CompositeEditorModel::CellEdit> &edits) {
        received = edits;
        ++calls;
    };
    router().setSheet(sheet);
    auto *view = editor();
    ASSERT_TRUE(view);
    auto model = view->model();
    EXPECT_EQ(model->title(), "Coluna 1");
    EXPECT_EQ(model->editableLabel(), "Camada 1 · vermelho");
    CompositeStage *stage = view->content()->stage();
    // The blue cell lies on top at (100, 100) but only the chosen red cell can be picked.
    EXPECT_EQ(stage->hitLayer({100, 100}), model->renderer()->layers()[0]);
    model->select(nullptr);
    // With nothing selected, a point beyond the 1920 × 1080 canvas hits no layer.
    EXPECT_FALSE(stage->hitLayer({2000, 2000}));
    model->select(model->renderer()->layers()[0]);
    // The "120" text takes effect through `geomChanged`. The saved edit then carries x = 120 for
    // the red cell's ref.
    model->px.set("120");
    model->geomChanged();
    view->content()->saveButton()->click();
    ASSERT_TRUE(sheetClosed());
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, cells[0].ref);
    ASSERT_TRUE(received[0].second);
    EXPECT_EQ(received[0].second->x, 120);

    // The grid's own entry opens the same sheet.
    vm.compositionVM->dialogs.adjustCells(cells, 5, "Coluna 2");
    view = editor();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->model()->firstSelection(), 0) << "an index outside the cells selects the first";
    view->content()->cancelButton()->click();
    ASSERT_TRUE(sheetClosed());
}

TEST_F(EditorEntries, TheListButtonWithoutPlainInputsAlerts) {
    MainViewModel &vm = *window.vm;
    // Only a composite exists here, so the list button raises the alert instead of opening the
    // picker.
    vm.inputs().addLiveInput(MediaItem::fromComposite("Composto 1"), false);
    router().addComposite(vm);
    auto *view = editor();
    ASSERT_TRUE(view);
    bool alerted = false, picked = false;
    view->content()->noInputsAlert = [&] { alerted = true; };
    // Generic lambda parameters accept whatever item list and completion callback the content
    // passes.
    view->content()->pickFromList = [&](QWidget *, auto, auto) { picked = true; };
    view->content()->addButton("＋ Da lista")->click();
    EXPECT_TRUE(alerted);
    EXPECT_FALSE(picked);
    image("verde", Qt::green);
    alerted = false;
    // Once the green image exists, the picker must receive it alone. Calling `done` adds it as a
    // layer labelled "IMAGEM · verde".
    view->content()->pickFromList = [&](QWidget *, std::vector<std::shared_ptr<MediaItemViewModel>> items,
                                        std::function<void(std::shared_ptr<MediaItemViewModel>)> done) {
        picked = true;
        ASSERT_EQ(items.size(), 1u) << "composites are not offered";
        done(items[0]);
    };
    view->content()->addButton("＋ Da lista")->click();
    EXPECT_TRUE(picked);
    EXPECT_FALSE(alerted);
    ASSERT_EQ(view->model()->renderer()->layers().size(), 1u);
    EXPECT_EQ(view->content()->rowLabels(), QStringList{"IMAGEM · verde"});
    view->content()->cancelButton()->click();
    ASSERT_TRUE(sheetClosed());
}

TEST_F(EditorEntries, TheEditCommandOpensTheClipTheClipClockNames) {
    MainViewModel &vm = *window.vm;
    ASSERT_TRUE(vm.switcher && vm.clipTime);
    auto first = vm.inputs().addLiveInput(MediaItem::fromComposite("Abertura"), false);
    auto second = vm.inputs().addLiveInput(MediaItem::fromComposite("Encerramento"), false);
    // The clip clock is pointed at the "Selected" source. Each case then checks that the edit
    // command opens the very input named in the clock's heading.
    vm.clipTime->setSource("Selected");
    struct Case {
        const char *name;
        std::shared_ptr<MediaItemViewModel> onPreview, selected, edited;
    };
    // In the first case PREVIEW holds `first` while the list selects `second`, and the sheet is
    // expected to edit `first`.
    const Case cases[] = {
        {"PREVIEW holds another input than the list's selection", first, second, first},
        {"PREVIEW holds the selected input", second, second, second},
    };
    for (const Case &c : cases) {
        vm.switcher->loadPreview(c.onPreview);
        vm.inputs().selectedItem.set(c.selected);
        // The clock is refreshed so its heading reflects the new preview and selection before the
        // command reads it.
        vm.clipTime->refresh();
        EXPECT_NE(vm.clipTime->heading().find(c.edited->name()), std::string::npos)
            << c.name << ": the clock says " << vm.clipTime->heading();
        router().editClip(vm);
        auto *view = editor();
        ASSERT_TRUE(view) << c.name;
        ASSERT_TRUE(router().sheet());
        EXPECT_EQ(router().sheet()->item, c.edited) << c.name;
        view->content()->cancelButton()->click();
        ASSERT_TRUE(sheetClosed()) << c.name;
    }
}
