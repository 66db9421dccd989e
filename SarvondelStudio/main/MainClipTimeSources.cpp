/*
 * Answers the clip clock's questions from the main view model. The two decks come from the
 * switcher's program and preview slots; layers, cells and live times come from the grid engine and
 * answer only while the grid is enabled. Each call builds fresh values, and a deck's live position
 * is a closure that reads the renderer when called, falling back to the slot's position sampled
 * when the deck was built.
 */
#include "SarvondelStudio/main/MainClipTimeSources.h"

#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/composition/CompositionText.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

namespace dorv {

bool MainClipTimeSources::gridEnabled() const {
    return main_.composition && main_.composition->isEnabled();
}

MediaItemViewModel *MainClipTimeSources::selectedItem() const {
    // The clip Ctrl+E edits: the clock and the edit commands name one input.
    return main_.commandTarget().get();
}

bool MainClipTimeSources::isProgramIdle() const {
    // Having no switcher counts as idle.
    return !main_.switcher || main_.switcher->isProgramIdle();
}

ClipTimeSources::Deck MainClipTimeSources::deckOf(const PlayerSlot &slot) {
    Deck deck;
    deck.item = slot.item().get();
    deck.hasRuntime = slot.composite() != nullptr;
    deck.canSeek = slot.canSeek();
    deck.isPlaying = slot.isPlaying();
    deck.isEnded = slot.isEnded();
    deck.inMs = slot.inMs();
    deck.endMs = slot.endMs();
    // The renderer is held weakly, so a stored deck does not keep it alive; once it is gone the
    // closure returns the position sampled here.
    std::weak_ptr<CompositeRenderer> renderer = slot.composite();
    deck.livePositionMs = [renderer, fallback = slot.positionMs()] {
        auto held = renderer.lock();
        return held ? held->livePositionMs() : fallback;
    };
    return deck;
}

ClipTimeSources::Deck MainClipTimeSources::program() const {
    // Without a switcher both decks are default, empty values.
    return main_.switcher ? deckOf(*main_.switcher->program()) : Deck{};
}

ClipTimeSources::Deck MainClipTimeSources::preview() const {
    return main_.switcher ? deckOf(*main_.switcher->preview()) : Deck{};
}

namespace {

// The grid's model while the grid runs; null otherwise.
std::shared_ptr<CompositionSettings> gridOf(const MainViewModel &main) {
    if (!main.composition || !main.composition->isEnabled())
        return nullptr;
    return main.composition->model();
}

// The playing column of a layer: the status's column while the layer is not empty.
std::optional<Uuid> playingColumn(const std::optional<LayerStatus> &status) {
    if (!status || status->phase == LayerPhase::empty)
        return std::nullopt;
    return status->columnId;
}

} // namespace

std::optional<ClipTimeSources::Layer> MainClipTimeSources::layerOf(const Uuid &layerId) const {
    auto grid = gridOf(main_);
    if (!grid)
        return std::nullopt;
    // Walks by index because a layer's number is its position plus one: the first stored layer is
    // number 1.
    for (std::size_t index = 0; index < grid->layers.size(); ++index) {
        const CompositionLayer &stored = *grid->layers[index];
        if (stored.id != layerId)
            continue;
        Layer layer;
        layer.id = stored.id;
        layer.number = std::int64_t(index) + 1;
        layer.name = stored.name;
        const auto status = main_.composition->layerStatus(stored.id);
        layer.playingColumnId = playingColumn(status);
        // Warning and ended are copied only while a column plays; an empty layer keeps the Layer
        // defaults.
        if (status && layer.playingColumnId) {
            layer.isWarning = status->warning;
            layer.isEnded = status->ended;
        }
        return layer;
    }
    return std::nullopt;
}

std::vector<ClipTimeSources::Layer> MainClipTimeSources::layers() const {
    std::vector<Layer> rows;
    auto grid = gridOf(main_);
    if (!grid)
        return rows;
    // Reverse order lists the last stored layer first: three stored layers come out numbered 3, 2,
    // 1. Each `layerOf` rescans the layers, so the cost grows with the square of their count.
    for (auto stored = grid->layers.rbegin(); stored != grid->layers.rend(); ++stored)
        if (auto layer = layerOf((*stored)->id))
            rows.push_back(std::move(*layer));
    return rows;
}

std::optional<ClipTimeSources::Layer> MainClipTimeSources::selectedLayer() const {
    // Needs a running grid and a selected layer; a selected id that matches no layer gives nullopt
    // through `layerOf`.
    if (!gridOf(main_) || !main_.composition->selectedLayerId())
        return std::nullopt;
    return layerOf(*main_.composition->selectedLayerId());
}

std::optional<ClipTimeSources::Cell> MainClipTimeSources::selectedCell() const {
    if (!gridOf(main_) || !main_.composition->selectedLayerId() || !main_.composition->selectedColumnId())
        return std::nullopt;
    return cell(*main_.composition->selectedLayerId(), *main_.composition->selectedColumnId());
}

std::optional<ClipTimeSources::Cell> MainClipTimeSources::cell(const Uuid &layerId, const Uuid &columnId) const {
    auto grid = gridOf(main_);
    if (!grid)
        return std::nullopt;
    for (const auto &stored : grid->layers) {
        if (stored->id != layerId)
            continue;
        // A place of the grid without a cell record is an empty cell: no input, no title.
        Cell out;
        out.columnId = columnId;
        for (const auto &record : stored->cells) {
            if (record->columnId != columnId)
                continue;
            // Linear search of the input rows by the record's item id; a record whose input is
            // gone leaves `item` null and no title.
            for (const auto &item : main_.inputs().items())
                if (item->model->id == record->itemId) {
                    out.item = item.get();
                    break;
                }
            if (out.item) {
                std::optional<std::string_view> name;
                if (record->name)
                    name = *record->name;
                // The record's own name, when set, is passed with the input's name to `cellTitle`.
                out.displayName = CompositionText::cellTitle(name, out.item->name());
            }
            // Set only for a column that has a record: true when the layer's playing column equals
            // this column.
            out.isPlaying = playingColumn(main_.composition->layerStatus(layerId)) == columnId;
            break;
        }
        return out;
    }
    // An unknown layer id gives nullopt, unlike an unknown column.
    return std::nullopt;
}

std::optional<ClipTimeSources::LiveTime> MainClipTimeSources::liveTime(const Uuid &layerId) const {
    if (!gridOf(main_))
        return std::nullopt;
    const auto status = main_.composition->layerStatus(layerId);
    if (!status)
        return std::nullopt;
    // An empty layer still gives a LiveTime, with no column but the status's position and
    // duration.
    return LiveTime{playingColumn(status), status->positionMs, status->durationMs};
}

} // namespace dorv
