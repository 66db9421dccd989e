// The controller's command table: the switcher commands reach the switcher in use with their arguments,
// from the table and from the control API alike, and a locked slave refuses every command at the gate.
#include "ControllerTestSupport.h"
#include "FakeSwitcher.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ShortcutCommands.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/OperatorCommands.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/remote/RemoteController.h"
#include "SarvondelStudio/remote/VmixFunctions.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <gtest/gtest.h>

#include <functional>

using namespace dorv;
using namespace dorv::test;

namespace {

// Short names for the two causes the expected switcher calls carry.
constexpr SyncEventCause byOperator = SyncEventCause::operator_;
constexpr SyncEventCause byApi = SyncEventCause::api;

// Fixture: commands are pointed at a `FakeSwitcher` that records its calls. A single colour input,
// "Abertura", is added, and the API cases address it by name and as input 1.
class OperatorCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        freshDataFolder();
        vm = std::make_unique<MainViewModel>(settings);
        vm->commands->useSwitcher(&fake);
        input = vm->inputs().addLiveInput(MediaItem::fromSolidColor("#FF2040A0", "Abertura"), false);
    }
    void TearDown() override {
        // The fake is a member declared after `vm`, so it is destroyed before `vm`. Detaching it
        // here keeps `vm` from holding a pointer to it during shutdown.
        vm->commands->useSwitcher(nullptr);
        vm->shutdown(nullptr);
    }
    // Replaces the handler of `id` with one that notes the command it was given.
    void spyOn(std::string_view id, bool allowedOnSlave = false) {
        // Replaces the handler of `id` with one that records each command it receives.
        // `allowedOnSlave` decides whether the handler still runs while the slave lock is on.
        vm->commands->add(
            id, [this](const OperatorCommand &command) { reached.push_back(command); }, allowedOnSlave);
    }
    std::optional<std::string> api(const std::string &function, ApiQuery query = {}) {
        // Runs a named API function against the remote show and its sync link. The cases expect an
        // empty optional when it succeeds and message text otherwise.
        return VmixFunctions::execute(vm->remote().show(), function, query, *vm->remote().remoteSync);
    }

    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    FakeSwitcher fake;
    std::shared_ptr<MediaItemViewModel> input;
    std::vector<OperatorCommand> reached;
};

} // namespace

TEST_F(OperatorCommandsTest, SwitcherCommandsCarryTheirArgumentsFromTheTableAndTheApi) {
    // Each table row runs the command by id and expects `run` to report it as handled.
    const auto run = [this](std::string id) { return [this, id] { EXPECT_TRUE(vm->commands->run({id})); }; };
    const auto call = [this](std::string function, ApiQuery query, std::optional<std::string> answer) {
        return [this, function, query, answer] { EXPECT_EQ(api(function, query), answer); };
    };
    struct Case {
        const char *what;
        bool previewHeld;
        std::function<void()> act;
        std::vector<SwitcherCall> expected;
    };
    // Take with no kind uses the project's default. Fade passes both kind and length (1200).
    // Naming an input first previews it, then takes. With nothing on preview, stinger1 answers "No
    // input on preview." and calls nothing. ActiveInput previews, then takes with the default
    // kind.
    const std::vector<Case> cases = {
        {"Take: the project's default kind", true, run("Take"), {{"take", byOperator}}},
        {"Cut", true, run("Cut"), {{"take", byOperator, TransitionKind::cut}}},
        {"Stop", false, run("Stop"), {{"stop", byOperator}}},
        {"Pause", false, run("Pause"), {{"pause", byOperator}}},
        {"FadeToBlack", false, run("FadeToBlack"), {{"fadeToBlack", byOperator}}},
        {"Loop", false, run("Loop"), {{"loop", byOperator}}},
        {"API fade with its own length",
         true,
         call("Fade", {{"duration", "1200"}}, std::nullopt),
         {{"take", byApi, TransitionKind::fade, 1200}}},
        {"API transition without a length",
         true,
         call("transition2", {}, std::nullopt),
         {{"take", byApi, TransitionKind::fade}}},
        {"API cut naming its input",
         false,
         call("cut", {{"input", "abertura"}}, std::nullopt),
         {{"preview"}, {"take", byApi, TransitionKind::cut}}},
        {"API cut with nothing to take", false, call("stinger1", {}, "No input on preview."), {}},
        {"API active input: the default kind",
         false,
         call("ActiveInput", {{"input", "1"}}, std::nullopt),
         {{"preview"}, {"take", byApi}}},
        {"API preview", false, call("previewinput", {{"input", "1"}}, std::nullopt), {{"preview"}}},
        {"API stop", false, call("stop", {}, std::nullopt), {{"stop", byApi}}},
        {"API fade to black", false, call("fadetoblack", {}, std::nullopt), {{"fadeToBlack", byApi}}},
    };
    // The real preview is recorded here to prove below that only the fake switcher received the
    // calls.
    const auto previewBefore = vm->switcher->preview()->item();
    for (const auto &c : cases) {
        fake.calls.clear();
        // `previewHeld` decides whether the fake reports the input as sitting on preview for this
        // row.
        fake.preview = c.previewHeld ? input : nullptr;
        c.act();
        EXPECT_EQ(fake.calls, c.expected) << c.what;
    }
    // The controller's own switcher was never asked.
    EXPECT_EQ(vm->switcher->preview()->item(), previewBefore);
    EXPECT_TRUE(vm->switcher->isProgramIdle());
    EXPECT_FALSE(input->isProgram());
}

TEST_F(OperatorCommandsTest, ApiFunctionsThatAreCommandsRunThroughTheTableAsTheApi) {
    for (const char *id : {"SelectNext", "SelectPrevious", "Mute"})
        spyOn(id);
    struct Case {
        const char *function;
        const char *command;
    };
    // API names match regardless of letter case, as the mixed spellings show. Each reaches its
    // command once, with the api cause.
    const Case cases[] = {
        {"PreviewInputNext", "SelectNext"}, {"previewinputprevious", "SelectPrevious"}, {"MasterAudio", "Mute"}};
    for (const auto &c : cases) {
        reached.clear();
        EXPECT_EQ(api(c.function), std::nullopt) << c.function;
        ASSERT_EQ(reached.size(), 1u) << c.function;
        EXPECT_EQ(reached[0].id, c.command);
        EXPECT_EQ(reached[0].cause, byApi) << c.function;
    }
}

TEST_F(OperatorCommandsTest, ALockedSlaveRefusesEveryCommandAtTheGate) {
    // Every command handler is spied on, and only help is allowed on a slave.
    for (const auto &command : ShortcutCommands::all())
        spyOn(command.id, command.id == ShortcutCommands::help);
    // The link reports a locked slave and the partner name that appears in the refusal text.
    vm->remote().remoteSync->isSlaveLocked = [] { return true; };
    vm->remote().remoteSync->partnerName = [] { return std::string("Palco B"); };
    fake.preview = input;

    for (const auto &command : ShortcutCommands::all()) {
        if (command.id == ShortcutCommands::help)
            continue;
        vm->statusText.set("");
        // A refused command is not admitted, yet `run` reports it as handled and puts the slave
        // refusal in the status.
        EXPECT_FALSE(vm->commands->admits(command.id)) << command.id;
        EXPECT_TRUE(vm->commands->run({std::string(command.id)})) << command.id;
        EXPECT_EQ(vm->statusText(), vm->slaveRefusal()) << command.id;
    }
    const std::string refusal = "Este computador é SLAVE de Palco B: envie os comandos ao master.";
    // Every function gets the refusal, the unknown "nonsense" included, and none of them reaches a
    // handler or the fake.
    for (const char *function : {"Cut", "fade", "stop", "FadeToBlack", "previewinputnext", "MasterAudio", "setvolume",
                                 "startrecording", "nonsense"})
        EXPECT_EQ(api(function, {{"input", "1"}, {"value", "10"}}), refusal) << function;
    EXPECT_TRUE(reached.empty());
    EXPECT_TRUE(fake.calls.empty());
    // The input's volume stays at 1.0 even though setvolume was sent with value 10.
    EXPECT_DOUBLE_EQ(input->volume(), 1.0);

    // The shortcuts sheet stays open to a slave; once the link lets go, the commands run again.
    EXPECT_TRUE(vm->commands->run({std::string(ShortcutCommands::help)}));
    ASSERT_EQ(reached.size(), 1u);
    // Once the lock lifts, stop runs both from the table and through the API, bringing the spy
    // count to 3.
    vm->remote().remoteSync->isSlaveLocked = [] { return false; };
    EXPECT_TRUE(vm->commands->run({std::string(ShortcutCommands::stop)}));
    EXPECT_EQ(reached.size(), 2u);
    EXPECT_EQ(api("stop"), std::nullopt);
    EXPECT_EQ(reached.size(), 3u);
}
