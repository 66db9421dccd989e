// The sync controller's life, its answers to the engine and its role changes and timers.
#include "SarvondelStudio/sync/SyncViewModel.h"

#include "DorvCore/model/Project.h"
#include "DorvCore/sync/SyncEngine.h"
#include "DorvCore/sync/SyncFeatures.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/sync/SyncStore.h"
#include "DorvCore/syncdoc/PortablePath.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/cards/TimerViewModel.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/ComputerName.h"
#include "SarvondelStudio/foundation/PowerService.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/render/ProgramClock.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/sync/LocalSources.h"
#include "SarvondelStudio/sync/SyncAppHost.h"
#include "SarvondelStudio/sync/SyncApplier.h"
#include "SarvondelStudio/sync/SyncPublisher.h"
#include "SarvondelStudio/sync/SyncViewTexts.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <sys/statvfs.h>

#include <cstdlib>
#include <filesystem>

namespace dorv {

// Read only by start when it creates the engine; changing it affects engines created afterwards.
SyncTimings SyncViewModel::engineTimings = SyncTimings::defaults;

namespace {

// Undecodable stored JSON gives default settings instead of an exception; both the constructor and
// start rely on this.
std::shared_ptr<SyncSettings> storedSettings(const AppSettings &settings) {
    try {
        return std::make_shared<SyncSettings>(SyncJson::decode<SyncSettings>(settings.sync));
    } catch (const std::exception &) {
        return std::make_shared<SyncSettings>();
    }
}

// A reason as the log writes it: its case name with the first letter upper-cased.
std::string reasonName(RoleChangeReason reason) {
    switch (reason) {
    case RoleChangeReason::linked:
        return "Linked";
    case RoleChangeReason::swap:
        return "Swap";
    case RoleChangeReason::failover:
        return "Failover";
    case RoleChangeReason::partnerClosed:
        return "PartnerClosed";
    case RoleChangeReason::disconnected:
        return "Disconnected";
    case RoleChangeReason::rejoin:
        return "Rejoin";
    case RoleChangeReason::forced:
        return "Forced";
    case RoleChangeReason::yield:
        return "Yield";
    case RoleChangeReason::userChoice:
        return "UserChoice";
    }
    // Reached only by a value outside the listed cases.
    return "?";
}

} // namespace

SyncViewModel::SyncViewModel(SyncAppHost &host, AppSettings &settings)
    : host_(host), appSettings_(settings), context_(std::make_unique<QObject>()) {
    // The editable settings shown to the operator start from the saved JSON.
    this->settings.set(storedSettings(appSettings_));
    auto notice = [this] { changed.emit(); };
    // Each observable's change is forwarded to the single changed signal, so one subscriber hears
    // any of them. The tokens are kept so the destructor can cancel them.
    for (Signal<> *signal : {&this->settings.changed, &status.changed, &consentRequest.changed, &takeoverNotice.changed,
                             &masterStreams.changed, &localResources.changed, &showTabRequest.changed,
                             &linkChecklist.changed, &localChecklist.changed})
        tokens_.push_back(signal->add(notice));
    applier_ = std::make_unique<SyncApplier>(host_, *this);
}

SyncViewModel::~SyncViewModel() {
    // Cancelled first, because each forwarding lambda captures this.
    for (auto &token : tokens_)
        token.cancel();
    stopTimers();
}

// ---- Lifetime -----------------------------------------------------------------------------------------

void SyncViewModel::start() {
    const char *disabled = std::getenv("DORV_DISABLE_SYNC");
    // Only the exact value "1" disables sync; any other value is ignored.
    if (disabled && std::string(disabled) == "1")
        return;
    // A second start while an engine exists does nothing.
    if (engine_)
        return;
    SyncIdentity identity(computerName(), AppPaths::appVersion());
    identity.features = SyncFeatures::supported();
    // The engine is built from the saved settings, not from unsaved edits in settings.
    std::shared_ptr<SyncSettings> copy = storedSettings(appSettings_)->copy();
    auto store = std::make_shared<SyncStore>(storePath(), &fileLog_);
    // weak_from_this is empty unless this object is owned by a std::shared_ptr; then the engine
    // has no host to call. The store and the engine both write to the same daily log.
    engine_ = SyncEngine::create(weak_from_this(), copy, store, identity, fileLog_, SystemMonotonicClock::shared(),
                                 engineTimings);
    // The publisher starts stopped; enterMaster starts it.
    publisher_ = std::make_unique<SyncPublisher>(host_, engine_);
    // Set before engine_->start so the engine knows the features and the on-air source from its
    // first exchange.
    engine_->setRequiredFeatures(SyncFeatures::required(*host_.project()->settings));
    engine_->setOnAirProvider(host_.onAirProvider());
    engine_->start();
    status.set(engine_->status());
    if (engine_->willRejoinAsSlave())
        host_.setStatusText("Procurando o master " + status().partnerName + "…");
}

void SyncViewModel::shutdown() {
    // The applier and the publisher stop before the engine is disposed, and the publisher's
    // reference to the engine goes before engine_ is reset.
    stopTimers();
    applier_->stop();
    if (publisher_) {
        // Its key worker thread ends with it.
        publisher_->stop();
        publisher_.reset();
    }
    if (engine_) {
        engine_->dispose();
        engine_.reset();
    }
    endActivity();
}

std::string SyncViewModel::storePath() {
    return AppPaths::dataDir() + "/sync.json";
}

// ---- Derived state -------------------------------------------------------------------------------------

std::string SyncViewModel::partnerName() const {
    return status().partnerName.empty() ? std::string("outro computador") : status().partnerName;
}

std::string SyncViewModel::partnerHost() const {
    const std::string &address = status().partnerAddress;
    // Skips leading colons and cuts at the next colon: "studio-b:7400" gives "studio-b". An empty
    // or all-colon address is returned unchanged.
    std::size_t start = address.find_first_not_of(':');
    if (start == std::string::npos)
        return address;
    std::size_t end = address.find(':', start);
    return address.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool SyncViewModel::isSlave() const {
    return status().role == SyncRole::slave;
}

bool SyncViewModel::isMaster() const {
    return status().role == SyncRole::master;
}

bool SyncViewModel::canTakeStream() const {
    // Standalone and already streaming rule it out first; then a streaming partner, or a promotion
    // with remembered master streams, allows it.
    if (status().role == SyncRole::standalone)
        return false;
    if (host_.encoding().isStreaming())
        return false;
    if (status().partnerStreaming)
        return true;
    return status().promoted && !masterStreams().empty();
}

std::string SyncViewModel::computerName() {
    return dorv::computerName().toStdString();
}

void SyncViewModel::log(const std::string &text) {
    // The "[app]" prefix tells application lines apart from engine lines in the shared daily file.
    fileLog_.write("[app] " + text);
}

// ---- Operations for the main controller ------------------------------------------------------------------

void SyncViewModel::noteLocalChange() {
    // Required features are refreshed on every local change, whatever the role.
    if (engine_)
        engine_->setRequiredFeatures(SyncFeatures::required(*host_.project()->settings));
    // A master marks its document for publication and a slave schedules a save; standalone does
    // nothing more.
    if (isMaster()) {
        if (publisher_)
            publisher_->noteChange();
    } else if (isSlave()) {
        applier_->scheduleSave();
    }
}

std::optional<std::string> SyncViewModel::openProjectQuestion(const ProjectSettings &settings) const {
    // Only a connected master with an engine asks; the question names the features the new project
    // needs that the partner lacks.
    if (!isMaster() || !status().connected || !engine_)
        return std::nullopt;
    SyncFeatures::Names missing = SyncFeatures::missing(SyncFeatures::required(settings), status().partnerFeatures);
    if (missing.empty())
        return std::nullopt;
    return SyncFeatures::openUnlinksText(partnerName(), status().partnerApp, missing);
}

void SyncViewModel::overlayChanged(const MediaItemViewModel &item, SyncEventCause cause) {
    // Nothing is sent unless this computer is master, nor while the host is applying sync state.
    if (!isMaster() || host_.applyingSync())
        return;
    SyncEvent event;
    event.kind = SyncEventKind::overlay;
    event.cause = cause;
    event.itemId = item.model->id;
    event.on = item.isOverlay();
    event.durationMs = host_.fadeMs();
    if (publisher_ && publisher_->started())
        publisher_->publishEvent(event);
}

void SyncViewModel::compositionEventRaised(const CompositionEventBody &body) {
    if (!isMaster() || host_.applyingSync() || !publisher_ || !publisher_->started())
        return;
    publisher_->publishCompositionEvent(body);
}

// No role check here: the publisher is started only by enterMaster, so this sends only as master.
void SyncViewModel::cueRaised(const SyncEvent &event) {
    if (publisher_ && publisher_->started())
        publisher_->publishEvent(event);
}

void SyncViewModel::followerEndRan(const Uuid &layerId) {
    // The applier's clock is in seconds; the follower takes milliseconds.
    applier_->follower().noteLocalChange(layerId, applier_->nowSeconds() * 1000);
}

// ---- Settings and folders ----------------------------------------------------------------------------------

void SyncViewModel::applySettings() {
    std::shared_ptr<SyncSettings> copy = settings()->copy();
    // A negative on-air transfer limit is stored as 0.
    copy->transferLimitOnAirMBps = std::max<std::int64_t>(0, copy->transferLimitOnAirMBps);
    appSettings_.sync = SyncJson::string(*copy);
    // A save failure's text replaces the applied message, but the engine still receives the new
    // settings.
    if (auto failure = SettingsService::save(appSettings_))
        host_.setStatusText(*failure);
    else
        host_.setStatusText(SyncViewTexts::appliedStatus(copy->pin));
    if (engine_)
        engine_->updateSettings(copy->copy());
    // Enabling with no engine starts one; disabling does not stop an existing engine here.
    if (copy->enabled && !engine_)
        start();
}

std::string SyncViewModel::mediaFolder() const {
    const std::string &folder = settings()->mediaFolder;
    // A whitespace-only folder counts as unset and falls back to the engine's default.
    if (!TextTrim::whitespace(folder).empty())
        return folder;
    return SyncEngine::defaultMediaFolder();
}

void SyncViewModel::openMediaFolder() {
    std::string folder = mediaFolder();
    std::error_code error;
    // Creation errors are swallowed, so the folder is opened anyway.
    std::filesystem::create_directories(folder, error);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

std::string SyncViewModel::projectCopyPath(const std::string &name) const {
    const std::string base = name.empty() ? std::string("Projeto") : name;
    std::string safe = PortablePath::safeName(base, 40);
    // A name that comes out as nothing or as a folder step would leave the media folder.
    if (safe.empty() || safe == "." || safe == "..")
        safe = "Projeto";
    // For example, the name "Culto" gives <media folder>/Culto/Culto plus the project extension.
    return mediaFolder() + "/" + safe + "/" + safe + std::string(Project::fileExtension);
}

void SyncViewModel::dismissTakeoverNotice() {
    takeoverNotice.set(std::nullopt);
}

std::int64_t SyncViewModel::freeSpace(const std::string &path) {
    // Up to the nearest folder that exists; the walk ends at the root and never runs on a relative path.
    std::filesystem::path folder(path);
    // A relative path reports 0 free bytes.
    if (!folder.is_absolute())
        return 0;
    std::error_code error;
    // Climbs to the nearest existing ancestor: for /media/disk/new/sub with only /media/disk
    // present, statvfs reads /media/disk.
    while (!std::filesystem::exists(folder, error) && folder != folder.root_path())
        folder = folder.parent_path();
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return 0;
    // Blocks available to unprivileged users times the fragment size gives bytes. Failure reports
    // 0 here, unlike SyncReport::freeSpace's -1.
    return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
}

void SyncViewModel::answerConsent(bool allow) {
    if (engine_)
        engine_->answerConsent(allow);
    // The request is cleared even when no engine is left to answer.
    consentRequest.set(std::nullopt);
}

void SyncViewModel::resolveConflict(const ResourceRef &ref, BindingChoice choice,
                                    const std::optional<std::string> &local, bool applyToAll) {
    if (engine_)
        engine_->resolveConflict(ref, choice, local, applyToAll);
}

void SyncViewModel::takeOverNow() {
    if (!engine_)
        return;
    log("assumindo como master a pedido do controle remoto (" + partnerName() + ")");
    host_.setStatusText("Assumindo como MASTER no lugar de " + partnerName() + "…");
    engine_->takeOverAsMaster();
}

// ---- SyncHost ------------------------------------------------------------------------------------------------

void SyncViewModel::post(std::function<void()> work) {
    // Queued onto the event loop of the thread that owns context_; the work is dropped if context_
    // is destroyed before it runs.
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void SyncViewModel::applyProjection(const std::shared_ptr<ProjectionUpdate> &update) {
    if (isSlave() && update)
        applier_->applyProjection(*update);
}

void SyncViewModel::applyLive(const LiveState &live) {
    // Rejects a time of zero or less, and NaN.
    if (!isSlave() || !(live.at > 0))
        return;
    if (live.streamOwner) {
        // Another node's streams are remembered by slot index. When this node owns the stream, the
        // list is left as it was; when no node owns one, it is cleared.
        if (*live.streamOwner != status().nodeId) {
            std::vector<int> streams;
            for (std::int64_t slot : live.liveStreams)
                streams.push_back(int(slot));
            masterStreams.set(streams);
        }
    } else {
        masterStreams.set({});
    }
    // The engine's offset is in milliseconds and the clocks take seconds; without an engine the
    // offset is 0.
    setWallOffsets((engine_ ? engine_->masterWallOffsetMs() : 0) / 1000);
    applier_->applyLive(live);
}

void SyncViewModel::applyEvent(const SyncEvent &event, double lateMs) {
    if (!isSlave())
        return;
    applier_->applyEvent(event, lateMs);
    if (engine_)
        engine_->noteEventApplied(event.eventSeq, LiveStateBuilder::capture(host_, engine_->now()).onAirKey());
}

void SyncViewModel::applyCompositionEvent(const CompositionEventBody &body, double lateMs) {
    if (isSlave())
        applier_->applyCompositionEvent(body, lateMs);
}

void SyncViewModel::applyOperatorPrefs(const OperatorPrefsBody &prefs) {
    if (isSlave())
        applier_->applyOperatorPrefs(prefs);
}

void SyncViewModel::publishNow() {
    publishEverything();
}

void SyncViewModel::publishEverything() {
    if (!publisher_)
        return;
    // Live state first, then a forced document, so the partner gets both even when the document
    // text is unchanged.
    publisher_->publishLive();
    publisher_->publishDocument(true);
}

void SyncViewModel::onSwapRequested(const Uuid &requestId) {
    // The last live state the master sends must be final: what moves completes now.
    host_.switcher().finishTransitionNow();
    // Fades are settled too, so the published state carries nothing still in motion.
    settleComposition();
    publishEverything();
    if (engine_)
        engine_->acceptSwap(requestId);
    // The partner passed the PIN or this operator's consent: no question, but the operator is told.
    host_.setStatusText("Controle passado a " + partnerName() + ", que pediu para assumir como MASTER.");
    log("controle passado a " + partnerName() + ", que pediu para assumir como master");
}

void SyncViewModel::settleComposition() {
    host_.composition().settleFades();
}

void SyncViewModel::onConsentRequested(const std::string &peerName, const std::string &address) {
    consentRequest.set(ConsentRequest{peerName, address});
    host_.requestAttention();
}

void SyncViewModel::onLinkWarning(const std::string &text) {
    host_.setStatusText(text);
}

// ---- Role changes ------------------------------------------------------------------------------------------

void SyncViewModel::onRoleChanged(SyncRole role, RoleChangeReason reason) {
    // Status is refreshed first so partnerName and the role checks in the handlers see the new
    // role.
    if (engine_)
        status.set(engine_->status());
    switch (role) {
    case SyncRole::standalone:
        leaveLink(reason);
        break;
    case SyncRole::master:
        enterMaster(reason);
        break;
    case SyncRole::slave:
        enterSlave(reason);
        break;
    }
    refreshBadges();
    host_.syncLinkChanged();
}

void SyncViewModel::enterSlave(RoleChangeReason reason) {
    takeoverNotice.set(std::nullopt);
    if (publisher_)
        publisher_->stop();
    applier_->reset();
    // Follower mode, follower grid and non-interactive output checks together stop this computer
    // from acting on its own while it mirrors.
    host_.switcher().followerMode = true;
    host_.composition().enterFollowerMode();
    host_.outputs().interactiveOutputChecks = false;
    host_.setStatusText("SLAVE de " + partnerName() +
                        ": este computador espelha o master. Os comandos ficam no master.");
    log("este computador agora é SLAVE de " + partnerName() + " (" + reasonName(reason) + ")");
    // Resources are gathered at once, then every 5 s by the timer.
    gatherResources();
    startTimers();
    beginActivity();
}

void SyncViewModel::enterMaster(RoleChangeReason reason) {
    applier_->stop();
    host_.switcher().resumeAutomation();
    host_.outputs().interactiveOutputChecks = true;
    // A master is its own time reference, so the wall offsets go back to zero.
    setWallOffsets(0);
    // Starting publishes the live state and a forced document at once.
    if (publisher_)
        publisher_->start();
    host_.composition().resumeAutomation();
    startTimers();
    beginActivity();
    switch (reason) {
    case RoleChangeReason::swap:
    case RoleChangeReason::forced:
        takeoverNotice.set(std::nullopt);
        host_.setStatusText("Este computador agora é o MASTER. Troque a entrada no switcher de vídeo.");
        break;
    case RoleChangeReason::failover:
    case RoleChangeReason::partnerClosed: {
        // Failover and a closed partner get a lasting notice with the local time of the takeover
        // and a request for attention; swap and forced only update the status bar.
        const std::string detail = reason == RoleChangeReason::failover ? "parou de responder" : "foi fechado";
        const std::string time = QDateTime::currentDateTime().toString("HH:mm:ss").toStdString();
        takeoverNotice.set("O MASTER " + partnerName() + " " + detail + " às " + time +
                           " — este computador assumiu como MASTER. Troque a entrada no switcher de vídeo.");
        host_.setStatusText("Este computador assumiu como MASTER.");
        host_.requestAttention();
        break;
    }
    default:
        takeoverNotice.set(std::nullopt);
        break;
    }
    log("este computador agora é MASTER (" + reasonName(reason) + ")");
}

void SyncViewModel::leaveLink(RoleChangeReason reason) {
    applier_->stop();
    if (publisher_)
        publisher_->stop();
    host_.switcher().resumeAutomation();
    host_.composition().resumeAutomation();
    host_.outputs().interactiveOutputChecks = true;
    setWallOffsets(0);
    takeoverNotice.set(std::nullopt);
    consentRequest.set(std::nullopt);
    stopTimers();
    endActivity();
    // Badges are cleared on every input row, because the slave-only refresh will no longer run.
    for (const auto &row : host_.inputs().items())
        row->setSyncBadge(std::nullopt);
    // Only a disconnect changes the status text; other reasons keep what was shown.
    if (reason == RoleChangeReason::disconnected)
        host_.setStatusText("Sincronia desligada: este computador está independente.");
    log("este computador está independente (" + reasonName(reason) + ")");
}

void SyncViewModel::onStatusChanged() {
    if (!engine_)
        return;
    status.set(engine_->status());
    if (isSlave())
        refreshBadges();
    // A pending consent question is dropped once the engine no longer reports a consent peer.
    if (consentRequest() && !status().consentPeer)
        consentRequest.set(std::nullopt);
    host_.syncLinkChanged();
}

void SyncViewModel::setWallOffsets(double seconds) {
    cards::TimerViewModel::wallOffset = seconds;
    // The same offset in seconds goes to the timer cards and the program wall clock.
    ProgramClock::wall().setWrapped(seconds);
}

// ---- Timers and keep-awake -----------------------------------------------------------------------------------

void SyncViewModel::startTimers() {
    std::weak_ptr<SyncViewModel> weak = weak_from_this();
    auto make = [&](std::unique_ptr<QTimer> &timer, int ms, std::function<void(SyncViewModel &)> fire) {
        // Existing timers are kept, so a change from slave to master does not restart them.
        if (timer)
            return;
        timer = std::make_unique<QTimer>();
        timer->setInterval(ms);
        // The weak pointer stops ticks after destruction, and using context_ as receiver ends the
        // connection when context_ is destroyed.
        QObject::connect(timer.get(), &QTimer::timeout, context_.get(), [weak, fire] {
            if (auto self = weak.lock())
                fire(*self);
        });
        timer->start();
    };
    make(resourcesTimer_, 5000, [](SyncViewModel &self) { self.gatherResources(); });
    make(reportTimer_, 1000, [](SyncViewModel &self) { self.reportSlaveState(); });
}

void SyncViewModel::stopTimers() {
    // Destroying each QTimer stops it; timersRunning then reports false.
    resourcesTimer_.reset();
    reportTimer_.reset();
}

bool SyncViewModel::timersRunning() const {
    return resourcesTimer_ && reportTimer_;
}

void SyncViewModel::beginActivity() {
    // Only one inhibitor exists at a time; endActivity releases it.
    if (!activity_)
        activity_ = std::make_unique<SleepInhibitor>("Sincronia master/slave");
}

void SyncViewModel::endActivity() {
    activity_.reset();
}

bool SyncViewModel::keepsAwake() const {
    return activity_ != nullptr;
}

void SyncViewModel::gatherResources() {
    std::weak_ptr<SyncViewModel> weak = weak_from_this();
    LocalSources::gather([weak](LocalResources resources) {
        // Results may arrive after this object is gone; the weak pointer then drops them.
        auto self = weak.lock();
        if (!self)
            return;
        // The view sees the resources first, then the engine receives them moved.
        self->localResources.set(resources);
        if (self->engine_)
            self->engine_->setLocalResources(std::move(resources));
    });
}

} // namespace dorv
