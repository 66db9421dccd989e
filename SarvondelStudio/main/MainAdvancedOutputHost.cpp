/*
 * Adapts the main view model and its outputs controller to the advanced output editor's host
 * interface, mostly by forwarding each call unchanged. Signals, card state and screen edits go to
 * the outputs controller; the status line, slave signal, frame rate and program picture come from
 * the main view model and its document and switcher. The host keeps plain references to both, so
 * every call needs them still alive. The asker turns each editor question into a modal "Sim"/"Não"
 * alert.
 */
#include "SarvondelStudio/main/MainAdvancedOutputHost.h"

#include "SarvondelStudio/advancedoutput/AdvancedOutputAsker.h"
#include "SarvondelStudio/advancedoutput/AdvancedOutputHost.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

namespace dorv {

namespace {

// Forwards to the controller while it exists; the editor holds this object weakly.
class MainAdvancedOutputHost final : public AdvancedOutputHost {
public:
    // The outputs controller is bound once here, and every output call goes to that same instance.
    explicit MainAdvancedOutputHost(MainViewModel &main) : main_(main), outputs_(main.outputs()) {}

    Signal<> &outputsChanged() override { return outputs_.outputsChanged; }
    Signal<> &slaveChanged() override { return main_.slaveChanged; }
    Signal<> &testCardsChanged() override { return outputs_.testCardsChanged; }
    bool isSlave() const override { return outputs_.isSyncSlave(); }
    bool testCardOnAir() const override { return outputs_.testCardOnAir(); }
    bool identifying() const override { return outputs_.identifying(); }
    TestCardMap &testCards() override { return outputs_.testCards; }
    std::string statusText() const override { return main_.statusText(); }
    void setStatusText(const std::string &text) override { main_.statusText.set(text); }
    FrameRateChoice outputFrameRate() const override { return main_.document().show.outputFrameRate(); }
    std::shared_ptr<FramePresenter> programFrames() const override {
        // Without a switcher there is no program picture, so the editor gets null.
        return main_.switcher ? main_.switcher->programFrames() : nullptr;
    }
    std::vector<OutputScreenModel> screenModels() const override { return outputs_.screenModels(); }
    std::optional<std::string> applyScreens(const std::vector<OutputScreenModel> &screens) override {
        return outputs_.applyScreens(screens);
    }
    void pushCards() override { outputs_.pushCards(); }
    void setIdentify(bool on) override { outputs_.setIdentify(on); }
    std::vector<OutputMonitorChoice> monitorChoices() const override {
        // Converts each of the outputs controller's monitor choices to the editor's type, keeping
        // only its id and label, in the same order.
        std::vector<OutputMonitorChoice> choices;
        for (const auto &choice : outputs_.monitorChoices())
            choices.push_back({choice.id, choice.label});
        return choices;
    }
    std::optional<std::string> monitorOf(const OutputScreenId &id) const override { return outputs_.monitorOf(id); }
    void setMonitor(const OutputScreenId &id, const std::string &monitor) override { outputs_.setMonitor(id, monitor); }
    bool canAddScreen() const override { return outputs_.canAddScreen(); }
    std::optional<std::string> addScreen() override { return outputs_.addScreen(); }
    bool advancedOutputMode() const override { return outputs_.advancedOutputMode(); }
    void setAdvancedOutputMode(bool on) override { outputs_.advancedOutputMode.set(on); }
    bool canRemoveScreen(const OutputScreenId &id) const override { return outputs_.canRemoveScreen(id); }
    std::optional<std::string> removeScreen(const OutputScreenId &id) override { return outputs_.removeScreen(id); }

private:
    MainViewModel &main_;
    OutputsController &outputs_;
};

} // namespace

std::shared_ptr<AdvancedOutputHost> makeAdvancedOutputHost(MainViewModel &main) {
    // Each call makes a new host over the same main view model.
    return std::make_shared<MainAdvancedOutputHost>(main);
}

AdvancedOutputAsker advancedOutputAsker() {
    // True only when button 0, "Sim", is pressed; any other answer gives false. The question's
    // title becomes the alert's title.
    return AdvancedOutputAsker([](const AdvancedOutputQuestion &question) {
        return Alerts::ask(Alerts::Style::informational, QString::fromStdString(question.text), {"Sim", "Não"}, 1,
                           QString::fromStdString(question.title)) == 0;
    });
}

} // namespace dorv
