// The main controller taking over a sync master's project: the whole project, its changes, overlay
// events and the quiet save of the master's project copy.
#include "../main/ControllerTestSupport.h"
#include "core/TempDir.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/ProjectMode.h"
#include "DorvCore/model/TransitionSettings.h"
#include "DorvCore/syncdoc/DocApplyPlanner.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/LayerStatus.h"
#include "SarvondelStudio/sync/SyncAppHost.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace dorv;
using namespace dorv::test;

namespace {

class MasterProject : public ::testing::Test {
protected:
    void SetUp() override { freshDataFolder(); }

    // Builds a one-input project on the given canvas; the input sits at x 100 with width 640, so a
    // test can tell whether the geometry was rescaled to another canvas.
    std::shared_ptr<Project> masterProject(int width, int height) {
        auto project = std::make_shared<Project>();
        project->name = "Culto do master";
        project->settings->output->canvasWidth = width;
        project->settings->output->canvasHeight = height;
        auto item = MediaItem::fromSolidColor("#FF2040A0", "Cor");
        item->geometry = InputGeometry{};
        item->geometry->x = 100;
        item->geometry->width = 640;
        project->items.push_back(item);
        return project;
    }

    AppSettings settings;
};

} // namespace

// A whole load must take the sent document id, path, canvas, items and mode as they are, and leave
// a clean project with no undo step.
TEST_F(MasterProject, WholeLoadTakesTheMastersIdentityCanvasAndModeWithoutAnUndoStep) {
    MainViewModel vm(settings);
    const Uuid docId = Uuid::random();
    auto incoming = masterProject(2560, 1440);
    // The mode is read back before the load so the check below compares against exactly what was
    // sent, not against a constant.
    ProjectMode::start(*incoming->settings, ProjectMode::glimora);
    const std::string mode = incoming->settings->mode.value_or("");
    // The path is only recorded as the project's path here; nothing is written to it in this test.
    vm.sync().host().syncLoadProject(incoming, docId, std::string("/tmp/copia/Culto.dorv"));

    EXPECT_EQ(vm.document().syncDocId, docId);
    EXPECT_EQ(vm.projectPath(), std::optional<std::string>("/tmp/copia/Culto.dorv"));
    EXPECT_EQ(vm.document().canvasWidth(), 2560);
    EXPECT_EQ(vm.document().canvasHeight(), 1440);
    ASSERT_EQ(vm.project()->items.size(), 1u);
    EXPECT_EQ(vm.project()->items[0]->geometry->x, 100) << "the master's geometry is not rescaled";
    EXPECT_EQ(vm.project()->items[0]->geometry->width, 640);
    EXPECT_EQ(vm.project()->settings->mode.value_or(""), mode) << "the mode is taken as sent";
    EXPECT_FALSE(vm.applyingSync);
    EXPECT_FALSE(vm.isDirty());
    vm.document().flushHistory();
    EXPECT_FALSE(vm.document().history.canUndo()) << "the history restarts from the master's project";
    vm.shutdown(nullptr);
}

// Each case sends the current items with changed Output and Transition settings; the cases expect
// the NTSC flag dropped at 25 but kept at 60, and 30 without it to stay plain.
TEST_F(MasterProject, ChangesFollowTheMastersRateAndKeepNoUndoStep) {
    MainViewModel vm(settings);
    vm.inputs().addLiveInput(MediaItem::fromSolidColor("#FF000000", "Preto"), false);
    // Resetting after adding the input means any undo step found at the end can only have come
    // from the applied changes.
    vm.document().resetHistory();
    struct Case {
        int rate;
        bool ntsc;
        FrameRateChoice expected;
    };
    for (const Case &c : {Case{25, true, FrameRateChoice(25, false)}, Case{60, true, FrameRateChoice(60, true)},
                          Case{30, false, FrameRateChoice(30, false)}}) {
        auto next = vm.project()->settings->clone();
        next->output->frameRate = c.rate;
        next->output->frameRateNtsc = c.ntsc;
        next->transition->fadeMs = 800;
        DocApplyPlan plan;
        // Sending the same items keeps the plan to a settings change alone.
        plan.items = vm.project()->items;
        plan.settings = next;
        plan.settingsSections = {"Output", "Transition"};
        vm.sync().host().syncApply(plan, std::nullopt);
        EXPECT_EQ(vm.document().show.outputFrameRate(), c.expected) << c.rate << (c.ntsc ? " NTSC" : "");
        EXPECT_EQ(vm.document().show.fadeMs(), 800);
        EXPECT_FALSE(vm.applyingSync);
    }
    vm.document().flushHistory();
    EXPECT_FALSE(vm.document().history.canUndo()) << "a master's change is no step of this operator's";
    vm.shutdown(nullptr);
}

// With a 500 ms fade, an event 120 ms late should already be 120 / 500 = 0.24 of the way up when
// applied.
TEST_F(MasterProject, ALateOverlayEventStartsItsFadeThatFarOn) {
    MainViewModel vm(settings);
    auto row = vm.inputs().addLiveInput(MediaItem::fromSolidColor("#FF2040A0", "Logo"), false);
    // Only the hand-made state, at opacity 0, is left, so the applied fade can be read from it
    // alone.
    vm.inputs().overlayStates.clear();
    auto state = std::make_shared<OverlayState>();
    state->item = row;
    state->opacityValue.setWrapped(0);
    vm.document().show.fadeMs.set(500);
    vm.applyingSync = true; // as the applier does: the switch itself raises no fade of its own
    vm.inputs().overlayStates = {state};
    vm.sync().host().applyOverlay(row, true, 120);
    vm.applyingSync = false;
    EXPECT_TRUE(row->isOverlay());
    ASSERT_FALSE(vm.inputs().overlayStates.empty());
    auto applied = std::find_if(vm.inputs().overlayStates.begin(), vm.inputs().overlayStates.end(),
                                [&](const auto &s) { return s->item == row; });
    ASSERT_NE(applied, vm.inputs().overlayStates.end());
    EXPECT_NEAR((*applied)->opacityValue.wrapped(), 0.24, 1e-9);

    // Without a fade length the step is the lateness over 16 ms; switching off goes down, never below 0.
    vm.document().show.fadeMs.set(0);
    (*applied)->opacityValue.setWrapped(0.5);
    // At 0.5 with no fade length, 4 ms late gives a step of 4 / 16 = 0.25, leaving 0.25.
    vm.sync().host().applyOverlay(row, false, 4);
    EXPECT_NEAR((*applied)->opacityValue.wrapped(), 0.25, 1e-9);
    // 1000 ms late is a step far larger than 0.25, so the opacity is clamped to 0.
    vm.sync().host().applyOverlay(row, false, 1000);
    EXPECT_EQ((*applied)->opacityValue.wrapped(), 0);
    vm.inputs().overlayStates.clear();
    vm.shutdown(nullptr);
}

// A quiet save must skip an empty project, record path, clean state and last project on success,
// and on failure only report it.
TEST_F(MasterProject, QuietSaveWritesOnlyAProjectWithInputsAndSaysWhyItFailed) {
    TempDir dir;
    MainViewModel vm(settings);
    const std::string path = (dir.path() / "Sincronizado" / "Culto" / "Culto.dorv").string();
    vm.sync().host().syncSaveQuietly(path);
    EXPECT_FALSE(std::filesystem::exists(path)) << "a project without inputs is not saved";

    vm.inputs().addLiveInput(MediaItem::fromSolidColor("#FF2040A0", "Cor"), false);
    // The input has just made the project dirty, so the clean state after the save is the save's
    // doing.
    ASSERT_TRUE(vm.isDirty());
    vm.sync().host().syncSaveQuietly(path);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(vm.projectPath(), std::optional<std::string>(path));
    EXPECT_FALSE(vm.isDirty());
    // The shared settings object also gets the last project path, not only the view model.
    EXPECT_EQ(settings.lastProjectPath, std::optional<std::string>(path));

    // A folder that cannot be made: a file stands where it should be.
    const std::filesystem::path blocker = dir.path() / "bloqueio";
    { std::ofstream(blocker) << "x"; }
    // A new input makes the project dirty again, so the check below shows the failed save did not
    // clear it.
    vm.inputs().addLiveInput(MediaItem::fromSolidColor("#FF000000", "Outra"), false);
    vm.sync().host().syncSaveQuietly((blocker / "Culto.dorv").string());
    // rfind with position 0 is a starts-with test: only the message prefix is fixed, the reason
    // after it may vary.
    EXPECT_EQ(vm.statusText().rfind("Não foi possível guardar a cópia do projeto do master: ", 0), 0u)
        << vm.statusText();
    EXPECT_TRUE(vm.isDirty()) << "a failed save leaves the project as dirty as it was";
    EXPECT_EQ(vm.projectPath(), std::optional<std::string>(path));
    vm.shutdown(nullptr);
}
