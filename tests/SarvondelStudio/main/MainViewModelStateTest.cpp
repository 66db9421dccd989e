// The controller as constructed, its change marking and its show settings observers.
#include "ControllerTestSupport.h"

#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/led3d/Led3DSettings.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/service/UpdateController.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace dorv;
using namespace dorv::test;

namespace {

// Fixture for the controller state tests. `SetUp` calls `freshDataFolder()` before each test, and
// each controller is built from default `AppSettings`.
class ControllerState : public ::testing::Test {
protected:
    void SetUp() override { freshDataFolder(); }
    AppSettings settings;
};

// Reports whether the settings file exists at `SettingsService::path()`. After a
// `freshDataFolder()` call, this tells whether a later step wrote the settings to disk.
bool settingsFileWritten() {
    return fs::exists(SettingsService::path());
}

} // namespace

TEST_F(ControllerState, ConstructionClampsStoredValuesAndStartsASwitcherProject) {
    struct Case {
        std::int64_t minutes;
        double solo;
        int expectedMinutes;
        double expectedSolo;
    };
    // Minutes are clamped to 1..60: 0 becomes 1, 90 becomes 60, 10 stays. Solo volume is clamped
    // to 0..1.5 and NaN becomes 1.0: 2.0 becomes 1.5, -1 becomes 0, 0.5 stays.
    const Case cases[] = {{0, 2.0, 1, 1.5}, {90, -1, 60, 0}, {10, 0.5, 10, 0.5}, {5, std::nan(""), 5, 1.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.minutes);
        AppSettings stored;
        stored.autoSaveMinutes = c.minutes;
        stored.soloVolume = c.solo;
        // A template that carries per-show sections and the grid mode.
        stored.defaults->session = std::make_shared<SessionState>();
        stored.defaults->layout = std::make_shared<LayoutState>();
        stored.defaults->composition = std::make_shared<CompositionSettings>();
        stored.defaults->mode = std::string(ProjectMode::glimora);
        stored.defaults->transition->fadeMs = 800;
        MainViewModel vm(stored);
        EXPECT_EQ(vm.document().autoSaveMinutes(), c.expectedMinutes);
        EXPECT_DOUBLE_EQ(vm.audio().soloVolume(), c.expectedSolo);
        EXPECT_EQ(vm.statusText(), "Pronto.");
        EXPECT_FALSE(vm.isDirty());
        const ProjectSettings &s = *vm.project()->settings;
        EXPECT_EQ(s.session, nullptr);
        EXPECT_EQ(s.layout, nullptr);
        EXPECT_EQ(s.composition, nullptr);
        EXPECT_EQ(s.mode, std::string(ProjectMode::dorv));
        EXPECT_EQ(s.transition->fadeMs, 800);
        EXPECT_EQ(vm.project()->name, "Novo projeto");
        // The template itself is left as it was.
        EXPECT_NE(stored.defaults->composition, nullptr);
    }
}

TEST_F(ControllerState, ChangesAreMarkedExceptWhileSyncIsAppliedOrAProjectLoads) {
    struct Case {
        const char *name;
        bool applyingSync;
        bool loading;
        bool unlessLoading;
        bool expectDirty;
    };
    // `markDirty` marks unless sync is being applied. `markDirtyUnlessLoading` also stays silent
    // during a load. In every row, `autoSavePending` follows `isDirty`.
    const Case cases[] = {
        {"operator change", false, false, false, true},
        {"during a load, a plain change", false, true, false, true},
        {"during a load, a settings observer", false, true, true, false},
        {"while sync applies", true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainViewModel vm(settings);
        // The flags are set directly on the controller before each mark, so each row tests exactly
        // one combination.
        vm.applyingSync = c.applyingSync;
        vm.loading = c.loading;
        if (c.unlessLoading)
            vm.markDirtyUnlessLoading();
        else
            vm.markDirty();
        EXPECT_EQ(vm.isDirty(), c.expectDirty);
        EXPECT_EQ(vm.document().autoSavePending, c.expectDirty);
    }
}

TEST_F(ControllerState, WatchersHearOnlyRealChangesWhileObserversRunOnEveryAssignment) {
    MainViewModel vm(settings);
    int any = 0;
    // `vm.changed` is the controller-wide signal. The token is kept so the counter can be detached
    // after the registrar checks.
    SignalToken anyWatch = vm.changed.add([&] { ++any; });
    int statusChanges = 0;
    vm.statusText.changed.add([&] { ++statusChanges; });
    // Assigning the status it already holds ("Pronto.") fires neither the property's own signal
    // nor the controller-wide one.
    vm.statusText.set("Pronto.");
    EXPECT_EQ(statusChanges, 0);
    EXPECT_EQ(any, 0);
    vm.statusText.set("Outro");
    EXPECT_EQ(statusChanges, 1);
    EXPECT_EQ(any, 1);
    // The feature controllers' properties reach the same registrar.
    vm.audio().soloSource.set("Câmera 1");
    vm.updates().updateStatusText.set("Verificando atualização…");
    EXPECT_EQ(any, 3);
    // Detached so the assignments below no longer bump `any`.
    anyWatch.cancel();

    // Assigning the transition it already has still counts as the operator's change.
    ASSERT_EQ(vm.document().show.defaultTransition(), TransitionKind::fade);
    // The settings observer runs on every assignment, even an unchanged one, so the project is
    // marked dirty anyway.
    vm.document().show.defaultTransition.set(TransitionKind::fade);
    EXPECT_TRUE(vm.isDirty());
}

TEST_F(ControllerState, ShowSettingsReachTheProjectAndMarkItChanged) {
    MainViewModel vm(settings);
    const ProjectSettings &s = *vm.project()->settings;
    struct Case {
        const char *name;
        std::function<void()> act;
        std::function<bool()> stored;
        bool marks;
    };
    // The project stores the fade clamped to 0..10000 while the show property keeps the value
    // given: 12000 is stored as 10000, -5 as 0. Changing the wait screen image path alone does not
    // mark the project. Volume is marked through the mixer.
    const Case cases[] = {
        {"fade above the limit", [&] { vm.document().show.fadeMs.set(12000); },
         [&] { return s.transition->fadeMs == 10000 && vm.document().show.fadeMs() == 12000; }, true},
        {"negative fade", [&] { vm.document().show.fadeMs.set(-5); }, [&] { return s.transition->fadeMs == 0; }, true},
        {"double click", [&] { vm.document().show.doubleClickTakes.set(false); },
         [&] { return !s.transition->doubleClickTakes; }, true},
        {"restart on take", [&] { vm.document().show.restartOnTake.set(false); },
         [&] { return !s.transition->restartOnTake; }, true},
        {"preview auto-play", [&] { vm.document().show.previewAutoPlay.set(false); },
         [&] { return !s.transition->previewAutoPlay; }, true},
        {"wait screen mode", [&] { vm.outputs().waitScreenMode.set(WaitScreenMode::black); },
         [&] { return s.output->waitScreen == WaitScreenMode::black; }, true},
        {"wait screen image alone", [&] { vm.outputs().waitScreenImagePath.set("/img/espera.png"); },
         [&] { return s.output->waitScreenImagePath == "/img/espera.png"; }, false},
        {"frame rate", [&] { vm.document().show.outputFrameRate.set(FrameRateChoice(30, true)); },
         [&] { return s.output->frameRate == 30 && s.output->frameRateNtsc; }, true},
        {"audio device", [&] { vm.audio().selectedAudioDevice.set("Placa USB"); },
         [&] { return s.audio->deviceName == "Placa USB"; }, true},
        {"volume (marked through the mixer)", [&] { vm.audio().volume.set(70); }, [&] { return s.audio->volume == 70; },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Dirty is cleared before each row, so each row's mark is seen on its own.
        vm.isDirty.set(false);
        c.act();
        EXPECT_TRUE(c.stored());
        EXPECT_EQ(vm.isDirty(), c.marks);
    }
    // The same device again is no change.
    vm.isDirty.set(false);
    vm.audio().selectedAudioDevice.set("Placa USB");
    EXPECT_FALSE(vm.isDirty());
    // The frame rate row left 30 fps NTSC, which the program format reports as 30000/1001, about
    // 29.97 fps.
    EXPECT_NEAR(vm.document().programFormat().fps, 30000.0 / 1001.0, 1e-9);
}

TEST_F(ControllerState, PreferencesOfThisComputerGoToTheApplicationSettings) {
    MainViewModel vm(settings);
    // The data folder is cleared again after construction, so any settings file found below was
    // written by the steps that follow.
    freshDataFolder();
    // Two toggles put the in-memory value back to true without writing the settings file.
    vm.document().show.toggleDeckBars();
    vm.document().show.toggleDeckBars();
    EXPECT_TRUE(settings.showDeckBars);
    EXPECT_FALSE(settingsFileWritten());

    vm.document().show.showRecordWarning.set(true); // unchanged: nothing written
    EXPECT_FALSE(settingsFileWritten());
    // A real change to the record warning writes the settings file, and reloading it gives back
    // the new false value.
    vm.document().show.showRecordWarning.set(false);
    EXPECT_TRUE(settingsFileWritten());
    EXPECT_FALSE(SettingsService::load().showRecordWarning);

    int revision = vm.outputs().led3DRevision();
    // Assigning the same person value leaves the revision as it was. Flipping it raises the
    // revision by one, and `setLed3D(nullptr)` raises it again and marks the project.
    vm.outputs().led3DPerson.set(vm.outputs().led3DPerson());
    EXPECT_EQ(vm.outputs().led3DRevision(), revision);
    vm.outputs().led3DPerson.set(!vm.outputs().led3DPerson());
    EXPECT_EQ(vm.outputs().led3DRevision(), revision + 1);
    vm.outputs().setLed3D(nullptr);
    EXPECT_EQ(vm.outputs().led3DRevision(), revision + 2);
    EXPECT_TRUE(vm.isDirty());

    struct Case {
        int set;
        int stored;
    };
    // The auto-save interval is clamped to 1..60 both in memory and in the saved file: 0 and -3
    // become 1, 90 becomes 60, 15 stays.
    for (Case c : {Case{0, 1}, Case{-3, 1}, Case{90, 60}, Case{15, 15}}) {
        vm.document().autoSaveMinutes.set(c.set);
        EXPECT_EQ(vm.document().autoSaveMinutes(), c.stored);
        EXPECT_EQ(SettingsService::load().autoSaveMinutes, c.stored);
    }
}

TEST_F(ControllerState, TheWindowTitleShowsUnsavedChanges) {
    MainViewModel vm(settings);
    // True when `text` ends with `end`. It compares only the last `end.size()` characters.
    auto endsWith = [](const std::string &text, const std::string &end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    // `rfind` anchored at position 0 returns 0 only when the title starts with the product prefix.
    EXPECT_EQ(vm.windowTitle().rfind("Sarvondel Studio ", 0), 0u);
    EXPECT_TRUE(endsWith(vm.windowTitle(), " · Novo projeto")) << vm.windowTitle();
    vm.markDirty();
    // An unsaved change adds " *" after the project name.
    EXPECT_TRUE(endsWith(vm.windowTitle(), " · Novo projeto *")) << vm.windowTitle();
}

TEST_F(ControllerState, ALoadTakesTheProjectsValuesAndPicksDevicesThatExistHere) {
    // A primary built-in display and a non-primary side display at index 1, both 1920x1080.
    MonitorInfo primary;
    primary.deviceName = "eDP-1";
    primary.isPrimary = true;
    primary.width = 1920;
    primary.height = 1080;
    MonitorInfo side = primary;
    side.deviceName = "HDMI-1";
    side.index = 1;
    side.isPrimary = false;
    struct Case {
        const char *name;
        std::vector<MonitorInfo> monitors;
        std::optional<std::string> savedMonitor;
        std::optional<std::string> expectedMonitor;
        std::vector<std::string> devices;
        std::optional<std::string> savedDevice;
        std::optional<std::string> expectedDevice;
        std::int64_t rate;
        bool ntsc;
        FrameRateChoice expectedRate;
    };
    // Monitor choice: a saved monitor that exists is kept; otherwise the first non-primary one is
    // used; otherwise the primary; with none at all, nothing. Device choice: a saved device is
    // kept if present, otherwise the first listed; an empty list gives none. The NTSC flag is kept
    // for 30 and 60 but dropped for 25.
    const Case cases[] = {
        {"saved monitor and device present",
         {primary, side},
         "eDP-1",
         "eDP-1",
         {"A", "B"},
         "B",
         "B",
         30,
         true,
         FrameRateChoice(30, true)},
        {"saved ones gone: first non-primary, first device",
         {primary, side},
         "DP-9",
         "HDMI-1",
         {"A", "B"},
         "Z",
         "A",
         25,
         true,
         FrameRateChoice(25, false)},
        {"only the built-in display, no devices",
         {primary},
         std::nullopt,
         "eDP-1",
         {},
         "Z",
         std::nullopt,
         60,
         true,
         FrameRateChoice(60, true)},
        {"no monitors", {}, "eDP-1", std::nullopt, {"A"}, std::nullopt, "A", 50, false, FrameRateChoice(50, false)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainViewModel vm(settings);
        // The monitors and devices are set before the load, so the load chooses among what exists
        // on this computer.
        vm.outputs().monitors.set(c.monitors);
        vm.audio().audioDevices.set(c.devices);
        auto project = std::make_shared<Project>();
        ProjectSettings &s = *project->settings;
        s.output->monitorDeviceName = c.savedMonitor;
        s.audio->deviceName = c.savedDevice;
        s.output->frameRate = c.rate;
        s.output->frameRateNtsc = c.ntsc;
        s.transition->fadeMs = 700;
        s.transition->defaultKind = TransitionKind::cut;
        s.audio->volume = 35;
        vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
        EXPECT_EQ(vm.outputs().selectedMonitor() ? std::optional(vm.outputs().selectedMonitor()->deviceName)
                                                 : std::nullopt,
                  c.expectedMonitor);
        EXPECT_EQ(vm.audio().selectedAudioDevice(), c.expectedDevice);
        EXPECT_EQ(vm.document().show.outputFrameRate(), c.expectedRate);
        EXPECT_EQ(vm.document().show.fadeMs(), 700);
        EXPECT_EQ(vm.document().show.defaultTransition(), TransitionKind::cut);
        EXPECT_EQ(vm.audio().volume(), 35);
        // A local load without a file path reports "Novo projeto." as its status.
        EXPECT_EQ(vm.statusText(), "Novo projeto.");
        // Values copied in by the load are no operator change.
        EXPECT_FALSE(vm.isDirty());
        EXPECT_FALSE(vm.document().autoSavePending);
        // The controller holds the very project object that was loaded, not a copy.
        EXPECT_EQ(vm.project(), project);
    }
}

TEST_F(ControllerState, TheUpdateCheckComesAfter25SecondsThenEverySixHours) {
    MainViewModel vm(settings);
    ASSERT_NE(vm.updates().updateTimer, nullptr);
    EXPECT_TRUE(vm.updates().updateTimer->isSingleShot());
    EXPECT_TRUE(vm.updates().updateTimer->isActive());
    EXPECT_EQ(vm.updates().updateTimer->interval(), 25 * 1000);
    // Simulates the first timer firing: the timer stays active with its interval raised to six
    // hours, 21,600,000 ms.
    vm.updates().onUpdateTimer();
    EXPECT_TRUE(vm.updates().updateTimer->isActive());
    EXPECT_EQ(vm.updates().updateTimer->interval(), 6 * 60 * 60 * 1000);
}

TEST_F(ControllerState, ALoadProbesOnlyInputsWithoutTheirFactsAndStartsAFreshHistory) {
    MainViewModel vm(settings);
    // A change is marked and flushed into history so there is something to undo before the load.
    vm.project()->items.push_back(MediaItem::fromFile("/nowhere/antes.mp4"));
    vm.markDirty();
    vm.document().flushHistory();
    ASSERT_TRUE(vm.document().history.canUndo());

    // A real file on disk, so the known item's thumbnail path points at something that exists.
    fs::path thumbnail = fs::path(test::DataHomeEnvironment::root()) / "miniatura.png";
    std::ofstream(thumbnail) << "png";
    auto project = std::make_shared<Project>();
    auto known = MediaItem::fromFile("/nowhere/conhecido.mp4");
    // The known item already has its duration and thumbnail, while the unknown one has neither.
    // Only the unknown one is expected to be probed after the load.
    known->duration = 12;
    known->thumbnailPath = thumbnail.string();
    auto unknown = MediaItem::fromFile("/nowhere/novo.mp4");
    project->items = {known, unknown};
    vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    ASSERT_EQ(vm.inputs().items().size(), 2u);
    EXPECT_FALSE(vm.inputs().items()[0]->isProbing());
    EXPECT_TRUE(vm.inputs().items()[1]->isProbing());
    // The load starts a fresh history, so the undo entry made before it is gone and there is
    // nothing to redo either.
    EXPECT_FALSE(vm.document().history.canUndo());
    EXPECT_FALSE(vm.document().history.canRedo());
}
