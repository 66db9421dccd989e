#pragma once
// What the media list, its rows, tiles, menus and the clip dialog read of the controller and do through
// it and through the main window's sheet router. The main window hands the list one implementation over
// MainViewModel, the switcher and UIRouter; tests hand it their own. Main thread only.
#include "DorvCore/util/VideoFormat.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class MediaItemViewModel;

class MediaListActions {
public:
    virtual ~MediaListActions() = default;

    // ---- State the list shows (the implementation emits the signals below when it changes) --------
    virtual std::vector<std::shared_ptr<MediaItemViewModel>> items() const = 0;
    virtual std::shared_ptr<MediaItemViewModel> selectedItem() const = 0;
    virtual void setSelectedItem(const std::shared_ptr<MediaItemViewModel> &item) = 0;
    // Tiles instead of rows.
    virtual bool gridView() const = 0;
    // This computer follows a sync master: dropped files are refused.
    virtual bool isSlaveLocked() const = 0;
    virtual VideoFormat programFormat() const = 0;

    Signal<> itemsChanged;     // the list of inputs or its order
    Signal<> selectionChanged; // selectedItem
    Signal<> modeChanged;      // gridView
    Signal<> formatChanged;    // programFormat

    // ---- Controller operations -----------------------------------------------------------------
    virtual void previewItem(const std::shared_ptr<MediaItemViewModel> &item) = 0;
    virtual void directTake(const std::shared_ptr<MediaItemViewModel> &item) = 0;
    virtual void moveItem(const std::shared_ptr<MediaItemViewModel> &item, int index) = 0;
    virtual void moveSelected(int offset) = 0;
    virtual void removeSelected() = 0;
    virtual void addPaths(const std::vector<std::string> &paths) = 0;
    // Asks to save unsaved changes; true means go on.
    virtual bool confirmDiscard() = 0;
    virtual void openProjectFile(const std::string &path) = 0;
    virtual void createImage(const std::shared_ptr<MediaItemViewModel> &item) = 0;
    virtual void cancelConversion(const std::shared_ptr<MediaItemViewModel> &item) = 0;
    virtual void markDirty() = 0;

    // ---- Switcher ----------------------------------------------------------------------------------
    virtual void loadPreview(const std::shared_ptr<MediaItemViewModel> &item) = 0;
    // The PREVIEW deck holds this very input.
    virtual bool previewHolds(const MediaItemViewModel &item) const = 0;
    // TAKE with the default transition kind and the switcher's cue cause.
    virtual void take() = 0;
    // The position in ms of the deck that holds the input, PREVIEW first; absent on no deck.
    virtual std::optional<std::int64_t> deckPositionMs(const MediaItemViewModel &item) const = 0;
    // The position in ms from the IN point on the first grid layer that plays the input; absent when
    // none does or the grid is off.
    virtual std::optional<double> gridPositionMs(const MediaItemViewModel &item) const = 0;

    // ---- Sheets and windows of the main window ---------------------------------------------------
    virtual void editClipFor(const std::shared_ptr<MediaItemViewModel> &item) = 0;
    virtual void adjustInputFor(const std::shared_ptr<MediaItemViewModel> &item) = 0;
    virtual void convert(const std::shared_ptr<MediaItemViewModel> &item) = 0;
    virtual void rename(const std::shared_ptr<MediaItemViewModel> &item) = 0;
    // The big monitor window of the input; nothing when the window is gone.
    virtual void showInputMonitor(const std::shared_ptr<MediaItemViewModel> &item) = 0;
    // " (<key>)" of the clip-editing command, or "" when it has no key.
    virtual std::string editClipHint() const { return {}; }
};

} // namespace dorv
