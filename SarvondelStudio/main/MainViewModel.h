#pragma once
// The application's one central controller: it owns the open project, the list of input rows, the
// engines and the view models of the panels, and every window, sheet, menu and remote-control host
// reaches the show through it. Main thread only (construction, every operation, every handler and
// timer); the one value other threads read is `onAirFlag`.
//
// The members are grouped by topic; each topic's operations live in main/MainViewModel<Topic>.cpp. The
// open document's life (open, save, load, auto-save, undo, planned states, the canvas) is the project
// controller's, `document()`.
// Observable properties are `Observable<T>`: assigning runs the property's observer, watchers hear of a
// real change only, and every change also reaches the controller's Qt signal `changed()`.
#include "DorvCore/model/ConversionPlan.h"
#include "DorvCore/model/InputGeometry.h"
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ScreenLayout.h"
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
class ConversionJob;
class EncodingViewModel;
class Led3DSettings;
class LiveThumbnails;
class MediaItemViewModel;
class MediaProbe;
class NdiOutputScreen;
class OperatorCommands;
class ProjectController;
class ProjectHost;
class RemoteController;
class OverlayState;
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
    std::unique_ptr<MediaProbe> probe; // thumbnails in <data>/thumbs, 320 px wide
    std::optional<UiClock::Token> meters;
    std::unique_ptr<QTimer> updateTimer;
    std::unique_ptr<QTimer> overlayFade;
    double overlayLastStep = 0;
    std::vector<std::shared_ptr<OverlayState>> overlayStates;
    std::shared_ptr<LiveThumbnails> thumbnails;
    std::shared_ptr<UpdateInfo> update;
    QPointer<QObject> updateTask; // a running update check or download, while it runs
    std::unordered_map<Uuid, std::vector<SignalToken>> itemTokens;
    std::shared_ptr<CompositionSettings> policyGrid;
    bool policyGridSet = false;
    std::unordered_map<Uuid, std::shared_ptr<ConversionJob>> conversions;
    std::unordered_map<Uuid, ConversionPlan> pendingConversions;
    std::unique_ptr<QTimer> pendingConversionTimer;
    std::unordered_map<std::string, std::string> conversionMatrices;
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
    bool applyingSync = false; // set by the sync applier while a master's change is applied
    bool quietSelection = false;
    std::set<std::string> acceptedOutputFits;
    bool interactiveOutputChecks = true;
    std::unique_ptr<SystemLoad> load;
    std::atomic<bool> onAirFlag{false}; // any thread
    std::unique_ptr<QTimer> soloVolumeSave;
    Signal<> installRequested;
    Signal<> outputSettingsChanged;
    Signal<bool> outputActivationChanged;
    Signal<MonitorInfo> identifyRequested;

    // ---- Observed state ----------------------------------------------------------------------------
    Observable<bool> identifying{false};
    Observable<bool> programTestCard{false};
    Observable<bool> testCardOnAir{false};
    Observable<int> ledScreenRevision{0};
    Observable<std::vector<std::shared_ptr<AuxOutputViewModel>>> auxOutputs;
    Observable<std::shared_ptr<TimerViewModel>> activeTimer;
    Observable<std::shared_ptr<Project>> project;
    Observable<std::optional<std::string>> projectPath;
    Observable<bool> isDirty{false};
    Observable<std::vector<std::shared_ptr<MediaItemViewModel>>> items;
    Observable<std::vector<MonitorInfo>> monitors;
    Observable<std::vector<std::string>> audioDevices;
    Observable<std::shared_ptr<MediaItemViewModel>> selectedItem;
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
    // The open document: open, save, load, auto-save, undo history, planned states and the canvas
    // ================================================================================================

    ProjectController &document() const;
    // The row of the input with that id, or none.
    std::shared_ptr<MediaItemViewModel> rowWithId(const Uuid &id) const;
    // The audio output to use when the project names none that exists.
    std::optional<std::string> defaultAudioDevice() const;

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
    // Inputs: adding, list operations, edits, runtime policy, overlays, still image (own topics)
    // ================================================================================================

    // ---- Adding inputs ----
    // The extensions of files that become inputs (lower case, with the dot).
    static const std::array<std::string_view, 32> videoExtensions;
    static bool isMediaPath(const std::string &path);
    // Media files and folders handed over by the operator; reports the count and selects the last one.
    void addPaths(const std::vector<std::string> &paths);
    // The worker: creates an input per media file, appending each new row to `added`.
    void addPaths(const std::vector<std::string> &paths, bool forGrid,
                  std::vector<std::shared_ptr<MediaItemViewModel>> &added);
    // Reads the file's facts and thumbnail off the main thread and writes them on the main thread.
    void probeInput(const std::shared_ptr<MediaItemViewModel> &row);
    // An input that needs no probing, built by the caller; selected, marked as a change.
    std::shared_ptr<MediaItemViewModel> addLiveInput(std::shared_ptr<MediaItem> item, bool place);
    // A grid cell's own copy of a file, image or audio input; null when there is none to copy.
    std::shared_ptr<MediaItemViewModel> copyInputForGrid(const Uuid &id);
    // Points an input at another file (a finished conversion).
    void replaceSource(const std::shared_ptr<MediaItemViewModel> &row, const std::string &path,
                       std::optional<InputGeometry> geometry);

    // ---- Media conversion (MainViewModelConversion.cpp) ----
    // Plans, checks and starts converting the input's file into the project format.
    void startConversion(const std::shared_ptr<MediaItemViewModel> &item, ConversionCodec codec);
    // Cancels a running job, or drops a converted file that waits for the input to leave the air.
    void cancelConversion(const std::shared_ptr<MediaItemViewModel> &item);
    // What the plan is made from, and its supporting facts (also shown by the convert dialog).
    std::shared_ptr<MediaItem> conversionSource(const MediaItemViewModel &item) const;
    std::optional<std::string> colorMatrix(const std::string &path);
    std::optional<std::string> conversionFolder(const MediaItemViewModel &item) const;
    static std::optional<std::int64_t> freeSpace(const std::string &forFile);
    static std::vector<std::string> h264Encoder(const ConversionPlan &plan);
    bool waitsForAir(const MediaItemViewModel &item) const;
    void finishConversion(const std::shared_ptr<MediaItemViewModel> &item, const ConversionPlan &plan,
                          const std::optional<std::string> &error);
    void applyConversion(const std::shared_ptr<MediaItemViewModel> &item, const ConversionPlan &plan);
    void schedulePendingConversions();
    void applyPendingConversions();

    // ---- Input list operations ----
    void removeItem(const std::shared_ptr<MediaItemViewModel> &row);
    void removeSelected();
    void removeFromComposition(const Uuid &id);
    void clearCompositionGrid();
    void moveItem(const std::shared_ptr<MediaItemViewModel> &row, int target);
    void moveSelected(int offset);
    void renameItem(const std::shared_ptr<MediaItemViewModel> &row, const std::string &name);
    void selectNext();
    void selectPrevious();
    void previewItem(const std::shared_ptr<MediaItemViewModel> &row);
    void directTake(const std::shared_ptr<MediaItemViewModel> &row);
    // The play button of a row whose input is on a deck; true when the deck handled it.
    bool togglePlayOnDeck(MediaItemViewModel &row);
    // The follow-up of every change of the list.
    void itemsChanged();
    void syncTimers();
    void toggleGridView();
    // The row of an input id, or null.
    std::shared_ptr<MediaItemViewModel> rowOf(const Uuid &id) const;

    // ---- Clip, geometry and composite edits; IN and OUT ----
    void applyClipEdit(const std::shared_ptr<MediaItemViewModel> &row);
    void applyGeometryEdit(const std::shared_ptr<MediaItemViewModel> &row);
    void applyCompositeEdit(const std::shared_ptr<MediaItemViewModel> &row);
    void setInPoint();
    void setOutPoint();
    void clearInPoint();

    // ---- Input runtime policy and subscriptions ----
    // Whether the input may stay without a runtime; `cells` are the ids grid cells play (absent: the
    // grid in force is read).
    bool wantsLazyRuntime(const MediaItemViewModel &row, const std::unordered_set<Uuid> *cells = nullptr) const;
    void applyRuntimePolicy(MediaItemViewModel &row, const std::unordered_set<Uuid> *cells = nullptr);
    void applyRuntimePolicyToAll();
    void attachTokensOnly(const std::shared_ptr<MediaItemViewModel> &row);
    void detach(const std::shared_ptr<MediaItemViewModel> &row);
    // Gives the input a new runtime with its subscriptions; with `play` the new runtime plays at once.
    void rebuildRuntime(const std::shared_ptr<MediaItemViewModel> &row, bool play);

    // ---- Overlays and next-item texts ----
    void refreshOverlays();
    void publishOverlays();
    void stepOverlayFades();
    void refreshNextTexts();

    // ---- Still image from an input ----
    void createImage(const std::shared_ptr<MediaItemViewModel> &row);
    std::string snapshotFolder(const MediaItemViewModel &row) const;

    // ================================================================================================
    // The LED output's fit to the canvas
    // ================================================================================================

    static std::string fitKey(int width, int height, const MonitorInfo &monitor,
                              const std::optional<ScreenLayout> &layout);
    // A 32-bit hash of a slice layout: its design size and every slice.
    static std::uint32_t layoutHash(const ScreenLayout &layout);

private:
    // ---- Inputs ----
    // Appends an item and its row to both lists.
    std::shared_ptr<MediaItemViewModel> appendInput(std::shared_ptr<MediaItem> item);
    // Runtime trim from the item's IN and OUT points.
    static void applyTrim(MediaItemViewModel &row);
    // Puts the input's placement (or the whole canvas) into every layer of its runtime.
    static void placeLayers(MediaItemViewModel &row);
    void clearDeckEndFlags(const MediaItemViewModel &row);
    void cancelTokens(const Uuid &id);
    void stopOverlayFade();
    // The ids of every cell of the grid in force for the runtime policy.
    std::unordered_set<Uuid> policyCellIds() const;
    // The observers of the selection and the list-or-grid switch (construction).
    void installInputObservers();
    // The selection rule: a new selection loads PREVIEW unless set quietly.
    void onSelectionChanged(const std::shared_ptr<MediaItemViewModel> &previous);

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
    std::vector<SignalToken> encodingTokens_;
    // The steps of shutdown after the encoders have stopped.
    void finishShutdown(std::function<void()> done);
    // Stops the switcher and waits for its compositor threads.
    void stopSwitcher();
    // What the clip clock reads; outlives `clipTime`, which is released first.
    std::unique_ptr<ClipTimeSources> clipTimeSources_;
    std::unique_ptr<CompositionHost> compositionHost_;
    std::unique_ptr<CompositionGridHost> gridHost_;
    // Released before the engines above it: no remote request reaches a show whose parts are going.
    std::unique_ptr<RemoteController> remote_;

    // ---- The open document ----
    friend class MainProjectHost;
    std::unique_ptr<ProjectHost> projectHost_;
    std::unique_ptr<ProjectController> document_;
};

} // namespace dorv
