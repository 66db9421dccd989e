/*
 * Exercises CompositionEdits on grids built by GridFixture, checking each edit's refusal text,
 * count or returned object and the grid left behind. Layer counts stay between 1 and 16 and
 * columns up to 100, with insert positions clamped and columns positioned within their tab. A
 * locked layer blocks most cell edits, but not column removal or duplication. Cell moves swap,
 * copy or replace, and moveCells plans shifts first and applies them only when asked. placeItems
 * fills empty cells and grows the tab, and the last tests cover seeding from items, finding an
 * input's uses and copying an input.
 */
#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/model/MediaItem.h"

#include "GridFixture.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;
namespace Edits = CompositionEdits;

namespace {

std::vector<Uuid> items(std::shared_ptr<CompositionLayer> layer, const CompositionSettings &grid) {
    // The item of each column of the grid on this layer (nil for an empty cell), in column order.
    std::vector<Uuid> row;
    // For each column the first cell found on the layer wins.
    for (const auto &column : grid.columns) {
        Uuid found;
        for (const auto &cell : layer->cells)
            if (cell->columnId == column->id) {
                found = cell->itemId;
                break;
            }
        row.push_back(found);
    }
    return row;
}

} // namespace

TEST(CompositionEdits, CreateClampsItsCounts) {
    // Counts clamp: 0 layers becomes 1, 500 columns become 100 and 40 layers become 16. With no
    // arguments there are 8 columns, and a new grid is disabled with no tabs.
    auto grid = Edits::create(0, 500);
    EXPECT_EQ(grid->layers.size(), 1u);
    EXPECT_EQ(grid->columns.size(), 100u);
    EXPECT_FALSE(grid->enabled);
    EXPECT_FALSE(grid->tabs);
    EXPECT_FALSE(grid->columns[0]->tabId);
    EXPECT_EQ(Edits::create(40, 8)->layers.size(), 16u);
    EXPECT_EQ(Edits::create()->columns.size(), 8u);
}

TEST(CompositionEdits, LayerEdits) {
    auto grid = makeGrid(3, 2);
    // Insert positions clamp: −5 lands at the bottom and 99 at the top.
    auto bottom = Edits::insertLayer(*grid, -5);
    EXPECT_EQ(grid->layers[0], bottom);
    auto top = Edits::insertLayer(*grid, 99);
    EXPECT_EQ(grid->layers.back(), top);
    EXPECT_FALSE(Edits::moveLayer(*grid, top->id, 40)); // clamps to where it is
    EXPECT_TRUE(Edits::moveLayer(*grid, top->id, 0));
    EXPECT_EQ(grid->layers[0], top);
    EXPECT_FALSE(Edits::moveLayer(*grid, Uuid::random(), 0));
    // Adding stops at 16 layers, and duplicating is refused at the cap as well.
    while (grid->layers.size() < 16)
        ASSERT_TRUE(Edits::addLayer(*grid));
    EXPECT_FALSE(Edits::addLayer(*grid));
    EXPECT_FALSE(Edits::duplicateLayer(*grid, top->id));
    EXPECT_EQ(grid->layers.size(), 16u);

    auto single = makeGrid(1, 1);
    // A one-layer grid refuses both an unknown id and removing its only layer.
    EXPECT_EQ(Edits::removeLayer(*single, Uuid::random()), "Essa camada não existe mais.");
    EXPECT_EQ(Edits::removeLayer(*single, single->layers[0]->id), "A grade precisa de pelo menos uma camada.");
}

TEST(CompositionEdits, DuplicateLayerCopiesEveryCellAboveTheSource) {
    auto grid = makeGrid(3, 2);
    auto source = grid->layers[1];
    source->name = "Fundo";
    source->locked = true;
    auto cell = putCell(*grid, 1, 1);
    cell->volume = 1.2;
    // The copy is inserted directly above its source, index 2 for a source at 1. It gets a new id,
    // keeps the name and lock, and owns separate copies of the cells.
    auto copy = Edits::duplicateLayer(*grid, source->id);
    ASSERT_TRUE(copy);
    EXPECT_EQ(grid->layers[2], copy);
    EXPECT_NE(copy->id, source->id);
    EXPECT_EQ(copy->name, "Fundo");
    EXPECT_TRUE(copy->locked);
    ASSERT_EQ(copy->cells.size(), 1u);
    EXPECT_NE(copy->cells[0], cell);
    EXPECT_EQ(copy->cells[0]->columnId, cell->columnId);
    EXPECT_EQ(copy->cells[0]->volume, 1.2);
    EXPECT_EQ(Edits::clearLayer(*grid, source->id), 0); // locked
    EXPECT_EQ(source->cells.size(), 1u);
    source->locked = false;
    // clearLayer returns how many cells it removed.
    EXPECT_EQ(Edits::clearLayer(*grid, source->id), 1);
}

TEST(CompositionEdits, ColumnInsertsCountWithinTheTab) {
    auto grid = makeGrid(1, 0);
    auto tabs = makeTabs(*grid, {2, 2});
    // The index is counted within that tab, which here also puts the column first in the grid.
    auto added = Edits::insertColumn(*grid, 0, Uuid::random()); // names no tab: the first
    ASSERT_TRUE(added);
    EXPECT_EQ(grid->columns[0], added);
    EXPECT_EQ(added->tabId, tabs[0]->id);
    // The second tab's columns come last, so appending to it puts the column at the very end of
    // the grid.
    auto last = Edits::addColumn(*grid, tabs[1]->id);
    EXPECT_EQ(grid->columns.back(), last);
    auto plain = makeGrid(1, 1);
    // On a grid without tabs the new column has no tab.
    EXPECT_FALSE(Edits::addColumn(*plain)->tabId);
    auto full = makeGrid(1, 100);
    // At 100 columns both adding and duplicating are refused.
    EXPECT_FALSE(Edits::addColumn(*full));
    EXPECT_FALSE(Edits::duplicateColumn(*full, full->columns[0]->id));
}

TEST(CompositionEdits, RemoveColumnNeedsASecondColumnInItsTabAndTakesLockedCells) {
    auto grid = makeGrid(2, 0);
    makeTabs(*grid, {1, 2});
    // With tabs of one and two columns, the first tab's only column cannot be removed, even though
    // the grid has three.
    EXPECT_EQ(Edits::removeColumn(*grid, grid->columns[0]->id), "A grade precisa de pelo menos uma coluna.");
    EXPECT_EQ(Edits::removeColumn(*grid, Uuid::random()), "Essa coluna não existe mais.");
    // Removing the second tab's first column also removes locked layer 2's cell there, leaving
    // only its cell in the next column.
    grid->layers[1]->locked = true;
    putCell(*grid, 1, 1);
    auto other = putCell(*grid, 1, 2);
    Uuid gone = grid->columns[1]->id;
    EXPECT_FALSE(Edits::removeColumn(*grid, gone));
    ASSERT_EQ(grid->layers[1]->cells.size(), 1u);
    EXPECT_EQ(grid->layers[1]->cells[0], other);
}

TEST(CompositionEdits, MoveColumnPermutesOnlyItsTabsSlots) {
    auto grid = makeGrid(1, 0);
    auto tabs = makeTabs(*grid, {0, 0});
    // The first tab's columns sit at grid positions 1, 4 and 5, interleaved with the second tab's.
    for (int i = 0; i < 6; ++i) {
        auto column = std::make_shared<CompositionColumn>();
        column->tabId = (i == 1 || i == 4 || i == 5) ? tabs[0]->id : tabs[1]->id;
        grid->columns.push_back(column);
    }
    auto before = grid->columns;
    // Moving column 1 to the tab's third slot reorders the tab to 4, 5, 1 and writes them back
    // into the same grid slots 1, 4, 5. The other tab's columns stay where they were.
    EXPECT_TRUE(Edits::moveColumn(*grid, before[1]->id, 2));
    std::vector<std::shared_ptr<CompositionColumn>> expected{before[0], before[4], before[2],
                                                             before[3], before[5], before[1]};
    EXPECT_EQ(grid->columns, expected);
    // Target 7 is past the tab's three slots and reports no change.
    EXPECT_FALSE(Edits::moveColumn(*grid, before[1]->id, 7));
}

TEST(CompositionEdits, DuplicateAndClearColumn) {
    auto grid = makeGrid(2, 2);
    grid->layers[1]->locked = true;
    putCell(*grid, 0, 0);
    auto locked = putCell(*grid, 1, 0);
    putCell(*grid, 1, 1);
    // The duplicate lands right after its source and copies every layer's cell, the locked layer's
    // included.
    auto column = Edits::duplicateColumn(*grid, grid->columns[0]->id);
    ASSERT_TRUE(column);
    EXPECT_EQ(grid->columns[1], column);
    ASSERT_EQ(grid->layers[1]->cells.size(), 3u);
    EXPECT_EQ(grid->layers[1]->cells.back()->columnId, column->id);
    EXPECT_EQ(grid->layers[1]->cells.back()->itemId, locked->itemId);
    EXPECT_EQ(Edits::clearColumn(*grid, grid->columns[0]->id), 1); // the locked layer keeps its cell
    EXPECT_EQ(Edits::clearColumn(*grid, Uuid::random()), 0);
}

TEST(CompositionEdits, SetAndClearCell) {
    auto grid = makeGrid(2, 2);
    auto cell = putCell(*grid, 0, 0);
    cell->name = "Own";
    cell->color = "#E53935";
    Uuid layer = grid->layers[0]->id, column = grid->columns[0]->id;
    // Setting the item a cell already holds changes nothing, so its own name stays.
    EXPECT_FALSE(Edits::setCell(*grid, layer, column, cell->itemId));
    EXPECT_EQ(cell->name, "Own");
    Uuid other = Uuid::random();
    // A different item replaces the old one and clears the cell's own name, but keeps its colour.
    EXPECT_FALSE(Edits::setCell(*grid, layer, column, other));
    EXPECT_EQ(cell->itemId, other);
    EXPECT_FALSE(cell->name);
    EXPECT_EQ(cell->color, "#E53935");
    EXPECT_EQ(Edits::setCell(*grid, Uuid::random(), Uuid::random(), other), "Essa camada não existe mais.");
    EXPECT_EQ(Edits::setCell(*grid, layer, Uuid::random(), other), "Essa coluna não existe mais.");
    grid->layers[1]->locked = true;
    EXPECT_EQ(Edits::setCell(*grid, grid->layers[1]->id, column, other), "Camada bloqueada.");
    EXPECT_EQ(Edits::clearCell(*grid, grid->layers[1]->id, column), "Camada bloqueada.");
    EXPECT_FALSE(Edits::clearCell(*grid, layer, grid->columns[1]->id)); // empty cell: nothing to do
    EXPECT_FALSE(Edits::clearCell(*grid, layer, column));
    EXPECT_TRUE(grid->layers[0]->cells.empty());
}

TEST(CompositionEdits, MoveCellRefusals) {
    auto grid = makeGrid(2, 3);
    putCell(*grid, 1, 0);
    grid->layers[1]->locked = true;
    auto L = [&](int i) { return grid->layers[i]->id; };
    auto C = [&](int i) { return grid->columns[i]->id; };
    struct Case {
        Uuid fromLayer, fromColumn, toLayer, toColumn;
        bool copy;
        CellMove expected;
    };
    // Refusals are checked in order: missing layer, missing column, same place (a no-op without
    // error), then an empty source. A locked source refuses a move, and copying within the locked
    // layer is refused. Copying out of a locked layer is allowed: the first copy fills the empty
    // target and the repeat replaces it.
    const Case cases[] = {
        {Uuid::random(), C(0), L(0), C(0), false, {CellMoveKind::none, "Essa camada não existe mais."}},
        {L(0), C(0), L(0), Uuid::random(), false, {CellMoveKind::none, "Essa coluna não existe mais."}},
        {L(0), C(1), L(0), C(1), false, {CellMoveKind::none, std::nullopt}},
        {L(0), C(1), L(0), C(2), false, {CellMoveKind::none, "Célula vazia."}},
        {L(1), C(0), L(0), C(2), false, {CellMoveKind::none, "Camada bloqueada."}},
        {L(1), C(0), L(1), C(2), true, {CellMoveKind::none, "Camada bloqueada."}},
        {L(1), C(0), L(0), C(2), true, {CellMoveKind::copied, std::nullopt}},
        {L(1), C(0), L(0), C(2), true, {CellMoveKind::replaced, std::nullopt}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Edits::moveCell(*grid, c.fromLayer, c.fromColumn, c.toLayer, c.toColumn, c.copy), c.expected);
    // Replacing added no cell, so each layer still holds one.
    EXPECT_EQ(grid->layers[0]->cells.size(), 1u);
    EXPECT_EQ(grid->layers[1]->cells.size(), 1u);
}

TEST(CompositionEdits, MoveCellSwapsAcrossLayersByListPosition) {
    auto grid = makeGrid(3, 5);
    putCell(*grid, 0, 3);
    auto a = putCell(*grid, 0, 1);
    auto b = putCell(*grid, 2, 4);
    putCell(*grid, 2, 0);
    // After this swap b is at list position 1 of layer 2, just as a is at position 1 of layer 0.
    std::swap(grid->layers[2]->cells[0], grid->layers[2]->cells[1]);
    // The swap trades list slots as well as columns, so each cell takes the other's position in
    // the other layer's list.
    CellMove move = Edits::moveCell(*grid, grid->layers[0]->id, grid->columns[1]->id, grid->layers[2]->id,
                                    grid->columns[4]->id, false);
    EXPECT_EQ(move.kind, CellMoveKind::swapped);
    EXPECT_EQ(grid->layers[2]->cells[1], a);
    EXPECT_EQ(a->columnId, grid->columns[4]->id);
    EXPECT_EQ(grid->layers[0]->cells[1], b);
    EXPECT_EQ(b->columnId, grid->columns[1]->id);
    // Onto an empty place of another layer: appended there.
    move = Edits::moveCell(*grid, grid->layers[2]->id, grid->columns[4]->id, grid->layers[1]->id, grid->columns[2]->id,
                           false);
    EXPECT_EQ(move.kind, CellMoveKind::moved);
    EXPECT_EQ(grid->layers[1]->cells.back(), a);
    EXPECT_EQ(grid->layers[2]->cells.size(), 1u);
}

TEST(CompositionEdits, MoveCellsPushesDisplacedCellsBack) {
    auto grid = makeGrid(1, 3);
    Uuid A = Uuid::random(), B = Uuid::random(), X = Uuid::random();
    putCell(*grid, 0, 0, A);
    putCell(*grid, 0, 1, B);
    putCell(*grid, 0, 2, X);
    // The duplicate place {0, 1} is counted once.
    std::vector<CellPlace> places{{0, 0}, {0, 1}, {0, 1}};
    CellsMove plan = Edits::moveCells(*grid, places, 0, 1, false, false);
    // Shifting one column right moves A to 1 and B to 2. X, displaced from column 2, is pushed
    // back into the vacated column 0 and is marked false because it was not selected.
    std::vector<CellShift> expected{{{0, 0}, {0, 1}, true}, {{0, 1}, {0, 2}, true}, {{0, 2}, {0, 0}, false}};
    EXPECT_EQ(plan.shifts, expected);
    EXPECT_EQ(plan.replaced, 0);
    EXPECT_TRUE(plan.done());
    EXPECT_EQ(items(grid->layers[0], *grid), (std::vector<Uuid>{A, B, X})); // planning changes nothing
    // Applying carries out the plan and returns the same plan.
    EXPECT_EQ(Edits::moveCells(*grid, places, 0, 1, false, true), plan);
    EXPECT_EQ(items(grid->layers[0], *grid), (std::vector<Uuid>{X, A, B}));
}

TEST(CompositionEdits, CopyCellsReplacesTargets) {
    auto grid = makeGrid(1, 3);
    Uuid A = Uuid::random(), B = Uuid::random();
    auto a = putCell(*grid, 0, 0, A);
    putCell(*grid, 0, 1, B);
    putCell(*grid, 0, 2);
    // Copying A and B one column right replaces both targets, giving A, A, B with no new cell. The
    // original cell at column 0 stays.
    CellsMove result = Edits::moveCells(*grid, {{0, 0}, {0, 1}}, 0, 1, true, true);
    EXPECT_EQ(result.replaced, 2);
    EXPECT_EQ(items(grid->layers[0], *grid), (std::vector<Uuid>{A, A, B}));
    EXPECT_EQ(grid->layers[0]->cells.size(), 3u);
    EXPECT_EQ(grid->layers[0]->cells[0], a); // the source stays
}

TEST(CompositionEdits, MoveCellsAcrossLayersAndRefusals) {
    auto grid = makeGrid(3, 2);
    auto c = putCell(*grid, 0, 0);
    // Only the occupied place moves; layer +1, column +1 puts cell c at (1, 1).
    CellsMove moved = Edits::moveCells(*grid, {{0, 0}, {0, 1}}, 1, 1, false, true); // (0,1) is empty
    ASSERT_EQ(moved.shifts.size(), 1u);
    EXPECT_TRUE(grid->layers[0]->cells.empty());
    ASSERT_EQ(grid->layers[1]->cells.size(), 1u);
    EXPECT_EQ(grid->layers[1]->cells[0], c);
    EXPECT_EQ(c->columnId, grid->columns[1]->id);

    putCell(*grid, 2, 0);
    // Layer 2 + 1 falls outside the three layers, so nothing is planned and done() is false.
    CellsMove out = Edits::moveCells(*grid, {{2, 0}}, 1, 0, false, true);
    EXPECT_EQ(out.error, "A seleção não cabe ali: parte dela sairia da grade.");
    EXPECT_TRUE(out.shifts.empty());
    EXPECT_FALSE(out.done());
    grid->layers[0]->locked = true;
    // Layer 1 − 1 targets locked layer 0.
    EXPECT_EQ(Edits::moveCells(*grid, {{1, 1}}, -1, 0, false, true).error, "Camada bloqueada.");
    // A zero offset gives an empty result with no error and no change.
    EXPECT_EQ(Edits::moveCells(*grid, {{1, 1}}, 0, 0, false, true), CellsMove{});
    EXPECT_EQ(grid->layers[1]->cells.size(), 1u);
}

TEST(CompositionEdits, PlaceItemsFillsEmptyCellsAndAddsColumns) {
    for (bool replace : {false, true}) {
        auto grid = makeGrid(1, 6);
        auto filled = putCell(*grid, 0, 2);
        filled->name = "Own";
        filled->color = "#E53935";
        putCell(*grid, 0, 3);
        std::vector<Uuid> inputs{Uuid::random(), Uuid::random(), Uuid::random()};
        // Columns 2 and 3 are filled. Without replace, items skip filled cells and go to columns 4
        // and 5, then into a new column 6. With replace, only the starting cell is overwritten: it
        // takes the first item, loses its name and keeps its colour. The later items still skip
        // filled column 3.
        auto used = Edits::placeItems(*grid, grid->layers[0]->id, grid->columns[2]->id, inputs, replace);
        ASSERT_EQ(used.size(), 3u);
        if (replace) {
            EXPECT_EQ(used, (std::vector<Uuid>{grid->columns[2]->id, grid->columns[4]->id, grid->columns[5]->id}));
            EXPECT_EQ(filled->itemId, inputs[0]);
            EXPECT_FALSE(filled->name);
            EXPECT_EQ(filled->color, "#E53935");
        } else {
            ASSERT_EQ(grid->columns.size(), 7u);
            EXPECT_EQ(used, (std::vector<Uuid>{grid->columns[4]->id, grid->columns[5]->id, grid->columns[6]->id}));
        }
    }
}

TEST(CompositionEdits, PlaceItemsStopsAtTheTabLimitAndOnLockedLayers) {
    auto grid = makeGrid(1, 100);
    for (int i = 0; i < 98; ++i)
        putCell(*grid, 0, i);
    std::vector<Uuid> inputs(5);
    for (auto &id : inputs)
        id = Uuid::random();
    // 98 of 100 columns are filled, so only columns 98 and 99 take items, and no column can be
    // added past the cap.
    EXPECT_EQ(Edits::placeItems(*grid, grid->layers[0]->id, grid->columns[0]->id, inputs, false).size(), 2u);
    grid->layers[0]->locked = true;
    // A locked or unknown layer places nothing.
    EXPECT_TRUE(Edits::placeItems(*grid, grid->layers[0]->id, grid->columns[0]->id, inputs, false).empty());
    EXPECT_TRUE(Edits::placeItems(*grid, Uuid::random(), grid->columns[0]->id, inputs, false).empty());
}

TEST(CompositionEdits, SeedAndFindCellsUsingAnInput) {
    auto empty = makeGrid(0, 3);
    // With no layers nothing is seeded.
    EXPECT_EQ(Edits::seedFromItems(*empty, {Uuid::random()}), 0);
    auto grid = makeGrid(2, 0);
    auto tabs = makeTabs(*grid, {1, 1});
    Uuid input = Uuid::random();
    // The same input given twice is placed twice and later found twice by cellsUsing, with the
    // first use on the first layer.
    EXPECT_EQ(Edits::seedFromItems(*grid, {input, input}), 2);
    EXPECT_EQ(CompositionTabs::columns(*grid, tabs[0]->id).size(), 2u); // the second went into a new column
    auto uses = Edits::cellsUsing(*grid, input);
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[0].layer, grid->layers[0]);
    EXPECT_TRUE(Edits::cellsUsing(*grid, Uuid::random()).empty());
}

TEST(CompositionEdits, CopyOfInputHasANewIdAndItsOwnLayers) {
    auto source = MediaItem::fromSolidColor("#FF0000", "Red");
    source->inPoint = 1.5;
    source->geometry = InputGeometry(1, 2, 3, 4);
    auto copy = Edits::copyOfInput(*source);
    EXPECT_NE(copy->id, source->id);
    EXPECT_EQ(copy->name, "Red");
    EXPECT_EQ(copy->kind, source->kind);
    EXPECT_EQ(copy->inPoint, 1.5);
    EXPECT_EQ(copy->geometry, source->geometry);
    ASSERT_EQ(copy->layers.size(), source->layers.size());
    // The layers are separate objects with equal snapshots.
    EXPECT_NE(copy->layers[0], source->layers[0]);
    EXPECT_EQ(copy->layers[0]->snapshot(), source->layers[0]->snapshot());
}
