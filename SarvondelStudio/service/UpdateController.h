#pragma once
// The main controller's update check: the periodic timer (25 s after start, then every six hours), the
// manual check from the menu and the about section, and the texts that show what the maker's service
// offers. Main thread only.
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QObject;
class QTimer;

namespace dorv {

class AppSettings;
struct UpdateInfo;

class UpdateController {
public:
    // `appSettings` outlives the controller. Starts the timer of the first check.
    explicit UpdateController(AppSettings &appSettings);
    ~UpdateController();
    UpdateController(const UpdateController &) = delete;
    UpdateController &operator=(const UpdateController &) = delete;

    // Every property's change also runs `notice` (the owner's one change registrar).
    void onNotice(const std::function<void()> &notice);

    // Re-arms the update timer for six hours, then starts a silent update check when checks are on and
    // no update is offered.
    void onUpdateTimer();
    // Update check (menu, about section, periodic timer): asks the maker's service and writes the
    // update texts; a manual check says what it found or why it could not look.
    void checkForUpdate(bool manual);

    std::string serviceBase; // where the maker's service answers; empty: the configured host
    std::unique_ptr<QTimer> updateTimer;
    std::shared_ptr<UpdateInfo> update;
    QPointer<QObject> updateTask; // a running update check or download, while it runs
    Signal<> installRequested;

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
