// Undo and redo through document plans, and plans applied to the running inputs.
#include "InputsTestSupport.h"

#include "DorvCore/syncdoc/DocApplyPlanner.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// Each test starts from a fresh data folder; colour adds a solid-colour live input and flushes
// history so that the add becomes its own undo step, never merged with later edits.
class History : public ::testing::Test {
protected:
    void SetUp() override { freshDataFolder(); }

    std::shared_ptr<MediaItemViewModel> colour(MainViewModel &vm, const std::string &name) {
        auto row = vm.inputs().addLiveInput(MediaItem::fromSolidColor("#FF2040A0", name), false);
        vm.document().flushHistory();
        return row;
    }

    AppSettings settings;
};

} // namespace

TEST_F(History, QuickEditsMakeOneStepAndUndoRedoWalkThem) {
    MainViewModel vm(settings);
    // stepHistory(true) undoes and stepHistory(false) redoes; with empty history each only sets a
    // status text.
    vm.document().stepHistory(true);
    EXPECT_EQ(vm.statusText(), "Nada para desfazer.");
    vm.document().stepHistory(false);
    EXPECT_EQ(vm.statusText(), "Nada para refazer.");

    auto row = colour(vm, "Abertura");
    // Ten renames in quick succession each restart the debounce timer, and once it fires they are
    // committed together as one step.
    for (int i = 1; i <= 10; ++i)
        vm.inputs().renameItem(row, "Abertura " + std::to_string(i));
    ASSERT_TRUE(vm.document().historyTimer && vm.document().historyTimer->isActive())
        << "every change restarts the debounce";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.document().historyTimer->isActive(); }, 5000));
    // The fade change plus a flush makes a third step: add, renames, fade. Undo walks them back in
    // reverse: fade 900→500, name back to "Abertura", then the input removed.
    vm.document().show.fadeMs.set(900);
    vm.document().flushHistory();

    vm.document().stepHistory(true);
    EXPECT_EQ(vm.document().show.fadeMs(), 500);
    EXPECT_EQ(vm.project()->settings->transition->fadeMs, 500);
    vm.document().stepHistory(true);
    EXPECT_EQ(row->name(), "Abertura") << "ten quick renames are one step";
    // Undoing a rename keeps the same row object rather than building a new one.
    EXPECT_EQ(vm.inputs().items()[0], row) << "an input changed in place keeps its row";
    vm.document().stepHistory(true);
    EXPECT_TRUE(vm.inputs().items().empty());
    EXPECT_TRUE(vm.project()->items.empty());
    EXPECT_FALSE(vm.document().history.canUndo());

    // Redoing the add brings back a row bound to the project's item, with a running runtime.
    vm.document().stepHistory(false);
    ASSERT_EQ(vm.inputs().items().size(), 1u);
    EXPECT_EQ(vm.inputs().items()[0]->name(), "Abertura");
    EXPECT_EQ(vm.inputs().items()[0]->model, vm.project()->items[0]);
    EXPECT_TRUE(vm.inputs().items()[0]->runtime()) << "an input brought back runs again";
    // The two remaining redos restore the renames and the fade; the project is then dirty and
    // nothing is left to redo.
    vm.document().stepHistory(false);
    vm.document().stepHistory(false);
    EXPECT_EQ(vm.inputs().items()[0]->name(), "Abertura 10");
    EXPECT_EQ(vm.document().show.fadeMs(), 900);
    EXPECT_EQ(vm.statusText().rfind("Refeito: ", 0), 0u);
    EXPECT_FALSE(vm.document().history.canRedo());
    EXPECT_TRUE(vm.isDirty());
}

// Undoing the add of an on-air input asks first; answering "Cancelar" leaves the input and the
// history untouched.
TEST_F(History, UndoThatTakesAnInputOffAirAsksFirst) {
    MainViewModel vm(settings);
    auto row = colour(vm, "Culto");
    vm.switcher->take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isProgram(); }, 5000));

    {
        AlertAnswer cancel("Cancelar");
        vm.document().stepHistory(true);
        ASSERT_TRUE(cancel.shown);
        EXPECT_NE(cancel.informative.find("Desfazer"), std::string::npos) << cancel.informative;
        EXPECT_NE(cancel.informative.find(" tira do ar: Culto."), std::string::npos) << cancel.informative;
        EXPECT_EQ(cancel.buttons, (std::vector<std::string>{"Continuar", "Cancelar"}));
    }
    EXPECT_EQ(vm.inputs().items().size(), 1u);
    EXPECT_TRUE(vm.document().history.canUndo());
    EXPECT_FALSE(vm.document().history.canRedo());

    {
        // "Continuar" proceeds: the input is removed, PROGRAM goes idle, and redo brings the input
        // back.
        AlertAnswer go("Continuar");
        vm.document().stepHistory(true);
        ASSERT_TRUE(go.shown);
    }
    EXPECT_TRUE(vm.inputs().items().empty());
    EXPECT_TRUE(vm.switcher->isProgramIdle());
    vm.document().stepHistory(false);
    ASSERT_EQ(vm.inputs().items().size(), 1u);
    EXPECT_EQ(vm.inputs().items()[0]->name(), "Culto");
}

// The next state holds only keep, so the planner removes drop; an extra unknown id added to
// removed is ignored while the rename, fade and name still apply.
TEST_F(History, APlanRemovesOnlyKnownInputsAndStillAppliesTheRest) {
    MainViewModel vm(settings);
    auto keep = colour(vm, "Fica");
    auto drop = colour(vm, "Sai");
    ProjectionResult next;
    auto renamed = MediaItem::fromSolidColor("#FF2040A0", "Novo nome");
    // Sharing keep's id and layers makes the planner count this as one change to keep, not as a
    // new item.
    renamed->id = keep->id();
    renamed->layers = keep->model->layers;
    next.items = {renamed};
    next.settings = vm.project()->settings->clone();
    next.settings->transition->fadeMs = 1500;
    auto plan = DocApplyPlanner::plan(vm.project()->items, vm.project()->settings.get(), next, "Ensaio", false, {}, {});
    plan->removed.push_back(Uuid::random());
    ASSERT_EQ(plan->changed.size(), 1u);

    // The settings callback returns the settings unchanged.
    vm.document().applyDocPlan(*plan, std::nullopt, [](const std::shared_ptr<ProjectSettings> &s) { return s; });
    ASSERT_EQ(vm.inputs().items().size(), 1u);
    EXPECT_EQ(vm.inputs().items()[0], keep);
    EXPECT_EQ(keep->name(), "Novo nome");
    EXPECT_EQ(keep->model->name, "Novo nome");
    // The removed input's runtime is released.
    EXPECT_FALSE(drop->runtime());
    EXPECT_EQ(vm.document().show.fadeMs(), 1500);
    EXPECT_EQ(vm.project()->name, "Ensaio");
}

TEST_F(History, ATrimChangeIsAppliedInPlaceAndANewFileRebuildsTheInputOnAir) {
    MainViewModel vm(settings);
    TempDir dir;
    vm.inputs().addPaths({clipAt(dir.path() / "a.mp4", 3.0).string()});
    auto row = vm.inputs().items()[0];
    ASSERT_TRUE(probed(row));
    vm.switcher->take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isProgram(); }, 5000));
    auto runtime = row->runtime();

    auto remote = std::make_shared<MediaItem>();
    remote->id = row->id();
    remote->kind = row->model->kind;
    remote->path = row->model->path;
    ProjectController::copyMeta(*row->model, *remote);
    remote->inPoint = 0.5;
    remote->name = "Abertura";
    // The near-end flag is set so the trim update can be seen clearing it.
    vm.switcher->program()->nearEndRaised = true;
    // A clip-and-meta change with inPoint 0.5 s updates the existing runtime in place, giving a
    // trimStartMs of 500.
    vm.document().syncUpdate(row, {remote, ItemChange::clip() | ItemChange::meta(), true}, std::nullopt);
    EXPECT_EQ(row->runtime(), runtime) << "nothing is rebuilt for a trim";
    EXPECT_EQ(runtime->trimStartMs, 500);
    EXPECT_EQ(row->model->inPoint, 0.5);
    EXPECT_EQ(row->name(), "Abertura");
    EXPECT_FALSE(vm.switcher->program()->nearEndRaised);
    EXPECT_EQ(vm.switcher->program()->composite(), runtime);

    // A new file path sent as a structure change rebuilds the runtime, and PROGRAM switches to the
    // rebuilt one.
    remote->path = clipAt(dir.path() / "b.mp4").string();
    vm.document().syncUpdate(row, {remote, ItemChange::structure(), true}, 1000);
    EXPECT_EQ(row->model->path, remote->path);
    ASSERT_TRUE(row->runtime());
    EXPECT_NE(row->runtime(), runtime);
    EXPECT_EQ(vm.switcher->program()->composite(), row->runtime()) << "PROGRAM reloads the rebuilt input";
    EXPECT_TRUE(row->isProgram());
}

TEST_F(History, SharedSettingsTakeOnlyTheNamedSectionsAndAnswerANewCanvas) {
    MainViewModel vm(settings);
    auto own = vm.project()->settings;
    auto output = own->output;
    auto mixer = own->mixer;
    auto incoming = own->clone();
    incoming->transition->fadeMs = 1200;
    incoming->transition->defaultKind = TransitionKind::cut;
    incoming->output->topmost = false;
    incoming->mixer->buses.clear();

    // Naming only "Transition" makes the incoming settings object the project's own while keeping
    // this computer's output and mixer objects; with no canvas change the result is empty.
    EXPECT_FALSE(vm.document().applySharedSettings(incoming, {"Transition"}));
    EXPECT_EQ(vm.project()->settings, incoming);
    EXPECT_EQ(vm.project()->settings->output, output) << "a section not named stays this computer's own";
    EXPECT_EQ(vm.project()->settings->mixer, mixer);
    EXPECT_EQ(vm.document().show.fadeMs(), 1200);
    EXPECT_EQ(vm.document().show.defaultTransition(), TransitionKind::cut);
    // topmost stays on, because the incoming output section was ignored.
    EXPECT_TRUE(vm.outputs().outputTopmost());
    EXPECT_EQ(vm.switcher->transition(), incoming->transition);

    auto larger = vm.project()->settings->clone();
    larger->output->setCanvasSize({2560, 1440});
    larger->output->frameRate = 60;
    larger->output->frameRateNtsc = true;
    // Naming "Output" with a 2560×1440 canvas returns that size, and the 60 fps NTSC rate reaches
    // the show.
    EXPECT_EQ(vm.document().applySharedSettings(larger, {"Output"}), (std::pair<int, int>(2560, 1440)));
    EXPECT_EQ(vm.document().show.outputFrameRate(), FrameRateChoice(60, true));
}
