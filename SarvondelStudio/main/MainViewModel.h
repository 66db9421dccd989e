#pragma once
// The application's one central controller: it owns the open project, the list of input rows, the
// engines and the view models of the panels, and every window, sheet, menu and remote-control host
// reaches the show through it. Main thread only (construction, every operation, every handler and
// timer); the one value other threads read is `onAirFlag`.
//
// The features are controllers of their own, reached as members: the open document's life (open, save,
// load, auto-save, undo, planned states, the canvas) is `document()`'s, the inputs are `inputs()`'s, the
// outputs (with the LED 3D screens and the advanced output editor's host) `outputs()`'s, the sound and
// the mixer `audio()`'s, the remote control `remote()`'s, sync `sync()`'s. What stays here is the
// project, the status line, the slave gate, the engines and the wiring.
// Observable properties are `Observable<T>`: assigning runs the property's observer, watchers hear of a
// real change only, and every change also reaches the controller's Signal `changed`.
#include "DorvCore/model/Project.h"
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/render/StudioServices.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class AppSettings;
class AudioController;
class AudioHost;
class ClipTimeSources;
class ClipTimeViewModel;
class CompositionEngine;
class CompositionGridHost;
class CompositionHost;
class CompositionViewModel;
class ConversionController;
class EncodingViewModel;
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

    // ---- The feature controllers --------------------------------------------------------------------
    // The open document: open, save, load, auto-save, undo history, planned states and the canvas.
    ProjectController &document() const;
    // The list of inputs, the selection and everything done to inputs.
    InputsController &inputs() const;
    // Converting inputs into the project format.
    ConversionController &conversion() const;
    // The LED output, the aux outputs, test cards, the wait screen, the advanced output's screens and
    // the LED 3D screens.
    OutputsController &outputs() const;
    // The sound: the mixer, master device, volume, mute, meters, solo and the test tone.
    AudioController &audio() const;
    // The control API and OSC: their models, hosts and the API's view of the sync role.
    RemoteController &remote() const;
    // Master/slave sync: the engine, the publisher, the applier and what the sync views show.
    SyncViewModel &sync() const;
    // The update check of the maker's service.
    UpdateController &updates() const;

    // The input the edit commands mean (the clip and adjust sheets of the keys, the menu and the PREVIEW
    // deck's buttons), which the clip clock names "Clipe selecionado" outside the grid: the one on PREVIEW,
    // else the selected one; null without either.
    std::shared_ptr<MediaItemViewModel> commandTarget() const;

    // ---- Engines, view models and bookkeeping (plain state) -----------------------------------------
    bool loading = false; // a project is being bound to the application
    Signal<> slaveChanged;
    AppSettings &appSettings;
    std::shared_ptr<SwitcherViewModel> switcher;
    // The one path of operator intents (keys, menu, buttons, the control API) and the slave gate.
    std::unique_ptr<OperatorCommands> commands;
    std::shared_ptr<EncodingViewModel> encoding;
    std::shared_ptr<CompositionEngine> composition;
    std::shared_ptr<CompositionViewModel> compositionVM;
    std::shared_ptr<ClipTimeViewModel> clipTime;
    bool applyingSync = false; // set by the sync applier while a master's change is applied
    std::unique_ptr<SystemLoad> load;
    // Any thread; shared so that the sync engine's thread may read it for as long as it runs.
    const std::shared_ptr<std::atomic<bool>> onAirFlag = std::make_shared<std::atomic<bool>>(false);

    // ---- Observed state -----------------------------------------------------------------------------
    Observable<std::shared_ptr<Project>> project;
    Observable<std::optional<std::string>> projectPath;
    Observable<bool> isDirty{false};
    Observable<std::string> statusText{"Pronto."};
    // Any observable property changed, also of the feature controllers (the one change registrar the
    // views may watch as a whole). Main thread.
    Signal<> changed;

    // ---- Change marking, the slave gate, the on-air state and the window title ----------------------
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
    // True while the LED output is on, or while recording or streaming (aux outputs are not built yet).
    bool showOnAir() const;
    // "Sarvondel Studio <version> · <project name>", " *" when unsaved.
    std::string windowTitle() const;

    // Stops every engine and timer in order and stores the project's settings as the template of new
    // projects; `done` runs on the main thread once everything has stopped. Called once, at quit.
    void shutdown(std::function<void()> done);

private:
    const StudioServices services_;
    std::unique_ptr<AudioHost> audioHost_;
    std::unique_ptr<AudioController> audio_;
    std::unique_ptr<UpdateController> updates_;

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
