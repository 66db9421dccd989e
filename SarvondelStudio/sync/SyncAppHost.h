#pragma once
// What the sync controller, its applier and its publisher reach of the application above them: the
// open project and the controller state that lives in the main controller, the engines (all of them
// lower than this feature, so reached directly) and the main controller's operations that take over a
// master's project. The main controller is the one implementer and outlives the sync controller. Main
// thread only, except `onAirProvider`'s function.
#include "DorvCore/util/Uuid.h"
#include "DorvCore/util/VideoFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dorv {

class AppSettings;
class AudioController;
class CompositionEngine;
class CompositionViewModel;
class DocApplyPlan;
class EncodingViewModel;
class InputsController;
class MediaItemViewModel;
class OutputsController;
class Project;
class ProjectSettings;
class SwitcherViewModel;

class SyncAppHost {
public:
    virtual ~SyncAppHost() = default;

    // ---- The show's parts; present for the sync controller's whole life ----
    virtual AppSettings &appSettings() = 0;
    virtual std::shared_ptr<Project> project() const = 0;
    virtual SwitcherViewModel &switcher() = 0;
    virtual CompositionEngine &composition() = 0;
    // The grid's view model; null while there is none.
    virtual CompositionViewModel *compositionViewModel() = 0;
    virtual EncodingViewModel &encoding() = 0;
    virtual InputsController &inputs() = 0;
    virtual OutputsController &outputs() = 0;
    virtual AudioController &audio() = 0;

    // ---- Controller state ----
    // The identity of the open document that sync messages name.
    virtual Uuid syncDocId() const = 0;
    // Set while a master's change is being applied: nothing then counts as the operator's change.
    virtual bool applyingSync() const = 0;
    virtual void setApplyingSync(bool on) = 0;
    virtual std::string statusText() const = 0;
    virtual void setStatusText(const std::string &text) = 0;
    virtual int fadeMs() const = 0;
    // The program canvas in pixels.
    virtual double canvasWidth() const = 0;
    virtual double canvasHeight() const = 0;
    // Asks the operator to save or discard unsaved changes; false when the operator cancelled.
    virtual bool confirmDiscard() = 0;
    virtual FrameRateChoice outputFrameRate() const = 0;
    virtual bool showRecordWarning() const = 0;
    virtual void setShowRecordWarning(bool on) = 0;
    // A function the sync engine's thread may call at any time: true while output, recording or
    // streaming is on air; false once the main controller is gone.
    virtual std::function<bool()> onAirProvider() = 0;
    // The link changed: the outputs' view of it, the remote API's and the slave lock follow.
    virtual void syncLinkChanged() = 0;
    // Asks for the operator's attention until the main window is activated.
    virtual void requestAttention() = 0;

    // ---- Taking over the master's project ----
    // Loads the master's whole project under its document identity, saved at `path` (none: no file).
    virtual void syncLoadProject(std::shared_ptr<Project> project, const Uuid &docId,
                                 const std::optional<std::string> &path) = 0;
    // Applies the master's changes; `programPositionMs` is the master's program position when known.
    virtual void syncApply(const DocApplyPlan &plan, std::optional<std::int64_t> programPositionMs) = 0;
    // Switches an input's overlay as the master did, `lateMs` into its fade.
    virtual void applyOverlay(const std::shared_ptr<MediaItemViewModel> &row, bool on, double lateMs) = 0;
    // Writes the open project to the master's project copy without asking; a failure goes to the
    // status line.
    virtual void syncSaveQuietly(const std::string &path) = 0;
};

} // namespace dorv
