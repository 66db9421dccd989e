/*
 * Builds the snapshot remote clients read, from the grid settings plus the engine's live state.
 * fill resolves the tab in view and builds a Shown table of its columns, so each cell needs only
 * one lookup. It then fills the top-level fields, the column list, each layer through layerOf and
 * its cells through fillCells, and the tab list with on-air flags. Live values take precedence
 * over record values through `overridden`. Inputs are numbered by CompositionApiInputs in the
 * order the caller adds them.
 */
#include "DorvCore/composition/CompositionApiFill.h"

#include "DorvCore/composition/CompositionApiState.h"
#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/composition/CompositionText.h"

#include <algorithm>

namespace dorv {

void CompositionApiInputs::add(const Uuid &id, std::string_view name) {
    // The count advances on every call, so a repeated id still uses up a number. Adding A, B, A
    // and then C gives C the number 4.
    ++count_;
    byId_.emplace(id, Entry{count_, std::string(name)});
}

CompositionApiInputs::Found CompositionApiInputs::find(const Uuid &id) const {
    // An unknown id gives number 0 and an empty name. A found name views the stored string.
    const Entry *entry = byId_.find(id);
    if (!entry)
        return {};
    return {entry->number, entry->name};
}

namespace CompositionApiState {

namespace {

const CompositionApiLayerLive *liveOf(const CompositionApiLive &live, const Uuid &layerId) {
    // This is a linear scan, so the first entry with a repeated layer id is the one used.
    for (const auto &entry : live.layers)
        if (entry.layerId == layerId)
            return &entry;
    return nullptr;
}

// A pointer to member selects which optional field to read. The live value is used only when there
// is a live entry and that field is set. The reference returned points into either the live entry
// or the record.
template <typename T>
const T &overridden(const CompositionApiLayerLive *live, std::optional<T> CompositionApiLayerLive::*field,
                    const T &own) {
    return live && live->*field ? *(live->*field) : own;
}

bool soloOf(const CompositionApiLayerLive *live, const CompositionLayer &layer) {
    return overridden(live, &CompositionApiLayerLive::solo, layer.solo);
}

std::string_view stateOf(const CompositionApiLayerLive::Clip &clip) {
    // Ended takes precedence: a clip both ended and playing reports `completed`.
    if (clip.ended)
        return completed;
    return clip.playing ? running : paused;
}

// The columns in view: their positions among themselves by id, the first of a repeated id winning, as
// the address numbers count them.
class Shown {
public:
    // Both tables are sized to the number of indices before they are filled.
    Shown(const CompositionSettings &grid, const std::vector<std::size_t> &indices)
        : positionOf_(indices.size()), first_(indices.size()) {
        columns_.reserve(indices.size());
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const CompositionColumn &column = *grid.columns[indices[i]];
            columns_.push_back(&column);
            // On a repeated id, emplace returns the existing position, so first_ points every
            // duplicate at its first occurrence. For ids A, B, A, first_ holds 0, 1, 0.
            first_[i] = *positionOf_.emplace(column.id, i).first;
        }
    }

    std::size_t size() const { return columns_.size(); }
    const CompositionColumn &column(std::size_t i) const { return *columns_[i]; }
    // The position of the first column in view with that id.
    const std::size_t *position(const Uuid &id) const { return positionOf_.find(id); }
    std::size_t firstWithIdOf(std::size_t i) const { return first_[i]; }
    // 1-based number of the first column in view with that id, 0 for none.
    std::int64_t number(const std::optional<Uuid> &id) const {
        // This gives 0 both for an absent id and for an id of no column in view.
        if (!id)
            return 0;
        const std::size_t *at = position(*id);
        return at ? std::int64_t(*at) + 1 : 0;
    }

private:
    std::vector<const CompositionColumn *> columns_;
    GridIds::FlatMap<std::size_t> positionOf_;
    std::vector<std::size_t> first_;
};

void fillCells(CompositionApiLayer &api, const CompositionLayer &layer, const CompositionApiLayerLive *live,
               const CompositionApiLive &engine, const Shown &shown, const CompositionApiInputs &inputs,
               std::vector<const CompositionCell *> &slots) {
    // One pass over the layer's cells (those of every tab) puts the first cell of each column in view in
    // its slot; the slots are then read in column order.
    // The cells are separate objects scattered over memory; asking for the ones a few steps ahead hides
    // most of the wait for each.
    std::fill(slots.begin(), slots.end(), nullptr);
    std::size_t found = 0;
    const auto &cells = layer.cells;
    constexpr std::size_t ahead = 8;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        // Prefetching is only a hint to the GCC/Clang builtin and never changes results. The bound
        // check keeps the index inside the vector.
        if (c + ahead < cells.size())
            __builtin_prefetch(cells[c + ahead].get());
        // Cells whose column is not in view are skipped. Only the first cell found for a column
        // fills its slot.
        const std::size_t *at = shown.position(cells[c]->columnId);
        if (at && !slots[*at]) {
            slots[*at] = cells[c].get();
            ++found;
        }
    }
    // A layer with no cell in view keeps an empty cell list.
    if (found == 0)
        return;
    // This stays absent when there is no clip or the clip came from no column, and then no cell
    // counts as connected.
    const std::optional<Uuid> playingColumn = live && live->clip ? live->clip->columnId : std::nullopt;
    const bool layerSelected = engine.selectedLayerId == layer.id;
    api.cells.reserve(found);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Duplicate columns read the same slot, so one cell appears under each repeated position.
        // For A, B, A, the cell in slot 0 is listed as column 1 and again as column 3.
        const CompositionCell *cell = slots[shown.firstWithIdOf(i)];
        if (!cell)
            continue;
        const CompositionColumn &column = shown.column(i);
        const auto input = inputs.find(cell->itemId);
        CompositionApiCell &out = api.cells.emplace_back();
        out.column = std::int64_t(i) + 1;
        out.input = input.number;
        out.key = key(cell->itemId);
        out.name = CompositionText::cellTitle(cell->name, input.name);
        out.playMode = CompositionOptions::parsePlayMode(cell->playMode);
        out.trigger = CompositionOptions::parseTrigger(cell->trigger);
        // An empty color string counts as no color.
        if (cell->color && !cell->color->empty())
            out.color = *cell->color;
        out.connected = playingColumn == column.id;
        // A cell is selected only when both its layer and its column are the selected ones.
        out.selected = layerSelected && engine.selectedColumnId == column.id;
    }
}

CompositionApiLayer layerOf(const CompositionLayer &layer, std::int64_t number, bool anySolo,
                            const CompositionApiLayerLive *live, const Shown &shown,
                            const CompositionApiInputs &inputs) {
    using Live = CompositionApiLayerLive;
    CompositionApiLayer api;
    api.number = number;
    api.key = key(layer.id);
    api.name = CompositionText::layerTitle(layer.name, number);
    api.opacity = percent(overridden(live, &Live::opacity, layer.opacity));
    api.volume = percent(overridden(live, &Live::volume, layer.volume));
    api.blend = CompositionOptions::parseBlend(overridden(live, &Live::blend, layer.blend));
    api.bypass = overridden(live, &Live::bypass, layer.bypass);
    api.solo = soloOf(live, layer);
    api.locked = layer.locked;
    api.ignoreColumnTrigger = layer.ignoreColumnTrigger;
    api.transition = CompositionOptions::parseTransition(overridden(live, &Live::transition, layer.transition));
    // The delay is clamped to 0 through maxTransitionMs, so a negative value reports 0.
    api.transitionMs = std::clamp<std::int64_t>(overridden(live, &Live::transitionMs, layer.transitionMs), 0,
                                                CompositionRules::maxTransitionMs);
    api.autopilot = CompositionOptions::parseAutopilot(layer.autopilot);
    // Bypass always hides the layer. While any layer is solo, only solo layers are visible, so a
    // non-solo layer is hidden whenever another layer is solo.
    api.visible = !api.bypass && (!anySolo || api.solo);
    if (live && live->clip) {
        const auto &clip = *live->clip;
        // This is 0 when the clip's column is not in view or the clip came from no column.
        api.clip = shown.number(clip.columnId);
        api.input = inputs.find(clip.itemId).number;
        api.state = stateOf(clip);
        api.positionMs = ms(clip.positionMs);
        api.durationMs = ms(clip.durationMs);
        api.remainingMs = ms(clip.remainingMs);
        api.warning = clip.warning;
    }
    if (live && live->outgoingItemId)
        api.outgoingInput = inputs.find(*live->outgoingItemId).number;
    return api;
}

// The tabs of which a column holds a clip that some player plays; a column id that names no column of
// the grid counts for no tab.
std::vector<bool> tabsOnAir(const CompositionSettings &grid, const CompositionApiLive &live) {
    // With no tab list, the vector is empty and no tab is marked.
    std::vector<bool> onAir(grid.tabs ? grid.tabs->size() : 0, false);
    GridIds::FlatMap<char> playing(live.layers.size());
    for (const auto &entry : live.layers)
        if (entry.clip && entry.clip->columnId)
            playing.emplace(*entry.clip->columnId, 0);
    if (playing.size() == 0)
        return onAir;
    GridIds::FlatMap<char> seen(playing.size());
    for (const auto &column : grid.columns) {
        // Only playing column ids count, each at its first column; that first column alone decides
        // the tab.
        if (!playing.find(column->id) || !seen.emplace(column->id, 1).second)
            continue; // the first column with an id decides its tab
        int tab = CompositionTabs::index(grid, CompositionTabs::of(grid, *column));
        // The bound check drops an index of -1 or one beyond the tab list.
        if (tab >= 0 && std::size_t(tab) < onAir.size())
            onAir[std::size_t(tab)] = true;
        // The loop stops early once every playing id is seen. Ids that name no column keep it
        // running to the end.
        if (seen.size() == playing.size())
            break;
    }
    return onAir;
}

} // namespace

CompositionApiSnapshot fill(const CompositionSettings &grid, const CompositionApiLive &live,
                            const CompositionApiInputs &inputs) {
    // The stored tab choice may name no tab any more, so CompositionTabs::resolve chooses the tab
    // actually shown.
    const Uuid tab = CompositionTabs::resolve(grid, live.tabId);
    const Shown shown(grid, CompositionTabs::columnIndices(grid, tab));

    CompositionApiSnapshot snapshot;
    snapshot.enabled = live.active;
    // A live master not yet written to the grid takes precedence over the grid's value.
    snapshot.master = percent(live.master.value_or(grid.master));
    snapshot.column = shown.number(live.currentColumnId);
    if (live.selectedLayerId)
        snapshot.selectedLayer = CompositionRules::layerIndex(grid, *live.selectedLayerId) + 1;
    snapshot.selectedColumn = shown.number(live.selectedColumnId);

    snapshot.columns.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto &column = shown.column(i);
        const auto number = std::int64_t(i) + 1;
        snapshot.columns.push_back({number, key(column.id), CompositionText::columnTitle(column.name, number)});
    }

    // Each layer's visibility depends on every layer's solo, so anySolo is worked out before any
    // layer is filled.
    bool anySolo = false;
    for (const auto &layer : grid.layers)
        if (soloOf(liveOf(live, layer->id), *layer)) {
            anySolo = true;
            break;
        }
    snapshot.layers.reserve(grid.layers.size());
    // One slot vector serves every layer, so fillCells allocates nothing per layer.
    std::vector<const CompositionCell *> slots(shown.size());
    for (std::size_t l = 0; l < grid.layers.size(); ++l) {
        const CompositionLayer &layer = *grid.layers[l];
        const auto *layerLive = liveOf(live, layer.id);
        auto &api =
            snapshot.layers.emplace_back(layerOf(layer, std::int64_t(l) + 1, anySolo, layerLive, shown, inputs));
        fillCells(api, layer, layerLive, live, shown, inputs, slots);
    }

    snapshot.tab = CompositionTabs::index(grid, tab) + 1;
    // With fewer than two tabs, snapshot.tabs stays absent rather than holding a one-entry list.
    if (grid.tabs && grid.tabs->size() >= 2) {
        const auto onAir = tabsOnAir(grid, live);
        auto &tabs = snapshot.tabs.emplace();
        tabs.reserve(grid.tabs->size());
        for (std::size_t t = 0; t < grid.tabs->size(); ++t) {
            const auto &record = *(*grid.tabs)[t];
            const auto number = std::int64_t(t) + 1;
            // onAir has the same size as the tab list, so indexing it with t stays in range.
            tabs.push_back({number, key(record.id), CompositionText::tabTitle(record.name, number), onAir[t]});
        }
    }
    return snapshot;
}

} // namespace CompositionApiState

} // namespace dorv
