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
    // The grid's rows come with the grid engine; until it runs the clock reads the decks only.
    std::vector<Layer> layers() const override { return {}; }
    std::optional<Layer> selectedLayer() const override { return std::nullopt; }
    std::optional<Cell> selectedCell() const override { return std::nullopt; }
    std::optional<Cell> cell(const Uuid &, const Uuid &) const override { return std::nullopt; }
    std::optional<LiveTime> liveTime(const Uuid &) const override { return std::nullopt; }

private:
    static Deck deckOf(const PlayerSlot &slot);
    const MainViewModel &main_;
};

} // namespace dorv
