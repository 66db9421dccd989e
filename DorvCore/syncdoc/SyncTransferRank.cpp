/*
 * Ranks inputs by offering candidate ranks into a map that keeps the lowest per key: on-air items
 * from the live state get 0, items about to go on air 1, overlays 2, the grid's cells column by
 * column from 3, and every document item its list position after the last grid rank. `byPath` runs
 * `build` and carries each item's rank onto its media path and layer sources, keeping the lowest
 * where paths are shared.
 */
#include "DorvCore/syncdoc/SyncTransferRank.h"

#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"

#include <unordered_set>

namespace dorv::SyncTransferRank {

namespace {

// Keeps the smaller of the stored and offered rank, so offer order never matters: offering 5 then
// 1, or 1 then 5, leaves 1.
template <typename Key> void offer(std::unordered_map<Key, int> &ranks, const Key &key, int rank) {
    auto [slot, added] = ranks.try_emplace(key, rank);
    if (!added && rank < slot->second)
        slot->second = rank;
}

// An absent id offers nothing.
void offer(std::unordered_map<Uuid, int> &ranks, const std::optional<Uuid> &id, int rank) {
    if (id)
        offer(ranks, *id, rank);
}

// Only the first layer with `layerId` is searched; within it the first cell in the column wins,
// and a layer with no such cell yields nothing.
std::optional<Uuid> cellItem(const CompositionSettings &grid, const std::optional<Uuid> &layerId,
                             const std::optional<Uuid> &columnId) {
    if (!layerId || !columnId)
        return std::nullopt;
    for (const auto &layer : grid.layers) {
        if (!layer || layer->id != *layerId)
            continue;
        for (const auto &cell : layer->cells)
            if (cell && cell->columnId == *columnId)
                return cell->itemId;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Uuid> nextColumn(const CompositionSettings &grid, const std::unordered_set<Uuid> &filledColumns,
                               const std::optional<Uuid> &current) {
    const auto n = static_cast<long long>(grid.columns.size());
    if (n == 0)
        return std::nullopt;
    // Staying at -1 when `current` is absent or not found makes the walk below visit every column
    // from index 0.
    long long g = -1;
    if (current)
        for (long long i = 0; i < n; ++i)
            if (grid.columns[std::size_t(i)] && grid.columns[std::size_t(i)]->id == *current) {
                g = i;
                break;
            }
    // Walks forward from the current column with wrap-around and stops before reaching it again:
    // with 4 columns and the current at 2 it checks 3, 0, 1. The first column holding any cell is
    // returned.
    for (long long h = 1; h <= n; ++h) {
        long long p = ((g + h) % n + n) % n;
        if (p == g)
            return std::nullopt;
        const auto &column = grid.columns[std::size_t(p)];
        if (column && filledColumns.contains(column->id))
            return column->id;
    }
    return std::nullopt;
}

// Every cell in that column, on every layer, gets the rank.
void offerColumn(std::unordered_map<Uuid, int> &ranks, const CompositionSettings &grid, const Uuid &columnId,
                 int rank) {
    for (const auto &layer : grid.layers)
        if (layer)
            for (const auto &cell : layer->cells)
                if (cell && cell->columnId == columnId)
                    offer(ranks, cell->itemId, rank);
}

} // namespace

std::unordered_map<Uuid, int> build(const SyncDocument &doc, const LiveState *live) {
    std::unordered_map<Uuid, int> ranks;
    // Without settings or a composition, the selected-cell, column and grid ranks are skipped.
    const CompositionSettings *grid = doc.settings ? doc.settings->composition.get() : nullptr;
    if (live) {
        offer(ranks, live->program.itemId, 0);
        if (live->composition)
            for (const auto &layer : live->composition->layers) {
                offer(ranks, layer.itemId, 0);
                offer(ranks, layer.fromItemId, 0);
            }
        offer(ranks, live->preview.itemId, 1);
        if (live->composition && grid) {
            const LiveComposition &on = *live->composition;
            offer(ranks, cellItem(*grid, on.selectedLayerId, on.selectedColumnId), 1);
            if (on.selectedColumnId)
                offerColumn(ranks, *grid, *on.selectedColumnId, 1);
            std::unordered_set<Uuid> filled;
            for (const auto &layer : grid->layers)
                if (layer)
                    for (const auto &cell : layer->cells)
                        if (cell)
                            filled.insert(cell->columnId);
            if (auto next = nextColumn(*grid, filled, on.columnId))
                offerColumn(ranks, *grid, *next, 1);
            for (const auto &layer : on.layers)
                if (layer.nextColumnId)
                    offer(ranks, cellItem(*grid, layer.layerId, layer.nextColumnId), 1);
        }
        for (const auto &input : live->inputs)
            if (input.overlay)
                offer(ranks, input.itemId, 2);
    }
    int rank = 3;
    if (grid) {
        // The first cell of each layer in each column, found once rather than searched per column.
        std::vector<std::unordered_map<Uuid, Uuid>> firstCells;
        firstCells.reserve(grid->layers.size());
        for (const auto &layer : grid->layers) {
            auto &cells = firstCells.emplace_back();
            if (layer)
                for (const auto &cell : layer->cells)
                    if (cell)
                        cells.try_emplace(cell->columnId, cell->itemId);
        }
        // The counter rises for each cell found, even when its item already holds a lower rank:
        // two layers with cells in both of two columns give 3, 4 for the first column and 5, 6 for
        // the second; list positions then start at 7.
        for (const auto &column : grid->columns) {
            if (!column)
                continue;
            for (const auto &cells : firstCells)
                if (auto found = cells.find(column->id); found != cells.end())
                    offer(ranks, found->second, rank++);
        }
    }
    // Every item is offered, so each has a rank even without a grid or live state.
    for (std::size_t i = 0; i < doc.items.size(); ++i)
        offer(ranks, doc.items[i].id, rank + int(i));
    return ranks;
}

std::unordered_map<std::string, int> byPath(const SyncDocument &doc, const LiveState *live) {
    std::unordered_map<Uuid, int> items = build(doc, live);
    std::unordered_map<std::string, int> paths;
    for (const auto &item : doc.items) {
        auto found = items.find(item.id);
        if (found == items.end())
            continue;
        // Empty paths and sources are not recorded.
        if (!item.path.empty())
            offer(paths, item.path, found->second);
        if (item.layers)
            for (const auto &layer : *item.layers)
                if (layer)
                    if (std::string source = layer->get(&LayerData::source); !source.empty())
                        offer(paths, source, found->second);
    }
    return paths;
}

} // namespace dorv::SyncTransferRank
