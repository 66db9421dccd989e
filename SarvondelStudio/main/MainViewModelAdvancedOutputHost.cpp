// The controller as the host of the advanced output editor: the screen list the editor starts from,
// applying the edited screens back to the outputs (with the refusals of a sync slave, of a partner that
// cannot follow and of an NDI runtime that cannot send), monitors, and the editor's questions.
#include "DorvCore/model/OutputScreenKeys.h"
#include "DorvCore/sync/SyncFeatures.h"
#include "SarvondelStudio/advancedoutput/AdvancedOutputAsker.h"
#include "SarvondelStudio/advancedoutput/AdvancedOutputHost.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QPointer>

#include <algorithm>

namespace dorv {

namespace {

// Forwards to the controller while it exists; the editor holds this object weakly.
class MainAdvancedOutputHost final : public AdvancedOutputHost {
public:
    // Keeps a plain reference to the controller, and every override below forwards straight to it
    // without keeping any state of its own.
    explicit MainAdvancedOutputHost(MainViewModel &main) : main_(main) {}

    Signal<> &outputsChanged() override { return main_.outputsChanged; }
    Signal<> &slaveChanged() override { return main_.slaveChanged; }
    Signal<> &testCardsChanged() override { return main_.testCardsChanged; }
    bool isSlave() const override { return main_.isSyncSlave(); }
    bool testCardOnAir() const override { return main_.testCardOnAir(); }
    bool identifying() const override { return main_.identifying(); }
    TestCardMap &testCards() override { return main_.testCards; }
    std::string statusText() const override { return main_.statusText(); }
    void setStatusText(const std::string &text) override { main_.statusText.set(text); }
    FrameRateChoice outputFrameRate() const override { return main_.outputFrameRate(); }
    // Null until the controller has a switcher. After that, the editor sees the program frames the
    // switcher hands out.
    std::shared_ptr<FramePresenter> programFrames() const override {
        return main_.switcher ? main_.switcher->programFrames() : nullptr;
    }
    std::vector<OutputScreenModel> screenModels() const override { return main_.screenModels(); }
    std::optional<std::string> applyScreens(const std::vector<OutputScreenModel> &screens) override {
        return main_.applyScreens(screens);
    }
    void pushCards() override { main_.pushCards(); }
    void setIdentify(bool on) override { main_.setIdentify(on); }
    // Copies only the id and label of each of the controller's monitor choices into the editor's
    // own type, in the same order.
    std::vector<OutputMonitorChoice> monitorChoices() const override {
        std::vector<OutputMonitorChoice> choices;
        for (const auto &choice : main_.monitorChoices())
            choices.push_back({choice.id, choice.label});
        return choices;
    }
    std::optional<std::string> monitorOf(const OutputScreenId &id) const override { return main_.monitorOf(id); }
    void setMonitor(const OutputScreenId &id, const std::string &monitor) override { main_.setMonitor(id, monitor); }
    bool canAddScreen() const override { return main_.canAddScreen(); }
    std::optional<std::string> addScreen() override { return main_.addScreen(); }
    bool advancedOutputMode() const override { return main_.advancedOutputMode(); }
    // Goes through the observable's set, so watchers hear of the mode only when it really changes.
    void setAdvancedOutputMode(bool on) override { main_.advancedOutputMode.set(on); }
    bool canRemoveScreen(const OutputScreenId &id) const override { return main_.canRemoveScreen(id); }
    std::optional<std::string> removeScreen(const OutputScreenId &id) override { return main_.removeScreen(id); }

private:
    MainViewModel &main_;
};

// The monitor fields of a screen model from the monitor an output uses.
void describeMonitor(OutputScreenModel &model, const std::optional<MonitorInfo> &monitor) {
    if (!monitor)
        return;
    model.monitorWidth = monitor->width;
    model.monitorHeight = monitor->height;
    model.monitorLabel = "Monitor " + std::to_string(monitor->index + 1);
    model.monitorNativeWidth = monitor->nativeWidth.value_or(0);
    model.monitorNativeHeight = monitor->nativeHeight.value_or(0);
    model.monitorScaled =
        model.monitorNativeWidth > 0 && model.monitorNativeHeight > 0 &&
        (model.monitorNativeWidth != model.monitorWidth || model.monitorNativeHeight != model.monitorHeight);
}

} // namespace

// Made on the first call and then kept, so every caller of this method shares the same host
// object.
std::shared_ptr<AdvancedOutputHost> MainViewModel::advancedOutputHost() {
    if (!advancedOutputHost_)
        advancedOutputHost_ = std::make_shared<MainAdvancedOutputHost>(*this);
    return advancedOutputHost_;
}

AdvancedOutputAsker MainViewModel::advancedOutputAsker() {
    // The editor's question gets a yes only when the alert returns index 0, the "Sim" button; any
    // other index counts as no.
    return AdvancedOutputAsker([](const AdvancedOutputQuestion &question) {
        return Alerts::ask(Alerts::Style::informational, QString::fromStdString(question.text), {"Sim", "Não"}, 1,
                           QString::fromStdString(question.title)) == 0;
    });
}

// Lists only the LED screen: number 1, an id with isLed true and no index, keys read from the
// project's output settings, and the selected monitor and active state of the output.
std::vector<OutputScreenModel> MainViewModel::screenModels() const {
    std::vector<OutputScreenModel> models;
    OutputScreenModel led;
    led.id = OutputScreenId{true, std::nullopt};
    led.number = 1;
    led.title = "Saída (LED)";
    led.keys = OutputScreenKeys::of(*project()->settings->output);
    led.program = true;
    describeMonitor(led, selectedMonitor());
    led.active = isOutputActive();
    models.push_back(std::move(led));
    return models;
}

// A sync slave is refused before anything is read or written. Then every model is checked for NDI
// before any is written, so a refusal leaves the output settings untouched. On success it returns
// nullopt after the policy, dirty marking, signals and layout rebuild have run in that order.
std::optional<std::string> MainViewModel::applyScreens(const std::vector<OutputScreenModel> &models) {
    if (isSyncSlave())
        return "SLAVE: as saídas acompanham o master (outro computador).";
    auto &output = *project()->settings->output;
    const bool ledWasNdi = ledNdi();
    for (const auto &model : models) {
        // The NDI send check runs only for an LED model that asks for NDI while the output is
        // active and the LED was not already NDI. An LED that is off, or already sending NDI, is
        // applied without the check.
        if (!model.id.isLed || !model.keys.isNdi() || !isOutputActive() || ledWasNdi)
            continue;
        // The first problem found stops the whole apply. It is returned prefixed with the screen's
        // title, e.g. "Saída (LED) por NDI: …".
        if (auto problem = ndiSendProblem())
            return model.title + " por NDI: " + *problem;
    }
    // Only LED models are written; models of any other screen are ignored.
    for (const auto &model : models)
        if (model.id.isLed)
            model.keys.write(output);
    // ledNdi is read again after the write. A stored LED NDI error is cleared only when the NDI
    // state actually flipped.
    if (ledNdi() != ledWasNdi)
        ledNdiError.reset();
    applyRuntimePolicyToAll();
    markDirty();
    outputsChanged.emit();
    rebuildOutputLayouts();
    outputScreensChanged();
    return std::nullopt;
}

// Only the LED screen has a monitor here: the selected monitor's device name, or nullopt when none
// is selected. Every other id gets nullopt.
std::optional<std::string> MainViewModel::monitorOf(const OutputScreenId &id) const {
    if (id.isLed)
        return selectedMonitor() ? std::optional<std::string>(selectedMonitor()->deviceName) : std::nullopt;
    return std::nullopt;
}

// Looks the monitor up by device name. An unknown name changes nothing, and a known name given
// with a non-LED id also changes nothing.
void MainViewModel::setMonitor(const OutputScreenId &id, const std::string &monitorId) {
    for (const auto &monitor : monitors()) {
        if (monitor.deviceName != monitorId)
            continue;
        if (id.isLed)
            selectMonitor(monitor);
        return;
    }
}

// Adding and removing screens is closed here: both checks answer false and both actions return
// only their refusal text.
bool MainViewModel::canAddScreen() const {
    return false;
}

std::optional<std::string> MainViewModel::addScreen() {
    return "Até a Saída 5: não há mais saídas para criar.";
}

bool MainViewModel::canRemoveScreen(const OutputScreenId &) const {
    return false;
}

std::optional<std::string> MainViewModel::removeScreen(const OutputScreenId &) {
    return "A Saída (LED) e a Saída 2 ficam sempre: só saem as saídas criadas a mais.";
}

} // namespace dorv
