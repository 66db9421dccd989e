#pragma once
// Naming cells and moving the grid selection with the arrow keys. Layer 0 is the bottom row on screen:
// display row = layer count - layer index - 1, counted from 0 at the top. Pure functions.
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/util/Uuid.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace dorv {

// A cell by identity: survives every edit that keeps its layer and column. It may name an empty cell or
// outlive what it names; users look it up again before acting.
struct CellRef {
    Uuid layerId;
    Uuid columnId;

    CellRef() = default;
    CellRef(Uuid layerId, Uuid columnId) : layerId(layerId), columnId(columnId) {}
    bool operator==(const CellRef &) const = default;
};

// A cell by position: index into `layers` (0 = bottom row) and into `columns`.
struct GridPosition {
    int layer = 0;
    int column = 0;
    bool operator==(const GridPosition &) const = default;
};

namespace CompositionNavigation {

inline int displayRow(int layerIndex, int layerCount) {
    return layerCount - layerIndex - 1;
}
inline int layerIndexOfRow(int row, int layerCount) {
    return layerCount - row - 1;
}

// Steps in display terms (a positive row step goes down the screen, towards layer 0; a positive column
// step goes right), stopping at the edges.
GridPosition move(GridPosition position, int dRow, int dCol, int layerCount, int columnCount);
// The arrow-key move of a selection in `grid` (pass the view of the tab shown). With no current layer it
// starts from the top row, with no current column from column 0, ignoring that step. Absent when the grid
// has no layers or no columns.
std::optional<CellRef> move(const CompositionSettings &grid, const std::optional<Uuid> &layerId,
                            const std::optional<Uuid> &columnId, int dRow, int dCol);

} // namespace CompositionNavigation
} // namespace dorv

template <> struct std::hash<dorv::CellRef> {
    std::size_t operator()(const dorv::CellRef &ref) const noexcept {
        std::size_t seed = std::hash<dorv::Uuid>{}(ref.layerId);
        return seed ^ (std::hash<dorv::Uuid>{}(ref.columnId) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};

template <> struct std::hash<dorv::GridPosition> {
    std::size_t operator()(const dorv::GridPosition &p) const noexcept {
        return std::hash<long long>{}((static_cast<long long>(p.layer) << 32) ^ static_cast<unsigned>(p.column));
    }
};
