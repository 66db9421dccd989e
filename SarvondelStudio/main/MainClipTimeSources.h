#pragma once
// What the clip clock reads of the show, taken from the controller's switcher, selection and grid.
// Main thread only; lives as long as the controller.
#include "SarvondelStudio/medialist/ClipTimeViewModel.h"

namespace dorv {

class MainViewModel;
class PlayerSlot;

class MainClipTimeSources final : public ClipTimeSources {
public:
    explicit MainClipTimeSources(const MainViewModel &main) : main_(main) {}

    bool gridEnabled() const override;
    MediaItemViewModel *selectedItem() const override;
    bool isProgramIdle() const override;
    Deck program() const override;
    Deck preview() const override;
    // The grid's rows are read from the grid engine: its model's layers (top row first, numbered from 1
    // at the bottom) with the engine's status of each.
    std::vector<Layer> layers() const override;
    std::optional<Layer> selectedLayer() const override;
    std::optional<Cell> selectedCell() const override;
    std::optional<Cell> cell(const Uuid &layerId, const Uuid &columnId) const override;
    std::optional<LiveTime> liveTime(const Uuid &layerId) const override;

private:
    static Deck deckOf(const PlayerSlot &slot);
    std::optional<Layer> layerOf(const Uuid &layerId) const;
    const MainViewModel &main_;
};

} // namespace dorv
