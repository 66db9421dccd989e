#pragma once
// Everything a project stores besides its inputs, one section per concern. Owned by its project and
// shared by reference: the application keeps sections (std::shared_ptr) and changes them in place on the
// main thread; nothing here takes a lock.
//
// Reading never fails because one section is damaged: every key is optional and every section falls back
// on its own. The six sections `output`, `aux`, `encoding`, `audio`, `transition` and `mixer` are never
// null; the others are null when absent.
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/led3d/Led3DSettings.h"
#include "DorvCore/model/AudioMixerSettings.h"
#include "DorvCore/model/AudioSettings.h"
#include "DorvCore/model/AuxOutputSettings.h"
#include "DorvCore/model/EncodingSettings.h"
#include "DorvCore/model/LayoutState.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/PlacePreset.h"
#include "DorvCore/model/SessionState.h"
#include "DorvCore/model/TransitionSettings.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class ProjectSettings {
public:
    std::shared_ptr<SessionState> session; // what was on air at the last save
    std::shared_ptr<LayoutState> layout;   // the main window layout
    std::shared_ptr<OutputSettings> output = std::make_shared<OutputSettings>();
    std::shared_ptr<AuxOutputSettings> aux = std::make_shared<AuxOutputSettings>(); // "Saída 2"
    std::optional<std::vector<std::shared_ptr<AuxOutputSettings>>> extraAux;
    std::shared_ptr<EncodingSettings> encoding = std::make_shared<EncodingSettings>();
    std::shared_ptr<AudioSettings> audio = std::make_shared<AudioSettings>();
    std::shared_ptr<TransitionSettings> transition = std::make_shared<TransitionSettings>();
    std::shared_ptr<AudioMixerSettings> mixer = std::make_shared<AudioMixerSettings>();
    bool gridView = false; // the main area shows the clip grid instead of the inputs list
    std::shared_ptr<CompositionSettings> composition;
    std::optional<std::vector<PlacePreset>> placePresets;
    std::optional<std::string> mode; // "Dorv" or "Glimora"; see ProjectMode
    std::shared_ptr<Led3DSettings> led3D;

    // How many unreadable list elements reading skipped in all sections; the project reader reports them.
    // Never stored.
    int droppedOnRead = 0;

    ProjectSettings() = default;
    ProjectSettings(ProjectSettings &&) = default;
    ProjectSettings &operator=(ProjectSettings &&) = default;
    // A copy would share every section: use clone().
    ProjectSettings(const ProjectSettings &) = delete;
    ProjectSettings &operator=(const ProjectSettings &) = delete;

    // An independent deep copy through the JSON form (written compact with nulls, read back). Throws
    // JsonDecodeError when the round trip fails, rather than handing out default settings in its place.
    std::shared_ptr<ProjectSettings> clone() const;

    // Throws JsonDecodeError only when `value` is not an object.
    static ProjectSettings fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
