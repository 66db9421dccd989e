// What a project remembers of the show on air, loading it back into the switcher, and shutting down.
#include "ControllerTestSupport.h"
#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include "../switcher/SwitcherTestSupport.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/TransitionSettings.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/ClipTimeViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// Fixture for the session tests: `SetUp` calls `freshDataFolder()` before each test, and each test
// gets its own default `AppSettings` and a temporary folder for generated clips and saved project
// files.
class Session : public ::testing::Test {
protected:
    void SetUp() override { freshDataFolder(); }

    // A small project of two clips, bound to `vm`.
    void loadTwoClips(MainViewModel &vm) {
        // Each clip lasts six seconds, so the positions used later (2500 ms on program, 1200 ms on
        // preview) fall well inside it.
        MediaMaker::VideoSpec spec;
        spec.seconds = 6;
        spec.width = 160;
        spec.height = 120;
        auto project = std::make_shared<Project>();
        project->settings->output->setCanvasSize({384, 256});
        project->items.push_back(MediaItem::fromFile(MediaMaker::makeVideo(dir.path(), "um", spec).string()));
        project->items.push_back(MediaItem::fromFile(MediaMaker::makeVideo(dir.path(), "dois", spec).string()));
        // The project is loaded with no file path in local mode. The size check stops the test
        // before callers index `items()[0]` and `items()[1]` if either clip failed to become an
        // input row.
        vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
        ASSERT_EQ(vm.inputs().items().size(), 2u);
    }

    // The window is lopsided: it accepts from 150 ms before to 400 ms after the target. For a
    // target of 2500, anything from 2350 to 2900 passes.
    static bool near(std::int64_t value, std::int64_t target) { return value >= target - 150 && value <= target + 400; }

    AppSettings settings;
    TempDir dir;
};

} // namespace

TEST_F(Session, AReopenedProjectPutsTheShowBackAndAnOpenDuringADissolveStillRestoresIt) {
    MainViewModel vm(settings);
    loadTwoClips(vm);
    SwitcherViewModel &sw = *vm.switcher;
    auto first = vm.inputs().items()[0];
    auto second = vm.inputs().items()[1];

    // Cut the first clip to program, then wait until it has really run past 200 ms before pausing
    // it, so the saved state comes from a deck that was live.
    sw.loadPreview(first);
    sw.take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_TRUE(eventually([&] { return sw.program()->positionMs() > 200; }));
    // The clip clock reads the program deck through the controller.
    vm.clipTime->setSource("Program");
    vm.clipTime->refresh();
    EXPECT_TRUE(vm.clipTime->isOnAir());
    // Program is paused and parked at 2500 ms. Preview gets the second clip, paused at 1200 ms.
    // The save that follows should therefore record a paused program and a non-playing preview.
    sw.togglePause(SyncEventCause::operator_);
    sw.seek(sw.program(), 2500, SyncEventCause::operator_);
    sw.loadPreview(second);
    sw.preview()->pause();
    sw.preview()->seek(1200);
    ASSERT_TRUE(
        eventually([&] { return near(sw.preview()->positionMs(), 1200) && near(sw.program()->positionMs(), 2500); }));
    std::string path = dir.file("show.dorv").string();
    // Saving fills the project's session section, which the following expectations read back
    // directly.
    ASSERT_TRUE(vm.document().save(path, false));
    const SessionState &saved = *vm.project()->settings->session;
    EXPECT_EQ(saved.programId, first->id());
    EXPECT_TRUE(saved.programPaused);
    EXPECT_EQ(saved.previewId, second->id());
    EXPECT_FALSE(saved.previewPlaying);
    EXPECT_FALSE(saved.extraAuxActive.has_value());

    // Shared by both reopen scenarios. The program must hold the first clip and the preview the
    // second, both paused near their saved positions, with no transition running and no unsaved
    // changes right after the open.
    auto check = [&](MainViewModel &opened) {
        SwitcherViewModel &s = *opened.switcher;
        ASSERT_NE(s.program()->item(), nullptr);
        EXPECT_EQ(s.program()->item()->id(), first->id());
        EXPECT_FALSE(s.isTransitioning());
        EXPECT_FALSE(s.isProgramIdle());
        ASSERT_NE(s.preview()->item(), nullptr);
        EXPECT_EQ(s.preview()->item()->id(), second->id());
        // Restored positions arrive asynchronously, so they are polled. On failure, the streamed
        // values show where each deck actually stopped.
        EXPECT_TRUE(eventually([&] {
            return near(s.program()->positionMs(), 2500) && near(s.preview()->positionMs(), 1200);
        })) << s.program()->positionMs()
            << " " << s.preview()->positionMs();
        EXPECT_FALSE(s.program()->isPlaying());
        EXPECT_FALSE(s.preview()->isPlaying());
        EXPECT_FALSE(opened.isDirty());
    };

    {
        // A second controller opens the file, which shows that the restored show comes from the
        // file and not from `vm`'s live decks. It is shut down before it leaves scope.
        MainViewModel other(settings);
        other.document().openProjectFile(path);
        check(other);
        other.shutdown(nullptr);
    }

    // The same controller opens the file while a long dissolve runs: the old show stops at once and the
    // saved PROGRAM goes back to air.
    vm.document().show.fadeMs.set(8000);
    sw.loadPreview(second);
    sw.take(TransitionKind::fade, SyncEventCause::operator_);
    ASSERT_TRUE(sw.isTransitioning());
    vm.document().openProjectFile(path);
    check(vm);
    vm.shutdown(nullptr);
}

TEST_F(Session, ShutdownStopsEveryThreadAndKeepsTheSettingsForNewProjects) {
    int compositors = threadsNamed("Dorv compositor");
    int thumbnails = threadsNamed("Dorv thumbnails");
    {
        MainViewModel vm(settings);
        ASSERT_TRUE(eventually([&] {
            return threadsNamed("Dorv compositor") == compositors + 2 &&
                   threadsNamed("Dorv thumbnails") == thumbnails + 1;
        }));
        vm.document().show.fadeMs.set(1234);
        vm.project()->settings->session = std::make_shared<SessionState>();
        bool done = false;
        vm.shutdown([&] { done = true; });
        EXPECT_TRUE(done);
        EXPECT_EQ(threadsNamed("Dorv compositor"), compositors);
        EXPECT_EQ(threadsNamed("Dorv thumbnails"), thumbnails);
        // The project was never saved, yet the next new project starts from its settings.
        EXPECT_EQ(settings.defaults->transition->fadeMs, 1234);
        EXPECT_EQ(settings.defaults->session, nullptr);
        EXPECT_EQ(SettingsService::load().defaults->transition->fadeMs, 1234);
    }
}
