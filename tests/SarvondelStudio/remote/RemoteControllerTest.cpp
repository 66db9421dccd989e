// The control API against the real controller: functions with their parameter forms, the state
// document and tally after a remote cut (also on the program picture), and the refusals.
#include "../main/ControllerTestSupport.h"
#include "../switcher/SwitcherTestSupport.h"
#include "RemoteTestSupport.h"

#include "DorvCore/model/TransitionSettings.h"
#include "DorvCore/wire/TextBounds.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/OperatorCommands.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/remote/ApiViewModel.h"
#include "SarvondelStudio/remote/RemoteController.h"
#include "SarvondelStudio/remote/VmixFunctions.h"
#include "SarvondelStudio/remote/VmixState.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/sync/SyncViewModel.h"
#include "core/RequiredTool.h"

#include <gtest/gtest.h>

#include <QApplication>

using namespace dorv;
using namespace dorv::test;

namespace {

// Each test gets a fresh data folder and its own free HTTP and TCP API ports, so tests share no
// state or port. SetUp fails the test if the API host reports an error.
class Remote : public ::testing::Test {
protected:
    void SetUp() override {
        freshDataFolder();
        settings.apiHttpPort = freePort();
        settings.apiTcpPort = freePort();
        vm = std::make_unique<MainViewModel>(settings);
        ASSERT_TRUE(vm->remote().api);
        ASSERT_FALSE(vm->remote().api->host().error()) << *vm->remote().api->host().error();
    }
    // Shutdown completes through a callback, so the test turns the loop until the callback runs
    // before the model is destroyed.
    void TearDown() override {
        bool done = false;
        vm->shutdown([&] { done = true; });
        eventually([&] { return done; });
    }
    std::shared_ptr<MediaItemViewModel> colour(const std::string &name, const char *rgba = "#FF2040A0") {
        return vm->inputs().addLiveInput(MediaItem::fromSolidColor(rgba, name), false);
    }
    // Adds a colour clip from the temporary folder, takes it as the last row of the list, and
    // waits up to 30 for probing to end before returning it.
    std::shared_ptr<MediaItemViewModel> clip(const std::string &colourName) {
        vm->inputs().addPaths({colourClip(dir.path(), colourName, 4).string()});
        auto row = vm->inputs().items().back();
        EXPECT_TRUE(eventually([&] { return !row->isProbing(); }, 30));
        return row;
    }
    int http() const { return int(settings.apiHttpPort); }
    // The show as the control API reaches it.
    RemoteShow &show() const { return vm->remote().show(); }

    AppSettings settings;
    TempDir dir;
    std::unique_ptr<MainViewModel> vm;
};

} // namespace

// The inputs are numbered 1 to 3: "Abertura", "0" and "ABERTURA". An input is found by a 1-based
// number, which may have blanks or a plus sign around it, or by its id in several written forms.
// Numbers out of range, a trailing line break, blanks and an absent value find nothing.
TEST_F(Remote, InputParameterForms) {
    auto first = colour("Abertura");
    auto second = colour("0");
    auto third = colour("ABERTURA");
    // The id of the second input, rewritten as `bare` without dashes and as `upper` in capitals,
    // checks that both forms resolve.
    const std::string key = second->model->id.toString();
    std::string bare = key;
    std::erase(bare, '-');
    std::string upper = key;
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::optional<std::string> input;
        std::shared_ptr<MediaItemViewModel> expected;
    };
    const std::vector<Case> cases = {
        {"2", second},
        {" 2\t", second},
        {"+2", second},
        {"0", nullptr}, // a number is never a name, even when an input is named so
        {"-1", nullptr},
        {"4", nullptr},
        {"99999999999999999999", nullptr},
        {"2\n", nullptr}, // a line break is not a blank
        {key, second},
        {"{" + upper + "}", second},
        {"(" + key + ")", second},
        {bare, second},
        {"00000000-0000-0000-0000-000000000000", nullptr},
        {"abertura", first}, // letter case ignored; the first of two equal names
        {"  ", nullptr},
        {std::nullopt, nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VmixFunctions::resolve(show(), c.input), c.expected) << c.input.value_or("(absent)");
    (void)third;
}

TEST_F(Remote, FunctionsChangeTheShowAndAnswerAsWritten) {
    auto a = colour("A");
    auto b = colour("B");
    const auto run = [&](const std::string &name, ApiQuery query = {}) {
        return VmixFunctions::execute(show(), name, query);
    };

    // An unknown function is refused, echoing its name exactly as sent, blanks included.
    EXPECT_EQ(run(" Nonsense\t"), "Function not supported:  Nonsense\t");
    EXPECT_EQ(run("setvolume", {{"input", "9"}, {"value", "50"}}), "Input not found.");
    // A successful function returns no message. A volume of 150 clamps to 1.0 and -3 to 0.0, while
    // the non-numeric "meio" leaves the volume as it was.
    EXPECT_FALSE(run("setvolume", {{"input", "1"}, {"value", "150"}}));
    EXPECT_DOUBLE_EQ(a->volume(), 1.0);
    EXPECT_FALSE(run("SetVolume", {{"input", "1"}, {"value", "-3"}}));
    EXPECT_DOUBLE_EQ(a->volume(), 0.0);
    EXPECT_FALSE(run("setvolume", {{"input", "1"}, {"value", "meio"}}));
    EXPECT_DOUBLE_EQ(a->volume(), 0.0);

    // overlayinput3 puts B on overlay, and the "in" form keeps it there. The off call then clears
    // B even though its input value names nothing.
    EXPECT_FALSE(run("overlayinput3", {{"input", "2"}}));
    EXPECT_TRUE(b->isOverlay());
    EXPECT_FALSE(run("overlayinput3in", {{"input", "2"}}));
    EXPECT_TRUE(b->isOverlay());
    EXPECT_FALSE(run("overlayinput2off", {{"input", "nada"}}));
    EXPECT_FALSE(b->isOverlay());

    // Master volume 140 clamps to 100, and masteraudio mutes the master.
    EXPECT_FALSE(run("setmastervolume", {{"value", "140"}}));
    EXPECT_EQ(vm->audio().volume(), 100);
    EXPECT_FALSE(run("masteraudio"));
    EXPECT_TRUE(vm->audio().mute());

    // A cut names its input; blanks and letter case around the name do not matter. Its event carries the
    // cause `api`; the operator's next command carries the operator again.
    std::vector<SyncEvent> events;
    // Captures every sync event the switcher raises, so the kind and cause of each remote or
    // operator command can be checked in order.
    vm->switcher->cueRaised = [&](const SyncEvent &event) { events.push_back(event); };
    EXPECT_FALSE(run("\n CUT \r", {{"input", "B"}}));
    EXPECT_TRUE(eventually([&] { return b->isProgram(); }));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, SyncEventKind::take);
    EXPECT_EQ(events[0].cause, SyncEventCause::api);
    EXPECT_TRUE(vm->commands->run({"FadeToBlack"}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, SyncEventKind::fadeToBlack);
    EXPECT_EQ(events[1].cause, SyncEventCause::operator_);
    EXPECT_TRUE(eventually([&] { return vm->switcher->isFadedToBlack() && !vm->switcher->isTransitioning(); }));
    EXPECT_FALSE(run("fadetoblack"));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].cause, SyncEventCause::api);
    EXPECT_TRUE(eventually([&] { return !vm->switcher->isFadedToBlack() && !vm->switcher->isTransitioning(); }));
    // The loop flag of the input on air reaches the switcher through the input's own report.
    const bool looped = b->loop();
    // A remote loop and then an operator Loop each toggle the flag of the input on air. Events 3
    // and 4 carry the flipped and then the restored flag, with causes api and then operator.
    EXPECT_FALSE(run("loop"));
    EXPECT_TRUE(vm->commands->run({"Loop"}));
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3].kind, SyncEventKind::loop);
    EXPECT_EQ(events[3].loop, !looped);
    EXPECT_EQ(events[3].cause, SyncEventCause::api);
    EXPECT_EQ(events[4].loop, looped);
    EXPECT_EQ(events[4].cause, SyncEventCause::operator_);
    vm->switcher->cueRaised = nullptr;

    // A failed setposition on an unknown input returns either no message or an empty one.
    EXPECT_EQ(run("setposition", {{"input", "nada"}, {"value", "10"}}).value_or(""), "");
    EXPECT_EQ(run("loop", {{"input", "9"}}), std::nullopt) << "falls back to the input on PROGRAM";

    // A network request never opens the save panel.
    EXPECT_EQ(run("savepreset"), "Project has no file: save it on this computer first.");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // While the role is independent, synctakeover is refused.
    EXPECT_EQ(run("synctakeover"), "Este computador não é SLAVE.");
    // The one slave state: the sync status, as the engine would report a link to the master.
    SyncStatus slave;
    // Marking the status as a connected slave makes a call given the remote sync refuse every
    // function, naming the partner. Over HTTP, the same text comes back with a 500 status.
    slave.role = SyncRole::slave;
    slave.connected = true;
    slave.partnerName = "Palco B";
    vm->sync().status.set(slave);
    EXPECT_EQ(VmixFunctions::execute(show(), "cut", {}, *vm->remote().remoteSync),
              "Este computador é SLAVE de Palco B: envie os comandos ao master.");
    const std::string refused = get(http(), "/api/?Function=Fade");
    EXPECT_EQ(statusLine(refused), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(bodyOf(refused), "Este computador é SLAVE de Palco B: envie os comandos ao master.");
}

// A fade given a duration runs 20 s for this take only. The show's fade length and the transition
// setting stay as before, and the project stays clean.
TEST_F(Remote, AFadeWithDurationLeavesTheProjectUnchanged) {
    auto a = colour("A");
    auto b = colour("B");
    vm->switcher->loadPreview(a);
    vm->switcher->take(TransitionKind::cut, SyncEventCause::operator_);
    vm->switcher->loadPreview(b);
    // The project is marked clean first, so any change to it made by the remote fade would show up
    // as dirty.
    vm->isDirty.set(false);
    const int before = vm->document().show.fadeMs();
    EXPECT_FALSE(VmixFunctions::execute(show(), "fade", {{"duration", "20000"}}));
    EXPECT_TRUE(vm->switcher->isTransitioning());
    EXPECT_EQ(vm->document().show.fadeMs(), before);
    EXPECT_EQ(vm->switcher->transition()->fadeMs, before);
    EXPECT_FALSE(vm->isDirty());
    // The take runs its own 20 s, not the default length.
    auto curve = vm->switcher->frameState().curve;
    ASSERT_TRUE(curve.has_value());
    EXPECT_EQ(curve->ms, 20000);
}

// The tally has one digit per input, in order. After the operator's cut, red on program reads 1
// and blue on preview reads 2 ("12"). After the remote cut the digits swap ("21").
TEST_F(Remote, RemoteCutShowsOnTheProgramAndInTheState) {
    auto red = clip("red");
    auto blue = clip("blue");
    vm->switcher->loadPreview(red);
    vm->switcher->take(TransitionKind::cut, SyncEventCause::operator_);
    vm->switcher->loadPreview(blue);
    ASSERT_TRUE(eventually([&] { return isRed(centre(*vm->switcher->programFrames())); }, 30));
    // The tally body is everything after the blank line that ends the headers.
    EXPECT_EQ(get(http(), "/tally").substr(get(http(), "/tally").find("\r\n\r\n") + 4), "12");

    const std::string cut = get(http(), "/API/?Function=Cut");
    EXPECT_EQ(bodyOf(cut), "Function completed successfully.");
    EXPECT_TRUE(eventually([&] { return isBlue(centre(*vm->switcher->programFrames())); }, 10));

    const std::string state = get(http(), "/api");
    EXPECT_EQ(headerOf(state, "Content-Type"), "text/xml; charset=utf-8");
    const std::string xml = bodyOf(state);
    EXPECT_NE(xml.find("<active>2</active>"), std::string::npos) << xml;
    EXPECT_EQ(bodyOf(get(http(), "/tally"))[1], '1');
    // Every clip input carries the audio attributes client libraries read, numbers without locale.
    EXPECT_NE(xml.find("audiobusses="), std::string::npos);
    EXPECT_NE(xml.find("meterF1=\"0.00\""), std::string::npos) << xml;

    // The state XML goes through xmllint only where that tool is installed.
    if (toolAvailable(haveProgram("xmllint"), "xmllint")) {
        const auto file = dir.write("state.xml", xml);
        const auto lint = runProcess({"xmllint", "--noout", file.string()});
        EXPECT_EQ(lint.exitCode, 0) << lint.err;
    }
    // The TCP side sees the same show.
    LineClient client(int(settings.apiTcpPort));
    // The TCP connection sends a version greeting first. After that, each command sent gets one
    // reply line, in the order sent.
    EXPECT_EQ(client.line(), "VERSION OK 27.0.0.1");
    client.send("XMLTEXT vmix/inputs/input[2]/@state\r\nTALLY\r\n");
    const std::string playing = client.line();
    EXPECT_TRUE(playing == "XMLTEXT OK Running" || playing == "XMLTEXT OK Completed") << playing;
    EXPECT_EQ(client.line(), "TALLY OK 21") << "the decks swapped";
}

// With no inputs, a cut is refused. The state has empty inputs, overlays and preset, no `since`
// attribute and an empty tally, while the activators still list five names from Recording to
// External.
TEST_F(Remote, EmptyShowState) {
    EXPECT_EQ(VmixFunctions::execute(show(), "cut", {{"input", "1"}}), "No input on preview.");
    const std::string xml = VmixState::buildXml(show());
    for (const char *part :
         {"<inputs />", "<overlay number=\"1\" />", "<overlay number=\"4\" />", "<preview>0</preview>",
          "<active>0</active>", "<preset />", "<sync role=\"Independente\" state=\"Idle\" connected=\"False\""})
        EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
    EXPECT_EQ(xml.find("since="), std::string::npos);
    EXPECT_EQ(VmixState::tally(show(), std::nullopt), "");
    const auto acts = VmixState::activators(show(), std::nullopt);
    ASSERT_EQ(acts.size(), 5u);
    EXPECT_EQ(acts[0].first, "Recording");
    EXPECT_EQ(acts[4].first, "External");
}

// External follows aux output 2 and is reported as False or True in the XML, as 0 or 1 among the
// activators, and through ACTS over TCP.
TEST_F(Remote, ExternalFollowsTheAuxOutputs) {
    const auto acts = [&] { return VmixState::activators(show(), std::nullopt); };
    std::string xml = VmixState::buildXml(show());
    EXPECT_NE(xml.find("<external>False</external>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<auxOutput number=\"2\" active=\"False\" mode=\""), std::string::npos) << xml;
    EXPECT_NE(xml.find(" name=\"Saída 2\" />"), std::string::npos) << xml;
    EXPECT_EQ(acts().back(), (std::pair<std::string, int>("External", 0)));

    EXPECT_EQ(statusLine(get(http(), "/api/?Function=StartExternal")), "HTTP/1.1 200 OK");
    ASSERT_TRUE(vm->outputs().aux->isActive());
    xml = VmixState::buildXml(show());
    EXPECT_NE(xml.find("<external>True</external>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<auxOutput number=\"2\" active=\"True\" mode=\""), std::string::npos) << xml;
    EXPECT_EQ(acts().back(), (std::pair<std::string, int>("External", 1)));
    LineClient client(int(settings.apiTcpPort));
    EXPECT_EQ(client.line(), "VERSION OK 27.0.0.1");
    client.send("ACTS External\r\n");
    EXPECT_EQ(client.line(), "ACTS OK External 1");

    EXPECT_EQ(VmixFunctions::execute(show(), "StopExternal", {}), std::nullopt);
    EXPECT_NE(VmixState::buildXml(show()).find("<external>False</external>"), std::string::npos);
}

TEST_F(Remote, ANameWithLineBreaksCannotForgeProtocolLines) {
    auto a = colour("A");
    // The name carries an encoded CR LF and a fake tally reply. Each XMLTEXT answer stays on one
    // line without the breaks, and the TALLY that follows gets the real tally.
    const std::string set = get(http(), "/api/?Function=SetInputName&Input=1&Value=x%0D%0ATALLY%20OK%20111");
    ASSERT_EQ(statusLine(set), "HTTP/1.1 200 OK") << set;
    LineClient client(int(settings.apiTcpPort));
    EXPECT_EQ(client.line(), "VERSION OK 27.0.0.1");
    client.send("XMLTEXT vmix/inputs/input[1]/@title\r\nXMLTEXT vmix/inputs/input[1]\r\nTALLY\r\n");
    EXPECT_EQ(client.line(), "XMLTEXT OK xTALLY OK 111");
    EXPECT_EQ(client.line(), "XMLTEXT OK xTALLY OK 111");
    EXPECT_EQ(client.line(), "TALLY OK " + VmixState::tally(show(), std::nullopt));
}

TEST_F(Remote, NamesLongerThanAPeerMaySetAreRefused) {
    auto a = colour("A");
    LineClient client(int(settings.apiTcpPort));
    EXPECT_EQ(client.line(), "VERSION OK 27.0.0.1");
    // A megabyte of name (a line the protocol takes whole) is refused with the API's error and changes nothing.
    client.send("FUNCTION SetInputName Input=1&Value=" + std::string(1000000, 'x') + "\r\n");
    // Waits up to 30000 for the reply because the server must first read a whole megabyte line.
    // The name stays unchanged.
    EXPECT_EQ(client.line(30000), "FUNCTION ER Value too long: a name holds at most 1000 characters.");
    EXPECT_EQ(a->name(), "A");
    // At the bound, counted in characters rather than bytes, it is taken.
    std::string longest;
    // The bound counts characters, not bytes: TextBounds::nameChars copies of the two-byte "ç" are
    // taken, and one more character is refused with the name left as it was.
    for (std::size_t i = 0; i < TextBounds::nameChars; ++i)
        longest += "\u00e7";
    client.send("FUNCTION SetInputName Input=1&Value=" + longest + "\r\n");
    EXPECT_EQ(client.line(), "FUNCTION OK SetInputName");
    EXPECT_EQ(a->name(), longest);
    client.send("FUNCTION SetInputName Input=1&Value=" + longest + "c\r\n");
    EXPECT_EQ(client.line().rfind("FUNCTION ER Value too long", 0), 0u);
    EXPECT_EQ(a->name(), longest);
}
