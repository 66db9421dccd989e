#pragma once
// The media list's actions over the feature controllers: the inputs, the open document, the switcher's
// decks and the grid engine. The sheets and windows belong to the main window, which sets the hooks below
// (an unset hook does nothing). Main thread only; the controllers and the engines' owner outlive it.
#include "SarvondelStudio/medialist/views/MediaListActions.h"

#include <functional>
#include <vector>

namespace dorv {

class CompositionEngine;
class InputsController;
class ProjectController;
class SwitcherViewModel;

class MainListActions final : public MediaListActions {
public:
    // The engines may be null (a test without them); they are read when used.
    MainListActions(InputsController &inputs, ProjectController &document,
                    const std::shared_ptr<SwitcherViewModel> &switcher, const std::shared_ptr<CompositionEngine> &grid);
    ~MainListActions() override;

    using ItemHook = std::function<void(const std::shared_ptr<MediaItemViewModel> &)>;
    // UIRouter::editClipFor, adjustInputFor, the convert sheet, rename; the input monitor window.
    ItemHook onEditClip, onAdjust, onConvert, onRename, onShowMonitor, onCancelConversion;
    // Shortcuts::hint of the clip-editing command.
    std::function<std::string()> onEditClipHint;

    std::vector<std::shared_ptr<MediaItemViewModel>> items() const override;
    std::shared_ptr<MediaItemViewModel> selectedItem() const override;
    void setSelectedItem(const std::shared_ptr<MediaItemViewModel> &item) override;
    bool gridView() const override;
    bool isSlaveLocked() const override;
    VideoFormat programFormat() const override;

    void previewItem(const std::shared_ptr<MediaItemViewModel> &item) override;
    void directTake(const std::shared_ptr<MediaItemViewModel> &item) override;
    void moveItem(const std::shared_ptr<MediaItemViewModel> &item, int index) override;
    void moveSelected(int offset) override;
    void removeSelected() override;
    void addPaths(const std::vector<std::string> &paths) override;
    bool confirmDiscard() override;
    void openProjectFile(const std::string &path) override;
    void createImage(const std::shared_ptr<MediaItemViewModel> &item) override;
    void cancelConversion(const std::shared_ptr<MediaItemViewModel> &item) override;
    void markDirty() override;

    void loadPreview(const std::shared_ptr<MediaItemViewModel> &item) override;
    bool previewHolds(const MediaItemViewModel &item) const override;
    void take() override;
    std::optional<std::int64_t> deckPositionMs(const MediaItemViewModel &item) const override;
    std::optional<double> gridPositionMs(const MediaItemViewModel &item) const override;

    void editClipFor(const std::shared_ptr<MediaItemViewModel> &item) override;
    void adjustInputFor(const std::shared_ptr<MediaItemViewModel> &item) override;
    void convert(const std::shared_ptr<MediaItemViewModel> &item) override;
    void rename(const std::shared_ptr<MediaItemViewModel> &item) override;
    void showInputMonitor(const std::shared_ptr<MediaItemViewModel> &item) override;
    std::string editClipHint() const override;

private:
    InputsController &inputs_;
    ProjectController &document_;
    const std::shared_ptr<SwitcherViewModel> &switcher_;
    const std::shared_ptr<CompositionEngine> &grid_;
    std::vector<SignalToken> tokens_;
};

} // namespace dorv
