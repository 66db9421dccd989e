#pragma once
// What the composite input editor reaches of the application: the project's inputs, the shared timers,
// the centre-origin preference, the project's saved placements and the reaper that disposes of retired
// renderers. The main controller is the one implementer; it outlives every editor, and an implementation
// whose controller is gone answers empty and does nothing. Main thread only.
#include "DorvCore/model/PlacePreset.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class MediaItemViewModel;
class RuntimeReaper;

class CompositeEditorHost {
public:
    virtual ~CompositeEditorHost() = default;

    // The project's inputs in list order.
    virtual std::vector<std::shared_ptr<MediaItemViewModel>> items() const = 0;

    // The application-wide "X and Y from the canvas centre" preference.
    virtual bool editorCenterOrigin() const = 0;
    // Stores the preference and writes the settings file at once.
    virtual void setEditorCenterOrigin(bool on) = 0;

    // The project's saved placements; absent when the project keeps no list.
    virtual std::optional<std::vector<PlacePreset>> placePresets() const = 0;
    // Replaces the project's list and marks the project changed.
    virtual void setPlacePresets(std::optional<std::vector<PlacePreset>> presets) = 0;

    // Re-binds the show's shared timers to the project's timer layers.
    virtual void syncTimers() = 0;

    // Where a closed editor's renderer is disposed of; null disposes of it at once on the main thread.
    virtual RuntimeReaper *reaper() = 0;
};

// Asks the operator for one file of the given extensions (".png", with the dot); absent when cancelled.
using CompositeEditorFileAsker =
    std::function<std::optional<std::string>(const std::string &title, const std::vector<std::string> &extensions)>;

} // namespace dorv
