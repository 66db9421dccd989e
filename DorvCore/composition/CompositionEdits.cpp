/*
 * Edits a composition grid in place. Layers and columns are vectors of shared records, and each
 * layer keeps an unordered list of cells keyed by column id, so reordering columns touches only
 * `grid.columns` while cells follow by id. Layer and column edits enforce the limits in
 * CompositionOptions and the minimums here, and cell edits refuse locked layers with texts from
 * CompositionText. Column positions are scoped to a tab through CompositionTabs. moveCells builds
 * a multi-cell plan with cellAt and inside, and applyMove carries it out; placeItems fills
 * consecutive empty columns and grows the tab through addColumn.
 */
#include "DorvCore/composition/CompositionEdits.h"

#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/model/MediaItem.h"

#include <algorithm>
#include <unordered_set>

namespace dorv::CompositionEdits {

namespace {

// Wraps a text into the optional string that marks a refused edit; the public functions return
// std::nullopt when the edit is done.
std::optional<std::string> refusal(std::string_view text) {
    return std::string(text);
}

// Linear search over all tabs' columns; the first column with the id wins, and end() means none
// has it.
std::vector<std::shared_ptr<CompositionColumn>>::iterator findColumn(CompositionSettings &grid, const Uuid &id) {
    return std::find_if(grid.columns.begin(), grid.columns.end(), [&](const auto &column) { return column->id == id; });
}

// Position of the layer's first cell for the column, or -1. Callers use this instead of
// CompositionRules::cell when they must overwrite or erase the slot itself.
int cellIndex(const CompositionLayer &layer, const Uuid &columnId) {
    for (std::size_t i = 0; i < layer.cells.size(); ++i)
        if (layer.cells[i]->columnId == columnId)
            return int(i);
    return -1;
}

// Writes an input into the layer's cell of a column: a filled cell takes the new input and loses its own
// name (its other overrides stay); an empty one gets a new cell at the end of the layer's list.
void put(CompositionLayer &layer, const Uuid &columnId, const Uuid &itemId) {
    if (auto existing = CompositionRules::cell(layer, columnId)) {
        // The same input again changes nothing, so the cell also keeps its name.
        if (existing->itemId == itemId)
            return;
        existing->itemId = itemId;
        existing->name.reset();
        return;
    }
    // The cell's place in the list carries no meaning, since every lookup goes by column id.
    layer.cells.push_back(std::make_shared<CompositionCell>(columnId, itemId));
}

// Bounds check of a CellPlace against the current layer and column counts, where the columns count
// all tabs.
bool inside(const CompositionSettings &grid, CellPlace place) {
    return place.layer >= 0 && place.layer < int(grid.layers.size()) && place.column >= 0 &&
           place.column < int(grid.columns.size());
}

// Carries out a plan from moveCells. Every source cell is read into `carried` before anything is
// written, so a later shift never reads a place that an earlier shift has already filled. Plans
// built without `copy` hold no null cells, because moveCells keeps only filled sources and pushes
// only filled targets.
void applyMove(CompositionSettings &grid, const CellsMove &plan, bool copy) {
    std::vector<std::shared_ptr<CompositionCell>> carried;
    carried.reserve(plan.shifts.size());
    for (const auto &shift : plan.shifts)
        carried.push_back(cellAt(grid, shift.from));
    // A copy leaves the sources alone. Each target slot that is already filled is overwritten in
    // place, and an empty target gets the copy appended. Copy plans never contain pushed cells.
    if (copy) {
        for (auto &cell : carried)
            cell = cell->copy();
        for (std::size_t i = 0; i < plan.shifts.size(); ++i) {
            const auto &to = plan.shifts[i].to;
            auto &layer = *grid.layers[std::size_t(to.layer)];
            carried[i]->columnId = grid.columns[std::size_t(to.column)]->id;
            int existing = cellIndex(layer, carried[i]->columnId);
            if (existing >= 0)
                layer.cells[std::size_t(existing)] = carried[i];
            else
                layer.cells.push_back(carried[i]);
        }
        return;
    }
    // A move in two passes. The first pass erases, by pointer, every cell that changes layer from
    // its source layer; the second pass rekeys every carried cell to its target column and appends
    // the cross-layer ones to their target layer. A shift within one layer only needs the new
    // column id.
    for (std::size_t i = 0; i < plan.shifts.size(); ++i) {
        const auto &shift = plan.shifts[i];
        if (shift.from.layer != shift.to.layer)
            std::erase(grid.layers[std::size_t(shift.from.layer)]->cells, carried[i]);
    }
    for (std::size_t i = 0; i < plan.shifts.size(); ++i) {
        const auto &shift = plan.shifts[i];
        carried[i]->columnId = grid.columns[std::size_t(shift.to.column)]->id;
        if (shift.from.layer != shift.to.layer)
            grid.layers[std::size_t(shift.to.layer)]->cells.push_back(carried[i]);
    }
}

} // namespace

// Counts are clamped into range. For example, create(0, 500) gives one layer and
// CompositionOptions::maxColumns columns.
std::shared_ptr<CompositionSettings> create(int layers, int columns) {
    auto grid = std::make_shared<CompositionSettings>();
    int layerCount = std::clamp(layers, minLayers, CompositionOptions::maxLayers);
    int columnCount = std::clamp(columns, minColumns, CompositionOptions::maxColumns);
    for (int i = 0; i < layerCount; ++i)
        grid->layers.push_back(std::make_shared<CompositionLayer>());
    for (int i = 0; i < columnCount; ++i)
        grid->columns.push_back(std::make_shared<CompositionColumn>());
    return grid;
}

// Returns null once the layer limit is reached. `at` is clamped, so a negative value inserts at
// the bottom (index 0) and a value past the end appends at the top.
std::shared_ptr<CompositionLayer> insertLayer(CompositionSettings &grid, int at) {
    if (int(grid.layers.size()) >= CompositionOptions::maxLayers)
        return nullptr;
    at = std::clamp(at, 0, int(grid.layers.size()));
    auto layer = std::make_shared<CompositionLayer>();
    grid.layers.insert(grid.layers.begin() + at, layer);
    return layer;
}

std::shared_ptr<CompositionLayer> addLayer(CompositionSettings &grid) {
    return insertLayer(grid, int(grid.layers.size()));
}

// Refuses an unknown id and the removal of the last layer. The layer's cells go with it.
std::optional<std::string> removeLayer(CompositionSettings &grid, const Uuid &layerId) {
    int index = CompositionRules::layerIndex(grid, layerId);
    if (index < 0)
        return refusal(CompositionText::noLayer);
    if (grid.layers.size() <= std::size_t(minLayers))
        return refusal(CompositionText::minLayers);
    grid.layers.erase(grid.layers.begin() + index);
    return std::nullopt;
}

// `to` is the final index after the move, clamped into range. For example, moving A to 2 in
// [A,B,C] erases to get [B,C] and then inserts to get [B,C,A]. Returns false for an unknown layer
// or when the layer is already at `to`.
bool moveLayer(CompositionSettings &grid, const Uuid &layerId, int to) {
    int from = CompositionRules::layerIndex(grid, layerId);
    if (from < 0)
        return false;
    to = std::clamp(to, 0, int(grid.layers.size()) - 1);
    if (to == from)
        return false;
    auto layer = grid.layers[std::size_t(from)];
    grid.layers.erase(grid.layers.begin() + from);
    grid.layers.insert(grid.layers.begin() + to, std::move(layer));
    return true;
}

// The copy goes directly above the source at index + 1 and gets a fresh random id, so the two
// layers' ids stay distinct.
std::shared_ptr<CompositionLayer> duplicateLayer(CompositionSettings &grid, const Uuid &layerId) {
    int index = CompositionRules::layerIndex(grid, layerId);
    if (index < 0 || int(grid.layers.size()) >= CompositionOptions::maxLayers)
        return nullptr;
    auto copy = grid.layers[std::size_t(index)]->copy();
    copy->id = Uuid::random();
    grid.layers.insert(grid.layers.begin() + index + 1, copy);
    return copy;
}

// Returns 0 both for an unknown or locked layer and for a layer that is already empty, so callers
// can't tell a refusal from a no-op.
int clearLayer(CompositionSettings &grid, const Uuid &layerId) {
    auto layer = CompositionRules::layer(grid, layerId);
    if (!layer || layer->locked)
        return 0;
    int removed = int(layer->cells.size());
    layer->cells.clear();
    return removed;
}

// The tab is the given id resolved through CompositionTabs, or the first tab. The limit counts
// only that tab's columns. A column gets a tabId only when the grid has a non-empty tab list.
// insertPosition turns the tab-relative `at` into an index into grid.columns.
std::shared_ptr<CompositionColumn> insertColumn(CompositionSettings &grid, int at, const std::optional<Uuid> &tab) {
    Uuid target = tab ? CompositionTabs::resolve(grid, tab) : CompositionTabs::firstId(grid);
    if (int(CompositionTabs::columns(grid, target).size()) >= CompositionOptions::maxColumns)
        return nullptr;
    auto column = std::make_shared<CompositionColumn>();
    if (grid.tabs && !grid.tabs->empty())
        column->tabId = target;
    int index = CompositionTabs::insertPosition(grid, target, at);
    grid.columns.insert(grid.columns.begin() + index, column);
    return column;
}

// Appends by passing the tab's current column count as the tab-relative position.
std::shared_ptr<CompositionColumn> addColumn(CompositionSettings &grid, const std::optional<Uuid> &tab) {
    Uuid target = tab ? CompositionTabs::resolve(grid, tab) : CompositionTabs::firstId(grid);
    return insertColumn(grid, int(CompositionTabs::columns(grid, target).size()), target);
}

// Refuses when the column is the only one in its tab. The column's cells are erased from every
// layer, locked ones included, so no cell keeps the id of a column that is gone.
std::optional<std::string> removeColumn(CompositionSettings &grid, const Uuid &columnId) {
    auto found = findColumn(grid, columnId);
    if (found == grid.columns.end())
        return refusal(CompositionText::noColumn);
    Uuid tab = CompositionTabs::of(grid, **found);
    if (CompositionTabs::columns(grid, tab).size() < 2)
        return refusal(CompositionText::minColumns);
    grid.columns.erase(found);
    for (auto &layer : grid.layers)
        std::erase_if(layer->cells, [&](const auto &cell) { return cell->columnId == columnId; });
    return std::nullopt;
}

// `from` and `to` are positions within the column's tab. `slots` records where that tab's columns
// sit in grid.columns, and the reordered list is written back into those same slots, so columns of
// other tabs stay put. For example, with [a1,b1,a2,a3] and a1 moved to 2: slots are {0,2,3}, the
// tab becomes [a2,a3,a1], and the grid becomes [a2,b1,a3,a1].
bool moveColumn(CompositionSettings &grid, const Uuid &columnId, int to) {
    auto found = findColumn(grid, columnId);
    if (found == grid.columns.end())
        return false;
    auto tabColumns = CompositionTabs::columns(grid, CompositionTabs::of(grid, **found));
    int from = int(std::find(tabColumns.begin(), tabColumns.end(), *found) - tabColumns.begin());
    to = std::clamp(to, 0, int(tabColumns.size()) - 1);
    if (to == from)
        return false;
    std::vector<std::size_t> slots;
    for (std::size_t i = 0; i < grid.columns.size(); ++i)
        if (std::find(tabColumns.begin(), tabColumns.end(), grid.columns[i]) != tabColumns.end())
            slots.push_back(i);
    auto moved = tabColumns[std::size_t(from)];
    tabColumns.erase(tabColumns.begin() + from);
    tabColumns.insert(tabColumns.begin() + to, std::move(moved));
    for (std::size_t i = 0; i < slots.size(); ++i)
        grid.columns[slots[i]] = tabColumns[i];
    return true;
}

std::shared_ptr<CompositionColumn> duplicateColumn(CompositionSettings &grid, const Uuid &columnId) {
    auto found = findColumn(grid, columnId);
    if (found == grid.columns.end())
        return nullptr;
    // The name and tab are read from `source` before the insert, because the insert can reallocate
    // grid.columns and leave both `source` and `found` dangling. After the insert only `columnId`
    // is used.
    const auto &source = *found;
    if (int(CompositionTabs::columns(grid, CompositionTabs::of(grid, *source)).size()) >=
        CompositionOptions::maxColumns)
        return nullptr;
    auto column = std::make_shared<CompositionColumn>();
    column->name = source->name;
    column->tabId = source->tabId;
    grid.columns.insert(found + 1, column);
    // Every layer's cell in the source column is copied, locked layers included, and the copy is
    // appended keyed by the new column's id.
    for (auto &layer : grid.layers)
        if (auto cell = CompositionRules::cell(*layer, columnId)) {
            auto copy = cell->copy();
            copy->columnId = column->id;
            layer->cells.push_back(std::move(copy));
        }
    return column;
}

// An unknown column id matches no cell, so the result is 0.
int clearColumn(CompositionSettings &grid, const Uuid &columnId) {
    int removed = 0;
    for (auto &layer : grid.layers)
        if (!layer->locked)
            removed += int(std::erase_if(layer->cells, [&](const auto &cell) { return cell->columnId == columnId; }));
    return removed;
}

// Checks run in order: layer, then column, then lock. An unknown layer is reported before a lock.
std::optional<std::string> setCell(CompositionSettings &grid, const Uuid &layerId, const Uuid &columnId,
                                   const Uuid &itemId) {
    auto layer = CompositionRules::layer(grid, layerId);
    if (!layer)
        return refusal(CompositionText::noLayer);
    if (CompositionRules::columnIndex(grid, columnId) < 0)
        return refusal(CompositionText::noColumn);
    if (layer->locked)
        return refusal(CompositionText::layerLocked);
    put(*layer, columnId, itemId);
    return std::nullopt;
}

// The column is not checked, so an unknown column or an already empty cell still returns done.
std::optional<std::string> clearCell(CompositionSettings &grid, const Uuid &layerId, const Uuid &columnId) {
    auto layer = CompositionRules::layer(grid, layerId);
    if (!layer)
        return refusal(CompositionText::noLayer);
    if (layer->locked)
        return refusal(CompositionText::layerLocked);
    std::erase_if(layer->cells, [&](const auto &cell) { return cell->columnId == columnId; });
    return std::nullopt;
}

// Checks run in order: layers, columns, same place, empty source, locks. The same place returns a
// default CellMove with kind none and no error, meaning nothing to do. A locked target always
// refuses, but a locked source may still be copied from.
CellMove moveCell(CompositionSettings &grid, const Uuid &fromLayer, const Uuid &fromColumn, const Uuid &toLayer,
                  const Uuid &toColumn, bool copy) {
    auto source = CompositionRules::layer(grid, fromLayer);
    auto target = CompositionRules::layer(grid, toLayer);
    if (!source || !target)
        return {CellMoveKind::none, std::string(CompositionText::noLayer)};
    if (CompositionRules::columnIndex(grid, fromColumn) < 0 || CompositionRules::columnIndex(grid, toColumn) < 0)
        return {CellMoveKind::none, std::string(CompositionText::noColumn)};
    if (fromLayer == toLayer && fromColumn == toColumn)
        return {};
    int sourceIndex = cellIndex(*source, fromColumn);
    if (sourceIndex < 0)
        return {CellMoveKind::none, std::string(CompositionText::emptyCell)};
    if (target->locked || (source->locked && !copy))
        return {CellMoveKind::none, std::string(CompositionText::layerLocked)};
    auto moving = source->cells[std::size_t(sourceIndex)];
    int targetIndex = cellIndex(*target, toColumn);

    // A copy onto a filled target overwrites that slot and reports replaced; onto an empty target
    // it is appended and reports copied.
    if (copy) {
        auto made = moving->copy();
        made->columnId = toColumn;
        if (targetIndex >= 0) {
            target->cells[std::size_t(targetIndex)] = std::move(made);
            return {CellMoveKind::replaced, std::nullopt};
        }
        target->cells.push_back(std::move(made));
        return {CellMoveKind::copied, std::nullopt};
    }
    // A move onto a filled cell swaps the two cells. Within one layer only the column ids are
    // exchanged: for example, x at column 1 and y at column 2 end as x at 2 and y at 1. Across
    // layers the two list slots are exchanged as well.
    if (targetIndex >= 0) {
        auto other = target->cells[std::size_t(targetIndex)];
        if (source != target) {
            source->cells[std::size_t(sourceIndex)] = other;
            target->cells[std::size_t(targetIndex)] = moving;
        }
        moving->columnId = toColumn;
        other->columnId = fromColumn;
        return {CellMoveKind::swapped, std::nullopt};
    }
    // A move onto an empty cell leaves its layer only when the layers differ; either way it is
    // rekeyed to the target column.
    if (source != target) {
        source->cells.erase(source->cells.begin() + sourceIndex);
        target->cells.push_back(moving);
    }
    moving->columnId = toColumn;
    return {CellMoveKind::moved, std::nullopt};
}

// Null outside the grid or for an empty cell. `place.column` indexes grid.columns directly.
std::shared_ptr<CompositionCell> cellAt(const CompositionSettings &grid, CellPlace place) {
    if (!inside(grid, place))
        return nullptr;
    return CompositionRules::cell(*grid.layers[std::size_t(place.layer)], grid.columns[std::size_t(place.column)]->id);
}

// Sources are the distinct filled places among `places`. No sources or a zero offset gives an
// empty plan with no error, whose done() is false. A single target outside the grid or on a locked
// layer, or a locked source layer in a move, refuses the whole plan and changes nothing.
CellsMove moveCells(CompositionSettings &grid, const std::vector<CellPlace> &places, int dLayer, int dColumn, bool copy,
                    bool apply) {
    std::vector<CellPlace> sources;
    for (const auto &place : places)
        if (std::find(sources.begin(), sources.end(), place) == sources.end() && cellAt(grid, place))
            sources.push_back(place);
    CellsMove plan;
    if (sources.empty() || (dLayer == 0 && dColumn == 0))
        return plan;

    std::vector<CellPlace> targets;
    for (const auto &source : sources) {
        CellPlace target{source.layer + dLayer, source.column + dColumn};
        std::optional<std::string_view> refused;
        if (!inside(grid, target))
            refused = CompositionText::selectionOutOfGrid;
        else if (grid.layers[std::size_t(target.layer)]->locked ||
                 (!copy && grid.layers[std::size_t(source.layer)]->locked))
            refused = CompositionText::layerLocked;
        if (refused)
            return {{}, 0, std::string(*refused)};
        plan.shifts.emplace_back(source, target, true);
        targets.push_back(target);
    }
    auto isTarget = [&](CellPlace place) { return std::find(targets.begin(), targets.end(), place) != targets.end(); };
    auto isSource = [&](CellPlace place) { return std::find(sources.begin(), sources.end(), place) != sources.end(); };
    // A copy counts each target that is filled now, including targets that are themselves sources.
    if (copy) {
        for (const auto &target : targets)
            if (cellAt(grid, target))
                ++plan.replaced;
    } else {
        // A filled target that is not a source is pushed back against the offset until it reaches
        // a place no shift targets. That place is always a vacated source. For example, with
        // sources at columns 0 and 1 and dColumn 1, the targets are 1 and 2. Target 1 is a source
        // and is skipped; target 2 steps back to 1, which is a target, then to 0, so it is pushed
        // to column 0.
        for (const auto &target : targets) {
            if (isSource(target) || !cellAt(grid, target))
                continue;
            CellPlace back = target;
            do
                back = {back.layer - dLayer, back.column - dColumn};
            while (isTarget(back));
            plan.shifts.emplace_back(target, back, false);
        }
    }
    // With `apply` false the grid stays untouched and only the plan is returned.
    if (apply)
        applyMove(grid, plan, copy);
    return plan;
}

// Returns nothing for an unknown or locked layer, or for a column that belongs to no tab.
std::vector<Uuid> placeItems(CompositionSettings &grid, const Uuid &layerId, const Uuid &columnId,
                             const std::vector<Uuid> &itemIds, bool replaceTarget) {
    std::vector<Uuid> used;
    auto layer = CompositionRules::layer(grid, layerId);
    if (!layer || layer->locked)
        return used;
    auto tab = CompositionTabs::ofColumn(grid, columnId);
    if (!tab)
        return used;
    // `start` is the column's position within its tab, and `searchFrom` moves past each chosen
    // column, so the inputs land left to right in order.
    auto tabColumns = CompositionTabs::columns(grid, tab);
    std::size_t start = 0;
    while (start < tabColumns.size() && tabColumns[start]->id != columnId)
        ++start;
    std::size_t searchFrom = start;
    for (std::size_t i = 0; i < itemIds.size(); ++i) {
        std::size_t chosen = searchFrom;
        // Filled cells are skipped, except for the first input when `replaceTarget` is set. For
        // example, with tab columns c0..c3 and c1 filled, three inputs from c0 land in c0, c2 and
        // c3; a fourth would add c4.
        if (!(i == 0 && replaceTarget)) {
            while (chosen < tabColumns.size() && CompositionRules::cell(*layer, tabColumns[chosen]->id))
                ++chosen;
            if (chosen >= tabColumns.size()) {
                // addColumn appends at the end of the tab, so pushing the new column keeps
                // `tabColumns` in tab order. At the limit placement stops and returns the inputs
                // placed so far.
                auto added = addColumn(grid, *tab);
                if (!added)
                    break;
                tabColumns.push_back(added);
                chosen = tabColumns.size() - 1;
            }
        }
        put(*layer, tabColumns[chosen]->id, itemIds[i]);
        used.push_back(tabColumns[chosen]->id);
        searchFrom = chosen + 1;
    }
    return used;
}

int seedFromItems(CompositionSettings &grid, const std::vector<Uuid> &itemIds) {
    if (grid.layers.empty())
        return 0;
    // Without `replaceTarget`, filled cells of the bottom layer are skipped rather than
    // overwritten.
    auto first = CompositionTabs::columns(grid, std::nullopt);
    if (first.empty())
        return 0;
    return int(placeItems(grid, grid.layers.front()->id, first.front()->id, itemIds, false).size());
}

// Walks every layer bottom to top, locked ones included.
std::vector<CellUse> cellsUsing(const CompositionSettings &grid, const Uuid &itemId) {
    std::vector<CellUse> uses;
    for (const auto &layer : grid.layers)
        for (const auto &cell : layer->cells)
            if (cell->itemId == itemId)
                uses.push_back({layer, cell});
    return uses;
}

// Copies field by field. The copy's id is left as the new MediaItem made it.
std::shared_ptr<MediaItem> copyOfInput(const MediaItem &item) {
    auto copy = std::make_shared<MediaItem>();
    copy->kind = item.kind;
    copy->path = item.path;
    copy->name = item.name;
    copy->duration = item.duration;
    copy->sizeBytes = item.sizeBytes;
    copy->width = item.width;
    copy->height = item.height;
    copy->fps = item.fps;
    copy->codec = item.codec;
    copy->thumbnailPath = item.thumbnailPath;
    copy->loop = item.loop;
    copy->inPoint = item.inPoint;
    copy->outPoint = item.outPoint;
    copy->fadeInMs = item.fadeInMs;
    copy->fadeOutMs = item.fadeOutMs;
    copy->collapsed = item.collapsed;
    copy->nextId = item.nextId;
    copy->nextTransition = item.nextTransition;
    copy->nextAfterSeconds = item.nextAfterSeconds;
    copy->geometry = item.geometry;
    copy->layers.reserve(item.layers.size());
    for (const auto &layer : item.layers)
        copy->layers.push_back(layer->clone()); // the value read under the source layer's lock, a new lock
    return copy;
}

} // namespace dorv::CompositionEdits
