/*
 * Declares the adapter that implements MediaListActions on top of a MainViewModel and a UIRouter.
 * It is also a QObject, so it can own watches and be parented to a Qt object. Every override
 * forwards to the view model, its switcher or the router; nothing is stored besides the two
 * references.
 */
#pragma once
// The media list's way to the controller, the switcher and the main window's router: one object the main
// view hands to the list. Main thread only.
#include "SarvondelStudio/medialist/views/MediaListActions.h"

#include <QObject>

namespace dorv {

class MainViewModel;
class UIRouter;

// QObject comes first so that the Qt parent can own and delete the object, while the list sees it
// only through MediaListActions.
class MainListActions : public QObject, public MediaListActions {
public:
    // The parent, when given, deletes the object; the view model and router are not owned.
    MainListActions(MainViewModel &vm, UIRouter &router, QObject *parent = nullptr);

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
    // Unlike deckPositionMs, this answers a double, and the implementation always answers nullopt.
    std::optional<double> gridPositionMs(const MediaItemViewModel &item) const override;

    void editClipFor(const std::shared_ptr<MediaItemViewModel> &item) override;
    void adjustInputFor(const std::shared_ptr<MediaItemViewModel> &item) override;
    void convert(const std::shared_ptr<MediaItemViewModel> &item) override;
    void rename(const std::shared_ptr<MediaItemViewModel> &item) override;
    void showInputMonitor(const std::shared_ptr<MediaItemViewModel> &item) override;
    std::string editClipHint() const override;

private:
    // Both references are held for the object's lifetime, so the view model and router must
    // outlive it and the watches it installs.
    MainViewModel &vm_;
    UIRouter &router_;
};

} // namespace dorv
