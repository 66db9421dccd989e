// The OSC server on real loopback sockets against a recording grid: commands, refusals, logging, the
// feedback to polling and configured destinations, and the bounds on what one query earns.
#include "OscTestSupport.h"

#include "DorvCore/live/ResolumeOscMap.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/remote/OscHost.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <arpa/inet.h>

using namespace dorv;
using namespace dorv::test;

namespace {

OscMessage msg(std::string address, std::vector<OscValue> args = {}) {
    return {std::move(address), std::move(args)};
}

// Limits under which one query earns the whole state, for tests of what the state holds.
OscLimits generous() {
    OscLimits limits;
    limits.creditPerQueryByte = 100000;
    limits.maxCredit = std::size_t(1) << 24;
    return limits;
}

std::size_t bytesOf(const std::vector<OscMessage> &messages) {
    std::size_t bytes = 0;
    for (const auto &message : messages)
        bytes += OscCodec::encode(message).size();
    return bytes;
}

class Osc : public ::testing::Test {
protected:
    void startHost(OscLimits limits = {}, std::optional<std::string> feedbackHost = std::nullopt,
                   int feedbackPort = 7001) {
        host = std::make_unique<OscHost>(
            app, [this](const std::string &line) { log.add(line); }, limits);
        port = freeUdpPort();
        host->start(port, feedbackHost, feedbackPort);
        ASSERT_TRUE(host->isRunning()) << host->error().value_or("");
    }
    void TearDown() override {
        if (host)
            host->stop();
    }
    std::size_t stateSize() const { return ResolumeOscMap::state(*app->snapshot).size(); }
    bool waitForStatus(const std::function<bool(const OscStatus &)> &done) {
        return QTest::qWaitFor([&] { return done(host->status()); }, 15000);
    }

    std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
    LogLines log;
    std::unique_ptr<OscHost> host;
    int port = 0;
};

} // namespace

TEST_F(Osc, CommandsRunOnTheMainThroughTheGridAndNoteTheirOutcome) {
    startHost();
    UdpPeer peer;
    peer.send(port, msg("/composition/columns/2/connect", {OscValue::Int(1)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->control.calls.size() == 1; }, 15000));
    EXPECT_EQ(app->control.calls[0], "triggerColumn C2 api");
    EXPECT_TRUE(app->commitTimes.empty()) << "a button is not a fader";

    // A refusal of the grid is noted and logged once per address and minute.
    app->control.answer = "Camada travada.";
    peer.send(port, msg("/composition/layers/1/clear", {OscValue::Int(1)}));
    peer.send(port, msg("/composition/layers/1/clear", {OscValue::Int(1)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->control.calls.size() == 3; }, 15000));
    const auto status = host->status();
    EXPECT_EQ(status.lastAddress, "/composition/layers/1/clear");
    EXPECT_EQ(status.lastResult, "Camada travada.");
    EXPECT_EQ(log.count("OSC /composition/layers/1/clear: Camada travada."), 1u);
}

TEST_F(Osc, FadersRunWithoutCommitAndAreCommittedOnceWhenTheyRest) {
    startHost();
    UdpPeer peer;
    double lastSent = 0;
    for (int step = 1; step <= 5; ++step) {
        peer.send(port, msg("/composition/layers/1/video/opacity", {OscValue::Float(float(step) / 10)}));
        lastSent = Clock::seconds();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->control.calls.size() == 5; }, 15000));
    EXPECT_EQ(app->control.calls.back(), "setOpacity L1 0.5") << "no commit while moving";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->commitTimes.empty(); }, 15000));
    EXPECT_GE(app->commitTimes[0] - lastSent, 0.29) << "committed only once the fader rested";

    // A command that commits by itself does not bring another fader commit.
    peer.send(port, msg("/composition/columns/1/connect", {OscValue::Int(1)}));
    // Several ticks pass: a polled answer takes at least one.
    for (int round = 0; round < 3; ++round) {
        UdpPeer poller;
        poller.query(port, "/composition/master");
        ASSERT_TRUE(poller.waitForAddress("/composition/master"));
    }
    EXPECT_EQ(app->commitTimes.size(), 1u);
}

TEST_F(Osc, InvalidIgnoredAndZeroMessagesAreLoggedAsTheyDeserve) {
    startHost();
    UdpPeer peer;
    for (int i = 0; i < 20; ++i)
        peer.sendBytes(port, {'n', 'o', 'p', 'e'});
    peer.send(port, msg("/composition/columns/1/connect", {OscValue::Int(0)})); // a released button
    peer.send(port, msg("/composition/layers/1/video/effects", {OscValue::Int(1)}));
    // Datagrams are taken in order: once the last one is noted, all were handled.
    ASSERT_TRUE(
        waitForStatus([](const OscStatus &s) { return s.lastAddress == "/composition/layers/1/video/effects"; }));
    EXPECT_EQ(log.count("OSC: pacote inválido de 127.0.0.1"), 1u);
    EXPECT_EQ(host->status().lastResult, std::string(ResolumeOscMap::reasonUnsupported));
    EXPECT_EQ(log.count("OSC ignorado: /composition/layers/1/video/effects (sem suporte no Sarvondel Studio)"), 1u);
    for (const auto &line : log.all())
        EXPECT_EQ(line.find("/composition/columns/1/connect"), std::string::npos) << line;
    EXPECT_TRUE(app->control.calls.empty());
}

TEST_F(Osc, ASlaveRefusesEveryCommandWithOneLogLine) {
    startHost();
    app->slave = true;
    UdpPeer peer;
    for (int column = 1; column <= 3; ++column)
        peer.send(port, msg("/composition/columns/" + std::to_string(column) + "/connect", {OscValue::Int(1)}));
    ASSERT_TRUE(waitForStatus([](const OscStatus &s) { return s.lastAddress == "/composition/columns/3/connect"; }));
    EXPECT_EQ(host->status().lastResult, "ignorado: este computador é o SLAVE");
    EXPECT_TRUE(app->control.calls.empty());
    EXPECT_EQ(log.count("OSC ignorado: este computador é o SLAVE"), 1u);
}

TEST_F(Osc, ACommandQueuedBeforeStopDoesNotRunAfterIt) {
    startHost();
    UdpPeer peer;
    // A bundle: the unknown address is noted on the receiving thread, right before the command is queued.
    peer.sendBytes(port, OscCodec::encodeBundle({msg("/composition/nothing", {OscValue::Int(1)}),
                                                 msg("/composition/columns/1/connect", {OscValue::Int(1)})}));
    const auto deadline = Clock::seconds() + 15;
    while (host->status().lastAddress != "/composition/nothing" && Clock::seconds() < deadline)
        std::this_thread::yield(); // the main loop must not turn here
    ASSERT_EQ(host->status().lastAddress, "/composition/nothing");
    host->stop();
    EXPECT_FALSE(host->isRunning());
    // Whatever was queued for the main thread runs now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(app->control.calls.empty());
    EXPECT_EQ(log.count("OSC parado (UDP " + std::to_string(port) + ")"), 1u);
}

TEST_F(Osc, StartFailuresAreKeptAndLogged) {
    UdpPeer holder;
    ASSERT_TRUE(holder.bound());
    struct Case {
        int port;
        std::string error;
    };
    for (const Case &c :
         {Case{holder.port(), "Endereço em uso"}, Case{0, "porta inválida"}, Case{65536, "porta inválida"}}) {
        OscHost failing(app, [this](const std::string &line) { log.add(line); });
        failing.start(c.port, std::nullopt, 7001);
        EXPECT_FALSE(failing.isRunning()) << c.port;
        EXPECT_EQ(failing.error(), c.error) << c.port;
        const auto status = failing.status();
        EXPECT_FALSE(status.running);
        EXPECT_EQ(status.port, c.port);
        EXPECT_EQ(log.count("Falha ao abrir a porta UDP " + std::to_string(c.port) + ": " + c.error), 1u);
    }
}

TEST_F(Osc, AQueryBringsItsAnswerThenTheFullStateThenOnlyChanges) {
    startHost(generous());
    UdpPeer surface;
    surface.query(port, "/composition/layers/1/video/opacity");
    ASSERT_TRUE(surface.waitForCount(stateSize() + 1));
    auto expected =
        ResolumeOscMap::answer("/composition/layers/1/video/opacity", ResolumeOscMap::state(*app->snapshot));
    const auto state = ResolumeOscMap::state(*app->snapshot);
    expected.insert(expected.end(), state.begin(), state.end());
    EXPECT_EQ(surface.received(), expected) << "the answer, then the full state";
    EXPECT_EQ(host->status().destinations, 1);

    app->snapshot->layers[1].opacity = 40;
    ASSERT_TRUE(surface.waitForCount(stateSize() + 2));
    const auto change = surface.received().back();
    EXPECT_EQ(change.address, "/composition/layers/2/video/opacity");
    ASSERT_EQ(change.args.size(), 1u);
    EXPECT_FLOAT_EQ(float(change.args[0].asDouble()), 0.4f);
    // Nothing else changed: the master's two addresses are the only further messages.
    app->snapshot->master = 50;
    ASSERT_TRUE(surface.waitFor([](const auto &list) { return UdpPeer::count(list, "/composition/master") == 2; }));
    ASSERT_TRUE(surface.waitForCount(stateSize() + 4));
    const auto &all = surface.received();
    for (std::size_t i = stateSize() + 2; i < all.size(); ++i)
        EXPECT_TRUE(all[i].address == "/composition/master" || all[i].address == "/composition/video/opacity")
            << all[i].address;
}

TEST_F(Osc, AConfiguredDestinationGetsTheStateWithoutAskingAndAgainLater) {
    UdpPeer listener;
    OscLimits limits;
    limits.permanentDumpSeconds = 1;
    startHost(limits, " 127.0.0.1\n", listener.port());
    const std::string name = "/composition/columns/2/name";
    ASSERT_TRUE(listener.waitFor([&](const auto &list) { return UdpPeer::count(list, name) == 1; }));
    const double firstAt = Clock::seconds();
    ASSERT_TRUE(listener.waitFor([&](const auto &list) { return UdpPeer::count(list, name) == 2; }));
    EXPECT_GE(Clock::seconds() - firstAt, 0.8) << "the full state again only after its period";
    EXPECT_EQ(host->status().destinations, 1);
    EXPECT_EQ(host->status().feedbackError, std::nullopt);
}

TEST_F(Osc, OwnFeedbackComingBackIsDropped) {
    // The configured destination is the server itself: its state must not come back as commands.
    port = freeUdpPort();
    host = std::make_unique<OscHost>(
        app, [this](const std::string &line) { log.add(line); }, generous());
    host->start(port, "127.0.0.1", port);
    ASSERT_TRUE(host->isRunning());
    ASSERT_TRUE(waitForStatus([](const OscStatus &s) { return s.destinations == 1; }));
    // Two polled round trips: the tick that sends the state to the peer sent it to the server too, and
    // the second round trip is answered only after the server has read those datagrams.
    UdpPeer peer;
    peer.query(port, "/composition/master");
    ASSERT_TRUE(peer.waitForCount(stateSize() + 1));
    UdpPeer other;
    other.query(port, "/composition/master");
    ASSERT_TRUE(other.waitForCount(1));
    EXPECT_TRUE(app->control.calls.empty()) << app->control.last();
    // The same messages from another port of this computer are commands.
    peer.send(port, msg("/composition/master", {OscValue::Float(0.5f)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->control.calls.empty(); }, 15000));
    EXPECT_EQ(app->control.calls[0], "setMaster 0.5");
}

TEST_F(Osc, FeedbackHostsResolveToIpv4) {
    struct Case {
        std::string host;
        std::optional<std::uint32_t> address;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", 0x7F000001u, ""},
        {"127.1", 0x7F000001u, ""}, // the short dotted form
        {"::ffff:192.168.0.10", 0xC0A8000Au, ""},
        {"fe80::1", std::nullopt, "retorno para fe80::1: use um endereço IPv4"},
        {"localhost", 0x7F000001u, ""},
        {"nada.invalid", std::nullopt, "retorno para nada.invalid: endereço não encontrado"},
    };
    for (const auto &c : cases) {
        const auto [address, error] = OscHost::resolveHost(c.host);
        EXPECT_EQ(address, c.address) << c.host;
        EXPECT_EQ(error, c.error) << c.host;
    }

    startHost({}, "fe80::1", 7001);
    ASSERT_TRUE(waitForStatus([](const OscStatus &s) { return s.feedbackError.has_value(); }));
    EXPECT_EQ(host->status().feedbackError, "retorno para fe80::1: use um endereço IPv4");
    EXPECT_EQ(host->status().destinations, 0);
    EXPECT_EQ(log.count("OSC: retorno para fe80::1: use um endereço IPv4"), 1u);
}

TEST_F(Osc, BroadcastAndMulticastAddressesAreNeverPollingDestinations) {
    const auto ip = [](const char *text) {
        in_addr address{};
        inet_aton(text, &address);
        return ntohl(address.s_addr);
    };
    for (const char *text : {"0.0.0.0", "255.255.255.255", "224.0.0.1", "239.255.255.250", "240.0.0.1"})
        EXPECT_TRUE(OscHost::isBroadcastLike(ip(text))) << text;
    for (const char *text : {"127.0.0.1", "192.168.0.10", "10.1.2.3"})
        EXPECT_FALSE(OscHost::isBroadcastLike(ip(text))) << text;
}

TEST_F(Osc, ForgedQueriesBringBackAtMostAFewTimesTheirBytes) {
    startHost();
    ASSERT_GT(bytesOf(ResolumeOscMap::state(*app->snapshot)), 1000u) << "a state worth amplifying";
    // Whoever the sender claims to be receives everything that is sent: here the "victim" is the
    // sending socket itself. Ten queries a second for ten seconds, of every kind a flood would use.
    UdpPeer victim;
    const std::vector<std::string> patterns = {"/composition/master", "/composition/*", "/composition/layers/*/name",
                                               "/composition/columns/*/name"};
    std::size_t sentBytes = 0;
    for (int i = 0; i < 100; ++i) {
        const auto datagram =
            OscCodec::encode(msg(patterns[std::size_t(i) % patterns.size()], {OscValue::String("?")}));
        victim.sendBytes(port, datagram);
        sentBytes += datagram.size();
        QTest::qWait(100);
    }
    // Answers of the last queries may still be on their way: a few ticks more, then nothing more comes.
    QTest::qWait(1000);
    const std::size_t receivedBytes = bytesOf(victim.received());
    EXPECT_GT(receivedBytes, 0u) << "a polling sender is still answered";
    EXPECT_LE(receivedBytes, 4 * sentBytes) << "sent " << sentBytes;
}

TEST_F(Osc, TheAnswerToAQueryComesFirstAndIsPaidFromItsCredit) {
    startHost();
    UdpPeer surface;
    surface.query(port, "/composition/master");
    ASSERT_TRUE(surface.waitForAddress("/composition/master"));
    EXPECT_EQ(surface.received().front().address, "/composition/master");
    // Several ticks pass: each round trip of another poller takes at least one.
    for (int round = 0; round < 3; ++round) {
        UdpPeer other;
        other.query(port, "/composition/master");
        ASSERT_TRUE(other.waitForAddress("/composition/master"));
    }
    const std::size_t query = OscCodec::encode(msg("/composition/master", {OscValue::String("?")})).size();
    EXPECT_LE(bytesOf(surface.received()), 4 * query) << "one query earned only its credit";
    EXPECT_LT(surface.received().size(), stateSize());
}

TEST_F(Osc, PollingDestinationsAreCappedAndTheRestAreNotAnswered) {
    OscLimits limits;
    limits.answersPerSenderPerTick = 3;
    startHost(limits);
    std::vector<std::unique_ptr<UdpPeer>> surfaces;
    for (int i = 0; i < 8; ++i) {
        surfaces.push_back(std::make_unique<UdpPeer>());
        surfaces.back()->query(port, "/composition/master");
    }
    ASSERT_TRUE(waitForStatus([](const OscStatus &s) { return s.destinations == 8; }));
    UdpPeer ninth;
    ninth.query(port, "/composition/columns/*/name");
    // Four answers asked for in one datagram, three allowed per tick.
    UdpPeer &first = *surfaces.front();
    first.sendBytes(port, OscCodec::encodeBundle({msg("/composition/columns/*/name", {OscValue::String("?")}),
                                                  msg("/composition/master", {OscValue::String("?")})}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return log.count("OSC: respostas demais para 127.0.0.1:" + std::to_string(first.port()) +
                             "; o excesso foi descartado") == 1;
        },
        15000));
    // The ninth sender's query was taken before the bundle, so by an earlier tick or the same one.
    EXPECT_TRUE(ninth.received().empty()) << ninth.received().front().address;
    EXPECT_EQ(host->status().destinations, 8);
}

TEST_F(Osc, CommandsWaitingForABusyMainThreadAreBoundedOldestDropped) {
    OscLimits limits;
    limits.waitingBatches = 10;
    startHost(limits);
    UdpPeer peer;
    for (int i = 0; i < 20; ++i)
        peer.send(port, msg("/composition/layers/1/clear", {OscValue::Int(1)}));
    std::vector<std::string> newest;
    for (int i = 0; i < 10; ++i) {
        const std::string column = std::to_string(i % 3 + 1);
        peer.send(port, msg("/composition/columns/" + column + "/connect", {OscValue::Int(1)}));
        newest.push_back("triggerColumn C" + column + " api");
    }
    // Noted on the receiving thread once the datagrams before it were taken; the main loop stays still.
    peer.send(port, msg("/composition/nothing", {OscValue::Int(1)}));
    const auto deadline = Clock::seconds() + 15;
    while (host->status().lastAddress != "/composition/nothing" && Clock::seconds() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(host->status().lastAddress, "/composition/nothing");
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(app->control.calls, newest) << "the ten newest datagrams' commands, in order";
    EXPECT_EQ(log.count("OSC: comandos antigos descartados: o programa não deu conta de tantos a tempo"), 1u);
}
