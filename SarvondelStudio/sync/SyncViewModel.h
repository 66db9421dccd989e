#pragma once
// The application's side of master/slave sync: it owns the sync engine, answers it as its host and turns
// what the engine reports into changes of the running application. It creates the master's publisher
// and the slave's applier, forwards the master's project, live state, events and preferences to the
// applier while this computer is a slave, tells the engine about local changes while it is the master,
// and keeps the observable state the sync views show. There is one, owned by the main controller, which
// reaches it as `sync()`. Main thread only; the engine reaches it through `post`, which queues every call
// on the main thread.
#include "DorvCore/sync/SlaveStatus.h"
#include "DorvCore/sync/SyncHost.h"
#include "DorvCore/sync/SyncProtocol.h"
#include "DorvCore/sync/SyncSettings.h"
#include "DorvCore/sync/SyncStatus.h"
#include "DorvCore/syncdoc/ResourceMatching.h"
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/sync/SyncFileLog.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QObject;
class QTimer;

namespace dorv {

class AppSettings;
class MediaItemViewModel;
class ProjectSettings;
class SleepInhibitor;
class SyncAppHost;
class SyncApplier;
class SyncEngine;
class SyncPublisher;
struct CompositionEventBody;

// A property that tells its watchers on every assignment, equal or not.
template <typename T> class Announced {
public:
    Announced() = default;
    explicit Announced(T initial) : value_(std::move(initial)) {}
    Announced(const Announced &) = delete;
    Announced &operator=(const Announced &) = delete;

    const T &get() const { return value_; }
    const T &operator()() const { return value_; }
    void set(T value) {
        value_ = std::move(value);
        changed.emit();
    }

    Signal<> changed;

private:
    T value_{};
};

class SyncViewModel final : public SyncHost, public std::enable_shared_from_this<SyncViewModel> {
public:
    // How the link actions ask the operator; the main controller gives the running program's, tests their
    // own. Every answer arrives once, on the main thread; a question that cannot be shown answers false.
    struct Asker {
        // title, detail, note, confirming button, keeping button, accent.
        std::function<void(const QString &, const QString &, const QString &, const QString &, const QString &,
                           const QColor &, std::function<void(bool)>)>
            confirm;
        // A plain message with an OK button: title, text.
        std::function<void(const QString &, const QString &)> alert;
    };

    // Sets the initial state and creates the applier; starts nothing. The host and `settings` outlive the
    // controller.
    SyncViewModel(SyncAppHost &host, AppSettings &settings);
    ~SyncViewModel() override;
    SyncViewModel(const SyncViewModel &) = delete;
    SyncViewModel &operator=(const SyncViewModel &) = delete;

    // ---- Lifetime (the main controller) ----

    // Creates and starts the engine and the publisher, unless DORV_DISABLE_SYNC is exactly "1" or the
    // engine already exists.
    void start();
    // Stops timers, applier, publisher and engine, and ends the keep-awake; once, at quit.
    void shutdown();

    // ---- Observable state ----

    // The settings the sync tab edits; effective through `applySettings`.
    Announced<std::shared_ptr<SyncSettings>> settings;
    // The engine's last status snapshot.
    Announced<SyncStatus> status;
    // Another computer asks to link as slave: its name and address.
    struct ConsentRequest {
        std::string name;
        std::string address;
    };
    Announced<std::optional<ConsentRequest>> consentRequest;
    // Shown after this computer took over as master because the master failed or closed.
    Observable<std::optional<std::string>> takeoverNotice;
    // The stream slots the master has on air, from its last live state.
    Observable<std::vector<int>> masterStreams;
    // This computer's devices, last gathered.
    Announced<LocalResources> localResources;
    // Each increment asks the main window to show the sync tab.
    Observable<int> showTabRequest{0};
    Observable<std::vector<ChecklistItem>> linkChecklist;
    Observable<std::vector<ChecklistItem>> localChecklist;
    // Any of the properties above changed.
    Signal<> changed;

    // ---- Derived state ----

    // The partner's announced name, else "outro computador".
    std::string partnerName() const;
    // The host part of the partner's address.
    std::string partnerHost() const;
    bool isSlave() const;
    bool isMaster() const;
    // This computer may take the live streams over.
    bool canTakeStream() const;
    bool canTakeOver() const;
    bool checklistReady() const;
    // The toolbar badge; no text: no badge.
    std::optional<std::string> badgeText() const;
    SyncBadgeStyle badgeStyle() const;

    // ---- Operations for the main controller ----

    // After every change of the project or of the list of inputs.
    void noteLocalChange();
    // Before another project is opened while linked: the question to ask, or nothing.
    std::optional<std::string> openProjectQuestion(const ProjectSettings &settings) const;
    // An input's overlay switch changed (published as an event on a master).
    void overlayChanged(const MediaItemViewModel &item, SyncEventCause cause = SyncEventCause::operator_);
    // A grid event was raised (published on a master).
    void compositionEventRaised(const CompositionEventBody &body);
    // A switcher event was raised (published on a master).
    void cueRaised(const SyncEvent &event);
    // A layer clock of the grid ran its end action while following.
    void followerEndRan(const Uuid &layerId);

    // ---- Operations for the applier and the views ----

    // Stores `settings` (a copy, the on-air transfer limit at least 0) in the application settings, saves
    // them, hands them to the engine, and starts the engine when it is enabled and missing.
    void applySettings();
    // Where copies of the master's media go.
    std::string mediaFolder() const;
    void openMediaFolder();
    // media folder/<safe name>/<safe name>.dorv; nothing is created.
    std::string projectCopyPath(const std::string &name) const;
    void dismissTakeoverNotice();
    // This computer's name as people see it.
    static std::string computerName();
    // The timings the engine starts with. Tests that run two whole programs on a busy machine lengthen
    // the waits that a slow partner would otherwise run out.
    static SyncTimings engineTimings;
    // Every input's badge from the status (slave only).
    void refreshBadges();
    // Opens today's sync log, else the logs folder.
    void openLog();
    void refreshChecklist();
    // Gathers this computer's devices again for the controller and the engine (the result arrives later).
    void refreshLocalResources();
    // The slave's report and the checklists (the 1 s timer).
    void reportSlaveState();
    // A device address as a short label.
    static std::string deviceLabel(const std::string &url);
    // The folder's free space for important use; walks up to the nearest existing folder.
    static std::int64_t freeSpace(const std::string &path);

    // ---- Link actions (each asks first) ----

    void confirmQuit(std::function<void(bool)> done);
    void confirmJoin(const std::string &name, std::function<void(bool)> done);
    void join(const DiscoveredPeer &peer);
    void connect(const std::string &address);
    void disconnect();
    void takeOver();
    void keepThisAsMaster();
    void answerConsent(bool allow);
    void resolveConflict(const ResourceRef &ref, BindingChoice choice, const std::optional<std::string> &local,
                         bool applyToAll);
    // Takes the live streams over from the partner, asking first.
    void takeStream();
    // The same without a question (the control API).
    void takeStreamNow();
    void startStreams(const std::vector<int> &indices);
    // The control API's take-over: no question (the caller passed this operator's consent).
    void takeOverNow();
    // The quit question was answered yes this run.
    bool quitConfirmed = false;

    // ---- SyncHost ----

    void post(std::function<void()> work) override;
    void onRoleChanged(SyncRole role, RoleChangeReason reason) override;
    void onStatusChanged() override;
    void applyProjection(const std::shared_ptr<ProjectionUpdate> &update) override;
    void applyLive(const LiveState &live) override;
    void applyEvent(const SyncEvent &event, double lateMs) override;
    void applyCompositionEvent(const CompositionEventBody &body, double lateMs) override;
    void applyOperatorPrefs(const OperatorPrefsBody &prefs) override;
    void publishNow() override;
    void onSwapRequested(const Uuid &requestId) override;
    void onStreamStopRequested(const Uuid &requestId) override;
    void onStreamHandoverReady(const std::vector<int> &slots) override;
    void onStreamHandoverFailed(const std::string &reason) override;
    void onConsentRequested(const std::string &peerName, const std::string &address) override;
    void onLinkWarning(const std::string &text) override;

    // ---- Parts ----

    SyncAppHost &host() const { return host_; }
    AppSettings &appSettings() const { return appSettings_; }
    SyncApplier &applier() const { return *applier_; }
    // Null before `start`, with sync switched off by the environment, and after `shutdown`.
    const std::shared_ptr<SyncEngine> &engine() const { return engine_; }
    // The same for the publisher.
    SyncPublisher *publisher() const { return publisher_.get(); }
    SyncFileLog &fileLog() { return fileLog_; }
    // Writes "[app] " + `text` into the sync log.
    void log(const std::string &text);
    Asker asker;
    // Reloads the keyboard shortcuts from the application settings; set by the main window.
    std::function<void()> reloadShortcuts;

    // ---- Timers and keep-awake (for tests) ----
    bool timersRunning() const;
    bool keepsAwake() const;
    // The sync store's file: <data>/sync.json.
    static std::string storePath();

private:
    void enterSlave(RoleChangeReason reason);
    void enterMaster(RoleChangeReason reason);
    void leaveLink(RoleChangeReason reason);
    void startTimers();
    void stopTimers();
    void beginActivity();
    void endActivity();
    void gatherResources();
    void setWallOffsets(double seconds);
    // Captures the live state, hands it to the engine and forces the document (publishNow and swaps).
    void publishEverything();
    // Every grid fade and unreleased start batch completes at once.
    void settleComposition();

    SyncAppHost &host_;
    AppSettings &appSettings_;
    std::shared_ptr<SyncEngine> engine_;
    std::unique_ptr<SyncPublisher> publisher_;
    std::unique_ptr<SyncApplier> applier_;
    std::unique_ptr<QTimer> resourcesTimer_;
    std::unique_ptr<QTimer> reportTimer_;
    std::unique_ptr<SleepInhibitor> activity_;
    SyncFileLog fileLog_;
    // The context of queued work: what is queued after the controller is gone is dropped.
    std::unique_ptr<QObject> context_;
    std::vector<SignalToken> tokens_;
};

} // namespace dorv
