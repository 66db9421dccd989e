#pragma once
// The open document's life, carried for the main controller: opening, saving, Save As, the recovery
// copy and the auto-save, binding a project to the running application, the on-air record a project
// keeps between runs, whole-project undo and redo, applying a planned state (undo steps and a sync
// master's changes alike) and the project canvas. The main controller owns the open project; this
// controller reads and replaces it through the references it is given. Main thread only.
#include "DorvCore/projectfile/ProjectHistory.h"
#include "DorvCore/projectfile/ProjectSerializer.h"
#include "DorvCore/util/Uuid.h"
#include "DorvCore/util/VideoFormat.h"
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/project/ProjectAsker.h"
#include "SarvondelStudio/project/ShowSettings.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QTimer;

namespace dorv {

class AppSettings;
class AudioMixerViewModel;
class CompositionEngine;
class DocApplyPlan;
class EncodingViewModel;
struct ItemUpdate;
struct LayoutState;
class LiveThumbnails;
class MediaItem;
class MediaItemViewModel;
class Project;
class ProjectHost;
class ProjectSettings;
class ProjectState;
struct SessionState;
class SwitcherViewModel;

// What the project controller shares with the main controller that owns all of it.
struct ProjectRoot {
    Observable<std::shared_ptr<Project>> &project;
    Observable<std::optional<std::string>> &projectPath;
    Observable<bool> &isDirty;
    Observable<std::string> &statusText;
    bool &loading; // a project is being bound to the application
    AppSettings &appSettings;
    // The engines; read when used, so they may be made after this controller.
    const std::shared_ptr<SwitcherViewModel> &switcher;
    const std::shared_ptr<CompositionEngine> &composition;
    const std::shared_ptr<AudioMixerViewModel> &mixer;
    const std::shared_ptr<EncodingViewModel> &encoding;
    const std::shared_ptr<LiveThumbnails> &thumbnails;
};

// The references of the root are this controller's own names for the open project and the engines.
class ProjectController : private ProjectRoot {
public:
    using Clock = std::chrono::system_clock;

    ProjectController(ProjectRoot root, ProjectHost &host, ProjectAsker asker);
    ~ProjectController();
    ProjectController(const ProjectController &) = delete;
    ProjectController &operator=(const ProjectController &) = delete;

    // The questions and messages; the running program's come from the main controller, tests set their own.
    ProjectAsker asker;
    // The open project, replaced when another is opened (views watch it; the main controller owns it).
    Observable<std::shared_ptr<Project>> &openedProject() const { return project; }

    // The transition defaults, the output rate, the list-or-grid switch and this computer's preferences.
    ShowSettings show;

    // ---- Open, save, save-as and recovery ----

    // Asks before an unsaved project is replaced or closed. True means go on: the project is clean
    // (saved now, or the operator chose not to save). A save that failed or a Save As that was cancelled
    // answers false, so nothing is discarded.
    bool confirmDiscard();
    // Asks to discard, shows the open panel and opens the chosen file.
    void openProject();
    // Reads and opens a project file (the caller has asked `confirmDiscard` where that applies).
    void openProjectFile(const std::string &path);
    // Opens the recovery copy as an unsaved project without a file.
    void recoverProject();
    // Save panel, then a loud save under the chosen name; nothing when cancelled.
    void saveProjectAs();
    // Writes the project atomically; true on success. Loud failures are shown to the operator, quiet ones
    // go to the status line; the path, dirty and pending flags then stay as they were.
    bool save(const std::string &path, bool quiet);
    // The same for a caller that is asked nothing (the control API): nothing is shown; a failure goes to the
    // status line and is returned.
    std::optional<std::string> saveUnasked(const std::string &path);
    // Writes what lives only in the controllers and the engines into the project's settings.
    void collectSettings();
    // <data>/autosave/Projeto não salvo.dorv
    static std::string recoveryPath();
    // Removes the recovery file when it exists; failures are ignored.
    static void deleteRecovery();
    // Whether the open project's file may be written over without asking: false while the project came
    // from a file that lost unreadable parts, or when that file changed on disk since it was read or
    // written here.
    bool fileWritableQuietly() const;

    // ---- Loading a project into the application ----

    enum class LoadMode { local, sync };

    // Makes `project` the open project. `skipped` tells what the reader had to leave out of it.
    void loadProjectIntoUi(std::shared_ptr<Project> project, const std::optional<std::string> &path, LoadMode mode,
                           const ProjectSerializer::ReadReport &skipped = {});
    // True to go on opening a project with these settings while linked to a sync partner.
    bool confirmLinkFeatures(const ProjectSettings &settings);
    // The window layout: read when the project is written, applied when one is opened (set by the window).
    std::function<std::shared_ptr<LayoutState>()> captureLayout;
    std::function<void(const LayoutState &)> applyLayout;
    // The identity of the open document that sync messages name; new for every project opened here.
    Uuid syncDocId;

    // ---- On-air state capture and restore ----

    std::shared_ptr<SessionState> captureSession() const;
    // Puts a record back; nothing for none. Outputs that are on are never switched off.
    void restoreSession(const std::shared_ptr<SessionState> &session);
    // Writes the on-air record and the window layout into the project's existing file, silently.
    void saveSessionQuietly();

    // ---- Auto-save ----

    Observable<bool> autoSave{true};
    Observable<int> autoSaveMinutes{5};
    // Starts the repeating 15 s check (end of the main controller's construction).
    void startAutoSave();
    // One check (the timer's; public for tests).
    void autoSaveIfDue();
    Clock::time_point lastSaveDate;
    bool autoSavePending = false;
    std::unique_ptr<QTimer> autoSaveTimer;
    std::function<bool()> editorOpen; // set by the main window: a sheet is up

    // ---- Undo history and planned states ----

    // What the settings function of `applyDocPlan` makes of a plan's settings before they are applied.
    using PlanSettings = std::function<std::shared_ptr<ProjectSettings>(const std::shared_ptr<ProjectSettings> &)>;

    ProjectHistory history;
    std::unique_ptr<QTimer> historyTimer;
    // A snapshot of the open project's inputs and settings for the undo history.
    std::shared_ptr<const ProjectState> captureState() const;
    // Restarts the 0.5 s debounce after which the project is recorded (or the history restarted).
    void noteHistoryChange();
    // Records now (or restarts the history when a restart is pending); the debounce stops.
    void flushHistory();
    // Forgets every step and starts the history from the project as it is.
    void resetHistory();
    // Restarts the history from the project as it is after the debounce, recording nothing (a sync
    // master's change is no step of this operator's).
    void resetHistoryLater();
    // One undo (true) or redo (false) step, asking first when it would take inputs off the air.
    void stepHistory(bool undo);
    // Brings the running application to a plan's next state: inputs removed, added, reordered and
    // updated in place, `settings` of the plan's settings applied, the project renamed.
    void applyDocPlan(const DocApplyPlan &plan, std::optional<std::int64_t> programPositionMs,
                      const PlanSettings &settings);
    // Applies one changed input of a plan to the model, the row, its runtime, the grid and the decks.
    void syncUpdate(const std::shared_ptr<MediaItemViewModel> &row, const ItemUpdate &update,
                    std::optional<std::int64_t> programPositionMs);
    // Installs `settings`, keeping this computer's own object for every section not in `sections`;
    // answers the canvas size to apply afterwards, when it changed.
    std::optional<std::pair<int, int>> applySharedSettings(const std::shared_ptr<ProjectSettings> &settings,
                                                           const std::vector<std::string> &sections);
    static void copyMeta(const MediaItem &from, MediaItem &to);
    static void copyClip(const MediaItem &from, MediaItem &to);
    // A file-backed input whose thumbnail or duration is missing.
    static bool needsProbe(const MediaItem &item);

    // ---- The project canvas ----

    Observable<double> canvasWidth{1920};
    Observable<double> canvasHeight{1080};
    Observable<bool> isCustomCanvas{false};
    Observable<std::string> customCanvasWidth{"1920"};
    Observable<std::string> customCanvasHeight{"1080"};
    // How the canvas fits the LED monitor, when it is worth saying; empty otherwise.
    Observable<std::string> canvasInfoText;

    // One entry of the canvas size picker.
    struct CanvasChoice {
        std::string label;
        int width = 0;
        int height = 0;
        bool isCustom = false;
        // "custom", or "<width>x<height>".
        std::string id() const;
        bool operator==(const CanvasChoice &) const = default;
    };
    std::vector<CanvasChoice> canvasChoices() const;
    std::string canvasChoiceId() const;
    void setCanvasChoiceId(const std::string &id);
    // The checked and confirmed change of the canvas; `done` (optional) hears true when the canvas now
    // has the requested size. The confirmation may come later: this returns at once.
    void requestCanvas(int width, int height, std::function<void(bool)> done = {});
    std::optional<std::pair<int, int>> customCanvasSize() const;
    void applyCustomCanvas();
    // Why a size cannot be used, or nothing.
    std::optional<std::string> canvasRefusal(int width, int height) const;
    // Sets the canvas without asking; `rescale` fits what was placed on the old canvas to the new one.
    void applyCanvas(int width, int height, bool rescale);
    // Rebuilds every input's runtime for a new canvas, keeping what was on air.
    void rebuildForCanvas();
    // The GPU test behind `canvasRefusal` for large sizes; replaceable by tests.
    std::function<bool(int width, int height)> gpuAcceptsCanvas;
    // "1920 × 1080"
    std::string canvasLabel() const;
    VideoFormat programFormat() const;
    // Recomputes the canvas mirror and the output-fit texts.
    void refreshCanvasState();

private:
    ProjectHost &host_;
    // Held by callbacks that may outlive this controller (the canvas question).
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    bool historyResetPending = false;
    void removePlannedInput(const Uuid &id);

    // Writes the project to `path` and records it as saved; `failed` hears why when it could not.
    bool write(const std::string &path, bool quiet, const std::function<void(const std::string &)> &failed);
    // Notes the size and modification time of the project's file after a read or a write, so a later
    // quiet save can tell that another program changed it.
    void noteFileState(const std::optional<std::string> &path);
    struct FileStamp {
        std::int64_t size = -1;
        std::int64_t mtimeNs = 0;
        bool operator==(const FileStamp &) const = default;
    };
    static std::optional<FileStamp> stampOf(const std::string &path);
    std::optional<FileStamp> fileStamp_;
    bool fileHasSkippedParts_ = false; // the file lost unreadable parts when it was read
    // The open project took the streams of the application settings and has not reached a file since;
    // the settings keep them until it does.
    bool streamsAwaitSave_ = false;
    // Once the project that took them is on disk, the streams leave the application settings (true when
    // they did; the caller saves the settings).
    bool releaseMovedStreams();
    bool fileChangedOnDisk() const;
    // " (ignorados por ilegíveis: ...)" after the status of a project that lost unreadable parts.
    static std::string skippedPartsNote(const ProjectSerializer::ReadReport &report);
    // Collects the settings and writes the recovery copy; false with the reason on failure.
    bool writeRecoveryCopy(std::string *error);
    // Writes the grid's live values that wait for their commit, so a save or the save question sees them.
    void commitGridValues();
    void installObservers();
    // Shows a failure to the operator.
    void tell(const std::string &text) const;
};

} // namespace dorv
