#pragma once
// The edits of a grid: a new grid; adding, inserting, removing, moving, duplicating and clearing layers
// and columns; putting inputs into cells, emptying, moving and copying cells and blocks of cells; placing
// several inputs at once. Static functions that change a grid in place and answer the new record, a
// flag, a count or a refusal text (absent when done). A refusal leaves the grid unchanged. Marking the
// project changed, rebinding the engine and reporting are the caller's. Layers and columns are found by
// the first record with the id; column positions count within the column's tab.
#include "DorvCore/composition/CompositionSettings.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorv {

class MediaItem;

// A cell by indices into the `layers` and `columns` of the grid given (the view of the tab shown).
struct CellPlace {
    int layer = 0;
    int column = 0;
    bool operator==(const CellPlace &) const = default;
};

// One cell that a multi-cell move carries: `marked` for a cell of the moved selection, not marked for a
// cell pushed out of the way into a place the selection leaves.
struct CellShift {
    CellPlace from;
    CellPlace to;
    bool marked = false;

    CellShift() = default;
    CellShift(CellPlace from, CellPlace to, bool marked) : from(from), to(to), marked(marked) {}
    bool operator==(const CellShift &) const = default;
};

// The plan (or result) of a multi-cell move.
struct CellsMove {
    std::vector<CellShift> shifts; // the selection's shifts in selection order, then the pushed cells
    int replaced = 0;              // in a copy: targets whose cell the copies overwrite
    std::optional<std::string> error;

    bool done() const { return !error && !shifts.empty(); }
    bool operator==(const CellsMove &) const = default;
};

enum class CellMoveKind : int { none = 0, moved, swapped, copied, replaced };

struct CellMove {
    CellMoveKind kind = CellMoveKind::none;
    std::optional<std::string> error;

    bool done() const { return kind != CellMoveKind::none; }
    bool operator==(const CellMove &) const = default;
};

// A cell that plays an input, with its layer.
struct CellUse {
    std::shared_ptr<CompositionLayer> layer;
    std::shared_ptr<CompositionCell> cell;
};

namespace CompositionEdits {

inline constexpr int defaultLayers = 3;
inline constexpr int defaultColumns = 8;
inline constexpr int minLayers = 1;
inline constexpr int minColumns = 1;

// A new grid of 1 to 16 new layers and 1 to 100 new columns; not enabled, no tab list.
std::shared_ptr<CompositionSettings> create(int layers = defaultLayers, int columns = defaultColumns);

// Layers; index 0 is the bottom row. Absent at the 16-layer limit.
std::shared_ptr<CompositionLayer> addLayer(CompositionSettings &grid);
std::shared_ptr<CompositionLayer> insertLayer(CompositionSettings &grid, int at);
std::optional<std::string> removeLayer(CompositionSettings &grid, const Uuid &layerId);
bool moveLayer(CompositionSettings &grid, const Uuid &layerId, int to);
// A copy with a new id and copies of every cell, just above the source; absent at the limit.
std::shared_ptr<CompositionLayer> duplicateLayer(CompositionSettings &grid, const Uuid &layerId);
// Empties an unlocked layer; the number of cells removed.
int clearLayer(CompositionSettings &grid, const Uuid &layerId);

// Columns; `tab` absent is the first tab, an id that names no tab is the first tab too. Absent at the
// 100-column limit of the tab.
std::shared_ptr<CompositionColumn> addColumn(CompositionSettings &grid, const std::optional<Uuid> &tab = std::nullopt);
std::shared_ptr<CompositionColumn> insertColumn(CompositionSettings &grid, int at,
                                                const std::optional<Uuid> &tab = std::nullopt);
std::optional<std::string> removeColumn(CompositionSettings &grid, const Uuid &columnId);
bool moveColumn(CompositionSettings &grid, const Uuid &columnId, int to);
// A copy right after the source with copies of its cells (locked layers included); absent at the limit.
std::shared_ptr<CompositionColumn> duplicateColumn(CompositionSettings &grid, const Uuid &columnId);
// Empties the column on every unlocked layer; the number of cells removed.
int clearColumn(CompositionSettings &grid, const Uuid &columnId);

// Cells. A locked layer refuses every change to its cells; copying out of one is allowed.
std::optional<std::string> setCell(CompositionSettings &grid, const Uuid &layerId, const Uuid &columnId,
                                   const Uuid &itemId);
std::optional<std::string> clearCell(CompositionSettings &grid, const Uuid &layerId, const Uuid &columnId);
CellMove moveCell(CompositionSettings &grid, const Uuid &fromLayer, const Uuid &fromColumn, const Uuid &toLayer,
                  const Uuid &toColumn, bool copy);
std::shared_ptr<CompositionCell> cellAt(const CompositionSettings &grid, CellPlace place);
// Moves or copies the filled cells among `places` by an offset (a positive layer step goes towards the
// top row). A move pushes the cells it lands on into the places it leaves, so it overwrites nothing.
// With `apply` false only plans.
CellsMove moveCells(CompositionSettings &grid, const std::vector<CellPlace> &places, int dLayer, int dColumn, bool copy,
                    bool apply);

// Places the inputs one per cell of the layer, from the column rightwards into empty cells, adding
// columns at the end of the tab up to its limit; with `replaceTarget` the first input goes into the given
// column even when it is filled. The ids of the columns used, one per placed input.
std::vector<Uuid> placeItems(CompositionSettings &grid, const Uuid &layerId, const Uuid &columnId,
                             const std::vector<Uuid> &itemIds, bool replaceTarget);
// Places the inputs into the bottom layer from the first column of the first tab; how many were placed.
int seedFromItems(CompositionSettings &grid, const std::vector<Uuid> &itemIds);
std::vector<CellUse> cellsUsing(const CompositionSettings &grid, const Uuid &itemId);
// A new input (new id, not added to any project) with every field of `item` and copies of its layers,
// each read under its own lock.
std::shared_ptr<MediaItem> copyOfInput(const MediaItem &item);

} // namespace CompositionEdits
} // namespace dorv
