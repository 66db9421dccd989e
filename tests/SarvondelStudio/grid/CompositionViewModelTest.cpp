// The grid view model over the real controller and engine: the rebuild, the clock, selection and
// firing, live values, keyboard commands, edits, placing and the lock of a computer that follows a master.
#include "GridTestSupport.h"

#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/composition/CompositionText.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "studio/SignalCount.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

TEST(GridTexts, ShortTextsOfTheGrid) {
    struct Case {
        int ms;
        const char *text;
    };
    // seconds(ms) writes a decimal comma and drops trailing zeros: 1250 gives "1,25 s", 1000 gives
    // "1 s", 50 gives "0,05 s" and 0 gives "0 s".
    for (auto [ms, text] : std::vector<Case>{
             {500, "0,5 s"}, {1250, "1,25 s"}, {1000, "1 s"}, {10000, "10 s"}, {0, "0 s"}, {50, "0,05 s"}})
        EXPECT_EQ(CompositionUIText::seconds(ms), text) << ms;
    // gridSummary switches to the plural forms above 1, as the 2 × 8 case shows.
    EXPECT_EQ(CompositionUIText::gridSummary(1, 1, 0), "1 camada × 1 coluna · 0 tocando");
    EXPECT_EQ(CompositionUIText::gridSummary(2, 8, 1), "2 camadas × 8 colunas · 1 tocando");
    // A loop count of 0 is shown as 1 loop. An unrecognised mode such as "bogus" gets the
    // end-of-clip wording and ignores the count.
    EXPECT_EQ(CompositionUIText::autopilotTip("Next", "Loops", 0), "Autopilot: Próximo · depois de 1 volta(s)");
    EXPECT_EQ(CompositionUIText::autopilotTip("Random", "bogus", 5), "Autopilot: Aleatório · no fim do clipe");
    // Badge names are case-sensitive: "next" gets no badge, while "First" does.
    EXPECT_EQ(CompositionUIText::autopilotBadge("next"), std::nullopt);
    EXPECT_EQ(CompositionUIText::autopilotBadge("First"), "AP ⇤");

    CompositionLayerViewModel layer(Uuid::random(), nullptr);
    // A transition time of 0 gives "Corte", the cut label. With 500 ms and "Wipe", the label still
    // reads "Fade 0,5 s", so the stored name is not echoed.
    layer.transitionMs.set(0);
    EXPECT_EQ(layer.transitionLabel(), "Corte");
    layer.transition.set("Wipe");
    layer.transitionMs.set(500);
    EXPECT_EQ(layer.transitionLabel(), "Fade 0,5 s");
    CompositionColumnViewModel column(Uuid::random(), nullptr);
    column.number.set(3);
    // A name of blanks counts as no name, and the header falls back to the numbered "Coluna 3".
    column.name.set("  ");
    EXPECT_EQ(column.headerText(), "Coluna 3");
    column.name.set("Abertura");
    EXPECT_EQ(column.headerText(), "3 · Abertura");
    // A key is two 36-character UUID strings joined by one separator: 36 + 1 + 36 = 73.
    EXPECT_EQ(cellKey(Uuid::random(), Uuid::random()).size(), 73u);
}

TEST(GridRecords, EqualValuesAreSilentAndReferencesAlwaysAnnounce) {
    CompositionCellViewModel cell(Uuid::random(), Uuid::random(), nullptr);
    test::SignalCount spy(cell.changed);
    // A fresh cell already has empty text and zero progress, so setting these announces nothing. A
    // new value announces once.
    cell.timeText.set("");
    cell.progress.set(0);
    EXPECT_EQ(spy.count(), 0);
    cell.timeText.set("-00:05");
    EXPECT_EQ(spy.count(), 1);
    // setItem announces on each call, even with the same null item, giving 1 + 2 = 3 signals.
    cell.setItem(nullptr);
    cell.setItem(nullptr);
    EXPECT_EQ(spy.count(), 3) << "the item announces every assignment";
}

TEST(GridRebuild, MirrorsTheGridTopRowFirstAndKeepsRecordsAcrossPasses) {
    GridProject g(3, 4);
    auto &m = *g.model;
    ASSERT_TRUE(m.hasGrid());
    ASSERT_EQ(m.layers().size(), 3u);
    // The model lists layers in reverse: with 3 layers, model entry 0 is grid layer 2, numbered 3,
    // and entry 2 is grid layer 0, numbered 1.
    EXPECT_EQ(m.layers()[0]->id, g.layerId(2)) << "the model's last layer is the top row";
    EXPECT_EQ(m.layers()[0]->number(), 3);
    EXPECT_EQ(m.layers()[2]->number(), 1);
    EXPECT_EQ(m.columns().size(), 4u);
    EXPECT_FALSE(m.columns()[0]->isEmpty());
    EXPECT_TRUE(m.columns()[3]->isEmpty());
    auto red = g.cell(0, 0);
    ASSERT_TRUE(red && red->item());
    EXPECT_EQ(red->layerNumber(), 1);
    // A cell's id is the upper-case layer id, a colon, then the upper-case column id.
    EXPECT_EQ(red->id, g.layerId(0).toUpperString() + ":" + g.columnId(0).toUpperString());

    // A rename keeps every object; a layer move keeps them and reorders the list.
    auto top = m.layers()[0];
    // The name is trimmed before it is written to grid layer 2, and the same layer object stays at
    // the list's top.
    m.setLayerName(top, "  Chuva ");
    EXPECT_EQ(g.grid->layers[2]->name, "Chuva");
    EXPECT_EQ(m.layers()[0], top);
    EXPECT_EQ(top->name(), "Chuva");
    // Moving the top layer to list index 1 renumbers it to 2. The same layer and cell objects
    // survive, so red is still the pointer for cell (0,0).
    m.moveLayer(top, 1);
    EXPECT_EQ(m.layers()[1], top);
    EXPECT_EQ(top->number(), 2);
    EXPECT_EQ(g.cell(0, 0), red);
}

TEST(GridRebuild, WholeColumnSelectionAndScrollRequests) {
    GridProject g(2, 3);
    auto &m = *g.model;
    // A cell selection: only that cell, a vertical scroll request, and no new one for the same selection.
    ASSERT_EQ(g.engine().select(g.layerId(1), g.columnId(1)), std::nullopt);
    // refresh pulls in the engine's selection: only cell (1,1) is selected, and a vertical scroll
    // request is raised.
    m.refresh();
    ASSERT_TRUE(m.scrollRequest());
    EXPECT_TRUE(m.scrollRequest()->vertical);
    // The serial is kept so a second refresh with an unchanged selection can be shown to raise no
    // new request.
    int serial = m.scrollRequest()->serial;
    EXPECT_TRUE(g.cell(1, 1)->isSelected());
    EXPECT_FALSE(g.cell(0, 1)->isSelected());
    EXPECT_EQ(m.selectedCell(), g.cell(1, 1));
    EXPECT_EQ(m.previewTitle(), "Camada 2 · Coluna 2 · " + g.cell(1, 1)->displayName());
    m.refresh();
    EXPECT_EQ(m.scrollRequest()->serial, serial);

    // The whole column: every cell of it, the preview counts its clips, the scroll is horizontal only.
    m.selectWholeColumn(m.columns()[1]);
    m.refresh();
    ASSERT_FALSE(g.engine().selectedLayerId());
    EXPECT_TRUE(g.cell(0, 1)->isSelected());
    EXPECT_TRUE(g.cell(1, 1)->isSelected());
    EXPECT_EQ(m.wholeColumn(), m.columns()[1]);
    EXPECT_EQ(m.wholeColumnClips(), 1);
    EXPECT_FALSE(m.scrollRequest()->vertical);
    // The scroll request is horizontal only, and it carries the id of the layer at the list's top.
    EXPECT_EQ(m.scrollRequest()->layerId, m.layers()[0]->id);
}

TEST(GridRebuild, APassWithoutAGridClearsMirrorsMarksAndScrollRequest) {
    GridProject g(2, 3);
    auto &m = *g.model;
    m.click(g.cell(0, 0), false, false);
    QCoreApplication::processEvents();  // the engine's selection comes back through a queued rebuild
    // With cell (0,0) selected, a shift-click on (1,1) marks both cells.
    m.click(g.cell(1, 1), false, true); // marks both
    ASSERT_EQ(m.marked().size(), 2u);
    ASSERT_TRUE(m.scrollRequest());
    // The engine is bound to no grid, so the next refresh must drop layers, columns, the
    // selection, marks, the whole-column choice and the scroll request.
    g.engine().bind(nullptr, false);
    m.refresh();
    EXPECT_FALSE(m.hasGrid());
    EXPECT_TRUE(m.layers().empty());
    EXPECT_TRUE(m.columns().empty());
    EXPECT_EQ(m.selectedCell(), nullptr);
    EXPECT_TRUE(m.marked().empty());
    EXPECT_EQ(m.scrollRequest(), std::nullopt);
    EXPECT_EQ(m.wholeColumn(), nullptr);
}

TEST(GridRebuild, StateChangesInOneTurnCostOneRebuild) {
    GridProject g;
    auto &m = *g.model;
    // Any rebuild still queued from setup is drained, so the count starts clean.
    QCoreApplication::processEvents();
    int before = m.refreshCount();
    // Two state changes in the same event-loop turn queue only one rebuild: the count goes up by
    // 1.
    g.engine().stateChanged.emit();
    g.engine().stateChanged.emit();
    QCoreApplication::processEvents();
    EXPECT_EQ(m.refreshCount(), before + 1);
    // A direct refresh absorbs a queued one.
    g.engine().stateChanged.emit();
    // A direct refresh done before the queued one runs absorbs it, so this turn adds 1 again and
    // not 2.
    m.refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(m.refreshCount(), before + 2);
}

TEST(GridFiring, ClickFiresOnceWithinTheGuardAndTheTickFollowsTheClip) {
    GridProject g;
    auto &m = *g.model;
    // Turning click-to-fire on saves the settings once through the host and writes the flag into
    // them.
    m.setClickFires(true);
    EXPECT_EQ(g.host->saves, 1);
    EXPECT_TRUE(g.settings.compositionClickFires);
    auto red = g.cell(0, 0);
    // A toggle cell: a second fire would take it off the air again.
    m.setTrigger(red, "Toggle");
    // setTrigger replaces the cell's view record, so the pointer is fetched again.
    red = g.cell(0, 0);
    m.click(red, false, false);
    ASSERT_TRUE(eventually([&] { return g.playing(0) == g.columnId(0); }));
    // g.now is the test clock. At 0.2 s after the first click, the second click falls inside the
    // 350 ms guard.
    g.now += 0.2;
    m.click(red, false, false);
    // The layer must still be playing after waiting up to 1.5 for it to stop.
    EXPECT_FALSE(eventually([&] { return !g.playing(0); }, 1.5)) << "a second click within 350 ms does not fire";
    ASSERT_TRUE(eventually([&] {
        // tick refreshes the playing cell's countdown text and progress, so it is called on each
        // poll until both are set.
        m.tick();
        return red->isPlaying() && red->timeText().rfind("-00:0", 0) == 0 && red->progress() > 0;
    }));
    EXPECT_EQ(m.playingCount(), 1);
    EXPECT_FALSE(m.isEmptyOnAir());
    EXPECT_EQ(m.headlineName(), red->displayName());
    // This click comes 0.6 s after the first, past the guard, so the toggle cell fires and leaves
    // the air.
    g.now += 0.4;
    m.click(red, false, false);
    EXPECT_TRUE(eventually([&] { return !g.playing(0); })) << "later, the toggle cell fires again";

    // An empty cell is selected and the hint says how to fill it.
    m.click(g.cell(0, 2), false, false);
    EXPECT_EQ(g.status(), std::string(CompositionText::emptySelection));
    EXPECT_EQ(g.engine().selectedColumnId(), g.columnId(2));
}

TEST(GridFiring, WithoutClickToFireAClickSelectsAndShiftMarks) {
    GridProject g;
    auto &m = *g.model;
    m.click(g.cell(0, 0), false, false);
    // The click's selection reaches the model through a queued rebuild, so events are processed
    // before it is checked.
    QCoreApplication::processEvents(); // the engine's selection comes back through a queued rebuild
    EXPECT_EQ(g.engine().selectedLayerId(), g.layerId(0));
    EXPECT_EQ(m.selectedCell(), g.cell(0, 0));
    EXPECT_FALSE(g.playing(0));
    // The first shift-click marks the selected cell (0,0) too, before the clicked cell (1,1).
    m.click(g.cell(1, 1), false, true);
    EXPECT_EQ(m.marked(), (std::vector<CellRef>{g.cell(0, 0)->ref(), g.cell(1, 1)->ref()}))
        << "the first mark pulls the selection in";
    EXPECT_TRUE(g.cell(1, 1)->isMarked());
    m.click(g.cell(0, 2), false, true);
    EXPECT_EQ(m.marked().size(), 2u) << "empty cells cannot be marked";
    // A shift-click on a marked cell unmarks it, and a plain click clears every mark.
    m.click(g.cell(1, 1), false, true);
    EXPECT_EQ(m.marked().size(), 1u);
    m.click(g.cell(1, 1), false, false);
    EXPECT_TRUE(m.marked().empty());
}

TEST(GridLiveValues, ViewShowsWholeNumbersAndTheEngineGetsTheValue) {
    GridProject g;
    auto &m = *g.model;
    // The model's list is reversed, so entry 1 is grid layer 0.
    auto layer = m.layers()[1]; // model layer 0
    // With final false the view rounds 57.6 to 58 and the engine gets 0.576 unrounded, but nothing
    // is stored. Values are clamped to 0–100.
    m.setOpacity(layer, 57.6, false);
    EXPECT_EQ(layer->opacity(), 58);
    EXPECT_NEAR(g.engine().layer(layer->id).opacity, 0.576, 1e-9);
    m.setOpacity(layer, -5, false);
    EXPECT_EQ(layer->opacity(), 0);
    // With final true the clamped 100 is also stored, as 1.0.
    m.setOpacity(layer, 150, true);
    EXPECT_EQ(layer->opacity(), 100);
    EXPECT_DOUBLE_EQ(g.grid->layers[0]->opacity, 1.0) << "the final value is stored";
    m.setVolume(layer, 80, true);
    // Muting sets the volume to 0 and keeps 80 to restore. Unmuting brings 80 back, and the grid
    // holds 0.8.
    m.toggleAudio(layer);
    EXPECT_EQ(layer->volume(), 0);
    EXPECT_EQ(layer->volumeBeforeMute(), 80);
    m.toggleAudio(layer);
    EXPECT_EQ(layer->volume(), 80);
    EXPECT_NEAR(g.grid->layers[0]->volume, 0.8, 1e-9);

    auto red = g.cell(0, 0);
    // Cell volume is capped at 1.5. A value this close to 1.0 is stored as no value at all.
    m.setCellVolume(red, 2.0, true);
    EXPECT_EQ(g.grid->layers[0]->cells[0]->volume, 1.5);
    m.setCellVolume(red, 1.0002, true);
    EXPECT_EQ(g.grid->layers[0]->cells[0]->volume, std::nullopt);
    m.toggleCellMute(red);
    EXPECT_EQ(g.grid->layers[0]->cells[0]->mute, true);

    m.setMaster(0, true);
    EXPECT_EQ(m.master(), 0);
}

TEST(GridKeys, ShortcutsMoveSelectionFireColumnsAndRefuse) {
    GridProject g(2, 3);
    auto &m = *g.model;
    // An unknown command gives std::nullopt, while a known one returns true even when it is
    // refused with a status.
    EXPECT_EQ(m.runShortcut("NoSuchCommand"), std::nullopt);
    EXPECT_EQ(m.runShortcut("Pause"), true);
    EXPECT_EQ(g.status(), std::string(CompositionText::pauseRefused));
    EXPECT_EQ(m.runShortcut("Remove"), true);
    EXPECT_EQ(g.status(), std::string(CompositionText::selectCell));
    // With nothing selected, a move starts at the top-left cell.
    m.runShortcut("CompositionSelectRight");
    EXPECT_EQ(g.engine().selectedLayerId(), g.layerId(1));
    EXPECT_EQ(g.engine().selectedColumnId(), g.columnId(0));
    m.runShortcut("CompositionSelectRight");
    // Right moves to column 1, and SelectNext moves down a row to grid layer 0.
    m.runShortcut("SelectNext");
    EXPECT_EQ(g.engine().selectedLayerId(), g.layerId(0));
    EXPECT_EQ(g.engine().selectedColumnId(), g.columnId(1));
    ASSERT_TRUE(m.scrollRequest());
    EXPECT_TRUE(m.scrollRequest()->vertical);
    // "CompositionColumn2" fires the second column, index 1. The grid has only 3 columns, so 7 is
    // refused with a status.
    m.runShortcut("CompositionColumn2");
    EXPECT_TRUE(eventually([&] { return g.playing(1) == g.columnId(1); }));
    m.runShortcut("CompositionColumn7");
    EXPECT_EQ(g.status(), "A coluna 7 não existe.");
    m.runShortcut("CompositionEjectLayer");
    // The host now follows a master. The "-" status acts as a marker, showing that no command
    // below writes a status.
    g.host->slave = true;
    m.refresh();
    g.vm->statusText.set("-");
    auto selected = g.engine().selectedColumnId();
    // Each command is still reported as handled, yet none of them stops playback, moves the
    // selection or sets a status.
    for (const char *command : {"Stop", "Pause", "CompositionSelectLeft", "CompositionColumn7", "Remove"})
        EXPECT_EQ(m.runShortcut(command), true) << command;
    QCoreApplication::processEvents();
    EXPECT_TRUE(g.playing(1)) << "a slave's stop does nothing";
    EXPECT_EQ(g.engine().selectedColumnId(), selected);
    EXPECT_EQ(g.status(), "-");
}

TEST(GridLock, WhileFollowingAMasterCommandsChangeAndShowNothing) {
    GridProject g;
    auto &m = *g.model;
    m.setClickFires(true);
    // Every call below comes while following a master, and each must leave the grid, playback, the
    // dirty count, the status and the inputs as they were.
    g.host->slave = true;
    g.vm->statusText.set("-");
    int dirty = g.host->dirtyMarks;
    auto red = g.cell(0, 0);
    m.click(red, false, false);
    m.clickFire(g.cell(1, 1));
    m.setPlayMode(red, "OnceHold");
    m.addLayer(std::nullopt);
    m.addTab();
    m.clearCell(red, false);
    m.moveCell(red->ref(), g.cell(0, 1)->ref(), false);
    // Dropping a file would normally add an input; the input list must stay at its 2 items.
    m.dropFiles({(g.dir.path() / "red-8000.mp4").string()}, g.cell(0, 2));
    m.setOpacity(m.layers()[0], 10, true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(g.playing(0));
    EXPECT_FALSE(g.playing(1));
    EXPECT_EQ(g.grid->layers.size(), 2u);
    EXPECT_EQ(CompositionTabs::count(*g.grid), 1);
    EXPECT_EQ(g.grid->layers[0]->cells.size(), 1u);
    EXPECT_EQ(g.grid->layers[0]->cells[0]->playMode, std::nullopt);
    EXPECT_EQ(g.host->dirtyMarks, dirty);
    EXPECT_EQ(g.status(), "-");
    EXPECT_EQ(g.vm->inputs().items().size(), 2u);
}

TEST(GridEdits, CellSettingsTabsAndConfirmations) {
    GridProject g;
    auto &m = *g.model;
    int dirty = g.host->dirtyMarks;
    // Setting the play mode writes it, marks the project once and changes the cell's glyph.
    m.setPlayMode(g.cell(0, 0), "OnceHold");
    EXPECT_EQ(g.grid->layers[0]->cells[0]->playMode, "OnceHold");
    EXPECT_EQ(g.host->dirtyMarks, dirty + 1);
    EXPECT_EQ(g.cell(0, 0)->playModeGlyph(), "⏹");
    // An unknown mode is stored as "Loop".
    m.setPlayMode(g.cell(0, 0), "bogus");
    EXPECT_EQ(g.grid->layers[0]->cells[0]->playMode, "Loop");
    // Leading blanks and the trailing newline are trimmed off the cell name.
    m.setCellName(g.cell(0, 0), "  Abertura\n");
    EXPECT_EQ(g.grid->layers[0]->cells[0]->name, "Abertura");
    m.setColumnEmpty("Clear");
    EXPECT_EQ(g.grid->columnEmpty, "Clear") << "the default is written on a grid without one";

    // A new tab has 8 columns and is shown.
    m.addTab();
    QCoreApplication::processEvents();
    ASSERT_EQ(m.tabs().size(), 2u);
    EXPECT_EQ(m.columns().size(), 8u);
    EXPECT_TRUE(m.tabs()[1]->isShown());

    // Removing the first tab while a clip of it is on air asks first.
    std::vector<std::string> asked;
    std::function<void(bool)> answer;
    // The confirm dialog is replaced by a capture: it records its three texts and holds the answer
    // callback for later.
    m.dialogs.confirm = [&](const std::string &title, const std::string &detail, const std::string &stop,
                            std::function<void(bool)> done) {
        asked = {title, detail, stop};
        answer = std::move(done);
    };
    // A clip of the first tab is put on air, which is what makes the removal ask first.
    ASSERT_EQ(g.engine().triggerCell(g.layerId(0), g.columnId(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return g.playing(0).has_value(); }));
    m.refresh();
    m.removeTab(m.tabs()[0]);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], "REMOVER A ABA?");
    EXPECT_EQ(asked[1], CompositionText::removeTabDetail("Aba 1", 2, 1));
    EXPECT_EQ(asked[2], "Remover");
    EXPECT_EQ(CompositionTabs::count(*g.grid), 2) << "nothing before the answer";
    // Only the captured answer of true removes the tab.
    answer(true);
    EXPECT_EQ(CompositionTabs::count(*g.grid), 1);
    EXPECT_EQ(m.tabs().size(), 1u);
}

TEST(GridPlacing, NewInputsFillFromTheSelectionAndTheTextNumbersColumnsInTheirTab) {
    GridProject g(2, 3);
    auto &m = *g.model;
    // A second tab in view: its columns are numbered from 1 in the text, as their headers show them.
    m.addTab();
    auto tab2 = CompositionTabs::idAt(*g.grid, 1);
    auto columns = CompositionTabs::columns(*g.grid, tab2);
    ASSERT_EQ(g.engine().select(g.layerId(1), columns[0]->id), std::nullopt);
    auto clip10 = g.dir.file("clip10.mp4");
    auto clip2 = g.dir.file("clip2.mp4");
    // Two copies of a 1-second green clip serve as the new files.
    std::filesystem::copy_file(colourClip(g.dir.path(), "green", 1), clip10);
    std::filesystem::copy_file(colourClip(g.dir.path(), "green", 1), clip2);
    std::vector<std::shared_ptr<MediaItemViewModel>> added;
    g.vm->inputs().addPaths({clip2.string(), clip10.string()}, true, added);
    // Placing fills from the selected cell to the right. The status numbers the columns within
    // their tab, 1–2, and the first added item lands in the selected cell.
    m.placeNewItems(added);
    EXPECT_EQ(g.status(), "2 arquivo(s) na Camada 2, colunas 1–2");
    auto layer = CompositionRules::layer(*g.grid, g.layerId(1));
    ASSERT_TRUE(CompositionRules::cell(*layer, columns[0]->id));
    EXPECT_EQ(CompositionRules::cell(*layer, columns[0]->id)->itemId, added[0]->model->id);

    // A locked layer takes nothing.
    m.toggleLock(m.layers()[0]);
    std::vector<std::shared_ptr<MediaItemViewModel>> more;
    g.vm->inputs().addPaths({clip2.string()}, true, more);
    m.placeNewItems(more);
    EXPECT_EQ(g.status(), std::string(CompositionText::layerLocked));
}

TEST(GridMoves, AMovedClipKeepsPlayingAndACopyGetsItsOwnInput) {
    GridProject g(2, 3);
    auto &m = *g.model;
    ASSERT_EQ(g.engine().triggerCell(g.layerId(0), g.columnId(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return g.playing(0) == g.columnId(0); }));
    m.refresh();
    // Moving an on-air clip to another layer is refused.
    m.moveCell(g.cell(0, 0)->ref(), g.cell(1, 2)->ref(), false);
    EXPECT_EQ(g.status(), std::string(CompositionText::onAirOtherLayer));
    // Within its layer it moves and keeps playing in its new cell.
    m.moveCell(g.cell(0, 0)->ref(), g.cell(0, 2)->ref(), false);
    auto layer = g.grid->layers[0];
    ASSERT_EQ(layer->cells.size(), 1u);
    EXPECT_EQ(layer->cells[0]->columnId, g.columnId(2));
    EXPECT_EQ(g.playing(0), g.columnId(2));
    EXPECT_TRUE(g.cell(0, 2)->isPlaying());
    // A copy onto the empty first column: the copy plays its own input.
    std::size_t inputs = g.vm->inputs().items().size();
    // A copy makes a new input, so the copy and the original reference different items.
    m.moveCell(g.cell(0, 2)->ref(), g.cell(0, 0)->ref(), true);
    ASSERT_EQ(layer->cells.size(), 2u);
    EXPECT_EQ(g.vm->inputs().items().size(), inputs + 1);
    auto copy = CompositionRules::cell(*layer, g.columnId(0));
    auto original = CompositionRules::cell(*layer, g.columnId(2));
    EXPECT_NE(copy->itemId, original->itemId);
}

TEST(GridMoves, AMarkedGroupMovesAsOneKeepsItsClipPlayingAndItsCopiesReplace) {
    GridProject g(2, 5);
    auto &m = *g.model;
    // Cells named after their first column, so that every move can be followed.
    auto nameAt = [&](int layer, int column) -> std::string {
        auto cell = CompositionRules::cell(*g.grid->layers[std::size_t(layer)], g.columnId(column));
        return cell ? cell->name.value_or("?") : "";
    };
    auto row = [&] {
        std::string out;
        for (int c = 0; c < 5; ++c)
            out += (c ? "|" : "") + nameAt(0, c);
        return out;
    };
    auto refs = [&](std::initializer_list<int> columns) {
        std::vector<CellRef> out;
        for (int c : columns)
            out.push_back(g.cell(0, c)->ref());
        return out;
    };
    // Input 1 is assigned to columns 1 and 2, then the cells are named A, B and C, one per column.
    m.assignItem(g.cell(0, 1), g.vm->inputs().items()[1]);
    m.assignItem(g.cell(0, 2), g.vm->inputs().items()[1]);
    m.setCellName(g.cell(0, 0), "A");
    m.setCellName(g.cell(0, 1), "B");
    m.setCellName(g.cell(0, 2), "C");
    ASSERT_EQ(row(), "A|B|C||");

    // Selecting column 0 and shift-clicking column 1 marks both.
    m.click(g.cell(0, 0), false, false);
    QCoreApplication::processEvents();
    m.click(g.cell(0, 1), false, true);
    ASSERT_EQ(m.marked(), refs({0, 1}));

    // One column to the right onto a filled cell: the group lands on 1–2 and C takes the place it left.
    auto drop = m.marksDrop(g.cell(0, 0)->ref(), g.cell(0, 1)->ref(), false);
    EXPECT_TRUE(drop.ok);
    EXPECT_EQ(drop.targets, refs({1, 2}));
    m.moveMarked(g.cell(0, 0)->ref(), g.cell(0, 1)->ref(), false);
    EXPECT_EQ(row(), "C|A|B||");
    EXPECT_EQ(m.marked(), refs({1, 2}));
    EXPECT_TRUE(g.cell(0, 2)->isMarked());
    EXPECT_FALSE(g.cell(0, 0)->isMarked());
    QCoreApplication::processEvents();
    // The queued rebuild is processed, then the selection is checked: it followed its cell from
    // column 0 to column 1.
    EXPECT_EQ(g.engine().selectedColumnId(), g.columnId(1)) << "the selection moves with its cell";

    // A group that would leave the grid is refused whole.
    drop = m.marksDrop(g.cell(0, 1)->ref(), g.cell(0, 4)->ref(), false);
    EXPECT_FALSE(drop.ok);
    EXPECT_EQ(drop.refusal, std::string(CompositionText::selectionOutOfGrid));
    m.moveMarked(g.cell(0, 1)->ref(), g.cell(0, 4)->ref(), false);
    EXPECT_EQ(g.status(), std::string(CompositionText::selectionOutOfGrid));
    EXPECT_EQ(row(), "C|A|B||");
    EXPECT_EQ(m.marked(), refs({1, 2}));

    // With A on air the group may not change layer, but a copy may.
    ASSERT_EQ(g.engine().triggerCell(g.layerId(0), g.columnId(1), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return g.playing(0) == g.columnId(1); }));
    m.refresh();
    auto down = g.cell(1, 1)->ref();
    drop = m.marksDrop(g.cell(0, 1)->ref(), down, false);
    EXPECT_FALSE(drop.ok);
    EXPECT_EQ(drop.refusal, std::string(CompositionText::onAirOtherLayer));
    EXPECT_TRUE(m.marksDrop(g.cell(0, 1)->ref(), down, true).ok);
    // The status is cleared, so the refusal can be seen to be written again.
    g.vm->statusText.set("");
    m.moveMarked(g.cell(0, 1)->ref(), down, false);
    EXPECT_EQ(g.status(), std::string(CompositionText::onAirOtherLayer));
    EXPECT_EQ(row(), "C|A|B||");

    // Within its layer it moves, and the clip on air plays on in its new cell.
    m.moveMarked(g.cell(0, 1)->ref(), g.cell(0, 2)->ref(), false);
    EXPECT_EQ(row(), "C||A|B|");
    EXPECT_EQ(g.playing(0), g.columnId(2));
    EXPECT_TRUE(g.cell(0, 2)->isPlaying());

    // A copy onto columns 0–1 overwrites C, leaves the originals and marks the copies, each with its own input.
    std::size_t inputs = g.vm->inputs().items().size();
    // Dragging from column 2 to column 0 shifts the group by −2, so the copies land on columns 0–1
    // and overwrite C. Each copy gets its own input, the copies become the marked cells, and
    // column 2 keeps playing.
    m.moveMarked(g.cell(0, 2)->ref(), g.cell(0, 0)->ref(), true);
    EXPECT_EQ(row(), "A|B|A|B|");
    EXPECT_EQ(g.status(), std::string(CompositionText::copyReplaced));
    EXPECT_EQ(m.marked(), refs({0, 1}));
    EXPECT_EQ(g.vm->inputs().items().size(), inputs + 2);
    auto &layer = *g.grid->layers[0];
    EXPECT_NE(CompositionRules::cell(layer, g.columnId(0))->itemId,
              CompositionRules::cell(layer, g.columnId(2))->itemId);
    EXPECT_EQ(g.playing(0), g.columnId(2));

    // Outlines belong to the cell they were drawn over.
    m.outlineMarks(g.cell(0, 3)->ref(), refs({3, 4}));
    EXPECT_TRUE(g.cell(0, 4)->isDropTarget());
    m.clearMarkOutlines(g.cell(0, 2)->ref());
    EXPECT_TRUE(g.cell(0, 4)->isDropTarget()) << "the pointer has moved on: the outlines stay";
    m.clearMarkOutlines(g.cell(0, 3)->ref());
    EXPECT_FALSE(g.cell(0, 3)->isDropTarget() || g.cell(0, 4)->isDropTarget());
}
