#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/encoding/ConversionController.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/foundation/SystemLoad.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/main/MainAudioHost.h"
#include "SarvondelStudio/main/MainClipTimeSources.h"
#include "SarvondelStudio/main/MainCompositionHost.h"
#include "SarvondelStudio/main/MainGridHost.h"
#include "SarvondelStudio/main/MainInputsHost.h"
#include "SarvondelStudio/main/MainOutputsHost.h"
#include "SarvondelStudio/main/MainProjectHost.h"
#include "SarvondelStudio/main/MainRemoteShow.h"
#include "SarvondelStudio/main/MainSyncHost.h"
#include "SarvondelStudio/main/OperatorCommands.h"
#include "SarvondelStudio/medialist/ClipTimeViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/NdiOutputScreen.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/remote/RemoteController.h"
#include "SarvondelStudio/remote/VmixFunctions.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRegistry.h"
#include "SarvondelStudio/render/LayerStatus.h"
#include "SarvondelStudio/render/MediaProbe.h"
#include "SarvondelStudio/service/UpdateController.h"
#include "SarvondelStudio/switcher/DeckAudioSource.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/sync/SyncApplier.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace dorv {

namespace {

// The start-up project: the template of new projects without the per-show sections, in the switcher mode.
// A template that cannot be copied gives way to fresh settings: construction cannot fail.
std::shared_ptr<Project> startupProject(const AppSettings &settings) {
    std::shared_ptr<ProjectSettings> copy;
    try {
        copy = settings.defaults ? settings.defaults->clone() : std::make_shared<ProjectSettings>();
    } catch (const std::exception &) {
        copy = std::make_shared<ProjectSettings>();
    }
    ProjectDefaults::strip(*copy);
    ProjectMode::start(*copy, ProjectMode::dorv);
    return std::make_shared<Project>(std::move(copy));
}

} // namespace

MainViewModel::MainViewModel(AppSettings &settings, StudioServices services, QObject *parent)
    : QObject(parent), appSettings(settings), services_(std::move(services)) {
    // Plain defaults.
    load = std::make_unique<SystemLoad>();
    audioHost_ = std::make_unique<MainAudioHost>(*this);
    audio_ = std::make_unique<AudioController>(*audioHost_, appSettings);
    // The remote control (started last, once the show exists).
    remote_ = std::make_unique<RemoteController>(std::make_unique<MainRemoteShow>(*this), appSettings);
    // The settings are held; the start-up project and the controller of its document.
    project.setQuietly(startupProject(appSettings));
    // The inputs, which the observers below watch; they reach the engines only once asked to act.
    inputsHost_ = std::make_unique<MainInputsHost>(*this);
    inputs_ =
        std::make_unique<InputsController>(*inputsHost_, appSettings, MainInputsHost::panelAsker(), services_.layers);
    outputsHost_ = std::make_unique<MainOutputsHost>(*this);
    outputs_ = std::make_unique<OutputsController>(*outputsHost_, appSettings, MainOutputsHost::dialogs());
    MainProjectHost::create(*this, projectHost_, document_);
    installObservers();
    // The switcher, on the project's transition and audio sections (its compositors start here).
    switcher = std::make_shared<SwitcherViewModel>(project()->settings->transition, project()->settings->audio);
    commands = std::make_unique<OperatorCommands>(*this);
    // The mixer, with the decks' sound as its program source (its thread starts here).
    audio_->createMixer(project()->settings->mixer, switcher->deckAudio());

    // Settings-backed values, through their properties.
    audio_->restoreSolo();
    ShowSettings &show = document_->show;
    show.showDeckBars.set(appSettings.showDeckBars);
    show.showRecordWarning.set(appSettings.showRecordWarning);
    show.gridView.set(project.get()->settings->gridView);

    // Sync, created here and started once everything exists.
    createSync();

    // The grid engine, then the clip clock over the decks and the selection.
    compositionHost_ = std::make_unique<MainCompositionHost>(*this);
    composition = std::make_shared<CompositionEngine>(*compositionHost_);
    MainCompositionHost::wire(*this);
    MainGridHost::create(*this, gridHost_);
    createConversion();
    clipTimeSources_ = std::make_unique<MainClipTimeSources>(*this);
    clipTime = std::make_shared<ClipTimeViewModel>(*clipTimeSources_, appSettings,
                                                   [](const AppSettings &s) { SettingsService::save(s); });

    wireEngines();
    outputs_->updateWaitScreen();
    // The monitors, then the meter tick, the audio devices and the mixer's first project.
    outputs_->refreshMonitors();
    audio_->startMixer(project()->settings->mixer);
    createEncoding();
    outputs_->createAuxOutputs();
    outputs_->rebuildOutputLayouts();

    // The load sampler.
    load->start();

    // The first update check comes 25 s after start.
    updates_ = std::make_unique<UpdateController>(appSettings);
    updates_->onNotice([this] { changed.emit(); });
    if (!updates_->installOutcome.empty())
        statusText.set(updates_->installOutcome);
    updates_->asker.confirmInstall = [](const std::string &title, const std::string &text) {
        return Alerts::ask(Alerts::Style::informational, QString::fromStdString(text), {"Sim", "Não"}, 1,
                           QString::fromStdString(title)) == 0;
    };
    updates_->asker.confirmDiscard = [this] { return document_->confirmDiscard(); };
    updates_->asker.warn = [](const std::string &title, const std::string &text) {
        Alerts::ask(Alerts::Style::warning, QString::fromStdString(text), {"OK"}, 0, QString::fromStdString(title));
    };
    updates_->asker.inform = [](const std::string &title, const std::string &text) {
        Alerts::ask(Alerts::Style::informational, QString::fromStdString(text), {"OK"}, 0,
                    QString::fromStdString(title));
    };

    // The undo history and the auto-save start from the unchanged project.
    document_->resetHistory();
    document_->lastSaveDate = ProjectController::Clock::now();
    document_->autoSavePending = false;
    document_->startAutoSave();

    // The remote control starts once the engines exist.
    remote_->createRemote();

    // Sync starts last.
    sync_->start();
}

void MainViewModel::createSync() {
    syncHost_ = std::make_unique<MainSyncHost>(*this);
    sync_ = std::make_shared<SyncViewModel>(*syncHost_, appSettings);
    // The remote API and the outputs read the sync role from here.
    std::weak_ptr<SyncViewModel> weak = sync_;
    remote_->remoteSync->isSlaveLocked = [weak] {
        auto sync = weak.lock();
        return sync && sync->isSlave();
    };
    remote_->remoteSync->partnerName = [weak] {
        auto sync = weak.lock();
        return sync ? sync->partnerName() : std::string("outro computador");
    };
    remote_->remoteSync->status = [weak] {
        auto sync = weak.lock();
        return sync ? sync->status() : SyncStatus();
    };
    remote_->remoteSync->takeOver = [weak] {
        if (auto sync = weak.lock())
            sync->takeOverNow();
    };
    remote_->remoteSync->canTakeStream = [weak] {
        auto sync = weak.lock();
        return sync && sync->canTakeStream();
    };
    remote_->remoteSync->takeStreamNow = [weak] {
        if (auto sync = weak.lock())
            sync->takeStreamNow();
    };
}

SyncViewModel &MainViewModel::sync() const {
    return *sync_;
}

AudioController &MainViewModel::audio() const {
    return *audio_;
}

UpdateController &MainViewModel::updates() const {
    return *updates_;
}

MainViewModel::~MainViewModel() {
    for (auto &token : encodingTokens_)
        token.cancel();
    for (auto &token : syncTokens_)
        token.cancel();
    // The switcher may outlive this object's members while it winds down: it must not call back.
    if (switcher) {
        switcher->audioOnInputs = nullptr;
        switcher->resolveItem = nullptr;
        switcher->compositionAudio = nullptr;
        switcher->cueRaised = nullptr;
    }
    // The engine holds its host weakly; nothing it still queues reaches the controller.
    if (sync_)
        sync_->shutdown();
    // The outputs (the editor's view of them first) end before the switcher they show.
    outputs_.reset();
    clipTime.reset();
    stopSwitcher();
}

RemoteController &MainViewModel::remote() const {
    return *remote_;
}

void MainViewModel::installObservers() {
    auto notice = [this] { changed.emit(); };
    auto hook = [&](auto &...properties) { (properties.onNotice(notice), ...); };
    hook(project, projectPath, isDirty, statusText, document_->autoSave, document_->autoSaveMinutes,
         document_->canvasWidth, document_->canvasHeight, document_->isCustomCanvas, document_->customCanvasWidth,
         document_->customCanvasHeight, document_->canvasInfoText);
    document_->show.onNotice(notice);
    hook(inputs_->items, inputs_->selectedItem, inputs_->activeTimer);
    outputs_->onAnyChange(notice);
    installSettingsObservers();
    document_->show.gridView.observe([this](bool) { project()->settings->gridView = document_->show.gridView(); });
    audio_->onNotice(notice);
}

void MainViewModel::wireEngines() {
    // Handlers hold the controller weakly: once it is gone they do nothing and providers answer nothing.
    QPointer<MainViewModel> self(this);
    // An operator's change to a timer's duration, mode or visibility is a change of the project.
    auto hubProvider = services_.layers->providers().timerHub;
    if (auto hub = hubProvider ? hubProvider() : nullptr)
        hub->setEdited([self] {
            if (self)
                self->markDirty();
        });
    // Inputs heard besides the decks: rows with audio on or laid over the program, then overlays still
    // visible; each runtime once.
    switcher->audioOnInputs = [self] {
        std::vector<std::shared_ptr<CompositeRenderer>> heard;
        if (!self)
            return heard;
        auto add = [&](const std::shared_ptr<CompositeRenderer> &renderer) {
            if (renderer && std::find(heard.begin(), heard.end(), renderer) == heard.end())
                heard.push_back(renderer);
        };
        for (const auto &row : self->inputs().items())
            if (row->audioOn() || row->isOverlay())
                add(row->runtime());
        for (const auto &overlay : self->inputs().overlayStates)
            if (overlay->opacityValue.wrapped() > 0)
                add(overlay->renderer);
        return heard;
    };
    switcher->resolveItem = [self](const Uuid &id) -> std::shared_ptr<MediaItemViewModel> {
        return self ? self->inputs().rowOf(id) : nullptr;
    };
    // What the switcher and the grid raise goes to a sync slave while this computer publishes as master.
    std::weak_ptr<SyncViewModel> sync = sync_;
    switcher->cueRaised = [sync](const SyncEvent &event) {
        if (auto held = sync.lock())
            held->cueRaised(event);
    };
    syncTokens_.push_back(composition->eventRaised.add([sync](const CompositionEventBody &body) {
        if (auto held = sync.lock())
            held->compositionEventRaised(body);
    }));
    syncTokens_.push_back(composition->followerEndRan.add([sync](const Uuid &layerId) {
        if (auto held = sync.lock())
            held->followerEndRan(layerId);
    }));
}

OutputsController &MainViewModel::outputs() const {
    return *outputs_;
}

void MainViewModel::createConversion() {
    ConversionHost host;
    QPointer<MainViewModel> self(this);
    host.frameRate = [self] { return self ? self->document().show.outputFrameRate() : FrameRateChoice(30, false); };
    host.setStatus = [self](const std::string &text) {
        if (self)
            self->statusText.set(text);
    };
    host.switcher = switcher;
    host.grid = composition;
    ConversionAlerts alerts;
    alerts.error = [](const std::string &text) { Alerts::error(QString::fromStdString(text)); };
    alerts.warning = [](const std::string &text) {
        Alerts::ask(Alerts::Style::warning, QString::fromStdString(text), {"OK"}, 0);
    };
    conversion_ = std::make_unique<ConversionController>(*inputs_, std::move(host), std::move(alerts));
}

InputsController &MainViewModel::inputs() const {
    return *inputs_;
}

std::shared_ptr<MediaItemViewModel> MainViewModel::commandTarget() const {
    std::shared_ptr<MediaItemViewModel> item;
    if (switcher && switcher->preview())
        item = switcher->preview()->item();
    return item ? item : inputs().selectedItem();
}

ConversionController &MainViewModel::conversion() const {
    return *conversion_;
}

// ---- Controller state, status line and change marking ----------------------------------------------

void MainViewModel::markDirty() {
    if (applyingSync)
        return;
    isDirty.set(true);
    document_->autoSavePending = true;
    if (sync_)
        sync_->noteLocalChange();
    document_->noteHistoryChange();
}

void MainViewModel::markDirtyUnlessLoading() {
    if (loading)
        return;
    markDirty();
}

bool MainViewModel::isSlaveLocked() const {
    return sync_ && sync_->isSlave();
}

std::string MainViewModel::slaveRefusal() const {
    return "SLAVE: os comandos ficam no master (" + (sync_ ? sync_->partnerName() : "outro computador") + ").";
}

void MainViewModel::syncLinkChanged() {
    const SyncStatus &status = sync().status();
    OutputsController::SyncLink link;
    link.role = status.role == SyncRole::master  ? OutputsController::SyncLink::Role::master
                : status.role == SyncRole::slave ? OutputsController::SyncLink::Role::slave
                                                 : OutputsController::SyncLink::Role::standalone;
    link.connected = status.connected;
    link.partnerAddress = status.partnerAddress;
    link.partnerName = status.partnerName;
    link.partnerFeatures = status.partnerFeatures;
    link.partnerApp = status.partnerApp;
    outputs().syncLink = link;
    outputs().syncLinkChanged();
    const bool slave = isSlaveLocked();
    if (slave == syncWasSlave_)
        return;
    syncWasSlave_ = slave;
    if (slave)
        outputs().clearTestCards();
    slaveChanged.emit();
}

ProjectController &MainViewModel::document() const {
    return *document_;
}

// ---- On-air state ------------------------------------------------------------------------------------

bool MainViewModel::showOnAir() const {
    if (outputs().isOutputActive())
        return true;
    for (const auto &output : outputs().auxOutputs())
        if (output->isActive())
            return true;
    return encoding && (encoding->isRecording() || encoding->isStreaming());
}

} // namespace dorv

#include "moc_MainViewModel.cpp"
