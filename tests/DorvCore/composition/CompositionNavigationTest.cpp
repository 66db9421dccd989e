/*
 * Tests CompositionNavigation, where layer 0 is drawn as the bottom row. One form of move clamps
 * an index position inside a rows-by-columns grid; the other moves a selected layer and column
 * pair by row and column steps and stops at the edges.
 */
#include "DorvCore/composition/CompositionNavigation.h"

#include "GridFixture.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;
namespace Nav = CompositionNavigation;

TEST(CompositionNavigation, RowsAreShownUpsideDown) {
    EXPECT_EQ(Nav::displayRow(0, 4), 3);
    EXPECT_EQ(Nav::layerIndexOfRow(3, 4), 0);
    EXPECT_EQ(Nav::move(GridPosition{9, 2}, 0, 0, 4, 5), (GridPosition{3, 2}));
    // A positive row step goes down the screen and so lowers the first coordinate, from 1 to 0,
    // while column 1 − 3 clamps to 0. With zero rows the position comes back unchanged.
    EXPECT_EQ(Nav::move(GridPosition{1, 1}, 1, -3, 4, 5), (GridPosition{0, 0}));
    EXPECT_EQ(Nav::move(GridPosition{1, 1}, -1, 9, 4, 5), (GridPosition{2, 4}));
    EXPECT_EQ(Nav::move(GridPosition{1, 1}, 1, 1, 0, 5), (GridPosition{1, 1}));
}

TEST(CompositionNavigation, ArrowMovesStopAtTheEdges) {
    auto grid = makeGrid(3, 8);
    auto id = [&](int layer, int column) { return CellRef(grid->layers[layer]->id, grid->columns[column]->id); };
    struct Case {
        std::optional<Uuid> layer, column;
        int dRow, dCol;
        CellRef expected;
    };
    // With no selection or a gone layer, the move starts from the top row. A gone column restarts
    // at column 0 and ignores its step.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 1, 1, id(2, 0)},                 // nothing selected: top left
        {grid->layers[2]->id, grid->columns[3]->id, -1, 0, id(2, 3)}, // top row, up
        {grid->layers[0]->id, grid->columns[3]->id, 1, 0, id(0, 3)},  // bottom row, down
        {grid->layers[1]->id, grid->columns[3]->id, 1, 0, id(0, 3)},
        {grid->layers[1]->id, grid->columns[7]->id, 0, 1, id(1, 7)},  // last column, right
        {grid->layers[1]->id, grid->columns[0]->id, 0, -1, id(1, 0)}, // first column, left
        {Uuid::random(), grid->columns[3]->id, 1, 1, id(2, 4)},       // gone layer: top row, next column
        {grid->layers[1]->id, Uuid::random(), 0, 5, id(1, 0)},        // gone column: first column
    };
    for (const auto &c : cases)
        EXPECT_EQ(Nav::move(*grid, c.layer, c.column, c.dRow, c.dCol), c.expected);
    // Without columns there is no cell to land on, so there is no result.
    EXPECT_FALSE(Nav::move(*makeGrid(2, 0), std::nullopt, std::nullopt, 0, 1));
}
