#pragma once
// The application's one central controller: it owns the open project, the list of input rows, the
// engines and the view models of the panels, and every window, sheet, menu and remote-control host
// reaches the show through it. Main thread only (construction, every operation, every handler and
// timer); the one value other threads read is `onAirFlag`.
//
// The members are grouped by topic; each topic's operations live in main/MainViewModel<Topic>.cpp.
// Observable properties are `Observable<T>`: assigning runs the property's observer, watchers hear of a
// real change only, and every change also reaches the controller's Qt signal `changed()`.
#include "DorvCore/model/LayoutState.h"
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ScreenLayout.h"
#include "DorvCore/model/SessionState.h"
#include "DorvCore/projectfile/ProjectHistory.h"
#include "DorvCore/projectfile/ProjectSerializer.h"
#include "DorvCore/util/Uuid.h"
#include "DorvCore/util/VideoFormat.h"
#include "SarvondelStudio/foundation/MonitorService.h"
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/UiClock.h"
#include "SarvondelStudio/outputs/OutputScreenId.h"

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
class AudioMixerViewModel;
class AuxOutputHost;
class AdvancedOutputAsker;
class AdvancedOutputHost;
struct OutputScreenModel;
class AuxOutputViewModel;
struct AuxOutputSettings;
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
class NdiOutputScreen;
class OperatorCommands;
class RemoteController;
class ScreenTestCard;
class TestCardFrames;
class SwitcherViewModel;
class SyncViewModel;
class SystemLoad;
class TimerViewModel;
struct UpdateInfo;
struct ChecklistItem;   // outputs checklist
struct ChecklistOutput; // outputs checklist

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

    // Re-arms the update timer for six hours, then starts a silent update check when checks are on and
    // no update is offered.
    void onUpdateTimer();

    // Update check (menu, about section, periodic timer): asks the maker's service and writes the
    // update texts; a manual check says what it found or why it could not look.
    void checkForUpdate(bool manual);
    std::string serviceBase; // where the maker's service answers; empty: the configured host

    // ---- Engines, view models and bookkeeping (plain state) ----------------------------------------
    std::optional<UiClock::Token> meters;
    std::unique_ptr<QTimer> updateTimer;
    std::shared_ptr<UpdateInfo> update;
    QPointer<QObject> updateTask; // a running update check or download, while it runs
    bool loading = false; // a project is being bound to the application
    std::optional<ScreenLayout> ledLayout;
    std::shared_ptr<ScreenTestCard> ledTestCard;
    Signal<> ledTestCardChanged;
    std::shared_ptr<NdiOutputScreen> ledNdiScreen;
    std::optional<std::string> ledNdiError;
    bool ledWindowShownState = false;
    std::unique_ptr<QTimer> outputsTimer;
    int failoverCountdown = 0;
    bool failoverBusy = false;
    std::optional<std::string> failoverPartnerHost;
    std::string failoverLinkKey;
    std::map<OutputScreenId, std::shared_ptr<ScreenTestCard>> testCards;
    std::optional<std::map<OutputScreenId, std::shared_ptr<ScreenTestCard>>> identifyCards;
    std::unique_ptr<QTimer> identifyTimer;
    std::string identifyDrawnKey;
    std::shared_ptr<TestCardFrames> programCard;
    std::optional<std::uint64_t> programCardObserver; // a CompositeCanvas observer id
    bool syncWasSlave = false;
    Signal<> outputsChanged;
    Signal<> slaveChanged;
    Signal<> testCardsChanged;
    AppSettings &appSettings;
    std::shared_ptr<SwitcherViewModel> switcher;
    // The one path of operator intents (keys, menu, buttons, the control API) and the slave gate.
    std::unique_ptr<OperatorCommands> commands;
    std::shared_ptr<EncodingViewModel> encoding;
    std::shared_ptr<AudioMixerViewModel> mixer;
    std::shared_ptr<AuxOutputViewModel> aux; // the fixed "Saída 2"
    Signal<> auxOutputsChanged;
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
    std::set<std::string> acceptedOutputFits;
    bool interactiveOutputChecks = true;
    std::unique_ptr<SystemLoad> load;
    std::atomic<bool> onAirFlag{false}; // any thread
    std::unique_ptr<QTimer> soloVolumeSave;
    Signal<> installRequested;
    Signal<> outputSettingsChanged;
    Signal<bool> outputActivationChanged;
    Signal<MonitorInfo> identifyRequested;
    std::function<std::shared_ptr<LayoutState>()> captureLayout; // set by the main window
    std::function<void(const LayoutState &)> applyLayout;        // set by the main window

    // ---- Observed state ----------------------------------------------------------------------------
    Observable<bool> identifying{false};
    Observable<bool> programTestCard{false};
    Observable<bool> testCardOnAir{false};
    Observable<int> ledScreenRevision{0};
    Observable<std::vector<std::shared_ptr<AuxOutputViewModel>>> auxOutputs;
    Observable<bool> autoSave{true};
    Observable<int> autoSaveMinutes{5};
    Observable<std::shared_ptr<TimerViewModel>> activeTimer;
    Observable<std::shared_ptr<Project>> project;
    Observable<std::optional<std::string>> projectPath;
    Observable<bool> isDirty{false};
    Observable<std::vector<MonitorInfo>> monitors;
    Observable<std::vector<std::string>> audioDevices;
    Observable<bool> gridView{false};
    Observable<std::string> statusText{"Pronto."};
    Observable<std::optional<MonitorInfo>> selectedMonitor;
    Observable<std::optional<std::string>> selectedAudioDevice;
    Observable<int> volume{100};
    Observable<bool> mute{false};
    Observable<int> fadeMs{500};
    Observable<TransitionKind> defaultTransition{TransitionKind::fade};
    Observable<bool> doubleClickTakes{true};
    Observable<bool> previewAutoPlay{true};
    Observable<bool> restartOnTake{true};
    Observable<bool> outputTopmost{true};
    Observable<bool> advancedOutputMode{false};
    Observable<bool> autoOpenOutput{false};
    Observable<bool> isOutputActive{false};
    Observable<std::string> outputStatusText{"Saída: desligada"};
    Observable<WaitScreenMode> waitScreenMode{WaitScreenMode::logo};
    Observable<std::optional<std::string>> waitScreenImagePath;
    Observable<FrameRateChoice> outputFrameRate{FrameRateChoice(30, false)};
    Observable<double> canvasWidth{1920};
    Observable<double> canvasHeight{1080};
    Observable<bool> isCustomCanvas{false};
    Observable<std::string> customCanvasWidth{"1920"};
    Observable<std::string> customCanvasHeight{"1080"};
    Observable<std::string> canvasInfoText;
    Observable<bool> canvasMismatch{false};
    Observable<std::string> engineInfo;
    Observable<float> programPeak{0};
    Observable<float> selectedPeak{0};
    Observable<float> soloPeak{0};
    Observable<bool> soloSelected{false};
    Observable<std::optional<std::string>> soloOutputDevice;
    Observable<double> soloVolume{1.0};
    Observable<std::optional<std::string>> soloError;
    Observable<std::string> soloSource;
    Observable<bool> showDeckBars{true};
    Observable<bool> preview3D{false};
    Observable<bool> program3D{false};
    Observable<bool> led3DPerson{true};
    Observable<int> led3DRevision{0};
    Observable<bool> showRecordWarning{true};
    Observable<bool> updateAvailable{false};
    Observable<bool> updateBusy{false};
    Observable<std::string> updateText;
    Observable<std::string> updateNotes;
    Observable<std::string> updateStatusText;
    Observable<double> updateProgress{0};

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
    // The LED output (MainViewModelOutputs.cpp)
    // ================================================================================================

    // The output's on/off command (toolbar, menu, "ToggleOutput").
    void toggleOutput();
    // Asks the fit question when needed, then switches the output on when the answer is yes.
    void activateOutputChecked();
    // The entry of the monitor list with that device name, else the given record.
    void selectMonitor(const MonitorInfo &monitor);
    struct MonitorChoice {
        std::string id;    // deviceName
        std::string label; // displayName
    };
    std::vector<MonitorChoice> monitorChoices() const;
    // The LED output is sent over NDI instead of a window.
    bool ledNdi() const;
    std::string ledNdiName() const;
    // The LED monitor runs a mode other than its native one.
    bool ledMonitorScaled() const;
    void updateOutputStatus();
    // `answer` hears true to go on: no question needed, accepted before, or OK clicked.
    void confirmOutputFit(std::function<void(bool)> answer);
    // Shows or hides the LED window for the switch and the NDI flag; emits only on a change.
    void applyLedWindowRule();
    // Rebuilds the switcher's wait-screen layer from the mode, the image and the canvas.
    void updateWaitScreen();
    // The image chooser of the wait screen: a chosen file becomes the image and switches to image mode.
    void browseWaitScreenImage();
    // Where the logo of the wait screen sits on a canvas (a 520 px box at 1920 x 1080, scaled).
    static QRectF waitLogoGeometry(double canvasWidth, double canvasHeight, double logoWidth, double logoHeight);
    // ---- Test cards and identification (MainViewModelTestCards.cpp) ----
    // The card a screen shows now: its number card while identifying, else its test card, else none.
    std::shared_ptr<ScreenTestCard> cardOf(const OutputScreenId &id) const;
    // Hands every screen its card and refreshes `testCardOnAir`.
    void pushCards();
    // Ends identification and removes every per-screen and number card.
    void clearTestCards();
    void toggleProgramTestCard();
    void setProgramTestCard(bool on);
    // (Re)builds the program card for the canvas size while it is on.
    void makeProgramCard();
    struct IdentifyScreen {
        OutputScreenId id;
        int width = 0;
        int height = 0;
        std::string label;
        int number = 0;
    };
    void setIdentify(bool on);
    void refreshIdentify(bool force);
    std::vector<IdentifyScreen> identifyScreens() const;
    void endIdentify();
    // Shows each connected monitor's number on it.
    void identify();
    // The size of an identify card for a screen of that size: as is within 1920 x 1080, else fitted.
    static std::pair<int, int> identifyCardSize(int width, int height);
    // What an output panel says when a slave's operator tries to switch it off there.
    std::string slaveOutputRefusal() const;
    // ---- The LED output over NDI (MainViewModelLedNdi.cpp) ----
    // Switches the LED output between its monitor window and an NDI source.
    void setLedNdi(bool on);
    // The stored NDI name, or the empty text.
    std::string ledNdiNameText() const;
    // Stores the LED source's name: trimmed, at most 60 characters, blank = the default name.
    void setLedNdiName(const std::string &name);
    // The size of the LED NDI picture: the design size, else the canvas, else 1920 x 1080.
    std::pair<int, int> ledNdiSize() const;
    // Starts, renames, resizes or stops the LED NDI sender to match the state.
    void updateLedNdi();
    // Keeps the 1 s status refresh while an NDI output screen exists.
    void outputScreensChanged();
    // Why this computer cannot send NDI video, or nothing.
    static std::optional<std::string> ndiSendProblem();
    // ---- Advanced output: the screen list, output layouts and the editor's host
    // (MainViewModelAdvancedOutput*.cpp) ----
    // All screens on or off together: the LED output and the aux outputs that show the program.
    void toggleAdvancedOutput();
    bool canAddScreen() const;
    std::optional<std::string> addScreen();
    bool canRemoveScreen(const OutputScreenId &id) const;
    std::optional<std::string> removeScreen(const OutputScreenId &id);
    // Recomputes the LED and aux layouts from the project and tells the outputs what changed.
    void rebuildOutputLayouts();
    static bool sameLayout(const std::optional<ScreenLayout> &a, const std::optional<ScreenLayout> &b);
    bool ledHasSlices() const;
    // "3 fatias (2 ligadas) · desenhadas para 3840 × 1080"; empty without slices.
    std::string ledScreenText() const;
    void toggleLedSlices();
    // This computer follows a sync master.
    bool isSyncSlave() const;
    // Every output screen for the editor: the LED output, then the aux outputs in their order.
    std::vector<OutputScreenModel> screenModels() const;
    // Applies the editor's screens; absent when applied, else the refusal.
    std::optional<std::string> applyScreens(const std::vector<OutputScreenModel> &models);
    std::optional<std::string> monitorOf(const OutputScreenId &id) const;
    void setMonitor(const OutputScreenId &id, const std::string &monitorId);
    // The editor's view of this controller (held weakly by the editor) and its "Sim"/"Não" alerts.
    std::shared_ptr<AdvancedOutputHost> advancedOutputHost();
    static AdvancedOutputAsker advancedOutputAsker();
    std::shared_ptr<AdvancedOutputHost> advancedOutputHost_;
    void installAdvancedOutputObservers();
    // ---- Outputs in the pre-event checklist (MainViewModelChecklist.cpp) ----
    // The LED output when it is sent over NDI, then the line of each aux output that gives one; absent
    // when there is none.
    std::optional<std::vector<ChecklistOutput>> checklistOutputs() const;
    // A warning for the LED monitor and for each aux output that is on whose monitor runs a scaled mode.
    std::vector<ChecklistItem> scaledMonitorItems() const;
    // The aux output a screen id names, or null (the LED output, an output no longer listed).
    std::shared_ptr<AuxOutputViewModel> auxOutputOf(const OutputScreenId &id) const;

    // ---- Aux outputs and NDI failover (MainViewModelAux.cpp, MainViewModelAuxFailover.cpp) ----
    // Creates the fixed "Saída 2" and loads the outputs of the open project (construction).
    void createAuxOutputs();
    // A new output for this controller's switcher, numbered after the current list and appended to it.
    std::shared_ptr<AuxOutputViewModel> newAuxOutput(std::optional<Uuid> id);
    // One more extra output (up to "Saída 5"); nothing beyond that.
    void addAuxOutput();
    // Removes an extra output and renumbers the rest; the fixed output and strangers are ignored.
    void removeAuxOutput(const std::shared_ptr<AuxOutputViewModel> &output);
    // Switches the output off, shuts it down and drops it from the list; no renumbering, no signal.
    void removeAuxOutputNow(const std::shared_ptr<AuxOutputViewModel> &output);
    // A monitor for an aux output: one nobody uses, else one the LED output does not use, else any
    // non-primary one, else the first; none without monitors.
    std::optional<MonitorInfo> freeMonitor(const AuxOutputViewModel &output) const;
    // Makes the extra outputs match the project's "ExtraAux" records (cut to 3, ids repaired).
    void loadExtraAuxOutputs(const std::optional<std::vector<std::shared_ptr<AuxOutputSettings>>> &list);
    // Writes every aux output into the settings' "Aux" and "ExtraAux" records.
    void collectAuxOutputs(ProjectSettings &settings);
    // Re-reads every output's screen keys from the project (after the canvas rescaled them).
    void reloadAuxScreens();
    // Switches on the outputs whose settings ask for it (a project was opened).
    void autoOpenAuxOutputs();
    // Switches every aux output off and stops what runs for it (quit).
    void shutdownAuxOutputs();
    // The text refusing an output feature the linked sync partner lacks, or nothing.
    std::optional<std::string> refuseOutputFeature(std::string_view feature) const;
    // What this computer knows of its sync link; the sync application side keeps it current and calls
    // `syncLinkChanged()` after every change (tests set it directly).
    struct SyncLink {
        enum class Role { standalone, master, slave };
        Role role = Role::standalone;
        bool connected = false;
        std::string partnerAddress; // "host:port"
        std::string partnerName;
        std::optional<std::vector<std::string>> partnerFeatures;
        std::string partnerApp;
        // The partner's address up to its first ":".
        std::string partnerHost() const;
    };
    std::optional<SyncLink> syncLink; // none: no sync view model
    // This computer's NDI failover setting (an application setting); setting it raises `ledScreenRevision`.
    bool ndiFailover() const;
    void setNdiFailover(bool on);
    // The NDI output screens: the LED's, then every aux output's that sends, in list order.
    std::vector<std::shared_ptr<NdiOutputScreen>> ndiOutputScreens() const;
    void failoverTick();
    void applyFailover(const std::vector<std::pair<std::string, std::optional<std::string>>> &sources,
                       const std::string &host);
    void syncLinkChanged();
    // The partner source a screen fails over to: the first whose name ends with "(<screen>)" (letter
    // case ignored) and whose address is on `host`; none when no source fits.
    static std::optional<std::size_t>
    failoverChoice(const std::vector<std::pair<std::string, std::optional<std::string>>> &sources,
                   const std::string &screenName, const std::string &host);
    // The partner-source look-up of a failover cycle; runs off the main thread. Replaceable by tests.
    std::function<std::vector<std::pair<std::string, std::optional<std::string>>>()> failoverLookup;
    std::unique_ptr<AuxOutputHost> auxHost_;

    // ================================================================================================
    // Meters, on-air state, monitors, audio devices and solo monitoring
    // ================================================================================================

    // The 20 Hz tick: input, program, selected and solo levels, solo feeds, live thumbnails and the
    // on-air activity.
    void updateMeters();
    // The displays known now and the LED output's monitor chosen among them.
    void refreshMonitors();
    // The output devices known now and the master device chosen among them; the engine text.
    void refreshAudioDevices();
    // Hands the selection's audio to the solo bus (or nothing while solo is off).
    void refreshSolo();
    // Arms the short quiet tone on the master output and says so; false without a mixer.
    bool playTestTone();
    // True while the LED output is on, or while recording or streaming (aux outputs are not built yet).
    bool showOnAir() const;
    // A displayed level after one tick: a higher level shows at once, a lower one falls by 0.04 at most.
    static float smoothedLevel(float measured, float shown);
    // "FFmpeg " + the library's version text without one leading "n", or "?" without one.
    static std::string engineText(const char *version);
    // The monitor to use: the one named `deviceName`, else the first that is not the primary display,
    // else the first; none without monitors.
    static std::optional<MonitorInfo> monitorFor(const std::vector<MonitorInfo> &monitors,
                                                 const std::optional<std::string> &deviceName);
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
    static std::string fitKey(int width, int height, const MonitorInfo &monitor,
                              const std::optional<ScreenLayout> &layout);
    // A 32-bit hash of a slice layout: its design size and every slice.
    static std::uint32_t layoutHash(const ScreenLayout &layout);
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

Q_SIGNALS:
    // Any observable property changed (the one change registrar the views may watch as a whole).
    void changed();

private:
    // ---- Audio mixer and solo (construction) ----
    void createMixer();
    void installAudioObservers();
    void wireAudio();
    SignalToken mixerChanged_;

    // ---- Construction and wiring ----
    void installObservers();
    void installSettingsObservers();
    void installOutputObservers();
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
