// Advanced output mode: the one switch for every screen, the screen list the editor adds to and removes
// from, the slice layouts rebuilt from the project, their comparison and fingerprint, and the LED
// output's slice summary and slice switch; the editor's host and the LED 3D screens.
#include "DorvCore/led3d/Led3DSettings.h"
#include "DorvCore/model/OutputScreenKeys.h"
#include "DorvCore/model/Project.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/OutputsHost.h"

#include <QPointer>

#include <algorithm>

namespace dorv {

namespace {

// Empty when ScreenLayout::from yields nothing for the keys' slices and screen size.
std::optional<ScreenLayout> layoutOf(const OutputScreenKeys &keys) {
    if (auto layout = ScreenLayout::from(keys.slices, keys.screenWidth, keys.screenHeight))
        return *layout;
    return std::nullopt;
}

} // namespace

// Made on first use and cached, so every caller shares one host.
std::shared_ptr<AdvancedOutputHost> OutputsController::advancedOutputHost() {
    if (!advancedOutputHost_)
        advancedOutputHost_ = host_.makeAdvancedOutputHost();
    return advancedOutputHost_;
}

void OutputsController::setLed3D(const std::shared_ptr<Led3DSettings> &settings) {
    project()->settings->led3D = Led3DSettings::orNil(settings);
    markDirty();
    led3DRevision.set(led3DRevision() + 1);
}

bool OutputsController::canEditLed3D() const {
    return !isSlaveLocked();
}

void OutputsController::installAdvancedOutputObservers() {
    advancedOutputMode.observe([this](bool previous) {
        const bool on = advancedOutputMode();
        if (previous == on)
            return;
        // Off is stored as no value, not as false.
        project()->settings->output->advancedOutput = on ? std::optional<bool>(true) : std::nullopt;
        outputsChanged.emit();
        // While a project loads, listeners still hear of the change, but the project is not marked
        // dirty and no status is shown.
        if (loading())
            return;
        markDirty();
        setStatus(on ? "Saída avançada: um botão na barra liga e desliga todas as telas juntas."
                     : "Saídas: um botão para cada saída na barra.");
    });
}

void OutputsController::toggleAdvancedOutput() {
    // The aux outputs that show the program, as they are now: one added meanwhile is not switched on.
    std::vector<std::shared_ptr<AuxOutputViewModel>> targets;
    for (const auto &output : auxOutputs())
        if (output->view() == AuxView::program)
            targets.push_back(output);
    // One switch for all. If the LED output or any program aux output is on, everything in targets
    // goes off, and it switches on only when all are off. Aux outputs showing something other than
    // the program are never touched.
    const bool anyOn = isOutputActive() || std::any_of(targets.begin(), targets.end(),
                                                       [](const auto &output) { return output->isActive(); });
    if (anyOn) {
        isOutputActive.set(false);
        for (const auto &output : targets)
            if (output->isActive())
                output->isActive.set(false);
        setStatus("Saída avançada desligada.");
        return;
    }
    // An NDI problem for the LED is reported before anything is switched on, so nothing ends up
    // half on.
    if (ledNdi()) {
        if (auto problem = ndiSendProblem()) {
            ledNdiError = *problem;
            updateOutputStatus();
            setStatus("Saída do LED por NDI: " + *problem);
            return;
        }
    }
    // switchOn may run later from the fit answer, so it holds a weak reference and does nothing
    // once the controller is gone.
    auto self = weak();
    auto switchOn = [self, targets] {
        if (!self)
            return;
        self->isOutputActive.set(true);
        std::string titles;
        for (const auto &output : targets) {
            if (!output->isActive())
                output->isActive.set(true);
            titles += (titles.empty() ? "" : ", ") + AuxOutputSettings::title(output->name(), output->number());
        }
        self->setStatus(titles.empty() ? "Saída avançada ligada: a Saída (LED)."
                                       : "Saída avançada ligada: a Saída (LED) e " + titles + ".");
    };
    // The fit question is asked only when the LED output is not on NDI.
    if (ledNdi()) {
        switchOn();
        return;
    }
    confirmOutputFit([switchOn](bool go) {
        if (go)
            switchOn();
    });
}

// Two empty layouts count as the same, and an empty one differs from any filled one. Otherwise
// design width, design height and slices must all match.
bool OutputsController::sameLayout(const std::optional<ScreenLayout> &a, const std::optional<ScreenLayout> &b) {
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->designWidth() == b->designWidth() && a->designHeight() == b->designHeight() && a->slices() == b->slices();
}

void OutputsController::rebuildOutputLayouts() {
    const auto &output = *project()->settings->output;
    std::optional<ScreenLayout> led = layoutOf(OutputScreenKeys::of(output));
    // The LED layout is replaced only when it differs, and outputSettingsChanged fires only then.
    const bool ledChanged = !sameLayout(led, ledLayout);
    if (ledChanged)
        ledLayout = std::move(led);
    for (const auto &aux : auxOutputs()) {
        // Only an aux output that shows the program gets a layout; any other view gets none, so
        // its slices play no part.
        std::optional<ScreenLayout> layout =
            aux->view() == AuxView::program ? layoutOf(aux->screen) : std::optional<ScreenLayout>();
        if (!sameLayout(layout, aux->layout)) {
            aux->layout = std::move(layout);
            aux->settingsChanged.emit();
        }
        // NDI state and status are refreshed for every aux output, changed or not.
        aux->updateNdi();
        aux->updateStatus();
    }
    applyLedWindowRule();
    updateLedNdi();
    refreshCanvasState();
    // The revisions are bumped on every rebuild, even when no layout changed.
    ledScreenRevision.set(ledScreenRevision() + 1);
    if (ledChanged)
        outputSettingsChanged.emit();
    outputsChanged.emit();
    led3DRevision.set(led3DRevision() + 1);
}

bool OutputsController::ledHasSlices() const {
    (void)ledScreenRevision();
    const auto &slices = project()->settings->output->slices;
    return slices && !slices->empty();
}

// Empty without slices. For 3 slices with 2 enabled on a 1920 × 1080 design it gives "3 fatias (2
// ligadas) · desenhadas para 1920 × 1080". One disabled slice gives "1 fatia (todas desligadas)",
// and the size part appears only when both sides are positive.
std::string OutputsController::ledScreenText() const {
    (void)ledScreenRevision();
    const auto &output = *project()->settings->output;
    if (!output.slices || output.slices->empty())
        return "";
    const std::size_t n = output.slices->size();
    const std::size_t e = std::size_t(std::count_if(output.slices->begin(), output.slices->end(),
                                                    [](const OutputSlice &slice) { return slice.enabled; }));
    std::string text = n == 1 ? "1 fatia" : std::to_string(n) + " fatias";
    if (e < n)
        text += e > 0 ? " (" + std::to_string(e) + " ligada" + (e == 1 ? "" : "s") + ")" : " (todas desligadas)";
    if (output.screenWidth && output.screenHeight && *output.screenWidth > 0 && *output.screenHeight > 0)
        text += std::string(" · desenhada") + (n == 1 ? "" : "s") + " para " + std::to_string(*output.screenWidth) +
                " × " + std::to_string(*output.screenHeight);
    return text;
}

void OutputsController::toggleLedSlices() {
    // A sync slave cannot switch slices, and without slices there is nothing to switch.
    if (isSyncSlave() || !ledHasSlices())
        return;
    auto &output = *project()->settings->output;
    // toggleAllSlices works on a copy of the keys and returns the new state. Only the slices are
    // written back before the layouts are rebuilt.
    OutputScreenKeys keys = OutputScreenKeys::of(output);
    const bool on = keys.toggleAllSlices();
    output.slices = keys.slices;
    rebuildOutputLayouts();
    // Lets the NDI refresh timer and failover react to the changed screens before the project is
    // marked dirty.
    outputScreensChanged();
    markDirty();
    setStatus(on ? "Saída do LED: fatias ligadas." : "Saída do LED: fatias desligadas (a imagem inteira, encaixada).");
}

bool OutputsController::isSyncSlave() const {
    // False when there is no sync link.
    return syncLink && syncLink->role == SyncLink::Role::slave;
}

} // namespace dorv
