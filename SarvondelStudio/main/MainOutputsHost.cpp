/*
 * Lets the outputs controller read and change the main controller's state: project, switcher,
 * loading flag, status, inputs, canvas and encoding. Most calls forward to the controller or its
 * inputs and project parts. `encodingOnAir` combines recording and stream states into one answer.
 * `dialogs` builds the outputs controller's questions from this program's alerts, confirmation
 * windows and file chooser.
 */
#include "SarvondelStudio/main/MainOutputsHost.h"

#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/foundation/widgets/Dialogs.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/main/MainAdvancedOutputHost.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/outputs/OutputsAsker.h"
#include "SarvondelStudio/project/ProjectController.h"

namespace dorv {

std::shared_ptr<Project> MainOutputsHost::project() const {
    return main_.project();
}

std::shared_ptr<SwitcherViewModel> MainOutputsHost::switcher() const {
    return main_.switcher;
}

bool MainOutputsHost::loading() const {
    return main_.loading;
}

void MainOutputsHost::setLoading(bool loading) {
    // Writes the controller's own loading flag, so every other host and the controller see the
    // change at once.
    main_.loading = loading;
}

void MainOutputsHost::markDirty() {
    main_.markDirty();
}

void MainOutputsHost::markDirtyUnlessLoading() {
    main_.markDirtyUnlessLoading();
}

std::string MainOutputsHost::statusText() const {
    return main_.statusText();
}

void MainOutputsHost::setStatusText(const std::string &text) {
    main_.statusText.set(text);
}

bool MainOutputsHost::isSlaveLocked() const {
    return main_.isSlaveLocked();
}

std::vector<std::shared_ptr<MediaItemViewModel>> MainOutputsHost::items() const {
    return main_.inputs().items();
}

void MainOutputsHost::applyRuntimePolicyToAll() {
    main_.inputs().applyRuntimePolicyToAll();
}

FrameRateChoice MainOutputsHost::outputFrameRate() const {
    return main_.document().show.outputFrameRate();
}

std::string MainOutputsHost::canvasLabel() const {
    return main_.document().canvasLabel();
}

void MainOutputsHost::refreshCanvasState() {
    main_.document().refreshCanvasState();
}

std::shared_ptr<AdvancedOutputHost> MainOutputsHost::makeAdvancedOutputHost() {
    return dorv::makeAdvancedOutputHost(main_);
}

bool MainOutputsHost::encodingOnAir() const {
    const auto &encoding = main_.encoding;
    // With no encoding controller nothing counts as on air.
    if (!encoding)
        return false;
    // On air means recording, or any non-null stream slot that is live or reconnecting. For
    // example, not recording with one stream reconnecting gives true.
    bool onAir = encoding->isRecording();
    for (const auto &slot : encoding->streams())
        onAir = onAir || (slot && (slot->isLive() || slot->isReconnecting()));
    return onAir;
}

OutputsAsker MainOutputsHost::dialogs() {
    OutputsAsker asker;
    asker.confirmOutputFit = [](const std::string &detail, const std::string &note, std::function<void(bool)> answer) {
        // The fit question answers asynchronously through `answer`; OK and Cancel map to its true
        // and false.
        ConfirmStopWindow::ask("SAÍDA DO LED", QString::fromStdString(detail), QString::fromStdString(note), "OK",
                               "Cancelar", Theme::warn(), std::move(answer));
    };
    asker.askYesNo = [](const std::string &title, const std::string &text) {
        // True only when the first button, the yes button, is chosen; any other result counts as
        // no.
        return Alerts::ask(Alerts::Style::informational, QString::fromStdString(text), {"Sim", "Não"}, 1,
                           QString::fromStdString(title)) == 0;
    };
    asker.chooseWaitScreenImage = []() -> std::optional<std::string> {
        auto files =
            Dialogs::openFiles("Imagem da tela de espera", {"png", "jpg", "jpeg", "bmp", "tif", "tiff"}, false, false);
        // A cancelled chooser gives no path. When files come back, only the first one is used.
        if (files.empty())
            return std::nullopt;
        return files.front();
    };
    return asker;
}

} // namespace dorv
