// What the advanced output editor is told of the outputs: the screen list it starts from, applying the
// edited screens back to the outputs (with the refusals of a sync slave, of a partner that cannot follow
// and of an NDI runtime that cannot send), monitors, and adding and removing screens.
#include "DorvCore/model/OutputScreenKeys.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/sync/SyncFeatures.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/OutputsHost.h"

#include <algorithm>

namespace dorv {

namespace {

// The monitor fields of a screen model from the monitor an output uses.
void describeMonitor(OutputScreenModel &model, const std::optional<MonitorInfo> &monitor) {
    // Without a monitor the model keeps its default monitor fields.
    if (!monitor)
        return;
    model.monitorWidth = monitor->width;
    model.monitorHeight = monitor->height;
    // Monitor labels count from 1, while the index counts from 0.
    model.monitorLabel = "Monitor " + std::to_string(monitor->index + 1);
    model.monitorNativeWidth = monitor->nativeWidth.value_or(0);
    model.monitorNativeHeight = monitor->nativeHeight.value_or(0);
    // Scaled under the same rule as ledMonitorScaled: both native sizes must be known and positive
    // and differ from the working size.
    model.monitorScaled =
        model.monitorNativeWidth > 0 && model.monitorNativeHeight > 0 &&
        (model.monitorNativeWidth != model.monitorWidth || model.monitorNativeHeight != model.monitorHeight);
}

} // namespace

std::vector<OutputScreenModel> OutputsController::screenModels() const {
    std::vector<OutputScreenModel> models;
    // The LED is always the first model, numbered 1 and showing the program; the auxiliary outputs
    // follow in their own order.
    OutputScreenModel led;
    led.id = OutputScreenId{true, std::nullopt};
    led.number = 1;
    led.title = "Saída (LED)";
    led.keys = OutputScreenKeys::of(*project()->settings->output);
    led.program = true;
    describeMonitor(led, selectedMonitor());
    led.active = isOutputActive();
    models.push_back(std::move(led));
    for (const auto &output : auxOutputs()) {
        OutputScreenModel model;
        model.id = OutputScreenId{false, output->id};
        model.number = output->number();
        model.title = output->title();
        model.keys = output->screen.clone();
        model.program = output->view() == AuxView::program;
        // Only a non-program view gets a mode label, either one input or the multiview.
        if (!model.program)
            model.modeLabel = output->view() == AuxView::input ? "Um input" : "Multiview";
        describeMonitor(model, output->selectedMonitor());
        model.active = output->isActive();
        models.push_back(std::move(model));
    }
    return models;
}

std::shared_ptr<AuxOutputViewModel> OutputsController::auxOutputOf(const OutputScreenId &id) const {
    // The LED has no auxiliary output, and an unknown id also gives null.
    if (id.isLed)
        return nullptr;
    for (const auto &output : auxOutputs())
        if (output->id == id.auxId)
            return output;
    return nullptr;
}

std::optional<std::string> OutputsController::applyScreens(const std::vector<OutputScreenModel> &models) {
    // A sync slave refuses every edit before anything is read or written.
    if (isSyncSlave()) {
        const std::string partner =
            syncLink && !syncLink->partnerName.empty() ? syncLink->partnerName : std::string("outro computador");
        return "SLAVE: as saídas acompanham o master (" + partner + ").";
    }
    auto &settings = *project()->settings;
    // Features the current settings already require are not asked about again; only a feature that
    // this edit would newly require goes to refuseOutputFeature.
    const SyncFeatures::Names needed = SyncFeatures::required(settings);
    auto neededAlready = [&](std::string_view feature) {
        return std::find(needed.begin(), needed.end(), feature) != needed.end();
    };
    // Outputs the list does not name keep their keys, and those still count for what the partner must follow.
    bool slicesUsed = false, ndiUsed = false;
    for (const auto &model : models) {
        slicesUsed = slicesUsed || model.keys.hasSlices();
        ndiUsed = ndiUsed || model.keys.isNdi();
    }
    for (const auto &output : auxOutputs()) {
        const bool named = std::any_of(models.begin(), models.end(), [&](const OutputScreenModel &model) {
            return !model.id.isLed && model.id.auxId == output->id;
        });
        if (named)
            continue;
        const OutputScreenKeys keys = output->screen.clone();
        slicesUsed = slicesUsed || keys.hasSlices();
        ndiUsed = ndiUsed || keys.isNdi();
    }
    if (slicesUsed && !neededAlready(SyncFeatures::outputSlices))
        if (auto refusal = refuseOutputFeature(SyncFeatures::outputSlices))
            return refusal;
    if (ndiUsed && !neededAlready(SyncFeatures::ndiOutput))
        if (auto refusal = refuseOutputFeature(SyncFeatures::ndiOutput))
            return refusal;

    // The LED's NDI mode is taken before any keys are written, so the checks below compare against
    // the mode in use now.
    const bool ledWasNdi = ledNdi();
    if (!models.empty()) {
        // Only an output that would start sending now needs a runtime that can send.
        for (const auto &model : models) {
            if (!model.keys.isNdi())
                continue;
            bool startsSending = false;
            if (model.id.isLed) {
                // An LED output that is on and already sending by NDI keeps its sender; only a
                // switch to NDI while it is on needs the runtime.
                startsSending = isOutputActive() && !ledWasNdi;
            } else if (auto output = auxOutputOf(model.id)) {
                startsSending = output->isActive() && !output->screen.isNdi();
            }
            if (!startsSending)
                continue;
            if (auto problem = ndiSendProblem())
                return model.title + " por NDI: " + *problem;
        }
        // Models whose id matches no output are skipped.
        for (const auto &model : models) {
            if (model.id.isLed)
                model.keys.write(*settings.output);
            else if (auto output = auxOutputOf(model.id))
                output->applyScreen(model.keys, model.program);
        }
    }
    // A change of the LED's NDI mode drops the old error, so the sender is tried again.
    if (ledNdi() != ledWasNdi)
        ledNdiError.reset();
    // An empty list writes nothing but still runs the refresh below.
    collectAuxOutputs(settings);
    host_.applyRuntimePolicyToAll();
    markDirty();
    outputsChanged.emit();
    rebuildOutputLayouts();
    outputScreensChanged();
    return std::nullopt;
}

std::optional<std::string> OutputsController::monitorOf(const OutputScreenId &id) const {
    std::optional<MonitorInfo> monitor;
    if (id.isLed)
        monitor = selectedMonitor();
    else if (auto output = auxOutputOf(id))
        monitor = output->selectedMonitor();
    return monitor ? std::optional<std::string>(monitor->deviceName) : std::nullopt;
}

void OutputsController::setMonitor(const OutputScreenId &id, const std::string &monitorId) {
    // An unknown monitor id changes nothing. The LED goes through selectMonitor, so it stores the
    // known entry for that device.
    for (const auto &monitor : monitors()) {
        if (monitor.deviceName != monitorId)
            continue;
        if (id.isLed)
            selectMonitor(monitor);
        else if (auto output = auxOutputOf(id))
            output->selectedMonitor.set(monitor);
        return;
    }
}

bool OutputsController::canAddScreen() const {
    // Up to four auxiliary outputs, which with the LED makes five; addScreen refuses at the same
    // count.
    return auxOutputs().size() < 4;
}

std::optional<std::string> OutputsController::addScreen() {
    if (auxOutputs().size() > 3)
        return "Até a Saída 5: não há mais saídas para criar.";
    addAuxOutput();
    // Set even when it already shows the program: the output's observer runs either way.
    if (!auxOutputs().empty())
        auxOutputs().back()->view.set(AuxView::program);
    return std::nullopt;
}

bool OutputsController::canRemoveScreen(const OutputScreenId &id) const {
    auto output = auxOutputOf(id);
    // Only outputs created in addition can be removed; the LED has no auxiliary output and is
    // refused here too.
    return output && output->isExtra();
}

std::optional<std::string> OutputsController::removeScreen(const OutputScreenId &id) {
    auto output = auxOutputOf(id);
    if (!output || !output->isExtra())
        return "A Saída (LED) e a Saída 2 ficam sempre: só saem as saídas criadas a mais.";
    removeAuxOutput(output);
    return std::nullopt;
}

} // namespace dorv
