#pragma once
// The main controller's updates: the periodic check (25 s after start, then every six hours), the manual
// check from the menu and the about section, the texts that show what the maker's service offers, and
// the install flow of the update banner (download, confirmation, installer). Main thread only.
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/service/UpdatePackage.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QObject;
class QTimer;

namespace dorv {

class AppSettings;
struct UpdateInfo;

// The questions the install flow asks the operator; the main controller answers them with its dialogs.
struct UpdateAsker {
    // "Sim"/"Não" before installing: true for "Sim".
    std::function<bool(const std::string &title, const std::string &text)> confirmInstall;
    // Offers to save unsaved changes; false when the operator cancels.
    std::function<bool()> confirmDiscard;
    // A warning with one "OK" button.
    std::function<void(const std::string &title, const std::string &text)> warn;
    // A message with one "OK" button: the result of a check asked for from the menu.
    std::function<void(const std::string &title, const std::string &text)> inform;
};

class UpdateController {
public:
    // `appSettings` outlives the controller. Starts the timer of the first check, and reads what became
    // of the last update run (`installOutcome`, also the update status text).
    explicit UpdateController(AppSettings &appSettings);
    ~UpdateController();
    UpdateController(const UpdateController &) = delete;
    UpdateController &operator=(const UpdateController &) = delete;

    // Every property's change also runs `notice` (the owner's one change registrar).
    void onNotice(const std::function<void()> &notice);

    // Re-arms the update timer for six hours, then starts a silent update check when checks are on and
    // no update is offered.
    void onUpdateTimer();
    // What a manual check says when this copy gets no updates (no key or no service).
    static constexpr const char *notReceivingText = "Esta cópia do Sarvondel Studio não recebe atualizações.";

    // Update check (menu, about section, periodic timer): asks the maker's service and writes the
    // update texts; a manual check says what it found or why it could not look, and with
    // `answerInDialog` (the menu's item) says it in a dialog too, unless an update is offered: the
    // banner shows that.
    void checkForUpdate(bool manual, bool answerInDialog = false);
    // The banner's install button: downloads the offered package with a progress text, asks, then starts
    // the installer and emits `installRequested`. Does nothing without an offer or while one runs.
    void installUpdate();

    // Where the maker's service answers: `serviceBase`, else the configured primary host.
    std::string serviceBaseUrl() const;

    std::string serviceBase; // where the maker's service answers; empty: the configured host
    std::unique_ptr<QTimer> updateTimer;
    std::shared_ptr<UpdateInfo> update;
    QPointer<QObject> updateTask; // a running update check or download, while it runs
    Signal<> installRequested;
    UpdateAsker asker;
    // The key update packages must be signed with (64 hex digits); empty: no updates are looked for.
    std::string publicKey;
    // Fetches the offered package (UpdateService::download unless replaced).
    std::function<void(const UpdateInfo &, std::function<void(double)>,
                       std::function<void(std::optional<std::string>, std::optional<UpdateError>)>)>
        downloader;
    // Starts the installer for a downloaded package of the offer; none when it runs. By default the
    // running app's.
    std::function<std::optional<UpdateError>(const std::string &package, const UpdateInfo &offer)> installer;

    // What the last update run left to say (installed, or not and why), once, at the start after it.
    std::string installOutcome;
    // Reads what an update run that ended left to say, once: sets `installOutcome` and the update status
    // text and returns it; none when there is nothing to say or an update runs now. Run at construction,
    // and by a window that is handed over to: a run that left itself for later because of that window
    // starts the program again, which hands over to it.
    std::optional<std::string> readInstallOutcome();

    Observable<bool> updateAvailable{false};
    Observable<bool> updateBusy{false};
    Observable<std::string> updateText;
    Observable<std::string> updateNotes;
    Observable<std::string> updateStatusText;
    Observable<double> updateProgress{0};

private:
    AppSettings &appSettings_;
    // Answers of the service that arrive after the controller is gone find this expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace dorv
