/*
 * Checks CompositionApiState::fill, which builds an API snapshot from the grid, the live state and
 * the list of inputs. The TwoTabs fixture places cells across two tabs and plays clips in both.
 * The tests expect columns and cells numbered within the tab in view, and an input numbered by its
 * position in the list, repeats included. Live layer values win over the layer records and are
 * clamped. A tab id that is stale or absent falls back to the first tab, and a grid of one tab
 * gets no tab list.
 */
#include "DorvCore/composition/CompositionApiFill.h"

#include "DorvCore/composition/CompositionApiState.h"

#include "GridFixture.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;
namespace State = CompositionApiState;

namespace {

// Two layers over two tabs of 2 and 3 columns; tab 2 is in view.
struct TwoTabs {
    std::shared_ptr<CompositionSettings> grid = makeGrid(2, 0);
    // The grid starts without columns; makeTabs adds them, 2 for the first tab (columns 0 and 1)
    // and 3 for the second (columns 2 to 4).
    std::vector<std::shared_ptr<CompositionTab>> tabs = makeTabs(*grid, {2, 3});
    Uuid clipA = Uuid::random(), clipB = Uuid::random(), clipC = Uuid::random(), unknown = Uuid::random();
    CompositionApiInputs inputs;
    CompositionApiLive live;

    TwoTabs() {
        tabs[1]->name = "  Palco ";
        grid->columns[3]->name = "Refrão";
        // Layer 1 holds cells of both tabs, placed out of column order, and a second cell in column 5
        // that must lose to the first.
        putCell(*grid, 0, 4, clipC)->color = "#E53935";
        putCell(*grid, 0, 0, clipA);
        putCell(*grid, 0, 2, clipA)->name = " Abertura ";
        putCell(*grid, 0, 4, clipB);
        // An id missing from the inputs, with an empty colour: the cell shows input 0, an empty
        // name and no colour at all.
        putCell(*grid, 1, 3, unknown)->color = "";
        inputs.add(clipA, "a.mov");
        inputs.add(clipB, "b.mov");
        inputs.add(clipA, "again.mov"); // a repeated id keeps its first position and name
        // clipC is the fourth entry, since the repeated clipA still takes position 3, so it is
        // input 4.
        inputs.add(clipC, "c.mov");
        live.active = true;
        live.tabId = tabs[1]->id;
        // columns[4] is the third column of the tab in view, so the snapshot's column is 3;
        // columns[2] below makes the selected column 1.
        live.currentColumnId = grid->columns[4]->id;
        live.selectedLayerId = grid->layers[0]->id;
        live.selectedColumnId = grid->columns[2]->id;
    }

    CompositionApiSnapshot fill() const { return State::fill(*grid, live, inputs); }
};

CompositionApiLayerLive::Clip clipIn(const Uuid &column, const Uuid &item) {
    CompositionApiLayerLive::Clip clip;
    clip.columnId = column;
    clip.itemId = item;
    return clip;
}

} // namespace

TEST(CompositionApiFill, ShowsTheTabInViewNumberedWithinIt) {
    TwoTabs f;
    CompositionApiLayerLive playing;
    playing.layerId = f.grid->layers[0]->id;
    playing.clip = clipIn(f.grid->columns[4]->id, f.clipC);
    CompositionApiLayerLive otherTab;
    otherTab.layerId = f.grid->layers[1]->id;
    // columns[0] lies in the first tab, so this layer's clip has no column number, but its tab is
    // marked on air.
    otherTab.clip = clipIn(f.grid->columns[0]->id, f.clipB);
    f.live.layers = {playing, otherTab};
    auto s = f.fill();

    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.master, 100);
    EXPECT_EQ(s.column, 3);
    EXPECT_EQ(s.selectedLayer, 1);
    EXPECT_EQ(s.selectedColumn, 1);
    EXPECT_EQ(s.tab, 2);
    std::vector<CompositionApiColumn> columns{{1, State::key(f.grid->columns[2]->id), "Coluna 1"},
                                              {2, State::key(f.grid->columns[3]->id), "Refrão"},
                                              {3, State::key(f.grid->columns[4]->id), "Coluna 3"}};
    EXPECT_EQ(s.columns, columns);
    ASSERT_TRUE(s.tabs);
    // The second tab's padded name is trimmed; both tabs are on air because each has a clip
    // playing in one of its columns.
    std::vector<CompositionApiTab> tabs{{1, State::key(f.tabs[0]->id), "Aba 1", true},
                                        {2, State::key(f.tabs[1]->id), "Palco", true}};
    EXPECT_EQ(*s.tabs, tabs);

    ASSERT_EQ(s.layers.size(), 2u);
    const auto &first = s.layers[0];
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.key, State::key(f.grid->layers[0]->id));
    EXPECT_EQ(first.name, "Camada 1");
    EXPECT_EQ(first.clip, 3);
    // clipA is input 1, clipB 2, the repeat 3 and clipC 4.
    EXPECT_EQ(first.input, 4); // its position in the list, the repeated id counted
    // The clip's `playing` is never set here, and the state reads Paused.
    EXPECT_EQ(first.state, "Paused");
    // Layer 1's cell in column 0 belongs to the first tab and is left out; of the two cells put in
    // column 4, clipC's is kept.
    ASSERT_EQ(first.cells.size(), 2u);
    CompositionApiCell opening;
    opening.column = 1;
    opening.input = 1;
    opening.key = State::key(f.clipA);
    // The cell's own name, trimmed, wins over the input's name, and the cell is selected because
    // it sits at the selected layer and column.
    opening.name = "Abertura";
    opening.selected = true;
    EXPECT_EQ(first.cells[0], opening);
    CompositionApiCell closing;
    closing.column = 3;
    closing.input = 4;
    closing.key = State::key(f.clipC);
    closing.name = "c.mov";
    closing.color = "#E53935";
    // Marked connected because it holds the clip playing live in its column; the input's name
    // "c.mov" fills in for the missing cell name.
    closing.connected = true;
    EXPECT_EQ(first.cells[1], closing);

    // A clip playing in a column of another tab: no column number, but its input and state show.
    const auto &second = s.layers[1];
    EXPECT_EQ(second.clip, 0);
    EXPECT_EQ(second.input, 2);
    ASSERT_EQ(second.cells.size(), 1u);
    EXPECT_EQ(second.cells[0].column, 2);
    EXPECT_EQ(second.cells[0].input, 0);
    EXPECT_EQ(second.cells[0].name, "");
    EXPECT_FALSE(second.cells[0].color);
}

TEST(CompositionApiFill, LiveValuesOverrideTheLayerRecords) {
    TwoTabs f;
    auto &model = *f.grid->layers[1];
    model.opacity = 0.5;
    model.blend = "Multiply";
    model.transition = "Cut";
    model.autopilot = "Random";
    model.locked = true;
    CompositionApiLayerLive soloed;
    soloed.layerId = model.id;
    soloed.solo = true;
    soloed.volume = 0.3;
    // An unknown blend reads as "Alpha"; 60000 ms of transition is clamped to 10000.
    soloed.blend = "nonsense";
    soloed.transition = "Fade";
    soloed.transitionMs = 60000;
    soloed.clip = clipIn(f.grid->columns[3]->id, f.clipB);
    soloed.clip->ended = true;
    soloed.clip->playing = true;
    // The position is floored to 1234, and the negative remaining time reads 0.
    soloed.clip->positionMs = 1234.9;
    soloed.clip->durationMs = 5000;
    soloed.clip->remainingMs = -3;
    soloed.clip->warning = true;
    // The outgoing clip's id gives the outgoing input, 4.
    soloed.outgoingItemId = f.clipC;
    f.live.layers = {soloed};
    // A master level of 0.4 becomes 40 percent, and an inactive live state shows as not enabled.
    f.live.master = 0.4;
    f.live.active = false;
    auto s = f.fill();

    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.master, 40);
    const auto &bottom = s.layers[0];
    EXPECT_FALSE(bottom.visible); // another layer is solo live
    EXPECT_EQ(bottom.state, "Empty");
    // This layer has no live record, and its transition time reads 500.
    EXPECT_EQ(bottom.transitionMs, 500);
    const auto &top = s.layers[1];
    EXPECT_TRUE(top.visible);
    EXPECT_TRUE(top.solo);
    EXPECT_TRUE(top.locked);
    // Opacity comes from the record (0.5 becomes 50), volume from the live value (0.3 becomes 30).
    EXPECT_EQ(top.opacity, 50);
    EXPECT_EQ(top.volume, 30);
    EXPECT_EQ(top.blend, "Alpha");
    EXPECT_EQ(top.transition, "Fade");
    EXPECT_EQ(top.transitionMs, 10000);
    EXPECT_EQ(top.autopilot, "Random");
    EXPECT_EQ(top.clip, 2);
    EXPECT_EQ(top.input, 2);
    EXPECT_EQ(top.outgoingInput, 4);
    EXPECT_EQ(top.state, "Completed");
    EXPECT_EQ(top.positionMs, 1234);
    EXPECT_EQ(top.durationMs, 5000);
    EXPECT_EQ(top.remainingMs, 0);
    EXPECT_TRUE(top.warning);
    EXPECT_FALSE(s.tabs->at(0).onAir);
    EXPECT_TRUE(s.tabs->at(1).onAir);

    f.live.layers[0].clip->ended = false;
    // Playing and not ended reads Running; ended reads Completed.
    EXPECT_EQ(f.fill().layers[1].state, "Running");
    f.live.layers[0].bypass = true; // bypass wins over solo
    EXPECT_FALSE(f.fill().layers[1].visible);
}

TEST(CompositionApiFill, AGridOfOneTabHasNoTabListAndAStaleTabShowsTheFirst) {
    auto grid = makeGrid(1, 2);
    // With no tabs, the cell put in column index 1 reads as column 2 of the two columns.
    putCell(*grid, 0, 1);
    CompositionApiLive live;
    // A tab id that matches no tab: the grid shows tab 1 with no tab list.
    live.tabId = Uuid::random();
    auto s = State::fill(*grid, live, CompositionApiInputs());
    EXPECT_EQ(s.tab, 1);
    EXPECT_FALSE(s.tabs);
    EXPECT_EQ(s.columns.size(), 2u);
    ASSERT_EQ(s.layers[0].cells.size(), 1u);
    EXPECT_EQ(s.layers[0].cells[0].column, 2);
    EXPECT_EQ(s.layers[0].opacity, 100);
    EXPECT_TRUE(s.layers[0].visible);

    // The new tabs bring their own columns; the stale tab id falls back to the first tab's 2
    // columns.
    auto tabs = makeTabs(*grid, {2, 1});
    live.tabId = Uuid::random();
    s = State::fill(*grid, live, CompositionApiInputs());
    EXPECT_EQ(s.tab, 1);
    EXPECT_EQ(s.columns.size(), 2u);
    EXPECT_TRUE(s.layers[0].cells.empty()); // its cell's column went with the old column list
}
