/*
 * Runs the update cycle behind the controller's observable texts. A single-shot timer fires the
 * first check after 25 s, and each firing re-arms it for six hours. A check goes through
 * UpdateService::check and, on an offer, keeps it in `update` and fills the banner texts;
 * installUpdate downloads that offer, asks through `asker`, then hands the package to `installer`.
 * Every asynchronous answer holds a weak_ptr to `alive_` and does nothing once the controller is
 * destroyed. `downloader` and `installer` get their defaults in the constructor and stay
 * replaceable members.
 */
#include "SarvondelStudio/service/UpdateController.h"

#include "DorvCore/util/ServerInfo.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/service/InstallRecord.h"
#include "SarvondelStudio/service/UpdateService.h"

#include "DorvCore/util/Branding.h"
#include "SarvondelStudio/service/ServerConnection.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

namespace dorv {

namespace {

// 25 000 ms for the first check; the repeat is 21 600 000 ms (six hours), which still fits in an
// int.
constexpr int updateFirstDelayMs = 25 * 1000;
constexpr int updateRepeatMs = 6 * 60 * 60 * 1000;

} // namespace

UpdateController::UpdateController(AppSettings &appSettings)
    : publicKey(UpdateService::buildPublicKey()), appSettings_(appSettings) {
    downloader = UpdateService::download;
    // The default installer targets the running installation and adds the controller's key and the
    // offered version before launching it.
    installer = [this](const std::string &package, const UpdateInfo &offer) {
        UpdateService::InstallTarget target = UpdateService::InstallTarget::running();
        target.publicKey = publicKey;
        target.offeredVersion = offer.version;
        return UpdateService::launchInstaller(package, target);
    };
    // The first update check comes 25 s after start.
    updateTimer = std::make_unique<QTimer>();
    // Single-shot on purpose: onUpdateTimer restarts it with the six-hour interval on each firing,
    // so only the first wait is 25 s.
    updateTimer->setSingleShot(true);
    updateTimer->setInterval(updateFirstDelayMs);
    QObject::connect(updateTimer.get(), &QTimer::timeout, [this] { onUpdateTimer(); });
    updateTimer->start();
    // Runs after the timer is armed; a pending outcome becomes the initial update status text.
    readInstallOutcome();
}

std::optional<std::string> UpdateController::readInstallOutcome() {
    auto outcome = InstallRecord::settle();
    if (outcome) {
        installOutcome = *outcome;
        updateStatusText.set(*outcome);
    }
    return outcome;
}

UpdateController::~UpdateController() = default;

void UpdateController::onNotice(const std::function<void()> &notice) {
    // A fold expression registers the same `notice` on each of the six observables, in the order
    // listed.
    auto hook = [&](auto &...properties) { (properties.onNotice(notice), ...); };
    hook(updateAvailable, updateBusy, updateText, updateNotes, updateStatusText, updateProgress);
}

void UpdateController::onUpdateTimer() {
    // A timer the owner has reset to null stops the cycle here.
    if (!updateTimer)
        return;
    // The timer is re-armed before anything else, so the cycle goes on even while checks are off
    // or an offer is already pending.
    updateTimer->setInterval(updateRepeatMs);
    updateTimer->start();
    if (appSettings_.checkForUpdates && !updateAvailable())
        checkForUpdate(false);
}

std::string UpdateController::serviceBaseUrl() const {
    return serviceBase.empty() ? ServerInfo::primaryUrl() : serviceBase;
}

void UpdateController::checkForUpdate(bool manual, bool answerInDialog) {
    if (manual)
        updateStatusText.set("Verificando atualização…");
    std::weak_ptr<int> alive = alive_;
    // The result of a manual check, also in a dialog when the operator asked from the menu.
    auto tell = [this, manual, answerInDialog](const std::string &text) {
        if (!manual)
            return;
        updateStatusText.set(text);
        if (answerInDialog && asker.inform)
            asker.inform(std::string(Branding::productName), text);
    };
    std::string base = serviceBaseUrl();
    // Without a key no package could be verified, without a service nothing can be asked: this copy
    // gets no updates, which is no passing failure. Nothing is asked; answered later like every check.
    if (publicKey.empty() || !UpdateService::askable(base)) {
        if (manual)
            QTimer::singleShot(0, QCoreApplication::instance(), [alive, tell] {
                if (!alive.expired())
                    tell(notReceivingText);
            });
        return;
    }
    UpdateService::check(base, [this, alive, tell](std::optional<UpdateInfo> offer, std::optional<std::string> error) {
        if (alive.expired())
            return;
        std::string running = AppPaths::appVersion();
        // For a silent check `tell` does nothing, so a failure leaves the earlier texts and offer
        // as they were.
        if (error) {
            // A silent check that fails changes nothing.
            tell("Não foi possível verificar agora: " + *error);
            return;
        }
        if (!offer) {
            tell("Você está na versão mais recente (" + running + ").");
            return;
        }
        // The offer is not passed to `tell`, so even a menu check opens no dialog for it; the
        // banner shows it instead.
        update = std::make_shared<UpdateInfo>(*offer);
        updateText.set("Nova versão " + offer->version + " disponível (você está na " + running + ").");
        updateNotes.set(std::string(TextTrim::ascii(offer->notes, TextTrim::asciiBlanksAndBreaks)));
        updateStatusText.set("Nova versão " + offer->version + " disponível.");
        updateAvailable.set(true);
    });
}

void UpdateController::installUpdate() {
    if (!update || updateBusy())
        return;
    updateBusy.set(true);
    updateStatusText.set("Baixando…");
    std::shared_ptr<UpdateInfo> offer = update;
    std::weak_ptr<int> alive = alive_;
    // The progress observable changes only when the fraction does. The text rounds it, e.g. 0.456
    // → lround(45.6) = 46 → "Baixando… 46%".
    auto progress = [this, alive](double fraction) {
        if (alive.expired())
            return;
        if (updateProgress() != fraction)
            updateProgress.set(fraction);
        updateStatusText.set("Baixando… " + std::to_string(std::lround(fraction * 100)) + "%");
    };
    downloader(
        *offer, progress, [this, alive, offer](std::optional<std::string> path, std::optional<UpdateError> error) {
            if (alive.expired())
                return;
            const std::string product(Branding::productName);
            // A refusal of the downloaded package says so under its own heading; either way the version
            // can be fetched by hand.
            auto fail = [&](const UpdateError &failure, bool installing) {
                updateStatusText.set((installing ? "Falha ao instalar: " : "Falha ao baixar: ") + failure.message);
                if (asker.warn)
                    asker.warn(product, std::string(installing ? "Não foi possível instalar a atualização:\n"
                                                               : "Não foi possível baixar a atualização:\n") +
                                            failure.message + "\n\nVocê também pode baixar em " +
                                            ServerConnection::state());
            };
            if (!path) {
                // A failed download without an error still fails, with a default UpdateError's
                // message.
                fail(error.value_or(UpdateError{}), false);
            } else {
                updateStatusText.set("Download concluído.");
                // Without a confirmInstall handler the install counts as declined, and the package
                // is left for a later click.
                bool install =
                    asker.confirmInstall &&
                    asker.confirmInstall("Atualização do " + product,
                                         product + " " + offer->version + " foi baixado.\n\nO " + product +
                                             " vai fechar, instalar a nova versão e abrir de novo. Instalar agora?");
                if (!install) {
                    updateStatusText.set("Instalação adiada. Clique em Instalar quando quiser.");
                } else if (!asker.confirmDiscard || !asker.confirmDiscard()) {
                    updateStatusText.set("Instalação cancelada.");
                } else if (auto failed =
                               installer ? installer(*path, *offer) : std::optional<UpdateError>(UpdateError{})) {
                    fail(*failed, true);
                } else {
                    // On success the busy flag is cleared before `installRequested` fires, and the
                    // return skips the reset below.
                    updateBusy.set(false);
                    installRequested.emit();
                    return;
                }
            }
            // Every other path, whether declined, cancelled or failed, ends not busy, so the
            // install button works again.
            updateBusy.set(false);
        });
}

} // namespace dorv
