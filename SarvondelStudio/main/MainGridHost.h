#pragma once
// What the grid view model reads of the controller and asks of it: inputs, status line, change marking,
// the runtime policy, settings, adding and removing inputs and opening projects. Main thread only; lives
// as long as the controller.
#include "SarvondelStudio/grid/GridHost.h"

namespace dorv {

class MainViewModel;

class MainGridHost final : public CompositionGridHost {
public:
    explicit MainGridHost(MainViewModel &main) : main_(main) {}

    CompositionEngine &engine() const override;
    std::vector<std::shared_ptr<MediaItemViewModel>> items() const override;
    void setStatus(const std::string &text) override;
    void markDirty() override;
    void applyRuntimePolicyToAll() override;
    void itemsChanged() override;
    bool isSlaveLocked() const override;
    AppSettings &appSettings() const override;
    void saveSettings() override;
    double canvasWidth() const override;
    double canvasHeight() const override;
    void addPaths(const std::vector<std::string> &paths,
                  std::vector<std::shared_ptr<MediaItemViewModel>> &added) override;
    std::shared_ptr<MediaItemViewModel> addLiveInput(std::shared_ptr<MediaItem> item) override;
    std::shared_ptr<MediaItemViewModel> copyInputForGrid(const Uuid &id) override;
    void removeItem(const std::shared_ptr<MediaItemViewModel> &row) override;
    bool confirmDiscard() override;
    void openProjectFile(const std::string &path) override;
    bool auxShows(const MediaItemViewModel &row) const override;

    // Creates the controller's grid view model over its engine.
    static void create(MainViewModel &main, std::unique_ptr<CompositionGridHost> &holder);

private:
    MainViewModel &main_;
};

} // namespace dorv
