// The controller with a clip-grid project: the grid engine takes the program, and a saved show comes back.
#include "ControllerTestSupport.h"
#include "core/TempDir.h"

#include "../switcher/SwitcherTestSupport.h"

#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectMode.h"
#include "DorvCore/projectfile/ProjectSerializer.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/audio/AudioSystem.h"
#include "SarvondelStudio/audio/InMemoryAudioBackend.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/grid/GridRecords.h"
#include "SarvondelStudio/medialist/ClipTimeViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/views/MainListActions.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/ClipAudioDecoder.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/switcher/DeckAudioSource.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

// Two clips triggered on separate grid layers are saved while playing; with
// compositionRestoreOnAir set, a second view model opening the file plays both again from the
// saved positions.
TEST(MainGrid, AGridProjectSavedWithClipsOnAirRestoresThemWhenReopened) {
    freshDataFolder();
    AppSettings settings;
    // This setting is what lets the reopened project put the saved cells back on air.
    settings.compositionRestoreOnAir = true;
    TempDir dir;
    auto project = std::make_shared<Project>();
    project->settings->output->setCanvasSize({320, 180});
    project->items.push_back(MediaItem::fromFile(colourClip(dir.path(), "red", 8).string()));
    project->items.push_back(MediaItem::fromFile(colourClip(dir.path(), "blue", 8).string()));
    auto grid = std::make_shared<CompositionSettings>();
    grid->enabled = true;
    grid->columns = {std::make_shared<CompositionColumn>(), std::make_shared<CompositionColumn>()};
    // Layer i gets one cell in column i holding item i: the red clip on layer 0 in column 0, the
    // blue clip on layer 1 in column 1, both with a "Cut" transition.
    for (int i = 0; i < 2; ++i) {
        auto layer = std::make_shared<CompositionLayer>();
        layer->transition = "Cut";
        layer->cells.push_back(
            std::make_shared<CompositionCell>(grid->columns[std::size_t(i)]->id, project->items[std::size_t(i)]->id));
        grid->layers.push_back(layer);
    }
    ProjectMode::start(*project->settings, ProjectMode::glimora);
    project->settings->composition = grid;

    MainViewModel vm(settings);
    vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    ASSERT_TRUE(vm.composition->isEnabled());
    auto &engine = *vm.composition;
    // The test treats an empty optional from triggerCell as an accepted trigger; any returned
    // value fails it.
    ASSERT_EQ(engine.triggerCell(grid->layers[0]->id, grid->columns[0]->id, SyncEventCause::operator_), std::nullopt);
    ASSERT_EQ(engine.triggerCell(grid->layers[1]->id, grid->columns[1]->id, SyncEventCause::operator_), std::nullopt);
    // Waiting until layer 1 passes 1000 ms makes the saved position clearly distinguishable from a
    // restart at zero.
    ASSERT_TRUE(eventually(
        [&] { return engine.playingCount() == 2 && engine.layerStatus(grid->layers[1]->id)->positionMs > 1000; }));
    // Each triggered clip's input row reports itself as on PROGRAM.
    EXPECT_TRUE(vm.inputs().items()[0]->isProgram());
    EXPECT_TRUE(vm.inputs().items()[1]->isProgram());
    std::string path = dir.file("grid.dorv").string();
    ASSERT_TRUE(vm.document().save(path, false));
    // The first view model shuts down before the second opens the same file.
    vm.shutdown(nullptr);

    MainViewModel other(settings);
    other.document().openProjectFile(path);
    ASSERT_TRUE(other.composition->isEnabled());
    auto &restored = *other.composition;
    // Both players must run and batchCount must read zero before positions are checked.
    ASSERT_TRUE(eventually([&] { return restored.playingCount() == 2 && restored.batchCount() == 0; }));
    // At least 900 ms, a little under the 1000 ms passed before saving, shows playback resumed
    // from the saved position rather than from the start.
    EXPECT_GE(restored.players()[1]->current->runtime->livePositionMs(), 900) << "from the saved position";
    // The centre pixel of the program frame turns blue because the blue clip sits on the second,
    // upper layer.
    EXPECT_TRUE(eventually([&] { return isBlue(centre(*other.switcher->programFrames())); }))
        << "the upper layer's clip covers the program";
    other.shutdown(nullptr);
}

// A composite playing in a grid cell whose editor is saved goes on playing its edited layers.
TEST(MainGrid, ACompositeSavedWhileItsCellPlaysKeepsPlaying) {
    freshDataFolder();
    AppSettings settings;
    TempDir dir;
    auto project = std::make_shared<Project>();
    project->settings->output->setCanvasSize({320, 180});
    auto composite = MediaItem::fromComposite("Mosaico");
    std::string clip = colourClip(dir.path(), "red", 8).string();
    // The composite gets one layer built through the LayerData callback: a file layer playing the
    // red clip.
    composite->layers.push_back(std::make_shared<CompositeLayer>([&](LayerData &data) {
        data.kind = LayerSourceKind::file;
        data.source = clip;
    }));
    project->items.push_back(composite);
    auto grid = std::make_shared<CompositionSettings>();
    grid->enabled = true;
    grid->columns = {std::make_shared<CompositionColumn>()};
    auto layer = std::make_shared<CompositionLayer>();
    layer->transition = "Cut";
    layer->cells.push_back(std::make_shared<CompositionCell>(grid->columns[0]->id, composite->id));
    grid->layers.push_back(layer);
    ProjectMode::start(*project->settings, ProjectMode::glimora);
    project->settings->composition = grid;

    MainViewModel vm(settings);
    vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    auto &engine = *vm.composition;
    ASSERT_EQ(engine.triggerCell(layer->id, grid->columns[0]->id, SyncEventCause::operator_), std::nullopt);
    // Past 300 ms the cell is known to be playing before the composite is edited.
    ASSERT_TRUE(eventually([&] { return engine.layerStatus(layer->id)->positionMs > 300; }));

    auto row = vm.inputs().items()[0];
    row->model->name = "Mosaico novo";
    // Renaming the model and applying the composite edit stands in for saving the composite editor
    // while its cell is on air.
    vm.inputs().applyCompositeEdit(row);
    // After the edit, exactly one player must run and batchCount must read zero.
    ASSERT_TRUE(eventually([&] { return engine.playingCount() == 1 && engine.batchCount() == 0; }));
    auto status = engine.layerStatus(layer->id);
    EXPECT_TRUE(status->playing);
    // The position is recorded and must then advance by more than 200 ms, so the layer is really
    // moving and not only flagged as playing.
    double from = status->positionMs;
    EXPECT_TRUE(eventually([&] { return engine.layerStatus(layer->id)->positionMs > from + 200; }))
        << "the picture on air moves on";
    EXPECT_TRUE(engine.players()[0]->current->runtime->isPlaying());
    vm.shutdown(nullptr);
}

// A fader moved just before a save or the save question waits 0.3 s for its commit; the save and the question
// must not miss it.
TEST(MainGrid, LiveValuesWaitingForTheirCommitReachTheSaveAndTheSaveQuestion) {
    freshDataFolder();
    AppSettings settings;
    TempDir dir;
    auto project = std::make_shared<Project>();
    auto grid = std::make_shared<CompositionSettings>();
    grid->enabled = true;
    grid->columns = {std::make_shared<CompositionColumn>()};
    grid->layers = {std::make_shared<CompositionLayer>()};
    ProjectMode::start(*project->settings, ProjectMode::glimora);
    project->settings->composition = grid;
    MainViewModel vm(settings);
    vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    auto layerId = grid->layers[0]->id;
    std::string path = dir.file("faders.dorv").string();
    // A first save sets a saved baseline with the default opacity.
    ASSERT_TRUE(vm.document().save(path, false));

    // Passing false leaves the 0.25 opacity waiting for its commit; the save right after must
    // still write it.
    ASSERT_EQ(vm.composition->setOpacity(layerId, 0.25, false), std::nullopt);
    ASSERT_TRUE(vm.document().save(path, false));
    // The file is read back through ProjectSerializer so the check covers what reached disk, not
    // the in-memory model.
    auto saved = ProjectSerializer::load(path);
    ASSERT_TRUE(saved && saved->settings->composition);
    EXPECT_DOUBLE_EQ(saved->settings->composition->layers.at(0)->opacity, 0.25);

    ASSERT_EQ(vm.composition->setOpacity(layerId, 0.5, false), std::nullopt);
    // AlertAnswer answers the next alert with "Não salvar" and records whether one was shown.
    AlertAnswer question("Não salvar");
    // The 0.5 opacity is still uncommitted, yet confirmDiscard must see the project as unsaved and
    // ask; the "Não salvar" answer lets it return true.
    EXPECT_TRUE(vm.document().confirmDiscard());
    EXPECT_TRUE(question.shown) << "the uncommitted fader makes the project unsaved";
    vm.shutdown(nullptr);
}

// In grid mode the selection meter and the pre-listen follow the selected cell.
TEST(MainGrid, TheSelectedCellIsMeteredAndPreListened) {
    freshDataFolder();
    // An in-memory audio backend with one default output is installed before the view model is
    // built.
    auto backend = std::make_shared<InMemoryAudioBackend>();
    backend->addOutput("out.main", "Main Speakers");
    backend->setDefaultOutput("out.main");
    AudioSystem::setBackend(backend);
    AppSettings settings;
    TempDir dir;
    auto project = std::make_shared<Project>();
    project->settings->output->setCanvasSize({320, 180});
    project->items.push_back(MediaItem::fromFile(colourClip(dir.path(), "red", 8, true).string()));
    project->items.push_back(MediaItem::fromFile(colourClip(dir.path(), "blue", 8, true).string()));
    auto grid = std::make_shared<CompositionSettings>();
    grid->enabled = true;
    grid->columns = {std::make_shared<CompositionColumn>(), std::make_shared<CompositionColumn>()};
    auto layer = std::make_shared<CompositionLayer>();
    layer->transition = "Cut";
    for (int i = 0; i < 2; ++i)
        layer->cells.push_back(
            std::make_shared<CompositionCell>(grid->columns[std::size_t(i)]->id, project->items[std::size_t(i)]->id));
    // Cell 0 gets a 0.5 gain, which the meter check later expects as expected == measured × 0.5.
    layer->cells[0]->volume = 0.5;
    grid->layers.push_back(layer);
    ProjectMode::start(*project->settings, ProjectMode::glimora);
    project->settings->composition = grid;

    MainViewModel vm(settings);
    vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    ASSERT_TRUE(vm.composition && vm.composition->isEnabled() && vm.compositionVM);
    auto &engine = *vm.composition;
    // Triggering column 0 starts only the red cell, because the single layer's blue cell lies in
    // column 1.
    ASSERT_EQ(engine.triggerColumn(grid->columns[0]->id, SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return engine.playingCount() == 1 && engine.batchCount() == 0; }));
    auto cell = vm.compositionVM->cell(layer->id, grid->columns[0]->id);
    ASSERT_TRUE(cell);
    vm.compositionVM->select(cell);
    ASSERT_TRUE(eventually([&] { return vm.compositionVM->selectedCell() == cell; }));

    // The clip on air has sound in its decoder: the meter shows it at once, scaled by the cell's gain.
    std::shared_ptr<ClipAudioDecoder> sound;
    // The on-air runtime's layers are scanned for an audio decoder; if several have one, the last
    // one found is kept.
    for (const auto &l : engine.players()[0]->current->runtime->layers())
        if (l->audio())
            sound = l->audio();
    ASSERT_TRUE(sound);
    // Each read pulls 480 stereo frames (960 floats) so the decoder's peak updates; polling
    // continues until the peak exceeds 0.01.
    std::vector<float> block(2 * 480);
    ASSERT_TRUE(eventually([&] {
        sound->read(block.data(), 480, nullptr, 0);
        return sound->peak() > 0.01f;
    }));
    // Pre-listen of the selection is switched on before the meters are read.
    vm.audio().soloSelected.set(true);
    // The mixer reads the decoder on its own clock: the looks count when the decoder's peak is the same
    // before and after them.
    float measured = 0, expected = 0, selected = 0;
    // One look reads the decoder peak, updates the meters, then reads the selected and cell peaks;
    // it counts only when the decoder peak is unchanged afterwards. For example, measured 0.8 must
    // give a cell peak of 0.4 and a selected peak of 0.4; a cell peak of 1.3 would show as 1.0,
    // because the selected peak is compared against min(expected, 1).
    auto look = [&] {
        measured = sound->peak();
        vm.audio().updateMeters();
        selected = vm.audio().selectedPeak();
        expected = engine.cellPeak(layer->id, grid->columns[0]->id);
        return sound->peak() == measured && measured > 0.01f &&
               std::fabs(selected - std::min(expected, 1.0f)) <= 1e-6f && std::fabs(expected - measured * 0.5f) <= 1e-6f;
    };
    EXPECT_TRUE(eventually(look));
    EXPECT_NEAR(selected, std::min(expected, 1.0f), 1e-6);
    EXPECT_NEAR(expected, measured * 0.5f, 1e-6);

    // Pre-listen feeds exactly one source, the engine's feed for that cell, and the source is
    // named by the cell's display name.
    auto feeds = vm.switcher->deckAudio()->soloFeeds();
    ASSERT_EQ(feeds.size(), 1u);
    EXPECT_EQ(feeds, engine.soloFeeds(layer->id, grid->columns[0]->id));
    EXPECT_EQ(vm.audio().soloSource(), cell->displayName());
    // Turning pre-listen off empties the deck's solo feeds.
    vm.audio().soloSelected.set(false);
    EXPECT_TRUE(vm.switcher->deckAudio()->soloFeeds().empty());
    vm.shutdown(nullptr);
}

// The clip clock reads the grid's layers, top row first and numbered from the bottom, with the cell on
// air and its own title; "Usar posição atual" of the clip dialog takes the on-air position of an input
// from the first layer that plays it.
TEST(MainGrid, TheClipClockAndTheTrimPositionReadTheGridLayers) {
    freshDataFolder();
    AppSettings settings;
    TempDir dir;
    auto project = std::make_shared<Project>();
    project->settings->output->setCanvasSize({320, 180});
    project->items.push_back(MediaItem::fromFile(colourClip(dir.path(), "red", 8).string()));
    project->items.push_back(MediaItem::fromFile(colourClip(dir.path(), "blue", 8).string()));
    auto grid = std::make_shared<CompositionSettings>();
    grid->enabled = true;
    grid->columns = {std::make_shared<CompositionColumn>(), std::make_shared<CompositionColumn>()};
    for (int i = 0; i < 2; ++i) {
        auto layer = std::make_shared<CompositionLayer>();
        layer->transition = "Cut";
        auto cell =
            std::make_shared<CompositionCell>(grid->columns[std::size_t(i)]->id, project->items[std::size_t(i)]->id);
        // Only the bottom layer's cell is named ("Abertura"), and only the top layer is named
        // ("Topo"); the unnamed bottom layer shows as "Camada 1".
        if (i == 0)
            cell->name = "Abertura";
        else
            layer->name = "Topo";
        layer->cells.push_back(cell);
        grid->layers.push_back(layer);
    }
    ProjectMode::start(*project->settings, ProjectMode::glimora);
    project->settings->composition = grid;
    // The top layer's only cell is in column 1, so (top, first) points at an empty place.
    const Uuid bottom = grid->layers[0]->id, top = grid->layers[1]->id;
    const Uuid first = grid->columns[0]->id;

    MainViewModel vm(settings);
    vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    ASSERT_TRUE(vm.composition->isEnabled());
    ClipTimeViewModel &clock = *vm.clipTime;
    ASSERT_TRUE(clock.isVisible());
    // Choices list the top row first, and layers are numbered from the bottom: "Layer:2" is
    // layers[1], the top layer.
    EXPECT_EQ(clock.sourceChoices(), (std::vector<std::string>{"Selected", "Layer:2", "Layer:1"}));
    EXPECT_EQ(clock.sourceTitle("Layer:2"), "Topo");

    // The selection: a cell of the bottom layer, not on air; then an empty place of the top layer.
    ASSERT_EQ(vm.composition->select(bottom, first), std::nullopt);
    // The heading is read after refresh, so each selection change is followed by one.
    clock.refresh();
    EXPECT_EQ(clock.heading(), "Clipe selecionado · Camada 1 · Abertura");
    EXPECT_FALSE(clock.isOnAir());
    ASSERT_EQ(vm.composition->select(top, first), std::nullopt);
    clock.refresh();
    EXPECT_EQ(clock.heading(), "Clipe selecionado · Topo · célula vazia");

    MainListActions actions(vm.inputs(), vm.document(), vm.switcher, vm.composition);
    // Before any cell plays, no grid position exists for the red input.
    EXPECT_EQ(actions.gridPositionMs(*vm.inputs().items()[0]), std::nullopt) << "nothing plays yet";
    ASSERT_EQ(vm.composition->triggerCell(bottom, first, SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return vm.composition->layerStatus(bottom)->positionMs > 1000; }));

    // Layer 1 is playing "Abertura", so the clock shows it on air with the badge, a real time and
    // some progress.
    clock.setSource("Layer:1");
    clock.refresh();
    EXPECT_EQ(clock.heading(), "Camada 1 · Abertura");
    EXPECT_TRUE(clock.isOnAir());
    EXPECT_EQ(clock.badge(), "NO AR");
    EXPECT_NE(clock.clockText(), "--:--:--.--");
    EXPECT_GT(clock.progress(), 0.0);
    // The top layer's cell is in column 1, which was never triggered, so that layer has nothing on
    // air.
    clock.setSource("Layer:2");
    clock.refresh();
    EXPECT_EQ(clock.heading(), "Topo · nada no ar");
    EXPECT_FALSE(clock.isOnAir());

    // The red input's position comes from the bottom layer: above 1000 ms, and no later than the
    // layer status read just after it, since playback only moves forward.
    const auto position = actions.gridPositionMs(*vm.inputs().items()[0]);
    ASSERT_TRUE(position.has_value());
    EXPECT_GT(*position, 1000);
    EXPECT_LE(*position, vm.composition->layerStatus(bottom)->positionMs);
    EXPECT_EQ(actions.gridPositionMs(*vm.inputs().items()[1]), std::nullopt) << "the blue clip is not on air";
    vm.shutdown(nullptr);
}
