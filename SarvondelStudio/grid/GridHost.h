#pragma once
// What the grid view model needs of the controller that owns it, and the dialogs it asks the main window
// to open. The controller implements the host; the main window fills the dialogs. Main thread only.
#include "DorvCore/composition/CompositionNavigation.h"
#include "DorvCore/model/InputGeometry.h"
#include "DorvCore/util/Uuid.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class AppSettings;
class CompositionEngine;
class MediaItem;
class MediaItemViewModel;

class CompositionGridHost {
public:
    virtual ~CompositionGridHost() = default;
    virtual CompositionEngine &engine() const = 0;
    virtual std::vector<std::shared_ptr<MediaItemViewModel>> items() const = 0;
    virtual void setStatus(const std::string &text) = 0;
    virtual void markDirty() = 0;
    virtual void applyRuntimePolicyToAll() = 0;
    virtual void itemsChanged() = 0;
    // This computer follows a sync master.
    virtual bool isSlaveLocked() const = 0;
    virtual AppSettings &appSettings() const = 0;
    virtual void saveSettings() = 0;
    virtual double canvasWidth() const = 0;
    virtual double canvasHeight() const = 0;
    // Media files and folders for the grid; the new inputs are appended to `added` in order.
    virtual void addPaths(const std::vector<std::string> &paths,
                          std::vector<std::shared_ptr<MediaItemViewModel>> &added) = 0;
    // An input added without placing it in cells.
    virtual std::shared_ptr<MediaItemViewModel> addLiveInput(std::shared_ptr<MediaItem> item) = 0;
    // A cell's own copy of a file, image or audio input; null for any other input.
    virtual std::shared_ptr<MediaItemViewModel> copyInputForGrid(const Uuid &id) = 0;
    virtual void removeItem(const std::shared_ptr<MediaItemViewModel> &row) = 0;
    virtual bool confirmDiscard() = 0;
    virtual void openProjectFile(const std::string &path) = 0;
    // An aux output shows this input on its own.
    virtual bool auxShows(const MediaItemViewModel &row) const = 0;
};

// One cell of a column as the size, position and crop adjuster shows it.
struct GridAdjustCell {
    CellRef ref;
    std::shared_ptr<MediaItemViewModel> item;
    std::string label;
    std::optional<InputGeometry> geometry;
};

// The dialogs of the main window that grid commands open; any left empty is not offered.
struct GridDialogs {
    // A one-line text dialog; `done` hears the entered text when confirmed.
    std::function<void(const std::string &title, const std::string &prompt, const std::string &initial,
                       std::function<void(const std::string &)> done)>
        rename;
    // A question whose stop button consents; `done` hears true for stop, false for keep.
    std::function<void(const std::string &title, const std::string &detail, const std::string &stop,
                       std::function<void(bool)> done)>
        confirm;
    // The list of the project's inputs for a cell.
    std::function<void(std::function<void(std::shared_ptr<MediaItemViewModel>)> done)> pickInput;
    std::function<void(const std::shared_ptr<MediaItemViewModel> &)> editClip;
    std::function<void(const std::shared_ptr<MediaItemViewModel> &)> adjustInput;
    std::function<void(std::vector<GridAdjustCell> cells, int selected, const std::string &title)> adjustCells;
    std::function<void(const std::shared_ptr<MediaItemViewModel> &)> convert;
};

} // namespace dorv
