#pragma once
// What the grid engine reads of the controller: the inputs, the switcher, the master volume and the
// grid's application settings. Main thread only; lives as long as the controller.
#include "SarvondelStudio/grid/CompositionEngine.h"

namespace dorv {

class MainViewModel;

class MainCompositionHost final : public CompositionHost {
public:
    explicit MainCompositionHost(MainViewModel &main) : main_(main) {}

    std::vector<std::shared_ptr<MediaItemViewModel>> items() const override;
    std::vector<Uuid> projectItemIds() const override;
    SwitcherViewModel *switcher() const override;
    int volumePercent() const override;
    void setVolumePercent(int percent) override;
    std::int64_t warmClips() const override;
    bool waitFirstFrame() const override;
    bool previewAutoPlay() const override;
    void markDirty() override;

    // Hooks the engine into the controller: the grid's sound for the program mix.
    static void wire(MainViewModel &main);

private:
    MainViewModel &main_;
};

} // namespace dorv
