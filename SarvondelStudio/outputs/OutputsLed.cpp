// The LED output: its switch and what follows from it, its monitor, its window options, the output
// status line and the question asked when the project picture does not fit the monitor.
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/OutputFit.h"
#include "DorvCore/model/OutputScreenKeys.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ShortcutCommands.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/outputs/NdiOutputScreen.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/OutputsHost.h"
#include "SarvondelStudio/sources/NdiRuntime.h"

namespace dorv {

// Returns nothing when the NDI runtime is loaded and can send; otherwise returns the text to show,
// checking first for a missing runtime and then for one that cannot send.
std::optional<std::string> OutputsController::ndiSendProblem() {
    const std::string address = sources::ndiDownloadAddress;
    if (!sources::NdiRuntime::functions())
        return "Instale o NDI Runtime (" + address + ") para usar fontes NDI.";
    if (!sources::NdiRuntime::canSend())
        return "O NDI Runtime instalado não envia vídeo. Atualize o NDI Runtime (" + address + ").";
    return std::nullopt;
}

bool OutputsController::ledNdi() const {
    (void)ledScreenRevision();
    // The LED goes by NDI only when the project's output setting is explicitly true; an absent
    // setting or a missing project means the monitor window.
    return project() && project()->settings->output->ndi.value_or(false);
}

// The output window is shown only while the output is on and not sent by NDI; the signal fires
// only when that answer changes, so repeated calls are harmless.
void OutputsController::applyLedWindowRule() {
    const bool shown = isOutputActive() && !ledNdi();
    if (shown == ledWindowShownState_)
        return;
    ledWindowShownState_ = shown;
    outputActivationChanged.emit(shown);
}

// In the advanced output mode the switch is handed over whole. Otherwise, an active output always
// turns off at once. Turning on goes through the fit question for a monitor, or through the
// runtime check for NDI.
void OutputsController::toggleOutput() {
    if (advancedOutputMode()) {
        toggleAdvancedOutput();
        return;
    }
    if (isOutputActive()) {
        isOutputActive.set(false);
        return;
    }
    if (!ledNdi()) {
        activateOutputChecked();
        return;
    }
    // When the runtime cannot send, the output stays off: the problem is kept in ledNdiError so
    // the status line shows it, and is also reported once as a status message.
    if (auto problem = ndiSendProblem()) {
        ledNdiError = *problem;
        updateOutputStatus();
        setStatus("Saída do LED por NDI: " + *problem);
        return;
    }
    isOutputActive.set(true);
}

// The controller may be gone before the fit question is answered, so the callback holds a weak
// reference and does nothing then, as it does on a "no".
void OutputsController::activateOutputChecked() {
    auto self = weak();
    confirmOutputFit([self](bool go) {
        if (self && go)
            self->isOutputActive.set(true);
    });
}

void OutputsController::selectMonitor(const MonitorInfo &monitor) {
    // A monitor known under the same device name is stored instead of the one passed in, so the
    // selection carries the current entry's fields. A monitor not in the list is stored as given.
    for (const auto &known : monitors())
        if (known.deviceName == monitor.deviceName) {
            selectedMonitor.set(known);
            return;
        }
    selectedMonitor.set(monitor);
}

std::vector<OutputsController::MonitorChoice> OutputsController::monitorChoices() const {
    std::vector<MonitorChoice> choices;
    for (const auto &monitor : monitors())
        choices.push_back({monitor.deviceName, monitor.displayName()});
    return choices;
}

// True only when the monitor reports a positive native size that differs from its working size;
// for example, native 3840 × 2160 shown at 1920 × 1080 is scaled. Always false for NDI or when
// either native dimension is missing or not positive.
bool OutputsController::ledMonitorScaled() const {
    const auto &monitor = selectedMonitor();
    if (ledNdi() || !monitor || !monitor->nativeWidth || !monitor->nativeHeight || *monitor->nativeWidth <= 0 ||
        *monitor->nativeHeight <= 0)
        return false;
    return *monitor->nativeWidth != monitor->width || *monitor->nativeHeight != monitor->height;
}

void OutputsController::updateOutputStatus() {
    std::string text;
    // NDI first: a running sender shows its name, connections and any sender error. A sender that
    // is off shows the stored runtime or creation error if there is one, else plain "off".
    if (ledNdi()) {
        if (isOutputActive() && ledNdiScreen) {
            text = OutputScreenKeys::ndiStatus("SAÍDA", ledNdiScreen->name(), ledNdiScreen->connections());
            if (auto error = ledNdiScreen->error())
                text += " · " + *error;
        } else {
            text = ledNdiError ? "Saída por NDI indisponível · " + *ledNdiError : "Saída: desligada (NDI)";
        }
    } else if (isOutputActive()) {
        const auto &monitor = selectedMonitor();
        text = "SAÍDA LIGADA · " + (monitor ? monitor->displayName() : std::string("monitor?"));
        // A size mismatch is described as rescaled slices when a slice layout exists, else as the
        // project canvas fitted into the monitor.
        if (canvasMismatch())
            text += ledLayout ? " · fatias reescaladas" : " · projeto " + canvasLabel() + " encaixado";
    } else {
        text = "Saída: desligada";
    }
    // Written only on a change, so observers of the status text do not run for identical text.
    if (text != outputStatusText())
        outputStatusText.set(text);
}

// The answer comes through a callback because it may wait for the operator. Every path calls it at
// most once, and it is always true when no monitor check applies.
void OutputsController::confirmOutputFit(std::function<void(bool)> answer) {
    refreshCanvasState();
    const auto monitor = selectedMonitor();
    // NDI, no monitor or a monitor without a usable width never asks: there is nothing to compare
    // the canvas with.
    if (ledNdi() || !monitor || monitor->width < 1) {
        answer(true);
        return;
    }
    const CompositeCanvas::Size canvas = CompositeCanvas::current();
    const int width = int(canvas.width);
    const int height = int(canvas.height);
    OutputFit::Description fit = OutputFit::describe(width, height, ledLayout ? &*ledLayout : nullptr, monitor->width,
                                                     monitor->height, OutputFit::ledMonitor);
    if (!fit.mismatch) {
        answer(true);
        return;
    }
    // An accepted combination of canvas, monitor and slice layout is remembered under this key and
    // not asked about again; non-interactive checks accept without asking.
    std::string key = fitKey(width, height, *monitor, ledLayout);
    if (acceptedOutputFits.count(key) || !interactiveOutputChecks) {
        answer(true);
        return;
    }
    std::string detail, note;
    if (ledLayout) {
        detail = "As fatias da saída do LED foram desenhadas para outra tela.";
        note = fit.text + ".";
    } else {
        // For example, a 1920 × 1080 project on a 1280 × 1024 monitor gives "A resolução do
        // projeto (1920 × 1080) é diferente da do monitor de saída (1280 × 1024)."
        detail = "A resolução do projeto (" + std::to_string(width) + " × " + std::to_string(height) +
                 ") é diferente da do monitor de saída (" + std::to_string(monitor->width) + " × " +
                 std::to_string(monitor->height) + ").";
        note = "A imagem será encaixada mantendo a proporção (com faixas pretas).";
    }
    // With no way to ask the operator, a mismatch that has not been accepted is refused.
    if (!asker.confirmOutputFit) {
        answer(false);
        return;
    }
    auto self = weak();
    // Only a "yes" is remembered, so a refused fit is asked about again next time.
    asker.confirmOutputFit(detail, note, [self, key, answer = std::move(answer)](bool go) {
        if (self && go)
            self->acceptedOutputFits.insert(key);
        answer(go);
    });
}

namespace {
// The LED output's key as the live shortcut map has it, beside Esc in the output window.
std::string ledOnStatus() {
    const std::string keys = Shortcuts::keys(ShortcutCommands::toggleOutput).toStdString();
    // With no key bound to the command, only Esc is named.
    return "Saída no LED ligada (" + (keys.empty() ? std::string() : keys + ", ou ") + "Esc na saída, desliga).";
}
} // namespace

void OutputsController::installOutputObservers() {
    // The observer gets the previous value and returns when it equals the current one, so setting
    // the same value runs nothing.
    isOutputActive.observe([this](bool previous) {
        if (previous == isOutputActive())
            return;
        // Turning on clears an earlier NDI error, which would otherwise keep updateLedNdi from
        // trying the sender again.
        if (isOutputActive())
            ledNdiError.reset();
        // The window rule and the sender are settled before the status line is rebuilt, so the
        // status reads the sender that now exists.
        applyLedWindowRule();
        updateLedNdi();
        updateOutputStatus();
        if (ledNdi())
            setStatus(isOutputActive() ? "Saída do LED ligada por NDI ('" + ledNdiName() + "')."
                                       : "Saída do LED (NDI) desligada.");
        else
            setStatus(isOutputActive() ? ledOnStatus() : "Saída no LED desligada.");
    });
    selectedMonitor.observe([this](const std::optional<MonitorInfo> &previous) {
        if (previous == selectedMonitor())
            return;
        // The device name is written into the project settings, or cleared when there is no
        // monitor, so the choice is saved with the project.
        project()->settings->output->monitorDeviceName =
            selectedMonitor() ? std::optional<std::string>(selectedMonitor()->deviceName) : std::nullopt;
        outputSettingsChanged.emit();
        refreshCanvasState();
        // A monitor changed while the output is on is checked for fit again, and a refusal turns
        // the output off; while a project loads nothing is asked.
        if (isOutputActive() && !loading()) {
            auto self = weak();
            confirmOutputFit([self](bool go) {
                if (self && !go)
                    self->isOutputActive.set(false);
            });
        }
        updateOutputStatus();
        markDirtyUnlessLoading();
        outputsChanged.emit();
    });
    outputTopmost.observe([this](bool) {
        project()->settings->output->topmost = outputTopmost();
        outputSettingsChanged.emit();
        markDirtyUnlessLoading();
    });
    autoOpenOutput.observe([this](bool) {
        project()->settings->output->autoOpen = autoOpenOutput();
        markDirtyUnlessLoading();
    });
}

// The partner's name is used when the sync link has one, else a generic "outro computador".
std::string OutputsController::slaveOutputRefusal() const {
    const std::string partner =
        syncLink && !syncLink->partnerName.empty() ? syncLink->partnerName : std::string("outro computador");
    return "SLAVE: a saída acompanha o master (" + partner + ").";
}

std::string OutputsController::ledNdiName() const {
    // With no name set, ndiNameOrDefault supplies the default name; the empty optional is passed
    // for the LED output.
    return OutputScreenKeys::of(*project()->settings->output).ndiNameOrDefault(std::nullopt);
}

} // namespace dorv
