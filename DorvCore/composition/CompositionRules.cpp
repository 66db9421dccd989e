/*
 * Applies the grid's rules: finding layers, columns and cells by id, deciding what a cell press
 * does, choosing targets for column triggers, stepping, autopilot, gains and repairing loaded
 * grids. Column stepping, layer neighbours and autopilot each build an ascending list of candidate
 * column indices and step through it with the same wrap-around rule. The lookups return the first
 * match, which normalize makes the only one by removing duplicate ids and extra cells per column.
 */
#include "DorvCore/composition/CompositionRules.h"

#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/composition/GridIds.h"

#include <algorithm>
#include <cmath>

namespace dorv::CompositionRules {

namespace {

// The candidate one step from `current` (an index that need not be a candidate; -1 for none) in the
// direction's sign, wrapping around. `candidates` ascend.
std::optional<int> stepRule(const std::vector<int> &candidates, int current, int direction) {
    if (candidates.empty())
        return std::nullopt;
    if (direction >= 0) {
        if (current < 0)
            return candidates.front();
        // Example: candidates {1,4,7}; current 4 gives 7, current 7 wraps to 1, and current 5 (not
        // a candidate) gives 7.
        auto next = std::upper_bound(candidates.begin(), candidates.end(), current);
        return next == candidates.end() ? candidates.front() : *next;
    }
    if (current < 0)
        return candidates.back();
    // lower_bound finds the first candidate not below current, so the one before it is the
    // previous; {1,4,7} with current 1 wraps to 7.
    auto next = std::lower_bound(candidates.begin(), candidates.end(), current);
    return next == candidates.begin() ? candidates.back() : *(next - 1);
}

int indexOf(const CompositionSettings &grid, const std::optional<Uuid> &columnId) {
    return columnId ? columnIndex(grid, *columnId) : -1;
}

std::optional<Uuid> stepColumns(const CompositionSettings &grid, const std::optional<Uuid> &from, int direction) {
    auto positions = GridIds::positions(grid.columns);
    // A column counts as filled when any layer has a cell there; cells naming a column not in the
    // grid are skipped.
    std::vector<char> filled(grid.columns.size(), 0);
    for (const auto &layer : grid.layers)
        for (const auto &cell : layer->cells)
            if (auto found = positions.find(cell->columnId); found != positions.end())
                filled[std::size_t(found->second)] = 1;
    std::vector<int> candidates;
    for (std::size_t i = 0; i < filled.size(); ++i)
        if (filled[i])
            candidates.push_back(int(i));
    // An absent or unknown from gives -1, so forward starts at the first filled column and
    // backward at the last.
    auto found = stepRule(candidates, indexOf(grid, from), direction);
    if (!found)
        return std::nullopt;
    return grid.columns[std::size_t(*found)]->id;
}

// The indices of the columns where the layer has a cell whose input is playable, in column order.
std::vector<int> playableColumns(const CompositionSettings &grid, const CompositionLayer &layer,
                                 const ItemPredicate &usable) {
    // The layer's first cell in each column, found in one pass over its cells.
    auto positions = GridIds::positions(grid.columns);
    std::vector<const CompositionCell *> first(grid.columns.size(), nullptr);
    for (const auto &cell : layer.cells)
        if (auto found = positions.find(cell->columnId); found != positions.end() && !first[std::size_t(found->second)])
            first[std::size_t(found->second)] = cell.get();
    std::vector<int> kept;
    for (std::size_t i = 0; i < first.size(); ++i) {
        // A column id that stands in the grid more than once shows the same cell at each place.
        const CompositionCell *cell = first[std::size_t(positions.at(grid.columns[i]->id))];
        // A null usable keeps every filled column; kept ascends with i, which stepRule and
        // binary_search need.
        if (cell && (!usable || usable(cell->itemId)))
            kept.push_back(int(i));
    }
    return kept;
}

double clampLevel(double value) {
    return std::clamp(value, 0.0, 1.0);
}

// A level read from a file: not a number becomes 1, anything else is clamped to 0...1.
bool repairLevel(double &value) {
    // Example: NaN becomes 1 and 1.4 becomes 1, both returning true; 0.5 stays and returns false,
    // so changed reports only real repairs.
    double repaired = std::isnan(value) ? 1.0 : clampLevel(value);
    if (repaired == value)
        return false;
    value = repaired;
    return true;
}

bool normalizeLayer(CompositionLayer &layer, const std::unordered_set<Uuid> &columnIds,
                    const std::unordered_set<Uuid> &itemIds) {
    bool changed = repairLevel(layer.opacity);
    changed |= repairLevel(layer.volume);
    std::int64_t ms = std::clamp<std::int64_t>(layer.transitionMs, 0, maxTransitionMs);
    if (ms != layer.transitionMs) {
        layer.transitionMs = ms;
        changed = true;
    }
    if (layer.autopilotAfter < 1) {
        layer.autopilotAfter = 1;
        changed = true;
    }
    std::unordered_set<Uuid> taken;
    std::size_t before = layer.cells.size();
    // One pass drops cells whose column or input is gone and, through taken, each later cell in a
    // column already used, so the first survives.
    std::erase_if(layer.cells, [&](const std::shared_ptr<CompositionCell> &cell) {
        return !columnIds.count(cell->columnId) || !itemIds.count(cell->itemId) || !taken.insert(cell->columnId).second;
    });
    if (layer.cells.size() != before)
        changed = true;
    for (auto &cell : layer.cells)
        if (cell->autopilotAfter && *cell->autopilotAfter < 1) {
            cell->autopilotAfter = 1;
            changed = true;
        }
    return changed;
}

} // namespace

int layerIndex(const CompositionSettings &grid, const Uuid &layerId) {
    for (std::size_t i = 0; i < grid.layers.size(); ++i)
        if (grid.layers[i]->id == layerId)
            return int(i);
    return -1;
}

std::shared_ptr<CompositionLayer> layer(const CompositionSettings &grid, const Uuid &layerId) {
    int i = layerIndex(grid, layerId);
    return i < 0 ? nullptr : grid.layers[std::size_t(i)];
}

int columnIndex(const CompositionSettings &grid, const Uuid &columnId) {
    for (std::size_t i = 0; i < grid.columns.size(); ++i)
        if (grid.columns[i]->id == columnId)
            return int(i);
    return -1;
}

std::shared_ptr<CompositionCell> cell(const CompositionLayer &layer, const Uuid &columnId) {
    for (const auto &found : layer.cells)
        if (found->columnId == columnId)
            return found;
    return nullptr;
}

bool isColumnEmpty(const CompositionSettings &grid, const Uuid &columnId) {
    for (const auto &layer : grid.layers)
        if (cell(*layer, columnId))
            return false;
    return true;
}

CellFire decideFire(const CompositionLayer &layer, const CompositionCell *cell,
                    const std::optional<Uuid> &playingColumnId, bool playing, bool single, bool automatic,
                    const ItemPredicate &usable) {
    // Manual presses on a locked layer are refused; automatic fires still pass.
    if (layer.locked && !automatic)
        return CellFire::locked;
    if (cell) {
        // A missing input reports missing even when its column is the one playing.
        if (!usable(cell->itemId))
            return CellFire::missing;
        if (!playingColumnId || *playingColumnId != cell->columnId)
            return CellFire::start;
        // Only a single press on a playing layer's own column can eject, and only for a Toggle
        // trigger; other presses there restart.
        if (!single || !playing)
            return CellFire::restart;
        return CompositionOptions::parseTrigger(cell->trigger) == CompositionOptions::triggerToggle ? CellFire::eject
                                                                                                    : CellFire::restart;
    }
    // An empty cell ejects the layer only on a single manual press while a column is playing;
    // otherwise it reports empty.
    if (!single || automatic || !playingColumnId)
        return CellFire::empty;
    return CellFire::eject;
}

std::vector<LayerTarget> resolveColumn(const CompositionSettings &grid, const Uuid &columnId,
                                       const ItemPredicate &usable) {
    std::vector<LayerTarget> targets;
    if (columnIndex(grid, columnId) < 0)
        return targets;
    // Clear is the default, also for unknown text; under it a layer without a cell gets a target
    // with no column, while an unusable cell gives no target, leaving that layer as it is.
    bool clear = CompositionOptions::parseColumnEmpty(grid.columnEmpty) == CompositionOptions::columnEmptyClear;
    for (const auto &layer : grid.layers) {
        if (layer->locked || layer->ignoreColumnTrigger)
            continue;
        if (auto found = cell(*layer, columnId)) {
            if (usable(found->itemId))
                targets.emplace_back(layer->id, columnId);
        } else if (clear) {
            targets.emplace_back(layer->id, std::nullopt);
        }
    }
    return targets;
}

std::optional<Uuid> nextColumn(const CompositionSettings &grid, const std::optional<Uuid> &from) {
    return stepColumns(grid, from, +1);
}

std::optional<Uuid> prevColumn(const CompositionSettings &grid, const std::optional<Uuid> &from) {
    return stepColumns(grid, from, -1);
}

std::optional<Uuid> layerNeighbour(const CompositionSettings &grid, const CompositionLayer &layer,
                                   const std::optional<Uuid> &current, int step, const ItemPredicate &usable) {
    std::vector<int> kept = playableColumns(grid, layer, usable);
    int currentIndex = indexOf(grid, current);
    // Step 0 returns current only when that column is still playable in this layer.
    if (step == 0) {
        if (currentIndex >= 0 && std::binary_search(kept.begin(), kept.end(), currentIndex))
            return current;
        return std::nullopt;
    }
    auto found = stepRule(kept, currentIndex, step > 0 ? 1 : -1);
    if (!found)
        return std::nullopt;
    return grid.columns[std::size_t(*found)]->id;
}

namespace detail {

std::optional<Uuid> autopilotTarget(const CompositionSettings &grid, const CompositionLayer &layer,
                                    const std::optional<Uuid> &current, std::optional<std::string_view> mode,
                                    const std::function<std::size_t(std::size_t)> &draw, const ItemPredicate &usable) {
    std::string_view parsed = CompositionOptions::parseAutopilot(mode);
    if (parsed == CompositionOptions::autopilotOff)
        return std::nullopt;
    std::vector<int> kept = playableColumns(grid, layer, usable);
    if (kept.empty())
        return std::nullopt;
    auto idAt = [&](int index) { return grid.columns[std::size_t(index)]->id; };
    if (parsed == CompositionOptions::autopilotFirst)
        return idAt(kept.front());
    int currentIndex = indexOf(grid, current);
    // With current the only playable column, others is empty and current is chosen again.
    if (parsed == CompositionOptions::autopilotRandom) {
        std::vector<int> others;
        for (int index : kept)
            if (index != currentIndex)
                others.push_back(index);
        if (others.empty())
            return idAt(kept.front());
        // draw(n) should give 0 to n-1; anything larger is clamped to the last entry.
        std::size_t drawn = draw(others.size());
        return idAt(others[std::min(drawn, others.size() - 1)]);
    }
    // "Next"
    if (currentIndex < 0)
        return idAt(kept.front());
    auto next = std::upper_bound(kept.begin(), kept.end(), currentIndex);
    return idAt(next == kept.end() ? kept.front() : *next);
}

} // namespace detail

AutopilotPlan effectiveAutopilot(const CompositionLayer &layer, const CompositionCell *cell) {
    // Mode, when and count each fall back to the layer's separately, so a cell may override just
    // one.
    std::string_view mode = layer.autopilot;
    std::string_view when = layer.autopilotWhen;
    std::int64_t after = layer.autopilotAfter;
    if (cell) {
        if (cell->autopilot)
            mode = *cell->autopilot;
        if (cell->autopilotWhen)
            when = *cell->autopilotWhen;
        if (cell->autopilotAfter)
            after = *cell->autopilotAfter;
    }
    return AutopilotPlan(mode, when, after);
}

std::int64_t effectiveTransitionMs(const CompositionLayer &layer) {
    if (CompositionOptions::parseTransition(layer.transition) == CompositionOptions::transitionCut)
        return 0;
    return std::clamp<std::int64_t>(layer.transitionMs, 0, maxTransitionMs);
}

bool anySolo(const CompositionSettings &grid) {
    return std::any_of(grid.layers.begin(), grid.layers.end(), [](const auto &layer) { return layer->solo; });
}

bool visible(const CompositionLayer &layer, bool anySolo) {
    // Bypass hides a layer even when soloed; otherwise any solo hides every unsoloed layer.
    if (layer.bypass)
        return false;
    return !anySolo || layer.solo;
}

double videoGain(const CompositionLayer &layer, bool anySolo) {
    return visible(layer, anySolo) ? clampLevel(layer.opacity) : 0.0;
}

double audioGain(const CompositionLayer &layer, bool anySolo) {
    return visible(layer, anySolo) ? clampLevel(layer.volume) : 0.0;
}

double cellAudioGain(const CompositionCell *cell) {
    if (!cell)
        return 1.0;
    // Mute wins over volume; an unset or NaN volume plays at 1, and a set one may exceed 1 up to
    // maxCellVolume.
    if (cell->mute && *cell->mute)
        return 0.0;
    if (!cell->volume || std::isnan(*cell->volume))
        return 1.0;
    return std::clamp(*cell->volume, 0.0, maxCellVolume);
}

void setCellAudio(CompositionCell &cell, double volume, bool mute) {
    double v = std::isnan(volume) ? 1.0 : std::clamp(volume, 0.0, maxCellVolume);
    // Values within 0.0005 of 1 and a false mute are stored as absent, so an untouched cell
    // carries no overrides.
    if (std::abs(v - 1.0) < 0.0005)
        cell.volume.reset();
    else
        cell.volume = v;
    if (mute)
        cell.mute = true;
    else
        cell.mute.reset();
}

float sharedAudioGain(float gain, double overlayFade) {
    // The louder of gain and the clamped fade wins, NaN counting as 0; gain 0.3 with fade 0.8
    // gives 0.8.
    double f = std::isnan(overlayFade) ? 0.0 : std::clamp(overlayFade, 0.0, 1.0);
    double g = std::isnan(gain) ? 0.0 : double(gain);
    return float(g > f ? g : f);
}

bool normalize(CompositionSettings &grid, const std::unordered_set<Uuid> &itemIds) {
    bool changed = false;
    if (std::isnan(grid.master)) {
        grid.master = 1.0;
        changed = true;
    } else if (double clamped = clampLevel(grid.master); clamped != grid.master) {
        grid.master = clamped;
        changed = true;
    }

    GridIds::Set seen;
    std::size_t columnsBefore = grid.columns.size();
    // Keeps the first column of each id; columnIds is built only after the tab pass, so cells are
    // checked against the columns left.
    std::erase_if(grid.columns, [&](const auto &column) { return !seen.insert(column->id).second; });
    changed |= grid.columns.size() != columnsBefore;

    changed |= CompositionTabs::normalize(grid);

    std::unordered_set<Uuid> columnIds;
    for (const auto &column : grid.columns)
        columnIds.insert(column->id);

    std::unordered_set<Uuid> layerIds;
    std::size_t layersBefore = grid.layers.size();
    std::erase_if(grid.layers, [&](const auto &layer) {
        // Once maxLayers distinct ids are kept, every later layer goes; a duplicate id is dropped
        // without counting.
        if (int(layerIds.size()) >= CompositionOptions::maxLayers)
            return true;
        return !layerIds.insert(layer->id).second;
    });
    changed |= grid.layers.size() != layersBefore;

    for (auto &layer : grid.layers)
        changed |= normalizeLayer(*layer, columnIds, itemIds);
    return changed;
}

int prune(CompositionSettings &grid, const Uuid &itemId) {
    int removed = 0;
    // Returns how many cells went across all layers, 0 when no cell used the input.
    for (auto &layer : grid.layers)
        removed += int(std::erase_if(layer->cells, [&](const auto &cell) { return cell->itemId == itemId; }));
    return removed;
}

} // namespace dorv::CompositionRules
