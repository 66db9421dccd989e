#pragma once
// The application's one central controller: it owns the open project, the list of input rows, the
// engines and the view models of the panels, and every window, sheet, menu and remote-control host
// reaches the show through it. Main thread only (construction, every operation, every handler and
// timer); the one value other threads read is `onAirFlag`.
//
// The members are grouped by topic; each topic's operations live in main/MainViewModel<Topic>.cpp.
// Observable properties are `Observable<T>`: assigning runs the property's observer, watchers hear of a
// real change only, and every change also reaches the controller's Signal `changed`.
#include "DorvCore/model/LayoutState.h"
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/SessionState.h"
#include "DorvCore/projectfile/ProjectHistory.h"
#include "DorvCore/projectfile/ProjectSerializer.h"
#include "DorvCore/util/Uuid.h"
#include "DorvCore/util/VideoFormat.h"
#include "SarvondelStudio/foundation/MonitorService.h"
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/UiClock.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QTimer;

namespace dorv {

class AppSettings;
class DocApplyPlan;
struct ItemUpdate;
class ProjectState;
class AudioController;
class AudioHost;
class AudioMixerViewModel;
class AdvancedOutputHost;
class ClipTimeSources;
class ClipTimeViewModel;
class CompositionEngine;
class CompositionHost;
class CompositionGridHost;
class CompositionViewModel;
class ConversionController;
class EncodingViewModel;
class Led3DSettings;
class InputsController;
class InputsHost;
class MediaItemViewModel;
class OperatorCommands;
class OutputsController;
class OutputsHost;
class RemoteController;
class SwitcherViewModel;
class SyncViewModel;
class SystemLoad;
class TimerViewModel;
class UpdateController;

class MainViewModel : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::system_clock;

    // ================================================================================================
    // Construction and wiring
    // ================================================================================================

    // Builds the controller, its engines and its timers; `appSettings` is shared with the application
    // and must outlive the controller. Main thread; cannot fail.
    explicit MainViewModel(AppSettings &appSettings, QObject *parent = nullptr);
    // Only releases what it holds: stopping is `shutdown`'s job.
    ~MainViewModel() override;
    MainViewModel(const MainViewModel &) = delete;
    MainViewModel &operator=(const MainViewModel &) = delete;

    // The sound: master device, volume, mute, meters, solo and the test tone.
    AudioController &audio() const;
    // The update check of the maker's service.
    UpdateController &updates() const;

    // ---- Engines, view models and bookkeeping (plain state) ----------------------------------------
    bool loading = false; // a project is being bound to the application
    bool syncWasSlave = false;
    Signal<> slaveChanged;
    AppSettings &appSettings;
    std::shared_ptr<SwitcherViewModel> switcher;
    // The one path of operator intents (keys, menu, buttons, the control API) and the slave gate.
    std::unique_ptr<OperatorCommands> commands;
    std::shared_ptr<EncodingViewModel> encoding;
    std::shared_ptr<AudioMixerViewModel> mixer;
    // The control API and OSC: their models, hosts and the API's view of the sync role.
    RemoteController &remote() const;
    std::shared_ptr<SyncViewModel> sync;
    std::shared_ptr<CompositionEngine> composition;
    std::shared_ptr<CompositionViewModel> compositionVM;
    std::shared_ptr<ClipTimeViewModel> clipTime;
    Uuid syncDocId;
    bool applyingSync = false; // set by the sync applier while a master's change is applied
    ProjectHistory history;
    std::unique_ptr<QTimer> historyTimer;
    bool historyResetPending = false;
    std::unique_ptr<QTimer> autoSaveTimer;
    Clock::time_point lastSaveDate;
    bool autoSavePending = false;
    std::function<bool()> editorOpen; // set by the main window: a sheet is up
    std::unique_ptr<SystemLoad> load;
    std::atomic<bool> onAirFlag{false}; // any thread
    std::function<std::shared_ptr<LayoutState>()> captureLayout; // set by the main window
    std::function<void(const LayoutState &)> applyLayout;        // set by the main window

    // ---- Observed state ----------------------------------------------------------------------------
    Observable<bool> autoSave{true};
    Observable<int> autoSaveMinutes{5};
    Observable<std::shared_ptr<TimerViewModel>> activeTimer;
    Observable<std::shared_ptr<Project>> project;
    Observable<std::optional<std::string>> projectPath;
    Observable<bool> isDirty{false};
    Observable<bool> gridView{false};
    Observable<std::string> statusText{"Pronto."};
    Observable<int> fadeMs{500};
    Observable<TransitionKind> defaultTransition{TransitionKind::fade};
    Observable<bool> doubleClickTakes{true};
    Observable<bool> previewAutoPlay{true};
    Observable<bool> restartOnTake{true};
    Observable<FrameRateChoice> outputFrameRate{FrameRateChoice(30, false)};
    Observable<double> canvasWidth{1920};
    Observable<double> canvasHeight{1080};
    Observable<bool> isCustomCanvas{false};
    Observable<std::string> customCanvasWidth{"1920"};
    Observable<std::string> customCanvasHeight{"1080"};
    Observable<std::string> canvasInfoText;
    Observable<bool> showDeckBars{true};
    Observable<bool> showRecordWarning{true};

    // ================================================================================================
    // Controller state, status line and change marking
    // ================================================================================================

    // Records an operator change: dirty, auto-save pending, sync told, undo debounce restarted. Nothing
    // while a master's change is being applied.
    void markDirty();
    // The same, and nothing while a project is being loaded (show settings observers).
    void markDirtyUnlessLoading();
    // True when this computer follows a sync master.
    bool isSlaveLocked() const;
    // "SLAVE: os comandos ficam no master (<partner>)."
    std::string slaveRefusal() const;

    // ================================================================================================
    // Project open, save, save-as and recovery
    // ================================================================================================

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
    // Writes the project atomically; true on success. Loud failures show an alert, quiet ones go to the
    // status line; the path, dirty and pending flags then stay as they were.
    bool save(const std::string &path, bool quiet);
    // The same for a caller that is asked nothing (the control API): no alert; a failure goes to the status
    // line and is returned.
    std::optional<std::string> saveUnasked(const std::string &path);
    // Writes what lives only in the controller and the engines into the project's settings.
    void collectSettings();
    // <data>/autosave/Projeto não salvo.dorv
    static std::string recoveryPath();
    // Removes the recovery file when it exists; failures are ignored.
    static void deleteRecovery();

    // Whether the open project's file may be written over without asking: false while the project came
    // from a file that lost unreadable parts, or when that file changed on disk since it was read or
    // written here.
    bool fileWritableQuietly() const;

    // ================================================================================================
    // Loading a project into the application
    // ================================================================================================

    enum class LoadMode { local, sync };

    // Makes `project` the open project. `skipped` tells what the reader had to leave out of it.
    void loadProjectIntoUi(std::shared_ptr<Project> project, const std::optional<std::string> &path, LoadMode mode,
                           const ProjectSerializer::ReadReport &skipped = {});
    // True to go on opening a project with these settings while linked to a sync partner.
    bool confirmLinkFeatures(const ProjectSettings &settings);
    // The audio output to use when the project names none that exists.
    std::optional<std::string> defaultAudioDevice() const;

    // ================================================================================================
    // On-air state capture and restore
    // ================================================================================================

    std::shared_ptr<SessionState> captureSession() const;
    // Puts a record back; nothing for none. Outputs that are on are never switched off.
    void restoreSession(const std::shared_ptr<SessionState> &session);
    // Writes the on-air record and the window layout into the project's existing file, silently.
    void saveSessionQuietly();
    // The row of the input with that id, or none.
    std::shared_ptr<MediaItemViewModel> rowWithId(const Uuid &id) const;

    // ================================================================================================
    // Auto-save
    // ================================================================================================

    // Starts the repeating 15 s check (end of construction).
    void startAutoSave();
    // One check (the timer's; public for tests).
    void autoSaveIfDue();

    // ================================================================================================
    // Shutdown
    // ================================================================================================

    // Stops every engine and timer in order and stores the project's settings as the template of new
    // projects; `done` runs on the main thread once everything has stopped. Called once, at quit.
    void shutdown(std::function<void()> done);

    // ================================================================================================
    // Show settings observers
    // ================================================================================================

    // The frame rates offered to the operator.
    const std::array<FrameRateChoice, 6> &frameRates() const;
    void toggleDeckBars();
    void setLed3D(const std::shared_ptr<Led3DSettings> &settings);
    bool canEditLed3D() const;
    // "Sarvondel Studio <version> · <project name>", " *" when unsaved.
    std::string windowTitle() const;
    // "1920 × 1080"
    std::string canvasLabel() const;
    VideoFormat programFormat() const;
    // Recomputes the canvas mirror and the output-fit texts.
    void refreshCanvasState();

    // ================================================================================================
    // The outputs
    // ================================================================================================

    // The LED output, the aux outputs, test cards, the wait screen and the advanced output's screens.
    OutputsController &outputs() const;
    // The advanced output editor's view of the outputs (held weakly by the editor).
    std::shared_ptr<AdvancedOutputHost> advancedOutputHost();

    // ================================================================================================
    // On-air state and monitors
    // ================================================================================================

    // True while the LED output is on, or while recording or streaming (aux outputs are not built yet).
    bool showOnAir() const;
    // The reason the on-air activity gives the desktop.
    static constexpr const char *onAirReason = "Sarvondel Studio: saída, gravação ou streaming no ar";

    // ================================================================================================
    // Undo history and document plans (declared by its own topic)
    // ================================================================================================

    // What the settings function of `applyDocPlan` makes of a plan's settings before they are applied.
    using PlanSettings = std::function<std::shared_ptr<ProjectSettings>(const std::shared_ptr<ProjectSettings> &)>;

    // A snapshot of the open project's inputs and settings for the undo history.
    std::shared_ptr<const ProjectState> captureState() const;
    // Restarts the 0.5 s debounce after which the project is recorded (or the history restarted).
    void noteHistoryChange();
    // Records now (or restarts the history when a restart is pending); the debounce stops.
    void flushHistory();
    // Forgets every step and starts the history from the project as it is.
    void resetHistory();
    // One undo (true) or redo (false) step, asking first when it would take inputs off the air.
    void stepHistory(bool undo);
    // Brings the running application to a plan's next state: inputs removed, added, reordered and
    // updated in place, `settings` of the plan's settings applied, the project renamed.
    void applyDocPlan(const DocApplyPlan &plan, std::optional<std::int64_t> programPositionMs,
                      const PlanSettings &settings);

    // ================================================================================================
    // Inputs and their conversion (feature controllers)
    // ================================================================================================

    // The list of inputs, the selection and everything done to inputs.
    InputsController &inputs() const;
    // Converting inputs into the project format.
    ConversionController &conversion() const;
    // The list-or-grid switch of the inputs panel.
    void toggleGridView();

    // ================================================================================================
    // Project canvas resolution (own topic)
    // ================================================================================================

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
    // has the requested size. The confirmation is asynchronous: this returns at once.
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

    // ================================================================================================
    // Taking over the master's project (own topic)
    // ================================================================================================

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

private:
    // ---- Undo history and document plans ----
    void removePlannedInput(const Uuid &id);

    // ---- Document ----
    // Writes the project to `path` and records it as saved; `failed` hears why when it could not.
    bool write(const std::string &path, bool quiet, const std::function<void(const std::string &)> &failed);

public:
    // Any observable property changed, also of the feature controllers (the one change registrar the
    // views may watch as a whole). Main thread.
    Signal<> changed;

private:
    // ---- Audio mixer and solo (construction) ----
    void createMixer();
    void wireAudio();
    SignalToken mixerChanged_;
    std::unique_ptr<AudioHost> audioHost_;
    std::unique_ptr<AudioController> audio_;
    std::unique_ptr<UpdateController> updates_;

    // ---- Construction and wiring ----
    void installObservers();
    void installSettingsObservers();
    void wireEngines();
    // Recording and streaming, on the project, the switcher and the mixer (MainViewModelEncoding.cpp).
    void createEncoding();
    // Conversion of inputs, over the switcher and the grid engine (construction).
    void createConversion();
    std::vector<SignalToken> encodingTokens_;
    // The steps of shutdown after the encoders have stopped.
    void finishShutdown(std::function<void()> done);
    // Stops the switcher and waits for its compositor threads.
    void stopSwitcher();
    // What the clip clock reads; outlives `clipTime`, which is released first.
    std::unique_ptr<ClipTimeSources> clipTimeSources_;
    std::unique_ptr<CompositionHost> compositionHost_;
    std::unique_ptr<CompositionGridHost> gridHost_;
    std::unique_ptr<OutputsHost> outputsHost_;
    std::unique_ptr<OutputsController> outputs_;
    std::shared_ptr<AdvancedOutputHost> advancedOutputHost_;
    // The inputs and their conversion, with what they see of the show.
    std::unique_ptr<InputsHost> inputsHost_;
    std::unique_ptr<InputsController> inputs_;
    std::unique_ptr<ConversionController> conversion_;
    // Released before the engines above it: no remote request reaches a show whose parts are going.
    std::unique_ptr<RemoteController> remote_;

    // ---- Project file state ----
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
    bool fileChangedOnDisk() const;
    // " (ignorados por ilegíveis: ...)" after the status of a project that lost unreadable parts.
    static std::string skippedPartsNote(const ProjectSerializer::ReadReport &report);
    // Collects the settings and writes the recovery copy; false with the reason on failure.
    bool writeRecoveryCopy(std::string *error);
    // Writes the grid's live values that wait for their commit, so a save or the save question sees them.
    void commitGridValues();
};

} // namespace dorv
