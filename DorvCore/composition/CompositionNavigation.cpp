/*
 * Moves a grid selection by arrow-key steps, either on bare positions or on layer and column ids.
 * Both versions turn layer indices into display rows first, so a positive row step goes down the
 * screen.
 */
#include "DorvCore/composition/CompositionNavigation.h"

#include <algorithm>

namespace dorv::CompositionNavigation {

GridPosition move(GridPosition position, int dRow, int dCol, int layerCount, int columnCount) {
    if (layerCount <= 0 || columnCount <= 0)
        return position;
    int layer = std::clamp(position.layer, 0, layerCount - 1);
    // Example: with 4 layers, layer 0 is display row 3; dRow -1 gives row 2, which is layer 1, one
    // row up the screen.
    int row = std::clamp(displayRow(layer, layerCount) + dRow, 0, layerCount - 1);
    int column = std::clamp(position.column + dCol, 0, columnCount - 1);
    return {layerIndexOfRow(row, layerCount), column};
}

std::optional<CellRef> move(const CompositionSettings &grid, const std::optional<Uuid> &layerId,
                            const std::optional<Uuid> &columnId, int dRow, int dCol) {
    int layers = int(grid.layers.size());
    int columns = int(grid.columns.size());
    if (layers == 0 || columns == 0)
        return std::nullopt;
    int layer = -1;
    if (layerId)
        for (int i = 0; i < layers && layer < 0; ++i)
            if (grid.layers[std::size_t(i)]->id == *layerId)
                layer = i;
    int column = -1;
    if (columnId)
        for (int i = 0; i < columns && column < 0; ++i)
            if (grid.columns[std::size_t(i)]->id == *columnId)
                column = i;
    // An unknown layer starts on the top row (the last layer) and drops the row step, so the press
    // only selects.
    if (layer < 0) {
        layer = layers - 1;
        dRow = 0;
    }
    if (column < 0) {
        column = 0;
        dCol = 0;
    }
    int row = std::max(displayRow(layer, layers) + dRow, 0);
    // A row past the bottom maps to layer 0, the bottom row, so the move stops at that edge as max
    // stops it at the top.
    int newLayer = row >= layers ? 0 : layerIndexOfRow(row, layers);
    int newColumn = std::clamp(column + dCol, 0, columns - 1);
    return CellRef(grid.layers[std::size_t(newLayer)]->id, grid.columns[std::size_t(newColumn)]->id);
}

} // namespace dorv::CompositionNavigation
