/*
 * Asks the update service whether a newer version exists and publishes the outcome through the
 * view model's observable texts. The request goes to `serviceBase`, or to the primary server URL
 * when that is empty. The answer comes back through a callback guarded by a QPointer, so a reply
 * that arrives after the view model is gone is dropped. Only a manual check reports progress,
 * failure or being up to date; a found offer is stored and announced either way.
 */
#include "DorvCore/util/ServerInfo.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/service/UpdateService.h"

#include <QPointer>

namespace dorv {

namespace {

} // namespace

void MainViewModel::checkForUpdate(bool manual) {
    if (manual)
        updateStatusText.set("Verificando atualização…");
    std::string base = serviceBase.empty() ? ServerInfo::primaryUrl() : serviceBase;
    QPointer<MainViewModel> self(this);
    UpdateService::check(base, [self, manual](std::optional<UpdateInfo> offer, std::optional<std::string> error) {
        if (!self)
            return;
        std::string running = AppPaths::appVersion();
        if (error) {
            // A silent check that fails changes nothing.
            if (manual)
                self->updateStatusText.set("Não foi possível verificar agora: " + *error);
            return;
        }
        if (!offer) {
            if (manual)
                self->updateStatusText.set("Você está na versão mais recente (" + running + ").");
            return;
        }
        self->update = std::make_shared<UpdateInfo>(*offer);
        self->updateText.set("Nova versão " + offer->version + " disponível (você está na " + running + ").");
        self->updateNotes.set(std::string(TextTrim::ascii(offer->notes, TextTrim::asciiBlanksAndBreaks)));
        self->updateStatusText.set("Nova versão " + offer->version + " disponível.");
        self->updateAvailable.set(true);
    });
}

} // namespace dorv
