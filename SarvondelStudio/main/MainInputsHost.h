#pragma once
// The inputs controller's view of the show: the open project and status line of the main controller,
// the switcher's decks, the grid engine and its view model, and the aux outputs. Main thread only; lives
// as long as the controller.
#include "SarvondelStudio/medialist/InputsHost.h"

namespace dorv {

class InputsAsker;
class MainViewModel;

class MainInputsHost final : public InputsHost {
public:
    explicit MainInputsHost(MainViewModel &main) : main_(main) {}

    std::shared_ptr<Project> project() const override;
    std::optional<std::string> projectPath() const override;
    void markDirty() override;
    void setStatus(const std::string &text) override;
    bool isSlaveLocked() const override;
    bool applyingSync() const override;
    int fadeMs() const override;
    bool doubleClickTakes() const override;

    bool hasDecks() const override;
    std::optional<PreviewDeckState> previewDeck() const override;
    std::optional<ProgramDeckState> programDeck() const override;
    void loadPreview(const std::shared_ptr<MediaItemViewModel> &row) override;
    void seekPreview(std::int64_t positionMs) override;
    void take() override;
    void releaseFromDecks(const std::shared_ptr<MediaItemViewModel> &row) override;
    std::optional<bool> togglePlayOnDeck(const MediaItemViewModel &row) override;
    void reloadDecks(const std::shared_ptr<MediaItemViewModel> &row,
                     const std::optional<ProgramDeckState> &onAir) override;
    void clearDeckEndFlags(const MediaItemViewModel &row) override;
    void refreshDeckAudio() override;
    void itemLoopChanged(const std::shared_ptr<MediaItemViewModel> &row) override;
    void overlaySwitched(const MediaItemViewModel &row) override;
    void publishOverlays(std::vector<std::shared_ptr<OverlayState>> overlays) override;

    bool gridBound() const override;
    void placeOnGrid(const std::vector<std::shared_ptr<MediaItemViewModel>> &rows) override;
    void gridInputRemoved(const Uuid &id) override;
    void rebindGrid() override;
    void gridInputChanged(const Uuid &id, GridInputChange change) override;
    bool gridPlaysRuntime(const CompositeRenderer *runtime) const override;
    void gridApplyAudio() override;

    bool auxShows(const MediaItemViewModel &row) const override;
    RuntimeReaper *gridReaper() override;

    // The confirmation panel of the running program.
    static InputsAsker panelAsker();

private:
    MainViewModel &main_;
};

} // namespace dorv
