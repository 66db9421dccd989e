/*
 * Gives the clip clock a ClipTimeSources whose every answer is a public field. A test sets the
 * fields, calls refresh and reads what the clock made of them. Each query returns the field's
 * value at the moment it is called, so fields can change between refreshes.
 */
#pragma once
// The decks and the grid as the clip clock reads them, set by hand.
#include "SarvondelStudio/medialist/ClipTimeViewModel.h"

#include <optional>
#include <vector>

namespace dorv::test {

struct FakeSources : ClipTimeSources {
    bool grid = false;
    MediaItemViewModel *selected = nullptr;
    bool programIdle = false;
    Deck programDeck, previewDeck;
    std::vector<Layer> layerRows;
    std::optional<Layer> selLayer;
    std::optional<Cell> selCell;
    std::optional<Cell> playingCell; // the cell found for any layer's playing column
    std::optional<LiveTime> live;
    // Counts liveTime calls; it is mutable because the query is const.
    mutable int liveReads = 0;

    bool gridEnabled() const override { return grid; }
    MediaItemViewModel *selectedItem() const override { return selected; }
    bool isProgramIdle() const override { return programIdle; }
    Deck program() const override { return programDeck; }
    Deck preview() const override { return previewDeck; }
    std::vector<Layer> layers() const override { return layerRows; }
    std::optional<Layer> selectedLayer() const override { return selLayer; }
    std::optional<Cell> selectedCell() const override { return selCell; }
    // Both ids are ignored, so every layer and column resolves to the same playingCell.
    std::optional<Cell> cell(const Uuid &, const Uuid &) const override { return playingCell; }
    std::optional<LiveTime> liveTime(const Uuid &) const override {
        ++liveReads;
        return live;
    }
};

} // namespace dorv::test
