#pragma once
// Small grids made in code for the grid tests.
#include "DorvCore/composition/CompositionSettings.h"

#include <memory>
#include <vector>

namespace dorv::test {

// A grid of `layers` layers and `columns` columns without tabs and without cells.
inline std::shared_ptr<CompositionSettings> makeGrid(int layers, int columns) {
    auto grid = std::make_shared<CompositionSettings>();
    for (int i = 0; i < layers; ++i)
        grid->layers.push_back(std::make_shared<CompositionLayer>());
    for (int i = 0; i < columns; ++i)
        grid->columns.push_back(std::make_shared<CompositionColumn>());
    return grid;
}

// Puts a new cell of `item` at (layer, column) of the grid, by indices.
inline std::shared_ptr<CompositionCell> putCell(CompositionSettings &grid, int layer, int column,
                                                Uuid item = Uuid::random()) {
    auto cell = std::make_shared<CompositionCell>(grid.columns[std::size_t(column)]->id, item);
    grid.layers[std::size_t(layer)]->cells.push_back(cell);
    return cell;
}

// Adds tabs with the given column counts after giving the grid a tab list; answers the tabs in order.
inline std::vector<std::shared_ptr<CompositionTab>> makeTabs(CompositionSettings &grid, std::vector<int> counts) {
    grid.columns.clear();
    grid.tabs.emplace();
    std::vector<std::shared_ptr<CompositionTab>> tabs;
    for (int count : counts) {
        auto tab = std::make_shared<CompositionTab>();
        grid.tabs->push_back(tab);
        tabs.push_back(tab);
        for (int i = 0; i < count; ++i) {
            auto column = std::make_shared<CompositionColumn>();
            column->tabId = tab->id;
            grid.columns.push_back(column);
        }
    }
    return tabs;
}

} // namespace dorv::test
