// OSC against the real controller in clip-grid mode, with real peers: oscsend fires a column, oscdump
// listens as the configured destination, a python3 socket polls, and garbage lands in the daily log.
#include "../main/ControllerTestSupport.h"
#include "../switcher/SwitcherTestSupport.h"
#include "OscTestSupport.h"
#include "core/RequiredTool.h"
#include "core/TempDir.h"

#include "DorvCore/composition/CompositionApiSnapshot.h"
#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/live/ResolumeOscMap.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/remote/OscViewModel.h"
#include "SarvondelStudio/remote/RemoteController.h"
#include "SarvondelStudio/remote/VmixApiHost.h"
#include "SarvondelStudio/remote/VmixFunctions.h"
#include "SarvondelStudio/remote/VmixState.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

using namespace dorv;
using namespace dorv::test;

namespace {

// Fixture for a real controller in clip-grid mode: a 320×180 canvas, two eight-unit colour clips
// (red, blue), and a grid of two columns and `layers` layers. Every layer's cell in column i plays
// item i, so firing column 1 shows red on every layer and column 2 shows blue.
class OscShow : public ::testing::Test {
protected:
    void SetUp() override {
        freshDataFolder();
        settings.apiEnabled = false;
        settings.oscEnabled = true;
        // The server port and the feedback port are drawn separately, so a test can bind a
        // listener such as oscdump to the feedback port while the server holds its own.
        settings.oscPort = freeUdpPort();
        settings.oscFeedbackHost = "127.0.0.1";
        settings.oscFeedbackPort = freeUdpPort();
        project = std::make_shared<Project>();
        project->settings->output->setCanvasSize({320, 180});
        project->items.push_back(MediaItem::fromFile(colourClip(dir.path(), "red", 8).string()));
        project->items.push_back(MediaItem::fromFile(colourClip(dir.path(), "blue", 8).string()));
        // The loop flag is read here, in SetUp, so a derived fixture's constructor, which runs
        // first, decides whether the clips loop.
        for (const auto &item : project->items)
            item->loop = looping;
        grid = std::make_shared<CompositionSettings>();
        grid->enabled = true;
        grid->columns = {std::make_shared<CompositionColumn>(), std::make_shared<CompositionColumn>()};
        for (int l = 0; l < layers; ++l) {
            auto layer = std::make_shared<CompositionLayer>();
            layer->transition = "Cut";
            for (int i = 0; i < 2; ++i)
                layer->cells.push_back(std::make_shared<CompositionCell>(grid->columns[std::size_t(i)]->id,
                                                                         project->items[std::size_t(i)]->id));
            grid->layers.push_back(layer);
        }
        ProjectMode::start(*project->settings, ProjectMode::glimora);
        project->settings->composition = grid;
        vm = std::make_unique<MainViewModel>(settings);
        vm->document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs and shuts the view
        // model down.
        ASSERT_TRUE(vm->remote().osc);
        ASSERT_TRUE(vm->remote().osc->host().isRunning()) << vm->remote().osc->statusText();
    }
    void TearDown() override {
        // Without a view model there is nothing to shut down.
        if (!vm)
            return;
        bool done = false;
        // Shutdown finishes through a callback, so the main loop is turned until it reports done
        // before the server state is checked.
        vm->shutdown([&] { done = true; });
        eventually([&] { return done; });
        EXPECT_FALSE(vm->remote().osc->host().isRunning()) << "shutdown stops the server";
    }
    int port() const { return int(settings.oscPort); }
    // Gives the first layer's clip number, where firing column 2 gives 2, or -1 when there is no
    // snapshot or it has no layers.
    int playingColumn() const {
        const auto snapshot = VmixState::compositionSnapshot(vm->remote().show());
        return snapshot && !snapshot->layers.empty() ? int(snapshot->layers[0].clip) : -1;
    }
    // Runs a program to its end with the main loop turning; its standard output.
    static std::string run(const QString &program, const QStringList &arguments) {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted(10000)) << program.toStdString();
        // qWaitFor keeps the main loop turning while the child runs, so the server can handle the
        // datagram the child sends; a blocking wait would hold that work back until the child
        // ends. Standard error goes into the failure message when the exit code is not 0.
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput().toStdString();
    }

    int layers = 1;       // each with both clips, one per column
    bool looping = false; // the clips play on until stopped
    AppSettings settings;
    TempDir dir;
    std::shared_ptr<Project> project;
    std::shared_ptr<CompositionSettings> grid;
    std::unique_ptr<MainViewModel> vm;
};

// A grid of four layers whose looping clips play: the position of every layer changes on every tick.
class OscShowPlaying : public OscShow {
protected:
    // These values are set before SetUp reads them, giving four layers whose positions move on
    // every tick.
    OscShowPlaying() {
        layers = 4;
        looping = true;
    }
};

// A liblo client that polls the master level from its own port `rate` times a second and prints every
// address it receives, one a line. It ends `after` seconds once every address named on its standard
// input has come, or at the latest after `seconds`.
constexpr const char *pollingClient = R"(
import liblo, sys, time
port, rate, seconds, after = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
wanted = set(sys.stdin.read().split())
seen = set()
server = liblo.Server()
def received(path, args):
    seen.add(path)
    print(path, flush=True)
server.add_method(None, None, received)
target = liblo.Address("127.0.0.1", port)
start = time.monotonic()
end = start + seconds
query = start
while time.monotonic() < end:
    now = time.monotonic()
    if now >= query:
        server.send(target, "/composition/master", "?")
        query += 1 / rate
    server.recv(10)
    if wanted <= seen and end > now + after:
        end = now + after
)";

} // namespace

TEST_F(OscShowPlaying, APollingClientReceivesTheWholeStateWhileClipsPlay) {
    // The test is skipped unless the python3 liblo module is present.
    DORV_NEEDS_TOOL(havePythonModule("liblo"), "python3-liblo");
    run("oscsend", {"127.0.0.1", QString::number(port()), "/composition/columns/1/connect", "i", "1"});
    std::optional<CompositionApiSnapshot> snapshot;
    // Waits until every layer plays clip 1, so the expected state below is taken from a settled
    // grid.
    ASSERT_TRUE(eventually([&] {
        snapshot = VmixState::compositionSnapshot(vm->remote().show());
        return snapshot && std::all_of(snapshot->layers.begin(), snapshot->layers.end(),
                                       [](const CompositionApiLayer &layer) { return layer.clip == 1; });
    }));
    std::set<std::string> wanted;
    std::string input;
    // The expected addresses come from the same state map the server sends. Each is written on its
    // own line to the client's standard input, which the script reads as one set.
    for (const auto &message : ResolumeOscMap::state(*snapshot)) {
        wanted.insert(message.address);
        input += message.address + "\n";
    }
    // More than 40 addresses means one query's credit cannot pay for the whole state, so the full
    // set can only arrive through credit earned over many queries.
    ASSERT_GT(wanted.size(), 40u) << "a state that takes many queries' credit";

    // Ten queries a second earn a few kilobytes of answers; changes of the playing clips' positions come
    // on every tick.
    QProcess client;
    // The arguments mean: the server port, 10 queries a second, at most 40 seconds, and 3 more
    // seconds once every wanted address has been seen.
    client.start("/usr/bin/python3", {"-c", pollingClient, QString::number(port()), "10", "40", "3"});
    ASSERT_TRUE(client.waitForStarted(10000));
    client.write(QByteArray::fromStdString(input));
    // Closing the channel gives the script end of input, so its sys.stdin.read() returns.
    client.closeWriteChannel();
    // 60 seconds is above the client's own 40-second limit, so a timeout here points to a client
    // that hangs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    std::vector<std::string> lines;
    std::istringstream output(client.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(output, line);)
        lines.push_back(line);

    // std::set_difference needs sorted ranges, and both sets are sorted. The result lists wanted
    // addresses that were never printed.
    std::set<std::string> seen(lines.begin(), lines.end());
    std::vector<std::string> missing;
    std::set_difference(wanted.begin(), wanted.end(), seen.begin(), seen.end(), std::back_inserter(missing));
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << wanted.size() << " addresses missing, first "
                                 << (missing.empty() ? "" : missing.front());
    // Once the whole state went out, the positions still follow the clips.
    std::size_t whole = 0;
    // Walks the printed lines until those taken so far include every wanted address. If that never
    // happens, whole ends at lines.size() and no positions are counted.
    for (std::set<std::string> got;
         whole < lines.size() && !std::includes(got.begin(), got.end(), wanted.begin(), wanted.end());)
        got.insert(lines[whole++]);
    // Counts layer 1 position messages only after the full state was covered. At least 2 shows
    // that changes keep flowing after the full state.
    const auto positions =
        std::count(lines.begin() + std::ptrdiff_t(whole), lines.end(), std::string("/composition/layers/1/position"));
    EXPECT_GE(positions, 2) << "position changes after the whole state";
}

TEST_F(OscShow, OscsendFiresAColumnOnTheProgram) {
    run("oscsend", {"127.0.0.1", QString::number(port()), "/composition/columns/1/connect", "i", "1"});
    // The centre pixel of the program output shows which clip is on air.
    ASSERT_TRUE(eventually([&] { return isRed(centre(*vm->switcher->programFrames())); }));
    run("oscsend", {"127.0.0.1", QString::number(port()), "/composition/columns/2/connect", "i", "1"});
    ASSERT_TRUE(eventually([&] { return isBlue(centre(*vm->switcher->programFrames())); }));
    EXPECT_EQ(playingColumn(), 2);
    // The vMix-style XML must name the blue item's id once column 2 plays.
    EXPECT_NE(VmixState::buildXml(vm->remote().show()).find(project->items[1]->id.toString()), std::string::npos);
    EXPECT_EQ(vm->remote().osc->host().status().lastAddress, "/composition/columns/2/connect");

    // On a slave the same command is refused and nothing changes.
    vm->remote().remoteSync->isSlaveLocked = [] { return true; };
    run("oscsend", {"127.0.0.1", QString::number(port()), "/composition/columns/1/connect", "i", "1"});
    // The last address goes from column 2 back to column 1, which is how the test knows the
    // refused datagram was handled.
    ASSERT_TRUE(
        eventually([&] { return vm->remote().osc->host().status().lastAddress == "/composition/columns/1/connect"; }));
    EXPECT_EQ(vm->remote().osc->host().status().lastResult, "ignorado: este computador é o SLAVE");
    EXPECT_EQ(playingColumn(), 2);
}

TEST_F(OscShow, OscdumpAsTheConfiguredDestinationGetsTheStateThenChanges) {
    QProcess dump;
    dump.start("oscdump", {"-L", QString::number(settings.oscFeedbackPort)});
    ASSERT_TRUE(dump.waitForStarted(10000));
    std::string output;
    // Each call appends whatever oscdump has printed since the last read, because reading drains
    // the pipe. It then counts every line holding the address between spaces.
    const auto lines = [&](const std::string &address) {
        output += dump.readAllStandardOutput().toStdString();
        std::size_t n = 0;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            n += line.find(" " + address + " ") != std::string::npos; // after oscdump's time stamp
        return n;
    };
    // Firing a column does not change the clip name, so this address appears only in full states,
    // and its count counts full states.
    const std::string name = "/composition/layers/1/clips/2/name";
    // oscdump may take a moment to bind: the server's full state every 10 s reaches it in any case.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines(name) >= 1; }, 30000)) << output;
    const double firstAt = Clock::seconds();
    // The baseline, so the change caused by firing can be told apart from full-state copies.
    const std::size_t firstCount = lines("/composition/layers/1/clips/1/connected");

    run("oscsend", {"127.0.0.1", QString::number(port()), "/composition/columns/1/connect", "i", "1"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The output is read here too, so the name count stays up to date while waiting.
            lines(name);
            return output.find("/composition/layers/1/clips/1/connected i 3") != std::string::npos;
        },
        20000))
        << output;
    // Still one name message after the change, so the change went out alone, not as another full
    // state.
    EXPECT_EQ(lines(name), 1u) << "only the change between full states";
    EXPECT_GE(lines("/composition/layers/1/clips/1/connected"), firstCount + 1) << output;

    ASSERT_TRUE(QTest::qWaitFor([&] { return lines(name) >= 2; }, 30000)) << output;
    // The second full state must come about ten seconds after the first; 9.0 allows for timing
    // slack.
    EXPECT_GE(Clock::seconds() - firstAt, 9.0) << "the next full state comes about 10 s later";
    // oscdump never ends by itself.
    dump.kill();
    dump.waitForFinished(5000);
}

TEST_F(OscShow, APythonSocketQueryIsAnsweredOnItsOwnPort) {
    // pad adds 1 to 4 NULs so each part ends with at least one NUL on a four-byte boundary. For
    // example, "/composition/master" is 19 bytes: 19 % 4 is 3, so one NUL is added, giving 20;
    // ",s" becomes 4 bytes and "?" becomes 4.
    const std::string script = R"(
import socket, sys
def pad(b):
    return b + b"\0" * (4 - len(b) % 4)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.settimeout(20)
s.sendto(pad(b"/composition/master") + pad(b",s") + pad(b"?"), ("127.0.0.1", int(sys.argv[1])))
while True:
    data, peer = s.recvfrom(65536)
    address = data.split(b"\0", 1)[0].decode()
    if address == "/composition/master":
        print(address, peer[1])
        break
)";
    const std::string out = run("python3", {"-c", QString::fromStdString(script), QString::number(port())});
    // The reply must come from the server's listening port, not from some other socket.
    EXPECT_EQ(out, "/composition/master " + std::to_string(port()) + "\n");
}

TEST_F(OscShow, GarbageIsLoggedOnceAMinuteInTheDailyOscLog) {
    UdpPeer peer;
    // Ten undecodable datagrams, followed by a supported-looking address that serves as a marker.
    // Datagrams are handled in order, so once the marker is noted, all the garbage was handled.
    for (int i = 0; i < 10; ++i)
        peer.sendBytes(port(), {0xde, 0xad, 0xbe, 0xef, 0x00});
    peer.send(port(), {"/composition/layers/1/video/effects", {OscValue::Int(1)}});
    ASSERT_TRUE(eventually(
        [&] { return vm->remote().osc->host().status().lastAddress == "/composition/layers/1/video/effects"; }));
    // The logger is flushed before the file is read.
    Log::flush();
    std::ifstream file(AppPaths::dataDir() + "/logs/" + OscHost::logFileName());
    ASSERT_TRUE(file) << OscHost::logFileName();
    std::size_t invalid = 0;
    bool listening = false;
    for (std::string line; std::getline(file, line);) {
        invalid += line.ends_with(" OSC: pacote inválido de 127.0.0.1");
        listening |= line.ends_with(" OSC ouvindo em UDP " + std::to_string(port()));
    }
    // Ten bad datagrams within the same minute leave a single log line.
    EXPECT_EQ(invalid, 1u);
    EXPECT_TRUE(listening);
    EXPECT_TRUE(OscHost::logFileName().starts_with("osc-"));
    // Only the length is compared, so the name's day part always has the same width.
    EXPECT_EQ(OscHost::logFileName().size(), std::string("osc-20261213.log").size());
}

TEST_F(OscShow, APortHeldByAnotherProgramIsReportedInTheStatus) {
    UdpPeer holder;
    // UdpPeer already holds this port, so reopening the server there must fail.
    vm->remote().osc->setPort(holder.port());
    vm->remote().osc->apply();
    EXPECT_FALSE(vm->remote().osc->host().isRunning());
    EXPECT_EQ(vm->remote().osc->statusText(), "Falha ao abrir a porta UDP " + std::to_string(holder.port()) +
                                                  ": Endereço em uso (outro programa já usa essa porta?)");
    // The port is stored in the settings even though opening it failed.
    EXPECT_EQ(settings.oscPort, holder.port()) << "applied and stored";
}

TEST_F(OscShow, EachInputIsDescribedFromTheLayerThatPlaysIt) {
    UdpPeer peer;
    peer.send(port(), {"/composition/columns/2/connect", {OscValue::Int(1)}});
    ASSERT_TRUE(eventually([&] { return playingColumn() == 2; }));
    ASSERT_TRUE(eventually([&] { return isBlue(centre(*vm->switcher->programFrames())); }));
    std::string xml;
    // The lambda reads `xml` by reference, so it always parses the latest XML built.
    const auto attribute = [&](int input, const std::string &name) {
        return VmixApiHost::xmlText(xml, "vmix/inputs/input[" + std::to_string(input) + "]/@" + name).first;
    };
    // The playing clip's position moves on from 0 once its layer's clock runs (a busy machine may show the
    // first picture before that).
    ASSERT_TRUE(eventually([&] {
        xml = VmixState::buildXml(vm->remote().show());
        // A position other than "0" means the layer's clock has started.
        return attribute(2, "position") != "0";
    })) << "the playing clip's position";
    const auto snapshot = VmixState::compositionSnapshot(vm->remote().show());
    // This fixture uses one layer, so the snapshot must hold exactly one.
    ASSERT_TRUE(snapshot && snapshot->layers.size() == 1);
    const CompositionApiLayer &layer = snapshot->layers[0];
    ASSERT_EQ(layer.input, 2);
    // Input 2 is on air through layer 1; input 1 is played by no layer.
    EXPECT_EQ(attribute(2, "state"), layer.state);
    EXPECT_EQ(attribute(2, "duration"), std::to_string(layer.durationMs));
    // No layer plays input 1, so its state comes from the input item's own playing flag.
    EXPECT_EQ(attribute(1, "state"), vm->inputs().items()[0]->isInputPlaying() ? "Running" : "Paused");
    EXPECT_EQ(attribute(1, "position"), "0");
    // The duration is the model's duration times 1000, truncated to a whole number.
    EXPECT_EQ(attribute(1, "duration"), std::to_string(std::int64_t(vm->inputs().items()[0]->model->duration * 1000)));
}
