#pragma once
// What the project controller needs of the application that owns it beyond the open project and the
// engines: the input rows and their runtimes, the outputs, and the show settings the other features
// hold. The main controller implements it. Main thread only; lives as long as the project controller.
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/project/ProjectOutputs.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace dorv {

struct CompositionSettings;
class MediaItem;
class MediaItemViewModel;
class ProjectSettings;

class ProjectHost {
public:
    using Rows = std::vector<std::shared_ptr<MediaItemViewModel>>;
    virtual ~ProjectHost() = default;

    // ---- The input rows ----
    virtual Rows rows() const = 0;
    virtual void setRows(Rows rows) = 0;
    // A new row of an input of the project (not listed), its runtimes made with the program's registry.
    virtual std::shared_ptr<MediaItemViewModel> makeRow(std::shared_ptr<MediaItem> item) const = 0;
    // The row of an input id, or null.
    virtual std::shared_ptr<MediaItemViewModel> rowOf(const Uuid &id) const = 0;
    virtual std::shared_ptr<MediaItemViewModel> selectedItem() const = 0;
    // Selects through the selection's own rules.
    virtual void select(const std::shared_ptr<MediaItemViewModel> &row) = 0;
    // Clears the selection without loading anything into PREVIEW.
    virtual void clearSelectionQuietly() = 0;
    // Every row lets go of its runtime and subscriptions; the list and the selection are emptied.
    virtual void clearInputs() = 0;
    // The ids grid cells play in the grid in force.
    virtual std::unordered_set<Uuid> policyCellIds() const = 0;
    // The runtime policy reads `grid` instead of the project's while a planned list is built.
    virtual void setPolicyGrid(std::optional<std::shared_ptr<CompositionSettings>> grid) = 0;
    virtual void applyRuntimePolicy(MediaItemViewModel &row, const std::unordered_set<Uuid> *cells) = 0;
    virtual void applyRuntimePolicyToAll() = 0;
    virtual void attachTokensOnly(const std::shared_ptr<MediaItemViewModel> &row) = 0;
    virtual void detach(const std::shared_ptr<MediaItemViewModel> &row) = 0;
    virtual void probeInput(const std::shared_ptr<MediaItemViewModel> &row) = 0;
    virtual void rebuildRuntime(const std::shared_ptr<MediaItemViewModel> &row, bool play) = 0;
    virtual void removeFromComposition(const Uuid &id) = 0;
    // The follow-up of every change of the list.
    virtual void itemsChanged() = 0;
    virtual void syncTimers() = 0;
    virtual void refreshOverlays() = 0;
    // The runtime takes the input's placement, or its IN point and the decks forget where it ended.
    virtual void placeLayers(MediaItemViewModel &row) = 0;
    virtual void applyClip(MediaItemViewModel &row) = 0;

    // ---- The outputs ----
    virtual ProjectOutputs &outputs() = 0;

    // ---- The show settings the other features hold ----
    // The project's settings into the controls (every observer runs); `local` also takes the monitor and
    // the audio device, which a sync master does not choose for this computer.
    virtual void loadShowSettings(const ProjectSettings &settings, bool local) = 0;
    // The same after a planned state: only values that differ are assigned.
    virtual void assignShowSettings(const ProjectSettings &settings) = 0;
    // The controls' values into the settings.
    virtual void collectShowSettings(ProjectSettings &settings) const = 0;
    virtual std::optional<std::string> selectedAudioDevice() const = 0;

    // ---- The root ----
    virtual void markDirty() = 0;
    virtual bool isSlaveLocked() const = 0;
    virtual std::string slaveRefusal() const = 0;
    // While linked by sync: why the partner cannot follow a project with these settings, as the question
    // to ask before opening it; none when it can.
    virtual std::optional<std::string> openProjectQuestion(const ProjectSettings &) const { return std::nullopt; }
    // While linked by sync: the refusal of a feature the partner lacks; none when it has it.
    virtual std::optional<std::string> refusePartnerFeature(std::string_view) const { return std::nullopt; }
};

} // namespace dorv
