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
// real change only, and every change also reaches the controller's Signal `changed`.
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/util/Uuid.h"
#include "DorvCore/util/VideoFormat.h"
#include "SarvondelStudio/foundation/MonitorService.h"
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/UiClock.h"
#include "SarvondelStudio/render/StudioServices.h"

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
class ProjectController;
class ProjectHost;
class RemoteController;
class SwitcherViewModel;
class SyncAppHost;
class SyncViewModel;
class SystemLoad;
class UpdateController;

class MainViewModel : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::system_clock;

    // ================================================================================================
    // Construction and wiring
    // ================================================================================================

    // Builds the controller, its engines and its timers; `appSettings` is shared with the application
    // and must outlive the controller; `services` are the entry's (a test's own by default). Main
    // thread; cannot fail.
    explicit MainViewModel(AppSettings &appSettings, StudioServices services = {}, QObject *parent = nullptr);
    // Only releases what it holds: stopping is `shutdown`'s job.
    ~MainViewModel() override;
    MainViewModel(const MainViewModel &) = delete;
    MainViewModel &operator=(const MainViewModel &) = delete;
    // What the parts share, as the entry made it.
    const StudioServices &services() const { return services_; }

    // The sound: master device, volume, mute, meters, solo and the test tone.
    AudioController &audio() const;
    // The update check of the maker's service.
    UpdateController &updates() const;

    // ---- Engines, view models and bookkeeping (plain state) ----------------------------------------
    bool loading = false; // a project is being bound to the application
    Signal<> slaveChanged;
    AppSettings &appSettings;
    std::shared_ptr<SwitcherViewModel> switcher;
    // The one path of operator intents (keys, menu, buttons, the control API) and the slave gate.
    std::unique_ptr<OperatorCommands> commands;
    std::shared_ptr<EncodingViewModel> encoding;
    std::shared_ptr<AudioMixerViewModel> mixer;
    // The control API and OSC: their models, hosts and the API's view of the sync role.
    RemoteController &remote() const;
    // Master/slave sync: the engine, the publisher, the applier and what the sync views show.
    SyncViewModel &sync() const;
    std::shared_ptr<CompositionEngine> composition;
    std::shared_ptr<CompositionViewModel> compositionVM;
    std::shared_ptr<ClipTimeViewModel> clipTime;
    bool applyingSync = false; // set by the sync applier while a master's change is applied
    std::unique_ptr<SystemLoad> load;
    // Any thread; shared so that the sync engine's thread may read it for as long as it runs.
    const std::shared_ptr<std::atomic<bool>> onAirFlag = std::make_shared<std::atomic<bool>>(false);

    // ---- Observed state ----------------------------------------------------------------------------
    Observable<std::shared_ptr<Project>> project;
    Observable<std::optional<std::string>> projectPath;
    Observable<bool> isDirty{false};
    Observable<std::string> statusText{"Pronto."};

    // ================================================================================================
    // Controller state, status line and change marking
    // ================================================================================================

    // Records an operator change: dirty, auto-save pending, sync told, undo debounce restarted. Nothing
    // while a master's change is being applied.
    void markDirty();
    // The same, and nothing while a project is being loaded (show settings observers).
    void markDirtyUnlessLoading();
    // True when this computer follows a sync master (the sync status's role is slave).
    bool isSlaveLocked() const;
    // "SLAVE: os comandos ficam no master (<partner>)."
    std::string slaveRefusal() const;
    // After every sync role or status change: the outputs' and the remote API's view of the link follow;
    // when the slave state flipped, the test cards go (on becoming slave) and `slaveChanged` is emitted.
    void syncLinkChanged();

    // ================================================================================================
    // The open document: open, save, load, auto-save, undo history, planned states and the canvas
    // ================================================================================================

    ProjectController &document() const;
    // The audio output to use when the project names none that exists.
    std::optional<std::string> defaultAudioDevice() const;

    // ================================================================================================
    // Shutdown
    // ================================================================================================

    // Stops every engine and timer in order and stores the project's settings as the template of new
    // projects; `done` runs on the main thread once everything has stopped. Called once, at quit.
    void shutdown(std::function<void()> done);

    // ================================================================================================
    // The LED 3D screens and the window title
    // ================================================================================================

    void setLed3D(const std::shared_ptr<Led3DSettings> &settings);
    bool canEditLed3D() const;
    // "Sarvondel Studio <version> · <project name>", " *" when unsaved.
    std::string windowTitle() const;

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

    // ================================================================================================
    // Inputs and their conversion (feature controllers)
    // ================================================================================================

    // The list of inputs, the selection and everything done to inputs.
    InputsController &inputs() const;
    // Converting inputs into the project format.
    ConversionController &conversion() const;

    // Any observable property changed, also of the feature controllers (the one change registrar the
    // views may watch as a whole). Main thread.
    Signal<> changed;

private:
    const StudioServices services_;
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

    // ---- Sync ----
    friend class MainSyncHost;
    bool syncWasSlave_ = false;
    void createSync();
    std::unique_ptr<SyncAppHost> syncHost_;
    std::shared_ptr<SyncViewModel> sync_;
    std::vector<SignalToken> syncTokens_;

    // ---- The open document ----
    friend class MainProjectHost;
    std::unique_ptr<ProjectHost> projectHost_;
    std::unique_ptr<ProjectController> document_;
};

} // namespace dorv
