// What the controller hands the switcher: the inputs heard beside the decks and the look-up of inputs.
#include "ControllerTestSupport.h"
#include "core/MediaMaker.h"
#include "core/TempDir.h"
#include "studio/ProgramLayers.h"

#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerStatus.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

// Builds three clip inputs, gives each a runtime, turns audio on for the first, and sets up
// overlays to check which runtimes the switcher hears.
TEST(ControllerWiring, TheDecksHearAudioOnInputsAndVisibleOverlaysOnceEach) {
    freshDataFolder();
    TempDir dir;
    AppSettings settings;
    MainViewModel vm(settings);
    MediaMaker::VideoSpec spec;
    spec.width = 160;
    spec.height = 120;
    auto project = std::make_shared<Project>();
    for (const char *name : {"a", "b", "c"})
        project->items.push_back(MediaItem::fromFile(MediaMaker::makeVideo(dir.path(), name, spec).string()));
    vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    auto rows = vm.inputs().items();
    ASSERT_EQ(rows.size(), 3u);
    // Every row gets a runtime, so the switcher's answer can be compared runtime by runtime.
    for (const auto &row : rows)
        row->ensureRuntime(true);
    rows[0]->setAudioOn(true);
    // Builds an overlay state that points at the row and its runtime, with the given opacity.
    auto overlay = [&](const std::shared_ptr<MediaItemViewModel> &row, double opacity) {
        auto state = std::make_shared<OverlayState>();
        state->item = row;
        state->renderer = row->runtime();
        state->opacityValue.setWrapped(opacity);
        return state;
    };
    // The first input is heard for its audio and again as an overlay; the third has faded out.
    vm.inputs().overlayStates = {overlay(rows[1], 0.5), overlay(rows[0], 1), overlay(rows[2], 0)};

    // Here the result lists `rows[0]` once, even though it is both audio-on and an overlay at
    // opacity 1, followed by `rows[1]` from the half-opacity overlay. `rows[2]`, at opacity 0, is
    // left out.
    auto heard = vm.switcher->audioOnInputs();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], rows[0]->runtime());
    EXPECT_EQ(heard[1], rows[1]->runtime());

    // Look-up by id returns the matching row. An id that belongs to no input gives null.
    EXPECT_EQ(vm.switcher->resolveItem(rows[2]->id()), rows[2]);
    EXPECT_EQ(vm.switcher->resolveItem(Uuid::random()), nullptr);
    vm.inputs().overlayStates.clear();
    vm.shutdown(nullptr);
}

// The rows of a project play with the registry of the services the controller was given: image layers
// show their picture with the program's registry and nothing with a bare one.
TEST(ControllerWiring, InputsPlayWithTheLayerKindsOfTheServicesTheControllerIsGiven) {
    freshDataFolder();
    TempDir dir;
    // A still picture made with the png codec, 48 pixels wide.
    MediaMaker::VideoSpec png;
    png.codec = "png";
    png.width = 48;
    png.height = 30;
    const std::string still = MediaMaker::makeVideo(dir.path(), "still", png).string();
    struct Case {
        const char *name;
        StudioServices services;
        int pictureWidth;
    };
    // With the program's registry, the layer reports the picture's 48-pixel width. With a bare
    // `StudioServices`, it reports 0.
    const Case cases[] = {{"program's registry", programServices(), 48}, {"bare registry", StudioServices(), 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        MainViewModel vm(settings, c.services);
        auto project = std::make_shared<Project>();
        project->items.push_back(MediaItem::fromFile(still));
        vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
        auto rows = vm.inputs().items();
        ASSERT_EQ(rows.size(), 1u);
        // The row uses the very layer registry held by the services the controller was built with.
        EXPECT_EQ(rows[0]->layers(), c.services.layers);
        rows[0]->ensureRuntime(true);
        ASSERT_TRUE(rows[0]->runtime());
        ASSERT_EQ(rows[0]->runtime()->layers().size(), 1u);
        EXPECT_EQ(rows[0]->runtime()->layers()[0]->sourceWidth(), c.pictureWidth);
        vm.shutdown(nullptr);
    }
}
