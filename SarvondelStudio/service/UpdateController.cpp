#include "SarvondelStudio/service/UpdateController.h"

#include "DorvCore/util/ServerInfo.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/service/UpdateService.h"

#include <QTimer>

namespace dorv {

namespace {

constexpr int updateFirstDelayMs = 25 * 1000;
constexpr int updateRepeatMs = 6 * 60 * 60 * 1000;

} // namespace

UpdateController::UpdateController(AppSettings &appSettings) : appSettings_(appSettings) {
    // The first update check comes 25 s after start.
    updateTimer = std::make_unique<QTimer>();
    updateTimer->setSingleShot(true);
    updateTimer->setInterval(updateFirstDelayMs);
    QObject::connect(updateTimer.get(), &QTimer::timeout, [this] { onUpdateTimer(); });
    updateTimer->start();
}

UpdateController::~UpdateController() = default;

void UpdateController::onNotice(const std::function<void()> &notice) {
    auto hook = [&](auto &...properties) { (properties.onNotice(notice), ...); };
    hook(updateAvailable, updateBusy, updateText, updateNotes, updateStatusText, updateProgress);
}

void UpdateController::onUpdateTimer() {
    if (!updateTimer)
        return;
    updateTimer->setInterval(updateRepeatMs);
    updateTimer->start();
    if (appSettings_.checkForUpdates && !updateAvailable())
        checkForUpdate(false);
}

void UpdateController::checkForUpdate(bool manual) {
    if (manual)
        updateStatusText.set("Verificando atualização…");
    std::string base = serviceBase.empty() ? ServerInfo::primaryUrl() : serviceBase;
    std::weak_ptr<int> alive = alive_;
    UpdateService::check(
        base, [this, alive, manual](std::optional<UpdateInfo> offer, std::optional<std::string> error) {
            if (alive.expired())
                return;
            std::string running = AppPaths::appVersion();
            if (error) {
                // A silent check that fails changes nothing.
                if (manual)
                    updateStatusText.set("Não foi possível verificar agora: " + *error);
                return;
            }
            if (!offer) {
                if (manual)
                    updateStatusText.set("Você está na versão mais recente (" + running + ").");
                return;
            }
            update = std::make_shared<UpdateInfo>(*offer);
            updateText.set("Nova versão " + offer->version + " disponível (você está na " + running + ").");
            updateNotes.set(std::string(TextTrim::ascii(offer->notes, TextTrim::asciiBlanksAndBreaks)));
            updateStatusText.set("Nova versão " + offer->version + " disponível.");
            updateAvailable.set(true);
        });
}

} // namespace dorv
