/*
 * Drives a shown MediaListView wired through MainListActions to the application's objects. The
 * tests drop files on it, drag one row onto another, double-click a row and save a clip edit
 * dialog. Each test then checks that the controller's list, the project's items and the on-screen
 * cells agree, and what reached program, the runtime and the dirty flag.
 */
#include "SarvondelStudio/medialist/views/MainListActions.h"

#include "../main/InputsTestSupport.h"
#include "../render/LayerSourceFakes.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/TransitionSettings.h"
#include "DropEvents.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/views/ClipDialog.h"
#include "SarvondelStudio/medialist/views/MediaListView.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

namespace dorv {
namespace {

namespace fs = std::filesystem;

using test::drop;

class ListOnController : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh data folder is made before the objects below are built.
        test::freshDataFolder();
        vm = std::make_unique<MainViewModel>(settings);
        ASSERT_TRUE(vm->switcher);
        // The view below is built on these actions, and the actions on parts of the object made
        // above.
        actions = std::make_unique<MainListActions>(vm->inputs(), vm->document(), vm->switcher, vm->composition);
        list = std::make_unique<MediaListView>(*actions);
        list->resize(1200, 500);
        list->show();
        // Drops and clicks need the cells laid out in a visible window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    void TearDown() override {
        // Objects are destroyed in reverse order of building: the view before the actions it was
        // built on, and those before the objects they came from.
        list.reset();
        actions.reset();
        vm.reset();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto &row : vm->inputs().items())
            out.push_back(row->name());
        return out;
    }
    std::vector<std::string> modelNames() const {
        std::vector<std::string> out;
        for (const auto &item : vm->project()->items)
            out.push_back(item->name);
        return out;
    }
    // Names of the cells on screen, compared with names() to confirm the view was rebuilt in list
    // order.
    std::vector<std::string> cellNames() const {
        std::vector<std::string> out;
        for (auto *cell : list->cells())
            out.push_back(cell->item()->name());
        return out;
    }

    AppSettings settings;
    test::TempDir dir;
    std::unique_ptr<MainViewModel> vm;
    std::unique_ptr<MainListActions> actions;
    std::unique_ptr<MediaListView> list;
};

TEST_F(ListOnController, DroppedFilesBecomeInputsInFileManagerOrderAndTheLastIsSelected) {
    QList<QUrl> urls;
    for (const char *name : {"b10.mp4", "b2.mp4", "a.mov"})
        urls << QUrl::fromLocalFile(QString::fromStdString(test::clipAt(dir.path() / name).string()));
    QMimeData data;
    data.setUrls(urls);
    EXPECT_TRUE(drop(list.get(), &data));
    // The files were dropped as b10, b2, a but are added in natural order and named without the
    // extension.
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b2", "b10"}));
    EXPECT_EQ(vm->statusText(), "3 arquivo(s) adicionado(s).");
    ASSERT_TRUE(vm->inputs().selectedItem());
    // The last row added, b10, becomes the selection.
    EXPECT_EQ(vm->inputs().selectedItem(), vm->inputs().items().back());
    // Lets queued updates reach the cells before they are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(cellNames(), names());
}

TEST_F(ListOnController, DraggingTheThirdRowOntoTheFirstReordersListAndProject) {
    for (const char *name : {"um", "dois", "tres"})
        vm->inputs().addLiveInput(MediaItem::fromSolidColor("#FF2040A0", name), false);
    QCoreApplication::processEvents();
    auto cells = list->cells();
    ASSERT_EQ(cells.size(), 3u);
    QMimeData data;
    // The dragged row travels as text, the same way a real drag carries it.
    data.setText(MediaListView::dragText(*cells[2]->item()));
    EXPECT_TRUE(drop(cells[0], &data));
    QCoreApplication::processEvents();
    // The third row takes the first row's place, and the project's items follow the same order.
    EXPECT_EQ(names(), (std::vector<std::string>{"tres", "um", "dois"}));
    EXPECT_EQ(modelNames(), names());
    EXPECT_EQ(cellNames(), names());
}

TEST_F(ListOnController, ADoubleClickTakesTheInputToProgramWhenTheProjectSaysSo) {
    vm->project()->settings->transition->defaultKind = TransitionKind::cut;
    vm->document().show.doubleClickTakes.set(true);
    auto row = vm->inputs().addLiveInput(MediaItem::fromSolidColor("#FF2040A0", "cor"), false);
    QCoreApplication::processEvents();
    auto *cell = list->cellOf(*row);
    ASSERT_TRUE(cell);
    // (300, 20) lands inside the cell at the size set in SetUp.
    QTest::mouseDClick(cell, Qt::LeftButton, {}, QPoint(300, 20));
    // The take may finish later, so the check polls for up to 10 s.
    ASSERT_TRUE(test::waitFor([&] { return vm->switcher->program()->item() == row; }, 10));
    EXPECT_TRUE(row->isProgram());
}

TEST_F(ListOnController, ASavedClipReachesTheRunningRuntimeAndTheRow) {
    vm->inputs().addPaths({test::clipAt(dir.path() / "vinheta.mp4", 3.0).string()});
    auto row = vm->inputs().items().back();
    // The row must be probed and have a runtime, because the test checks that the trim arrives on
    // that runtime.
    ASSERT_TRUE(test::probed(row));
    ASSERT_TRUE(row->runtime());
    ClipDialog dialog(row, *actions, false, [&](bool saved) {
        if (saved)
            vm->inputs().applyClipEdit(row);
    });
    // 0:01.5 means 1.5 s. The runtime gets 1500 ms, while the row's text shows whole seconds only,
    // as IN 00:01.
    dialog.inField()->setText("0:01.5");
    dialog.loopBox()->setChecked(true);
    ASSERT_TRUE(dialog.save());
    EXPECT_EQ(row->runtime()->trimStartMs, 1500);
    EXPECT_TRUE(row->runtime()->loop());
    EXPECT_TRUE(row->loop());
    EXPECT_EQ(row->trimText(), "IN 00:01");
    EXPECT_TRUE(vm->isDirty());
}

} // namespace
} // namespace dorv
