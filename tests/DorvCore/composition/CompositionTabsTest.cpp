/*
 * Checks the `CompositionTabs` functions on grids built in code by GridFixture. A grid whose tab
 * list is absent or empty acts as one implicit tab with the id `Tabs::single`. Edits such as add,
 * duplicate or rename on that grid first create a real tab list and tag the existing columns with
 * it. Query functions answer ids, indices and column lists. Editing functions answer a tab, a
 * bool, or an optional Portuguese message where no message means success. Normalize repairs
 * duplicate tabs, stray references, column order and limits of 20 tabs and 100 columns per tab.
 */
#include "DorvCore/composition/CompositionTabs.h"

#include "GridFixture.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;
namespace Tabs = CompositionTabs;

// In both shapes the implicit tab answers for every lookup. `idAt` with the out-of-range index 5
// still gives `single`, and `columns` of an unknown id still lists all 3 columns. `view` returns
// the grid pointer itself, and `title` of an unknown id is empty.
TEST(CompositionTabs, AGridWithoutATabListHasOneImplicitTab) {
    for (bool emptyList : {false, true}) {
        auto grid = makeGrid(2, 3);
        if (emptyList)
            grid->tabs.emplace();
        EXPECT_EQ(Tabs::count(*grid), 1);
        EXPECT_EQ(Tabs::firstId(*grid), Tabs::single);
        EXPECT_EQ(Tabs::idAt(*grid, 5), Tabs::single);
        EXPECT_EQ(Tabs::index(*grid, Tabs::single), 0);
        EXPECT_EQ(Tabs::index(*grid, Uuid::random()), -1);
        EXPECT_EQ(Tabs::title(*grid, Tabs::single), "Aba 1");
        EXPECT_EQ(Tabs::title(*grid, Uuid::random()), "");
        EXPECT_EQ(Tabs::columns(*grid, Uuid::random()).size(), 3u);
        EXPECT_EQ(Tabs::view(grid, std::nullopt), grid);
        EXPECT_EQ(Tabs::step(*grid, std::nullopt, 1), Tabs::single);
    }
}

// With only one listed tab, a column naming an unknown tab still belongs to it. All 3 columns are
// counted, so `view` needs no new grid.
TEST(CompositionTabs, OneListedTabShowsEveryColumn) {
    auto grid = makeGrid(1, 0);
    makeTabs(*grid, {2});
    grid->columns.push_back(std::make_shared<CompositionColumn>()); // names no tab
    grid->columns.back()->tabId = Uuid::random();
    EXPECT_EQ(Tabs::columns(*grid, std::nullopt).size(), 3u);
    EXPECT_EQ(Tabs::view(grid, std::nullopt), grid);
}

// Layout is 2 columns in tab 0 and 3 in tab 1. A column with an unknown tabId stays in the first
// tab. The view of tab 1 is a new grid holding columns 2 to 4 but the same layer objects. An
// unknown tab id shows the first tab's 2 columns.
TEST(CompositionTabs, ViewSharesLayersAndHoldsOnlyTheTabsColumns) {
    auto grid = makeGrid(2, 0);
    auto tabs = makeTabs(*grid, {2, 3});
    grid->columns[0]->tabId = Uuid::random(); // counts as the first tab
    auto shown = Tabs::view(grid, tabs[1]->id);
    ASSERT_NE(shown, grid);
    ASSERT_EQ(shown->columns.size(), 3u);
    EXPECT_EQ(shown->columns[0], grid->columns[2]);
    EXPECT_EQ(shown->layers[1], grid->layers[1]);
    EXPECT_EQ(Tabs::view(grid, Uuid::random())->columns.size(), 2u);
    EXPECT_EQ(Tabs::ofColumn(*grid, grid->columns[0]->id), tabs[0]->id);
    EXPECT_FALSE(Tabs::ofColumn(*grid, Uuid::random()));
}

// Only the sign of the step is used: +5 from the last tab wraps to the first, -1 from the first
// wraps to the last, and 0 stays put. An unknown current tab is stepped as if it were the first,
// so +1 lands on tab 1.
TEST(CompositionTabs, StepWrapsAndOnlyTheSignCounts) {
    auto grid = makeGrid(1, 0);
    auto t = makeTabs(*grid, {1, 1, 1});
    EXPECT_EQ(Tabs::step(*grid, t[2]->id, 5), t[0]->id);
    EXPECT_EQ(Tabs::step(*grid, t[0]->id, -1), t[2]->id);
    EXPECT_EQ(Tabs::step(*grid, t[1]->id, 0), t[1]->id);
    EXPECT_EQ(Tabs::step(*grid, Uuid::random(), 1), t[1]->id);
}

// With counts {2,0,1}, tab 0 covers indices 0–1 and tab 2 starts at 2. The empty tab 1 inserts at
// 2, right after tab 0. Positions are clamped within the tab: -4 becomes 0 and 9 becomes 2 for tab
// 0. For tab 2, 9 becomes 3. An empty first tab inserts at 0.
TEST(CompositionTabs, InsertPositionPlacesNewColumnsWithinTheirTab) {
    auto grid = makeGrid(1, 0);
    auto t = makeTabs(*grid, {2, 0, 1});
    EXPECT_EQ(Tabs::insertPosition(*grid, t[1]->id, 0), 2);
    EXPECT_EQ(Tabs::insertPosition(*grid, t[0]->id, -4), 0);
    EXPECT_EQ(Tabs::insertPosition(*grid, t[0]->id, 1), 1);
    EXPECT_EQ(Tabs::insertPosition(*grid, t[0]->id, 9), 2);
    EXPECT_EQ(Tabs::insertPosition(*grid, t[2]->id, 9), 3);
    auto first = makeGrid(1, 0);
    auto u = makeTabs(*first, {0, 2});
    EXPECT_EQ(Tabs::insertPosition(*first, u[0]->id, 0), 0);
}

// On a tabless grid with 2 columns, `add` first makes a real first tab and tags both columns with
// it. Asking for 0 columns still adds one (3 in all), and 250 is clamped to 100. Once there are 20
// tabs, both `add` and `duplicate` answer nothing.
TEST(CompositionTabs, AddMaterializesTheImplicitTabAndClampsItsColumns) {
    auto grid = makeGrid(1, 2);
    auto tab = Tabs::add(*grid, 0);
    ASSERT_TRUE(tab);
    ASSERT_EQ(grid->tabs->size(), 2u);
    EXPECT_FALSE((*grid->tabs)[0]->id.isNil());
    EXPECT_EQ(grid->columns[0]->tabId, (*grid->tabs)[0]->id);
    EXPECT_EQ(grid->columns.size(), 3u);
    EXPECT_EQ(grid->columns[2]->tabId, tab->id);
    Tabs::add(*grid, 250);
    EXPECT_EQ(Tabs::columns(*grid, grid->tabs->back()->id).size(), 100u);
    while (grid->tabs->size() < 20)
        ASSERT_TRUE(Tabs::add(*grid, 1));
    EXPECT_FALSE(Tabs::add(*grid, 1));
    EXPECT_FALSE(Tabs::duplicate(*grid, tab->id));
}

// With counts {2,1}, the copy of tab 0 goes to index 1. Its name is trimmed and gets " (cópia)".
// Its two new columns sit at indices 2–3, before tab 1's column, and keep names untrimmed. The
// cell in column 1 is cloned as a new object pointing at column 3 with the same color.
TEST(CompositionTabs, DuplicateCopiesColumnsAndCellsRightAfterTheSource) {
    auto grid = makeGrid(2, 0);
    auto t = makeTabs(*grid, {2, 1});
    t[0]->name = "  Abertura ";
    grid->columns[1]->name = " b ";
    auto cell = putCell(*grid, 1, 1);
    cell->color = "#43A047";
    auto copy = Tabs::duplicate(*grid, t[0]->id);
    ASSERT_TRUE(copy);
    EXPECT_EQ((*grid->tabs)[1], copy);
    EXPECT_EQ(copy->name, "Abertura (cópia)");
    ASSERT_EQ(grid->columns.size(), 5u);
    EXPECT_EQ(grid->columns[3]->name, " b ");
    EXPECT_EQ(grid->columns[3]->tabId, copy->id);
    EXPECT_EQ(grid->columns[4]->tabId, t[1]->id);
    const auto &cells = grid->layers[1]->cells;
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[1]->columnId, grid->columns[3]->id);
    EXPECT_EQ(cells[1]->color, "#43A047");
    EXPECT_NE(cells[1], cell);
    EXPECT_EQ(Tabs::duplicate(*grid, t[1]->id)->name, ""); // an unnamed tab stays unnamed
    EXPECT_FALSE(Tabs::duplicate(*grid, Uuid::random()));
}

// Duplicating the implicit tab first makes it real, then copies all 2 columns and the one cell.
// The result is 2 tabs, 4 columns and 2 cells.
TEST(CompositionTabs, DuplicateOfTheImplicitTabCopiesTheWholeGrid) {
    auto grid = makeGrid(1, 2);
    putCell(*grid, 0, 0);
    auto copy = Tabs::duplicate(*grid, Tabs::single);
    ASSERT_TRUE(copy);
    EXPECT_EQ(grid->tabs->size(), 2u);
    EXPECT_EQ(grid->columns.size(), 4u);
    EXPECT_EQ(grid->layers[0]->cells.size(), 2u);
}

// Success answers no message. Removing tab 1 takes its 2 columns and the cell in column 2, and
// keeps the cell in column 0 of tab 0.
TEST(CompositionTabs, RemoveRefusesTheLastTabAndTakesColumnsAndCells) {
    auto plain = makeGrid(1, 1);
    EXPECT_EQ(Tabs::remove(*plain, Tabs::single), "A grade precisa de pelo menos uma aba.");
    EXPECT_EQ(Tabs::remove(*plain, Uuid::random()), "Essa aba não existe mais.");
    auto grid = makeGrid(1, 0);
    auto t = makeTabs(*grid, {1, 2});
    auto kept = putCell(*grid, 0, 0);
    putCell(*grid, 0, 2);
    EXPECT_FALSE(Tabs::remove(*grid, t[1]->id));
    EXPECT_EQ(grid->tabs->size(), 1u);
    EXPECT_EQ(grid->columns.size(), 1u);
    ASSERT_EQ(grid->layers[0]->cells.size(), 1u);
    EXPECT_EQ(grid->layers[0]->cells[0], kept);
}

// Moving the first tab to -3 answers false. Moving it to 2 puts it last and moves its column to
// the end of the column list, keeping columns grouped in tab order.
TEST(CompositionTabs, MoveReordersTabsAndRegroupsColumns) {
    auto grid = makeGrid(1, 0);
    auto t = makeTabs(*grid, {1, 2, 1});
    auto firstColumn = grid->columns[0];
    EXPECT_FALSE(Tabs::move(*grid, t[0]->id, -3));
    EXPECT_TRUE(Tabs::move(*grid, t[0]->id, 2));
    EXPECT_EQ((*grid->tabs)[2], t[0]);
    EXPECT_EQ(grid->columns.back(), firstColumn);
    EXPECT_FALSE(Tabs::move(*grid, Uuid::random(), 0));
}

// A name equal to the default title after trimming is stored as empty, so " Aba 2 " on the second
// tab clears it. The match is case-sensitive, so "aba 2" is kept. Setting the same name again
// answers false. On a tabless grid, a default name creates no list, while a real name creates one
// and tags the column.
TEST(CompositionTabs, RenameStoresNoDefaultTitle) {
    auto grid = makeGrid(1, 0);
    auto t = makeTabs(*grid, {1, 1});
    t[1]->name = "x";
    EXPECT_TRUE(Tabs::rename(*grid, t[1]->id, " Aba 2 "));
    EXPECT_EQ(t[1]->name, "");
    EXPECT_TRUE(Tabs::rename(*grid, t[1]->id, "aba 2"));
    EXPECT_EQ(t[1]->name, "aba 2");
    EXPECT_FALSE(Tabs::rename(*grid, t[1]->id, "aba 2"));
    EXPECT_FALSE(Tabs::rename(*grid, Uuid::random(), "x"));
    auto plain = makeGrid(1, 1);
    EXPECT_FALSE(Tabs::rename(*plain, Tabs::single, "Aba 1"));
    EXPECT_FALSE(plain->tabs);
    EXPECT_TRUE(Tabs::rename(*plain, Tabs::single, "Palco"));
    ASSERT_TRUE(plain->tabs);
    EXPECT_EQ((*plain->tabs)[0]->name, "Palco");
    EXPECT_EQ(plain->columns[0]->tabId, (*plain->tabs)[0]->id);
}

// Failures are reported in this order: missing column, missing tab, then target already holding
// the column (no message and no change), then emptying the source tab. A moved column goes to the
// end, after tab 2's column. It keeps its id, so its cell still points to it.
TEST(CompositionTabs, MoveColumnChecksInOrderAndKeepsTheCells) {
    auto grid = makeGrid(1, 0);
    auto t = makeTabs(*grid, {1, 2, 1});
    auto cell = putCell(*grid, 0, 1);
    EXPECT_EQ(Tabs::moveColumn(*grid, Uuid::random(), t[0]->id), "Essa coluna não existe mais.");
    EXPECT_EQ(Tabs::moveColumn(*grid, grid->columns[1]->id, Uuid::random()), "Essa aba não existe mais.");
    EXPECT_EQ(Tabs::moveColumn(*grid, grid->columns[1]->id, t[1]->id), std::nullopt); // already there
    EXPECT_EQ(Tabs::moveColumn(*grid, grid->columns[0]->id, t[1]->id), "A grade precisa de pelo menos uma coluna.");
    auto moved = grid->columns[1];
    EXPECT_EQ(Tabs::moveColumn(*grid, moved->id, t[2]->id), std::nullopt);
    EXPECT_EQ(grid->columns.back(), moved);
    EXPECT_EQ(moved->tabId, t[2]->id);
    EXPECT_EQ(cell->columnId, moved->id);
}

// The target tab already holds 100 columns, so one more is refused.
TEST(CompositionTabs, MoveColumnRefusesAFullTab) {
    auto grid = makeGrid(1, 0);
    auto t = makeTabs(*grid, {2, 100});
    EXPECT_EQ(Tabs::moveColumn(*grid, grid->columns[0]->id, t[1]->id), "No máximo 100 colunas.");
}

// First case: an empty tab list is dropped and a tabId naming nothing is cleared. Second case:
// slot 3 repeats t1, so t3 is gone and 24 unique tabs remain. Keeping the first 20 drops t21 to
// t24, so index 3 becomes t4. The stray column, naming dropped t24, moves to t0 and so to the
// front. Tab t1's 120 columns are cut to 100, which with the stray makes 101. A second pass
// changes nothing.
TEST(CompositionTabs, NormalizeRepairsTabsReferencesOrderAndColumnCounts) {
    auto empty = makeGrid(1, 2);
    empty->tabs.emplace();
    empty->columns[0]->tabId = Uuid::random();
    EXPECT_TRUE(Tabs::normalize(*empty));
    EXPECT_FALSE(empty->tabs);
    EXPECT_FALSE(empty->columns[0]->tabId);

    auto grid = makeGrid(1, 0);
    auto t = makeTabs(*grid, std::vector<int>(25, 0));
    (*grid->tabs)[3] = t[1]; // a repeated id
    auto stray = std::make_shared<CompositionColumn>();
    stray->tabId = t[24]->id; // will name no kept tab
    grid->columns.push_back(stray);
    for (int i = 0; i < 120; ++i) {
        auto column = std::make_shared<CompositionColumn>();
        column->tabId = t[1]->id;
        grid->columns.push_back(column);
    }
    EXPECT_TRUE(Tabs::normalize(*grid));
    ASSERT_EQ(grid->tabs->size(), 20u);
    EXPECT_EQ((*grid->tabs)[3], t[4]);
    EXPECT_EQ(grid->columns.front(), stray);
    EXPECT_EQ(stray->tabId, t[0]->id);
    EXPECT_EQ(Tabs::columns(*grid, t[1]->id).size(), 100u);
    EXPECT_EQ(grid->columns.size(), 101u);
    EXPECT_FALSE(Tabs::normalize(*grid));
}
