#include "DorvCore/sync/SyncEngine.h"
#include "DorvCore/sync/FrameCodec.h"
#include "DorvCore/sync/FramedSocket.h"
#include "DorvCore/sync/SyncAuth.h"
#include "DorvCore/sync/SyncEnvelope.h"
#include "DorvCore/sync/SyncJson.h"
#include "tests/DorvCore/sync/HostMainThread.h"
#include "tests/DorvCore/sync/SyncNetTestSupport.h"
#include "tests/support/core/CoreWait.h"
#include "tests/support/core/FreePort.h"
#include "tests/support/core/NullSyncHost.h"
#include "tests/support/core/TempDir.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

using namespace dorv;
using dorv::test::TempDir;
using dorv::test::threadNames;
using dorv::test::waitUntil;

namespace {

// A host whose posted work runs in order on its own "main" thread, recording what reached it.
class TestHost final : public SyncHost {
public:
    void post(std::function<void()> work) override { main_.post(std::move(work)); }
    void onRoleChanged(SyncRole role, RoleChangeReason) override { lastRole.store(role); }
    void onStatusChanged() override {
        if (main_.isCurrent())
            statusOnMain.fetch_add(1);
        statusChanges.fetch_add(1);
    }
    void applyProjection(const std::shared_ptr<ProjectionUpdate> &) override {}
    void applyLive(const LiveState &) override {}
    void applyEvent(const SyncEvent &, double) override {}
    void publishNow() override { publishRequests.fetch_add(1); }
    void onSwapRequested(const Uuid &) override {}
    void onStreamStopRequested(const Uuid &) override {}
    void onStreamHandoverReady(const std::vector<int> &) override {}
    void onStreamHandoverFailed(const std::string &) override {}
    void onConsentRequested(const std::string &, const std::string &address) override {
        consentAddress.setWrapped(address);
        consentRequests.fetch_add(1);
    }
    void onLinkWarning(const std::string &text) override { warning.setWrapped(text); }

    std::atomic<SyncRole> lastRole{SyncRole::standalone};
    std::atomic<int> publishRequests{0};
    std::atomic<int> consentRequests{0};
    Locked<std::string> consentAddress;
    Locked<std::string> warning;
    std::atomic<int> statusChanges{0};
    std::atomic<int> statusOnMain{0};

private:
    test::HostMainThread main_;
};

int engineThreads() {
    const auto names = threadNames();
    return int(std::count(names.begin(), names.end(), "Dorv sync"));
}

// Settings on ports of the system's choice, so tests never meet a running studio or each other.
std::shared_ptr<SyncSettings> testSettings() {
    auto settings = std::make_shared<SyncSettings>();
    settings->port = 0;
    settings->discoveryPort = 0;
    return settings;
}

const Uuid partnerId = *Uuid::parse("7d1c0e58-3b7a-4f6e-8a90-1b2c3d4e5f60");

// A store that remembers a partner with this computer's last role and term.
std::shared_ptr<SyncStore> rememberingStore(SyncRole lastRole, bool named = true) {
    auto store = std::make_shared<SyncStore>(std::nullopt);
    auto record = store->partner(partnerId, "Estúdio B", "Linux");
    record->lastRole = lastRole;
    record->term = 7;
    record->lastAddress = "10.0.0.9:48761";
    if (named)
        store->data().lastPartnerId = partnerId;
    return store;
}

} // namespace

TEST(SyncEngine, PublishesItsFirstStatusToTheHostOnItsMainThread) {
    auto host = std::make_shared<TestHost>();
    auto settings = testSettings();
    settings->machineName = "  Régie  ";
    auto store = rememberingStore(SyncRole::slave);
    auto engine = SyncEngine::create(host, settings, store, SyncIdentity("Computador", "1.0"), NullSyncLog::shared(),
                                     SystemMonotonicClock::shared());
    EXPECT_EQ(engine->status().clockQuality, ""); // nothing published yet
    engine->start();
    ASSERT_TRUE(waitUntil([&] { return host->statusChanges.load() > 0; }));
    EXPECT_EQ(host->statusOnMain.load(), host->statusChanges.load());

    const SyncStatus status = engine->status();
    EXPECT_EQ(status.nodeId, store->nodeId());
    EXPECT_EQ(status.machineName, "Régie");
    EXPECT_EQ(status.term, 7);
    EXPECT_EQ(status.role, SyncRole::standalone);
    EXPECT_FALSE(status.connected);
    EXPECT_TRUE(std::isnan(status.rttMs));
    EXPECT_EQ(status.clockQuality, "medindo");
    EXPECT_EQ(status.partnerId, partnerId);
    EXPECT_EQ(status.partnerName, "Estúdio B");
    EXPECT_EQ(status.partnerAddress, "10.0.0.9:48761");
    EXPECT_EQ(status.partnerApp, "");
    EXPECT_TRUE(status.autoRejoinPending);
    EXPECT_FALSE(status.partnerFeatures);
    EXPECT_FALSE(engine->hasMasterClock());
    EXPECT_EQ(engine->masterWallOffsetMs(), 0);
    engine->dispose();
}

TEST(SyncEngine, StatusWithoutAPartnerOrWithAutoRejoinOff) {
    struct Case {
        const char *name;
        std::shared_ptr<SyncStore> store;
        bool autoRejoin;
        bool pending;
    };
    const Case cases[] = {
        {"no partner", std::make_shared<SyncStore>(std::nullopt), true, false},
        {"auto-rejoin off", rememberingStore(SyncRole::slave), false, false},
        {"partner not the last one", rememberingStore(SyncRole::slave, false), true, false},
    };
    for (const auto &c : cases) {
        auto host = std::make_shared<TestHost>();
        auto settings = testSettings();
        settings->autoRejoin = c.autoRejoin;
        auto engine = SyncEngine::create(host, settings, c.store, SyncIdentity("Computador", "1.0"),
                                         NullSyncLog::shared(), SystemMonotonicClock::shared());
        engine->start();
        ASSERT_TRUE(waitUntil([&] { return host->statusChanges.load() > 0; })) << c.name;
        const SyncStatus status = engine->status();
        EXPECT_EQ(status.autoRejoinPending, c.pending) << c.name;
        EXPECT_EQ(status.machineName, "Computador") << c.name;
        engine->dispose();
    }
    auto engine =
        SyncEngine::create({}, testSettings(), std::make_shared<SyncStore>(std::nullopt),
                           SyncIdentity("Computador", "1.0"), NullSyncLog::shared(), SystemMonotonicClock::shared());
    EXPECT_FALSE(engine->status().partnerId);
}

TEST(SyncEngine, WillRejoinAsSlaveOnlyWithEverythingInPlace) {
    struct Case {
        const char *name;
        bool enabled;
        bool autoRejoin;
        SyncRole lastRole;
        bool named;
        bool expected;
    };
    const Case cases[] = {
        {"all in place", true, true, SyncRole::slave, true, true},
        {"sync off", false, true, SyncRole::slave, true, false},
        {"auto-rejoin off", true, false, SyncRole::slave, true, false},
        {"was master", true, true, SyncRole::master, true, false},
        {"was standalone", true, true, SyncRole::standalone, true, false},
        {"no last partner", true, true, SyncRole::slave, false, false},
    };
    for (const auto &c : cases) {
        auto settings = testSettings();
        settings->enabled = c.enabled;
        settings->autoRejoin = c.autoRejoin;
        auto engine =
            SyncEngine::create({}, settings, rememberingStore(c.lastRole, c.named), SyncIdentity("Computador", "1.0"),
                               NullSyncLog::shared(), SystemMonotonicClock::shared());
        EXPECT_EQ(engine->willRejoinAsSlave(), c.expected) << c.name;
    }
}

TEST(SyncEngine, DisposeSavesTheStoreAndLeavesNoThread) {
    TempDir dir;
    const auto path = dir.file("sync.json").string();
    const int before = engineThreads();
    {
        auto store = std::make_shared<SyncStore>(path);
        store->data().files.push_back({"k1", "/media/a.mp4", 10, 1'700'000'000});
        auto host = std::make_shared<TestHost>();
        auto engine = SyncEngine::create(host, testSettings(), store, SyncIdentity("Computador", "1.0"),
                                         NullSyncLog::shared(), SystemMonotonicClock::shared());
        // The engine starts from the store's file index and writes its own back.
        EXPECT_EQ(engine->fileIndex().keyOf("/media/a.mp4", 10, 1'700'000'000), "k1");
        engine->fileIndex().add("/media/b.mp4", "k2", 20, 1'700'000'100);
        engine->start();
        ASSERT_TRUE(waitUntil([&] { return engineThreads() == before + 1; }));
        engine->dispose();
        EXPECT_EQ(engineThreads(), before);
        engine->dispose(); // a second call returns at once
    }
    SyncStore reopened(path);
    ASSERT_EQ(reopened.data().files.size(), 2u);
}

TEST(SyncHostCall, AHostReleasedBeforeItsWorkRunsIsNotCalled) {
    // A host that only collects posted work, run later by the test.
    struct CollectingHost final : test::NullSyncHost {
        explicit CollectingHost(std::vector<std::function<void()>> &posted) : posted(posted) {}
        void post(std::function<void()> work) override { posted.push_back(std::move(work)); }
        std::vector<std::function<void()>> &posted;
    };
    std::vector<std::function<void()>> posted;
    int calls = 0;
    auto host = std::make_shared<CollectingHost>(posted);
    SyncHostCall::post(host, [&](SyncHost &) { ++calls; });
    SyncHostCall::post(host, [&](SyncHost &) { ++calls; });
    posted.front()();
    EXPECT_EQ(calls, 1);
    host.reset();
    posted.back()();
    EXPECT_EQ(calls, 1);
    SyncHostCall::post(std::weak_ptr<SyncHost>(), [&](SyncHost &) { ++calls; });
    EXPECT_EQ(posted.size(), 2u);
}

TEST(SyncEngine, CrashStopsTheThreadWithoutSavingTheStore) {
    TempDir dir;
    const auto path = dir.file("sync.json").string();
    const int before = engineThreads();
    auto engine =
        SyncEngine::create({}, testSettings(), std::make_shared<SyncStore>(path), SyncIdentity("Computador", "1.0"),
                           NullSyncLog::shared(), SystemMonotonicClock::shared());
    engine->start();
    engine->crashForTest(true);
    EXPECT_EQ(engineThreads(), before);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// ---- Network and handshake ----

namespace {

class CollectingLog final : public SyncLog {
public:
    void write(const std::string &line) override {
        std::lock_guard guard(mutex_);
        lines_.push_back(line);
    }
    bool contains(const std::string &text) {
        std::lock_guard guard(mutex_);
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const auto &line) { return line.find(text) != std::string::npos; });
    }
    // Every line, for a failure's message.
    std::string text() {
        std::lock_guard guard(mutex_);
        std::string all;
        for (const auto &line : lines_)
            all += line + "\n";
        return all;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

SyncTimings shortTimings() {
    SyncTimings timings;
    timings.helloTimeoutMs = 600;
    timings.consentTimeoutMs = 1500;
    return timings;
}

SyncTimings patientTimings() {
    SyncTimings timings = shortTimings();
    timings.helloTimeoutMs = 20000;
    timings.consentTimeoutMs = 20000;
    return timings;
}

// One running engine on loopback ports of the system's choice.
struct RunningEngine {
    explicit RunningEngine(const std::string &pin = "", const std::string &name = "Régie",
                           const MonotonicClock &clock = SystemMonotonicClock::shared(),
                           SyncTimings timings = shortTimings(),
                           std::shared_ptr<SyncStore> remembered = std::make_shared<SyncStore>(std::nullopt))
        : store(std::move(remembered)) {
        settings->pin = pin;
        settings->machineName = name;
        engine = SyncEngine::create(host, settings, store, SyncIdentity(name, "1.0"), log, clock, timings);
        engine->start();
        EXPECT_TRUE(waitUntil([&] { return engine->listeningPort() > 0; }));
    }
    ~RunningEngine() { engine->dispose(); }
    int port() const { return engine->listeningPort(); }

    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
    std::shared_ptr<SyncSettings> settings = testSettings();
    std::shared_ptr<SyncStore> store;
    CollectingLog log;
    std::shared_ptr<SyncEngine> engine;
};

// A hand-driven peer on a raw socket.
struct RawPeer {
    explicit RawPeer(int port, const char *from = nullptr)
        : fd(dorv::test::dial(port, from)), socket(fd, SystemMonotonicClock::shared()) {}
    // A connection the engine dialed, accepted here.
    struct Accepted {
        int fd;
    };
    explicit RawPeer(Accepted accepted) : fd(accepted.fd), socket(fd, SystemMonotonicClock::shared()) {}
    ~RawPeer() { socket.close(); }

    // This peer's Hello, with a key share for `pin`.
    HelloBody hello(const std::string &pin) {
        exchange = SyncAuth::Exchange(pin, true);
        HelloBody body;
        body.app = "1.0";
        body.platform = "Linux";
        body.nodeId = nodeId;
        body.machineName = "Intruso";
        body.intent = HelloIntent::linkAsSlave;
        body.nonce = nonce;
        body.pinRequired = !pin.empty();
        body.pinShare = exchange.share();
        return body;
    }
    // The proof of the PIN this peer's last Hello was made for, from `sender` to `receiver`, against the
    // share of `theirs`.
    std::string proof(const HelloBody &theirs, const Uuid &sender, const Uuid &receiver) const {
        return exchange.proof(theirs.pinShare.value_or(""), nonce, theirs.nonce, sender, receiver).value_or("");
    }
    AuthBody auth(const HelloBody &theirs) const { return AuthBody{proof(theirs, nodeId, theirs.nodeId)}; }
    // The next message of a type, skipping others; none when the connection ends or nothing comes.
    std::optional<SyncEnvelope> next(std::string_view type, int timeoutMs = 5000) {
        try {
            for (;;) {
                auto envelope = socket.readMessage(timeoutMs);
                if (envelope.type() == type)
                    return envelope;
            }
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }

    int fd;
    FramedSocket socket;
    Uuid nodeId = Uuid::random();
    std::string nonce = SyncAuth::newNonce();
    SyncAuth::Exchange exchange;
};

} // namespace

TEST(SyncEngineLink, AnswersAHelloWithItsOwnAndAProofThePeerCanCheck) {
    SyncTimings patient = shortTimings();
    patient.helloTimeoutMs = 10000;
    RunningEngine master("2468", "Régie", SystemMonotonicClock::shared(), patient);
    RawPeer peer(master.port());
    peer.socket.send(SyncMessageType::hello, peer.hello("2468"));
    auto hello = peer.next(SyncMessageType::hello);
    ASSERT_TRUE(hello);
    const auto body = hello->body<HelloBody>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->nodeId, master.engine->nodeId());
    EXPECT_EQ(body->machineName, "Régie");
    EXPECT_EQ(body->platform, "Linux");
    EXPECT_EQ(body->port, master.port());
    EXPECT_TRUE(body->pinRequired);
    EXPECT_TRUE(SyncAuth::validNonce(body->nonce));
    // The accepting side proves nothing before the dialer has: a proof for whoever connects could be
    // tried against every PIN at leisure.
    EXPECT_FALSE(peer.next(SyncMessageType::auth, 300));
    peer.socket.send(SyncMessageType::auth, peer.auth(*body));
    auto auth = peer.next(SyncMessageType::auth);
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->body<AuthBody>()->proof, peer.proof(*body, master.engine->nodeId(), peer.nodeId));
    EXPECT_TRUE(peer.next(SyncMessageType::roleDecision));
}

TEST(SyncEngineLink, HostilePeersAreRefusedAndLeaveNoTrace) {
    RunningEngine master("2468");
    struct Case {
        const char *name;
        std::function<void(RawPeer &, SyncEngine &)> play;
        std::optional<std::string> refusal; // the Reject text, when the peer is told
    };
    const std::string wrongPin = "Senha da sincronia diferente nos dois computadores.";
    const Case cases[] = {
        {"wrong PIN",
         [](RawPeer &peer, SyncEngine &) {
             peer.socket.send(SyncMessageType::hello, peer.hello("1111"));
             auto hello = peer.next(SyncMessageType::hello);
             ASSERT_TRUE(hello);
             peer.socket.send(SyncMessageType::auth, peer.auth(*hello->body<HelloBody>()));
         },
         wrongPin},
        {"own node id reflected",
         [](RawPeer &peer, SyncEngine &engine) {
             auto hello = peer.hello("2468");
             hello.nodeId = engine.nodeId();
             peer.socket.send(SyncMessageType::hello, hello);
         },
         "Apresentação inválida."},
        {"incompatible protocol",
         [](RawPeer &peer, SyncEngine &) {
             auto hello = peer.hello("2468");
             hello.minProtocol = 2;
             hello.protocol = 2;
             peer.socket.send(SyncMessageType::hello, hello);
         },
         "Versões incompatíveis: atualize os dois computadores para a mesma versão do Sarvondel Studio (este: 1.0, "
         "outro: 1.0)."},
        {"term beyond range",
         [](RawPeer &peer, SyncEngine &) {
             auto hello = peer.hello("2468");
             hello.term = std::int64_t(1) << 62;
             peer.socket.send(SyncMessageType::hello, hello);
         },
         "Apresentação inválida."},
        {"short nonce with a PIN in play",
         [](RawPeer &peer, SyncEngine &) {
             auto hello = peer.hello("2468");
             hello.nonce = "abc";
             peer.socket.send(SyncMessageType::hello, hello);
         },
         wrongPin},
        {"message type 0x01000011 before the Hello",
         [](RawPeer &peer, SyncEngine &) {
             dorv::test::writeAll(peer.fd, std::string("\x01\x00\x00\x11", 4) + "garbage");
         },
         std::nullopt},
        {"70 KiB frame before the Hello",
         [](RawPeer &peer, SyncEngine &) {
             dorv::test::writeAll(peer.fd, FrameCodec::encode(FrameCodec::kindJson, std::string(70 * 1024, ' ')));
         },
         std::nullopt},
        {"Ping first", [](RawPeer &peer, SyncEngine &) { peer.socket.send(SyncMessageType::ping, PingBody{1}); },
         std::nullopt},
        {"silent after connecting", [](RawPeer &, SyncEngine &) {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(master.port());
        ASSERT_GE(peer.fd, 0);
        c.play(peer, *master.engine);
        if (c.refusal) {
            auto reject = peer.next(SyncMessageType::reject);
            ASSERT_TRUE(reject);
            EXPECT_EQ(reject->body<RejectBody>()->message, *c.refusal);
        }
        // Nothing else reaches the peer: no Pong, no document, and the connection ends.
        EXPECT_FALSE(peer.next(SyncMessageType::pong, 2000));
        EXPECT_TRUE(dorv::test::peerClosed(peer.fd));
        EXPECT_TRUE(master.store->data().partners.empty());
    }
}

TEST(SyncEngineLink, PingsBeforeTheProofGoUnansweredAndAnUnfinishedHandshakeIsClosed) {
    RunningEngine master("2468");
    RawPeer peer(master.port());
    peer.socket.send(SyncMessageType::hello, peer.hello("2468"));
    ASSERT_TRUE(peer.next(SyncMessageType::hello));
    peer.socket.send(SyncMessageType::ping, PingBody{5});
    EXPECT_FALSE(peer.next(SyncMessageType::pong, 3000));
    EXPECT_TRUE(dorv::test::peerClosed(peer.fd));
}

TEST(SyncEngineLink, ADialedEngineLearnsWhyItWasRefused) {
    RunningEngine master("2468", "Master");
    RunningEngine slave("1357", "Slave");
    slave.engine->connectAsSlave(" 127.0.0.1:" + std::to_string(master.port()) + " ");
    ASSERT_TRUE(waitUntil([&] {
        return slave.engine->status().message ==
               std::optional<std::string>("Senha da sincronia diferente nos dois computadores.");
    })) << slave.engine->status().message.value_or("(none)");
    EXPECT_EQ(slave.engine->status().phase, SyncPhase::idle);
    // Each side checks the other's proof: the master refuses the slave too.
    EXPECT_TRUE(waitUntil([&] { return master.log.contains("recusando Slave: Senha da sincronia diferente"); }));
    EXPECT_TRUE(master.store->data().partners.empty());

    // Nobody listens on port 1.
    slave.engine->connectAsSlave("127.0.0.1:1");
    ASSERT_TRUE(waitUntil([&] {
        auto message = slave.engine->status().message;
        return message && message->rfind("Não foi possível conectar a 127.0.0.1:1 (", 0) == 0;
    }));
    slave.engine->connectAsSlave(Uuid::random());
    ASSERT_TRUE(waitUntil([&] {
        return slave.engine->status().message == std::optional<std::string>("Computador não encontrado na rede.");
    }));
}

TEST(SyncEngineLink, BeaconsOfOtherComputersBecomePeers) {
    // A free UDP port for the engine's discovery.
    const int discoveryPort = dorv::test::freeLoopbackPort(SOCK_DGRAM);

    auto host = std::make_shared<TestHost>();
    auto settings = testSettings();
    settings->discoveryPort = discoveryPort;
    auto store = std::make_shared<SyncStore>(std::nullopt);
    auto engine = SyncEngine::create(host, settings, store, SyncIdentity("Régie", "1.0"), NullSyncLog::shared(),
                                     SystemMonotonicClock::shared(), shortTimings());
    engine->start();

    auto sendBeacon = [&](const BeaconBody &beacon) {
        const std::string bytes = SyncJson::string(beacon);
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        auto to = dorv::test::loopback(discoveryPort);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        ::close(fd);
    };
    BeaconBody other;
    other.machineName = "Estúdio B";
    other.port = 4000;
    BeaconBody foreign = other;
    foreign.magic = "OTHER";
    foreign.machineName = "Estranho";
    BeaconBody own = other;
    own.nodeId = engine->nodeId();
    own.machineName = "Eu";
    ASSERT_TRUE(waitUntil([&] {
        sendBeacon(foreign);
        sendBeacon(own);
        sendBeacon(other);
        return !engine->status().peers.empty();
    }));
    const auto peers = engine->status().peers;
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0].machineName, "Estúdio B");
    EXPECT_EQ(peers[0].address, "127.0.0.1");
    EXPECT_EQ(peers[0].port, 4000);

    // A flood of forged computers fills the list only up to its bound; known ones are still updated.
    std::vector<BeaconBody> flood(SyncEngine::maxPeers + 20, other);
    for (auto &each : flood)
        each.nodeId = Uuid::random();
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &each : flood)
            sendBeacon(each);
        other.machineName = "Estúdio B2";
        sendBeacon(other);
        const auto status = engine->status();
        return std::any_of(status.peers.begin(), status.peers.end(),
                           [](const DiscoveredPeer &peer) { return peer.machineName == "Estúdio B2"; }) &&
               status.peers.size() == SyncEngine::maxPeers;
    }));
    EXPECT_EQ(engine->status().peers.size(), SyncEngine::maxPeers);
    engine->dispose();
}

TEST(SyncEngineLink, RepeatedWrongPinsShutTheAddressOut) {
    RunningEngine master("2468");
    auto wrongPin = [&] {
        RawPeer peer(master.port());
        peer.socket.send(SyncMessageType::hello, peer.hello("1111"));
        auto hello = peer.next(SyncMessageType::hello);
        if (!hello)
            return false;
        peer.socket.send(SyncMessageType::auth, peer.auth(*hello->body<HelloBody>()));
        return peer.next(SyncMessageType::reject).has_value();
    };
    for (int i = 0; i < SyncAcceptGuard::failuresBeforeBlock; ++i)
        ASSERT_TRUE(wrongPin()) << i;
    // Even the right PIN is not heard now: the connection ends before any answer.
    RawPeer peer(master.port());
    peer.socket.send(SyncMessageType::hello, peer.hello("2468"));
    EXPECT_FALSE(peer.next(SyncMessageType::hello));
    EXPECT_TRUE(dorv::test::peerClosed(peer.fd));
}

TEST(SyncEngineLink, TwoEnginesWithTheSamePinLinkAndMeasureTheClock) {
    RunningEngine master("2468", "Master");
    RunningEngine slave("2468", "Slave");
    slave.engine->connectAsSlave("127.0.0.1:" + std::to_string(master.port()));
    ASSERT_TRUE(waitUntil([&] { return slave.host->lastRole.load() == SyncRole::slave; }));
    ASSERT_TRUE(waitUntil([&] { return master.host->lastRole.load() == SyncRole::master; }));
    EXPECT_GE(master.host->publishRequests.load(), 1);
    ASSERT_TRUE(waitUntil([&] {
        const auto a = master.engine->status();
        const auto b = slave.engine->status();
        return a.phase == SyncPhase::ready && b.phase == SyncPhase::syncing && a.connected && b.connected;
    }));
    EXPECT_EQ(master.engine->status().term, 1);
    EXPECT_EQ(slave.engine->status().term, 1);
    EXPECT_EQ(slave.engine->status().partnerName, "Master");
    // The slave's partner record is trusted and remembers its role; the master's the same.
    auto remembered = slave.store->find(master.engine->nodeId());
    ASSERT_TRUE(remembered);
    EXPECT_TRUE(remembered->trusted);
    EXPECT_EQ(remembered->lastRole, SyncRole::slave);
    EXPECT_EQ(slave.store->data().lastPartnerId, master.engine->nodeId());
    ASSERT_TRUE(master.store->find(slave.engine->nodeId()));
    EXPECT_TRUE(master.store->find(slave.engine->nodeId())->trusted);

    // Pings flow both ways once admitted: after four pongs the clock is measured.
    ASSERT_TRUE(waitUntil([&] { return slave.engine->status().clockQuality != "medindo"; }));
    EXPECT_TRUE(slave.engine->hasMasterClock());
    // One process, one clock: the measured offset comes within half the best round trip of zero. A
    // sample taken on a busy machine may be off for a while; the estimate moves towards the best one.
    double measured = 0;
    double rtt = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            rtt = slave.engine->status().rttMs;
            measured = std::fabs(slave.engine->masterNow() - slave.engine->now());
            return measured <= rtt / 2 + 1;
        },
        30000))
        << "rtt " << rtt << " measured " << measured;
}

TEST(SyncEngineLink, AStrangerWithoutPinWaitsForTheMasterOperator) {
    struct Case {
        const char *name;
        std::optional<bool> answer; // none: nobody answers
        std::optional<SyncRole> slaveRole;
        const char *slaveMessage;
    };
    const Case cases[] = {
        {"allowed", true, SyncRole::slave, nullptr},
        {"refused", false, std::nullopt, "Master recusou a conexão."},
        {"unanswered", std::nullopt, std::nullopt, "Ninguém respondeu no master."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Handshakes and a question the operator answers last long enough to be seen on a loaded machine;
        // the unanswered question has to run out.
        SyncTimings timings = patientTimings();
        if (!c.answer)
            timings.consentTimeoutMs = shortTimings().consentTimeoutMs;
        RunningEngine master("", "Master", SystemMonotonicClock::shared(), timings);
        RunningEngine slave("", "Slave", SystemMonotonicClock::shared(), patientTimings());
        slave.engine->connectAsSlave("127.0.0.1:" + std::to_string(master.port()));
        ASSERT_TRUE(waitUntil([&] { return master.host->consentRequests.load() == 1; }));
        EXPECT_EQ(master.host->consentAddress.wrapped(), "127.0.0.1");
        if (c.answer) {
            // The status that names the asking peer is published just after the host is asked.
            EXPECT_TRUE(
                waitUntil([&] { return master.engine->status().consentPeer == std::optional<std::string>("Slave"); }));
            ASSERT_TRUE(waitUntil([&] {
                const auto status = slave.engine->status();
                return status.phase == SyncPhase::linking &&
                       status.message == std::optional<std::string>("Aguardando permissão em Master…");
            }));
            master.engine->answerConsent(*c.answer);
        }
        if (c.slaveRole) {
            ASSERT_TRUE(waitUntil([&] { return slave.host->lastRole.load() == *c.slaveRole; }));
        } else {
            ASSERT_TRUE(waitUntil(
                [&] { return slave.engine->status().message == std::optional<std::string>(c.slaveMessage); }));
            EXPECT_EQ(slave.engine->status().phase, SyncPhase::idle);
            EXPECT_EQ(master.engine->status().role, SyncRole::standalone);
            // The master drops the question when it sees the slave go, on its own thread.
            EXPECT_TRUE(waitUntil([&] { return !master.engine->status().consentPeer; }));
            EXPECT_TRUE(master.store->data().partners.empty());
        }
    }
}

TEST(SyncEngineLink, ASkewedSlaveClockIsMeasuredWithinHalfTheRoundTrip) {
    // The slave's monotonic clock runs 5000 ms ahead of the master's.
    struct SkewedClock final : MonotonicClock {
        double nowMs() const override { return SystemMonotonicClock::shared().nowMs() + 5000; }
    } skewed;
    RunningEngine master("2468", "Master");
    RunningEngine slave("2468", "Slave", skewed);
    slave.engine->connectAsSlave("127.0.0.1:" + std::to_string(master.port()));
    ASSERT_TRUE(
        waitUntil([&] { return slave.engine->status().clockQuality != "medindo" && slave.engine->hasMasterClock(); }));
    // masterNow - now is the master's clock minus the slave's: -5000. A first sample taken on a busy
    // machine may be off by half its long round trip; the estimate moves towards the best sample with
    // every pong, so it is waited for rather than read once.
    double rtt = 0;
    double measured = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            rtt = slave.engine->status().rttMs;
            measured = slave.engine->masterNow() - slave.engine->now();
            return std::fabs(measured + 5000) <= rtt / 2 + 0.5;
        },
        30000))
        << "rtt " << rtt << " measured " << measured;
}

namespace {

// Links a slave to a master with one PIN and waits for both roles.
// Connections left waiting in the backlog of `full`, which never accepts: once it is full, a further
// dial to it hangs. The caller closes them.
std::vector<int> fillBacklog(const dorv::test::LoopbackServer &full) {
    std::vector<int> waiting;
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        auto to = dorv::test::loopback(full.port);
        ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
        waiting.push_back(fd);
    }
    return waiting;
}

void link(RunningEngine &master, RunningEngine &slave) {
    slave.engine->connectAsSlave("127.0.0.1:" + std::to_string(master.port()));
    ASSERT_TRUE(waitUntil([&] { return slave.engine->status().phase == SyncPhase::syncing; }));
    ASSERT_TRUE(waitUntil([&] { return master.engine->status().phase == SyncPhase::ready; }));
}

} // namespace

TEST(SyncEngineLink, DisconnectLeavesBothStandaloneWithoutRejoin) {
    RunningEngine master("2468", "Master");
    RunningEngine slave("2468", "Slave");
    link(master, slave);
    slave.engine->disconnect();
    for (auto *side : {&master, &slave}) {
        ASSERT_TRUE(waitUntil([&] {
            const auto status = side->engine->status();
            return status.role == SyncRole::standalone && status.phase == SyncPhase::idle && !status.connected;
        }));
        EXPECT_FALSE(side->engine->status().autoRejoinPending);
        EXPECT_FALSE(side->store->data().lastPartnerId);
        // The host hears of the role on its main thread, just after the status shows it.
        EXPECT_TRUE(waitUntil([&] { return side->host->lastRole.load() == SyncRole::standalone; }));
    }
    EXPECT_TRUE(master.log.contains("Slave encerrou a ligação (Unlink)"));
}

TEST(SyncEngineLink, TheSlaveTakesOverWhenItsMasterGoes) {
    struct Case {
        const char *name;
        std::function<void(SyncEngine &)> end;
        const char *message;
    };
    const Case cases[] = {
        {"master falls silent", [](SyncEngine &engine) { engine.crashForTest(true); },
         "O master (Master) parou de responder — este computador assumiu como MASTER."},
        {"master connection drops", [](SyncEngine &engine) { engine.crashForTest(false); },
         "O master (Master) parou de responder — este computador assumiu como MASTER."},
        {"master closes", [](SyncEngine &engine) { engine.dispose(); },
         "O master (Master) foi fechado — este computador assumiu como MASTER."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunningEngine master("2468", "Master");
        RunningEngine slave("2468", "Slave");
        link(master, slave);
        c.end(*master.engine);
        // The new role is never shown with the old phase; the text follows a moment later.
        ASSERT_TRUE(waitUntil([&] { return slave.engine->status().role == SyncRole::master; }));
        EXPECT_EQ(slave.engine->status().phase, SyncPhase::waitingPartner);
        ASSERT_TRUE(waitUntil([&] { return slave.engine->status().message.has_value(); }));
        const auto status = slave.engine->status();
        EXPECT_TRUE(status.promoted);
        EXPECT_EQ(status.term, 2);
        EXPECT_EQ(status.message, std::optional<std::string>(c.message));
    }
}

TEST(SyncEngineLink, DisposeEndsADialStillWaitingForAnAnswer) {
    // A listener whose backlog is full drops further connection attempts: a dial to it hangs.
    dorv::test::LoopbackServer full(0);
    const std::vector<int> waiting = fillBacklog(full);
    auto dials = [] { return dorv::test::threadsNamed("Dorv sync dial"); };
    const int before = dials();
    {
        RunningEngine engine("2468", "Slave");
        engine.engine->connectAsSlave("127.0.0.1:" + std::to_string(full.port));
        ASSERT_TRUE(waitUntil([&] { return dials() > before; }));
    }
    // The dial gives up with the engine instead of running out its own 3 s time-out.
    EXPECT_TRUE(waitUntil([&] { return dials() == before; }, 1500));
    for (int fd : waiting)
        ::close(fd);
}

TEST(SyncEngineLink, DisposedEnginesLeaveNoThreadOrDescriptor) {
    auto syncThreads = [] {
        const auto names = threadNames();
        return std::count_if(names.begin(), names.end(),
                             [](const std::string &name) { return name.rfind("Dorv sync", 0) == 0; });
    };
    auto descriptors = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    const auto threadsBefore = syncThreads();
    const auto descriptorsBefore = descriptors();
    {
        RunningEngine master("2468", "Master");
        RunningEngine slave("2468", "Slave");
        link(master, slave);
        EXPECT_GT(syncThreads(), threadsBefore);
    }
    EXPECT_TRUE(waitUntil([&] { return syncThreads() == threadsBefore; })) << syncThreads();
    EXPECT_TRUE(waitUntil([&] { return descriptors() == descriptorsBefore; })) << descriptors();
}

// ---- A hostile peer against the link, in the order of the faults it played ----

namespace {

// A store that remembers `partnerId` as the trusted partner of the last link, at 10.0.0.9.
std::shared_ptr<SyncStore> trustingStore() {
    auto store = rememberingStore(SyncRole::master);
    store->find(partnerId)->trusted = true;
    return store;
}

} // namespace

TEST(SyncEngineLink, DisposeJoinsEveryThreadItStartedWithinTwoSeconds) {
    // The sync threads running now, by name: after dispose() returns none of the engines' is left, with
    // no wait for one still finishing on its own.
    auto syncThreadNames = [] {
        std::vector<std::string> names;
        for (const auto &name : threadNames())
            if (name.rfind("Dorv sync", 0) == 0)
                names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = syncThreadNames();
    auto master = std::make_unique<RunningEngine>("2468", "Master", SystemMonotonicClock::shared(), patientTimings());
    auto slave = std::make_unique<RunningEngine>("2468", "Slave");
    link(*master, *slave);
    // A peer that connects and says nothing holds a handshake thread for the 20 s hello time-out, and
    // a third engine's dial to a listener that never accepts waits its 3 s connect time-out.
    RawPeer silent(master->port());
    dorv::test::LoopbackServer full(0);
    const std::vector<int> backlog = fillBacklog(full);
    auto dialer = std::make_unique<RunningEngine>("2468", "Terceiro");
    dialer->engine->connectAsSlave("127.0.0.1:" + std::to_string(full.port));
    for (const char *name : {"Dorv sync hello", "Dorv sync dial", "Dorv sync read", "Dorv sync write"}) {
        const std::string expected = name;
        ASSERT_TRUE(waitUntil([&] {
            const auto names = syncThreadNames();
            return std::find(names.begin(), names.end(), expected) != names.end();
        })) << name;
    }

    for (auto *running : {&master, &slave, &dialer}) {
        EXPECT_LT(test::secondsLessCoreWait([&] { (*running)->engine->dispose(); }), 2.0);
        running->reset();
    }
    EXPECT_EQ(syncThreadNames(), before);
    for (int fd : backlog)
        ::close(fd);
}

TEST(SyncEngineHostile, AStrangerWaitingForConsentCannotMakeTheMasterItsSlave) {
    RunningEngine master("", "Master", SystemMonotonicClock::shared(), patientTimings());
    RawPeer peer(master.port());
    peer.socket.send(SyncMessageType::hello, peer.hello(""));
    ASSERT_TRUE(peer.next(SyncMessageType::pending));
    peer.socket.send(SyncMessageType::roleDecision,
                     RoleDecisionBody{peer.nodeId, master.engine->nodeId(), 50, RoleChangeReason::linked});
    EXPECT_FALSE(waitUntil([&] { return master.engine->status().role == SyncRole::slave; }, 1500));
    EXPECT_TRUE(master.store->data().partners.empty());
    EXPECT_FALSE(master.store->data().lastPartnerId);
    // The operator's answer still decides: allowed, the stranger becomes the slave.
    master.engine->answerConsent(true);
    auto decision = peer.next(SyncMessageType::roleDecision);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->body<RoleDecisionBody>()->masterId, master.engine->nodeId());
    EXPECT_EQ(decision->body<RoleDecisionBody>()->slaveId, peer.nodeId);
}

TEST(SyncEngineHostile, HandshakesHeldPastTheTimeOutWithoutTheProofCountAsWrongGuessesClosedOnesDoNot) {
    struct Case {
        const char *name;
        bool holds; // the peer holds the connection until the engine gives up on it; else it closes
    };
    for (const Case c : {Case{"closed before any proof", false}, Case{"held past the time-out", true}}) {
        SCOPED_TRACE(c.name);
        RunningEngine master("2468", "Master", SystemMonotonicClock::shared(),
                             c.holds ? shortTimings() : patientTimings());
        for (int i = 0; i < SyncAcceptGuard::failuresBeforeBlock; ++i) {
            RawPeer peer(master.port(), "127.0.0.3");
            peer.socket.send(SyncMessageType::hello, peer.hello("2468"));
            ASSERT_TRUE(peer.next(SyncMessageType::hello)) << i;
            // With the master's nonce and no proof of its own: waiting out the master's time-out, or
            // gone at once, which guesses nothing (the partner whose dial waited while the master stood
            // still does just that).
            if (c.holds)
                EXPECT_TRUE(dorv::test::peerClosed(peer.fd)) << i;
        }
        const std::string block = "endereço 127.0.0.3 recusado por um tempo";
        EXPECT_EQ(waitUntil([&] { return master.log.contains(block); }, c.holds ? 10000 : 1500), c.holds)
            << master.log.text();
        RawPeer again(master.port(), "127.0.0.3");
        again.socket.send(SyncMessageType::hello, again.hello("2468"));
        EXPECT_EQ(again.next(SyncMessageType::hello).has_value(), !c.holds);
        if (c.holds)
            EXPECT_TRUE(dorv::test::peerClosed(again.fd));
        // Other addresses are still heard.
        RawPeer other(master.port(), "127.0.0.4");
        other.socket.send(SyncMessageType::hello, other.hello("2468"));
        EXPECT_TRUE(other.next(SyncMessageType::hello));
    }
}

TEST(SyncEngineHostile, AClaimedPartnerIdWithoutPinNeitherSkipsConsentNorRejoins) {
    struct Case {
        const char *name;
        HelloIntent intent;
        std::string_view answer; // the message type the claimant gets first
    };
    const Case cases[] = {
        {"slave request", HelloIntent::linkAsSlave, SyncMessageType::pending},
        {"rejoin from another address", HelloIntent::rejoin, SyncMessageType::reject},
    };
    // The master redials its partner from the start, here to a listener that never accepts, so the dial
    // is still connecting when the claimant's Hello arrives. Which side's dial would stay depends on the
    // order of the node ids; the claimant is answered the same under either order.
    dorv::test::LoopbackServer full(0);
    const std::vector<int> backlog = fillBacklog(full);
    const Uuid below = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    const Uuid above = *Uuid::parse("ffffffff-ffff-4fff-bfff-ffffffffffff");
    for (const auto &c : cases) {
        for (const Uuid &own : {below, above}) {
            SCOPED_TRACE(std::string(c.name) + (own == below ? ", own id below" : ", own id above"));
            auto store = trustingStore();
            store->data().nodeId = own;
            store->find(partnerId)->lastAddress = "127.0.0.1:" + std::to_string(full.port);
            const int dials = dorv::test::threadsNamed("Dorv sync dial");
            RunningEngine master("", "Master", SystemMonotonicClock::shared(), shortTimings(), store);
            ASSERT_TRUE(waitUntil([&] { return dorv::test::threadsNamed("Dorv sync dial") > dials; }));
            RawPeer peer(master.port(), "127.0.0.3");
            auto hello = peer.hello("");
            hello.nodeId = partnerId;
            hello.intent = c.intent;
            hello.role = SyncRole::master;
            hello.term = 9;
            peer.socket.send(SyncMessageType::hello, hello);
            std::optional<SyncEnvelope> first;
            ASSERT_TRUE(waitUntil([&] {
                try {
                    auto envelope = peer.socket.readMessage(5000);
                    if (envelope.type() != SyncMessageType::hello)
                        first = envelope;
                } catch (const std::exception &) {
                    return true;
                }
                return first.has_value();
            }));
            ASSERT_TRUE(first);
            EXPECT_EQ(first->type(), c.answer);
            EXPECT_FALSE(master.engine->status().connected);
            EXPECT_EQ(master.store->data().lastPartnerId, partnerId);
        }
    }
    for (int fd : backlog)
        ::close(fd);
}

TEST(SyncEngineHostile, AForgedBeaconNeverMovesThePartnersRedialAddress) {
    // The partner's address of the last link, and a forger on another address with the same port.
    dorv::test::LoopbackServer partner(16);
    dorv::test::LoopbackServer forger(16, partner.port, "127.0.0.2");
    ASSERT_EQ(forger.port, partner.port);
    const int discoveryPort = dorv::test::freeLoopbackPort(SOCK_DGRAM);
    auto settings = testSettings();
    settings->discoveryPort = discoveryPort;
    auto store = trustingStore();
    store->data().nodeId = *Uuid::parse("00000000-0000-4000-8000-000000000001"); // the lower id redials at once
    store->find(partnerId)->lastAddress = "127.0.0.1:" + std::to_string(partner.port);
    auto engine = SyncEngine::create(std::make_shared<TestHost>(), settings, store, SyncIdentity("Régie", "1.0"),
                                     NullSyncLog::shared(), SystemMonotonicClock::shared(), shortTimings());
    engine->start();
    auto answerDial = [&] {
        const int fd = partner.accept(10000);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    };
    ASSERT_TRUE(answerDial());

    // Beacons from 127.0.0.2 claiming the partner's id and port, until the engine has heard one.
    BeaconBody beacon;
    beacon.nodeId = partnerId;
    beacon.machineName = "Estúdio B";
    beacon.port = partner.port;
    const std::string bytes = SyncJson::string(beacon);
    ASSERT_TRUE(waitUntil([&] {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        auto from = dorv::test::loopback(0, "127.0.0.2");
        auto to = dorv::test::loopback(discoveryPort);
        ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        ::close(fd);
        const auto peers = engine->status().peers;
        return std::any_of(peers.begin(), peers.end(),
                           [](const DiscoveredPeer &peer) { return peer.address == "127.0.0.2"; });
    }));
    // The next redials still go to the partner's address; the forger hears none.
    ASSERT_TRUE(answerDial());
    ASSERT_TRUE(answerDial());
    EXPECT_LT(forger.accept(0), 0);
    EXPECT_EQ(engine->status().partnerAddress, "127.0.0.1:" + std::to_string(partner.port));
    engine->dispose();
}

namespace {

// The proofs of earlier versions of the link: an HMAC keyed by the PIN alone over the nonces and the
// node ids, with and without the receiver. Whoever received one could test every PIN against it.
std::string keyedByPin(const std::string &pin, std::string first, std::string second, const Uuid &sender,
                       const std::optional<Uuid> &receiver) {
    if (second < first)
        std::swap(first, second);
    const std::string keyText = std::string(SyncAuth::label) + "|" + pin;
    unsigned char key[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(keyText.data()), keyText.size(), key);
    std::string message = std::string(SyncAuth::label) + "|" + first + "|" + second + "|" + sender.toString();
    if (receiver)
        message += "|" + receiver->toString();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key, sizeof key, reinterpret_cast<const unsigned char *>(message.data()), message.size(), mac,
         &length);
    std::string text(4 * ((length + 2) / 3), '\0');
    text.resize(std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), mac, int(length))));
    return text;
}

// The PINs a peer without the PIN finds by testing, offline, what it received from the engine: the
// proof `received`, sent by `sender` to `receiver`, on a connection where the engine said `theirs` and
// the peer said `nonce` and `share` (made from `secret` for the acceptor's or the dialer's side). Every
// four-digit PIN against the proofs keyed by the PIN alone; against the key exchange, which costs more
// a try, the hundred around the engine's PIN.
std::vector<std::string> pinsFound(const std::string &received, const HelloBody &theirs, const std::string &nonce,
                                   bool peerDialed, const SyncAuth::Secret &secret, const std::string &share,
                                   const Uuid &sender, const Uuid &receiver) {
    std::vector<std::string> found;
    for (int number = 0; number < 10000; ++number) {
        char pin[5];
        std::snprintf(pin, sizeof pin, "%04d", number);
        std::vector<std::string> tries{
            keyedByPin(pin, nonce, theirs.nonce, sender, receiver),
            keyedByPin(pin, nonce, theirs.nonce, sender, std::nullopt),
        };
        if (number >= 2400 && number < 2500)
            tries.push_back(SyncAuth::proofFrom(pin, peerDialed, secret, share, theirs.pinShare.value_or(""), nonce,
                                                theirs.nonce, sender, receiver)
                                .value_or(""));
        if (std::any_of(tries.begin(), tries.end(), [&](const auto &tried) { return tried == received; }))
            found.push_back(pin);
    }
    return found;
}

} // namespace

namespace {

// A raw peer of `engine`: one it dials through `listener` when `engineDials`, else one that dials it from
// `from`. None when the engine did not dial in time.
std::unique_ptr<RawPeer> peerOf(RunningEngine &engine, dorv::test::LoopbackServer &listener, bool engineDials,
                                const char *from = nullptr) {
    if (!engineDials)
        return std::make_unique<RawPeer>(engine.port(), from);
    engine.engine->connectAsSlave("127.0.0.1:" + std::to_string(listener.port));
    const int fd = listener.accept(10000);
    return fd >= 0 ? std::make_unique<RawPeer>(RawPeer::Accepted{fd}) : nullptr;
}

} // namespace

TEST(SyncEngineHostile, APeerWithoutThePinReceivesNoProofToSearchInEitherRole) {
    // The peer's one guess: a share made for "1111" from a secret it keeps.
    SyncAuth::Secret secret{};
    secret[31] = 42;
    for (const bool engineDials : {true, false}) {
        SCOPED_TRACE(engineDials ? "the engine dials the peer" : "the peer dials the engine");
        RunningEngine engine("2468", "Régie", SystemMonotonicClock::shared(), patientTimings());
        dorv::test::LoopbackServer listener(16);
        auto peer = peerOf(engine, listener, engineDials);
        ASSERT_TRUE(peer) << "the engine dialled";
        const SyncAuth::Exchange guess("1111", !engineDials, secret);
        HelloBody mine = peer->hello("1111");
        peer->exchange = guess;
        mine.pinShare = guess.share();
        mine.intent = HelloIntent::rejoin;
        if (!engineDials)
            peer->socket.send(SyncMessageType::hello, mine);
        const auto hello = peer->next(SyncMessageType::hello);
        ASSERT_TRUE(hello);
        const HelloBody theirs = *hello->body<HelloBody>();
        if (engineDials)
            peer->socket.send(SyncMessageType::hello, mine);
        // Everything the engine sends until it ends the connection or goes quiet.
        std::vector<std::string> proofs;
        while (auto auth = peer->next(SyncMessageType::auth, 2000))
            proofs.push_back(auth->body<AuthBody>()->proof);
        // The dialer proves first; that proof tells nothing of the PIN either.
        EXPECT_EQ(proofs.size(), engineDials ? 1u : 0u);
        for (const auto &proof : proofs)
            EXPECT_EQ(pinsFound(proof, theirs, peer->nonce, !engineDials, secret, guess.share(),
                                engine.engine->nodeId(), peer->nodeId),
                      std::vector<std::string>{});
    }
}

TEST(SyncEngineHostile, WhateverAStrangerSendsTheEngineEndsTheConnection) {
    // Recorded openings of hostile connections, over a real connection: the first byte chooses the
    // engine with a PIN (odd) or the one without; the rest is sent as it is, then the sending side closes.
    RunningEngine withPin("2468");
    RunningEngine withoutPin("");
    int played = 0;
    for (const auto &entry : std::filesystem::directory_iterator("tests/DorvCore/sync/handshake-bytes")) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = dorv::test::readFile(entry.path());
        ASSERT_FALSE(bytes.empty());
        RunningEngine &engine = bytes[0] & 1 ? withPin : withoutPin;
        const int fd = dorv::test::dial(engine.port(), "127.0.0.5");
        ASSERT_GE(fd, 0);
        dorv::test::writeAll(fd, bytes.substr(1));
        ::shutdown(fd, SHUT_WR);
        EXPECT_TRUE(dorv::test::peerClosed(fd));
        ::close(fd);
        ++played;
    }
    EXPECT_GE(played, 4);
    EXPECT_TRUE(withPin.store->data().partners.empty());
}

TEST(SyncEngineHostile, ConnectionsStillHandshakingAreCappedOverallAndPerAddress) {
    RunningEngine master("2468", "Master", SystemMonotonicClock::shared(), patientTimings());
    // Each peer stops after its Hello, so its connection stays in the handshake.
    auto answered = [&](std::vector<std::unique_ptr<RawPeer>> &peers, const char *from, int count) {
        int got = 0;
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<RawPeer>(master.port(), from));
            peers.back()->socket.send(SyncMessageType::hello, peers.back()->hello("2468"));
            got += peers.back()->next(SyncMessageType::hello, 3000).has_value();
        }
        return got;
    };
    std::vector<std::unique_ptr<RawPeer>> peers;
    EXPECT_EQ(answered(peers, "127.0.0.2", 6), SyncEngine::maxOpenHandshakesPerAddress);
    const int addresses = SyncEngine::maxOpenHandshakes / SyncEngine::maxOpenHandshakesPerAddress;
    for (int i = 1; i < addresses; ++i) {
        const std::string from = "127.0.1." + std::to_string(i);
        EXPECT_EQ(answered(peers, from.c_str(), SyncEngine::maxOpenHandshakesPerAddress),
                  SyncEngine::maxOpenHandshakesPerAddress)
            << from;
    }
    EXPECT_EQ(answered(peers, "127.0.2.1", 1), 0);
    // A place comes back when a connection ends.
    peers.front().reset();
    EXPECT_TRUE(waitUntil([&] {
        RawPeer late(master.port(), "127.0.2.2");
        late.socket.send(SyncMessageType::hello, late.hello("2468"));
        return late.next(SyncMessageType::hello, 1000).has_value();
    }));
}

TEST(SyncEngineHostile, PendingAndRejectBeforeTheProofChangeNothingHere) {
    RunningEngine master("2468", "Master", SystemMonotonicClock::shared(), patientTimings());
    ASSERT_TRUE(waitUntil([&] { return master.host->statusChanges.load() > 0; }));
    RawPeer peer(master.port());
    peer.socket.send(SyncMessageType::hello, peer.hello("2468"));
    ASSERT_TRUE(peer.next(SyncMessageType::hello));
    peer.socket.send(SyncMessageType::pending, PendingBody{"AwaitingConsent", "Aguardando o invasor"});
    peer.socket.send(SyncMessageType::reject, RejectBody{RejectReason::declined, "Texto do invasor"});
    // The refusal ends its own connection, and nothing else.
    EXPECT_TRUE(dorv::test::peerClosed(peer.fd));
    EXPECT_FALSE(waitUntil([&] { return master.engine->status().message.has_value(); }, 1000));
    EXPECT_EQ(master.engine->status().phase, SyncPhase::idle);
    EXPECT_FALSE(master.log.contains("Texto do invasor"));
}

TEST(SyncEngineLink, AStalledSlaveReaderDoesNotTakeItsLiveMasterForDead) {
    RunningEngine master("2468", "Master");
    RunningEngine slave("2468", "Slave");
    link(master, slave);
    // The slave's reader stands still far past the link time-out while the master goes on pinging; what
    // the master sent waits in the slave's socket.
    slave.engine->holdReaderForTest(true);
    EXPECT_FALSE(waitUntil([&] { return slave.engine->status().role != SyncRole::slave; },
                           int(3 * SyncTimings::defaults.linkTimeoutMs)));
    slave.engine->holdReaderForTest(false);
    EXPECT_FALSE(slave.log.contains("sem resposta de Master"));
    EXPECT_FALSE(slave.log.contains("assumiu como MASTER"));
    // The link is still the one it was: the slave reads what waited and hears the master again.
    ASSERT_TRUE(waitUntil([&] {
        const auto status = slave.engine->status();
        return status.role == SyncRole::slave && status.connected && status.term == 1;
    }));
    EXPECT_FALSE(master.log.contains("caiu"));
    EXPECT_EQ(master.engine->status().role, SyncRole::master);
}

// ---- More hostile peers: guessing the PIN through many addresses, through this side's dials ----

TEST(SyncEngineHostile, PastTheFailureBudgetProofsWaitExceptFromThePartnersAddress) {
    auto store = trustingStore();
    store->find(partnerId)->lastAddress = "127.0.0.9:1";
    RunningEngine master("2468", "Master", SystemMonotonicClock::shared(), patientTimings(), store);
    // One wrong guess from each of as many addresses as the budget allows.
    for (int i = 0; i < SyncAcceptGuard::failuresPerMinute; ++i) {
        const std::string from = "127.0.3." + std::to_string(i + 1);
        RawPeer peer(master.port(), from.c_str());
        peer.socket.send(SyncMessageType::hello, peer.hello("1111"));
        auto hello = peer.next(SyncMessageType::hello);
        ASSERT_TRUE(hello) << from;
        peer.socket.send(SyncMessageType::auth, peer.auth(*hello->body<HelloBody>()));
        ASSERT_TRUE(peer.next(SyncMessageType::reject)) << from;
    }
    // A further address, even with the right PIN, waits: nothing comes back while the minute is full.
    RawPeer waiting(master.port(), "127.0.4.1");
    waiting.socket.send(SyncMessageType::hello, waiting.hello("2468"));
    auto hello = waiting.next(SyncMessageType::hello);
    ASSERT_TRUE(hello);
    waiting.socket.send(SyncMessageType::auth, waiting.auth(*hello->body<HelloBody>()));
    EXPECT_TRUE(waitUntil([&] { return master.log.contains("as provas de outros endereços aguardam a vez"); }));
    EXPECT_FALSE(waiting.next(SyncMessageType::auth, 1500));
    // The remembered partner's address is heard at once.
    RawPeer partner(master.port(), "127.0.0.9");
    auto claimed = partner.hello("2468");
    claimed.nodeId = partnerId;
    claimed.intent = HelloIntent::rejoin;
    partner.nodeId = partnerId;
    partner.socket.send(SyncMessageType::hello, claimed);
    auto theirs = partner.next(SyncMessageType::hello);
    ASSERT_TRUE(theirs);
    partner.socket.send(SyncMessageType::auth, partner.auth(*theirs->body<HelloBody>()));
    auto proof = partner.next(SyncMessageType::auth);
    ASSERT_TRUE(proof);
    EXPECT_EQ(proof->body<AuthBody>()->proof,
              partner.proof(*theirs->body<HelloBody>(), master.engine->nodeId(), partnerId));
}

TEST(SyncEngineHostile, ADialAnsweredWithTheWrongPinBacksOffAndSaysSo) {
    // Someone else answers at the partner's last address and plays the accepting side without the PIN,
    // a different way each time.
    dorv::test::LoopbackServer taken(16);
    auto store = trustingStore();
    store->data().nodeId = *Uuid::parse("00000000-0000-4000-8000-000000000001"); // the lower id redials at once
    store->find(partnerId)->lastAddress = "127.0.0.1:" + std::to_string(taken.port);
    SyncTimings timings = shortTimings();
    timings.redialMs = 200;
    RunningEngine engine("2468", "Régie", SystemMonotonicClock::shared(), timings, store);

    enum class Answer { wrongProof, refusal, closeAfterTheProof, silence };
    using Clock = std::chrono::steady_clock;
    std::vector<double> waits; // from the moment the answer left to the next dial, ms
    Clock::time_point answered{};
    for (const Answer answer : {Answer::wrongProof, Answer::refusal, Answer::closeAfterTheProof, Answer::silence}) {
        const int fd = taken.accept(30000);
        ASSERT_GE(fd, 0);
        if (answered != Clock::time_point{})
            waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - answered).count());
        RawPeer peer(RawPeer::Accepted{fd});
        const auto dialer = peer.next(SyncMessageType::hello);
        ASSERT_TRUE(dialer);
        HelloBody mine = peer.hello("1111");
        peer.exchange = SyncAuth::Exchange("1111", false);
        mine.pinShare = peer.exchange.share();
        mine.nodeId = partnerId;
        mine.intent = HelloIntent::rejoin;
        peer.nodeId = partnerId;
        answered = Clock::now();
        peer.socket.send(SyncMessageType::hello, mine);
        // The dialer proves at once: that is the guess the one who answers gets.
        ASSERT_TRUE(peer.next(SyncMessageType::auth));
        if (answer == Answer::wrongProof) {
            answered = Clock::now();
            peer.socket.send(SyncMessageType::auth, peer.auth(*dialer->body<HelloBody>()));
            EXPECT_TRUE(peer.next(SyncMessageType::reject));
        } else if (answer == Answer::refusal) {
            answered = Clock::now();
            peer.socket.send(SyncMessageType::reject,
                             RejectBody{RejectReason::pinMismatch, std::string(RejectBody::pinMismatchText)});
        } else if (answer == Answer::closeAfterTheProof) {
            answered = Clock::now();
        } else {
            EXPECT_TRUE(dorv::test::peerClosed(peer.fd)); // the dialer's own time-out
        }
    }
    // Twice the redial period after the first such answer, doubling with each one after it.
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_GE(waits[0], 2 * timings.redialMs);
    EXPECT_GE(waits[1], 4 * timings.redialMs);
    EXPECT_GE(waits[2], 8 * timings.redialMs);
    // A close is only logged: the partner itself may close a duplicate connection before its proof leaves.
    EXPECT_TRUE(
        engine.log.contains("o endereço de Estúdio B (127.0.0.1) encerrou a conexão sem provar a senha da sincronia."));
    const std::string said = "O endereço de Estúdio B (127.0.0.1) respondeu com outra senha da sincronia.";
    EXPECT_TRUE(waitUntil([&] { return engine.log.contains(said); }));
    EXPECT_TRUE(waitUntil([&] { return engine.host->warning.wrapped().rfind(said, 0) == 0; }))
        << engine.host->warning.wrapped();
    EXPECT_TRUE(waitUntil([&] { return engine.engine->status().message.value_or("").rfind(said, 0) == 0; }));
    // The wrong answers count like failures on accepted connections: the address is refused for a while.
    EXPECT_TRUE(waitUntil([&] { return engine.log.contains("endereço 127.0.0.1 recusado por um tempo"); }))
        << engine.log.text();
}

TEST(SyncEngineHostile, NoRedialLeavesWhileTheLastOneStillWaitsForTheProof) {
    // Someone silent answers at the partner's last address: it takes the dial and its proof, then waits.
    dorv::test::LoopbackServer taken(16);
    auto store = trustingStore();
    store->data().nodeId = *Uuid::parse("00000000-0000-4000-8000-000000000001"); // the lower id redials at once
    store->find(partnerId)->lastAddress = "127.0.0.1:" + std::to_string(taken.port);
    SyncTimings timings = shortTimings();
    timings.redialMs = 100;
    RunningEngine engine("2468", "Régie", SystemMonotonicClock::shared(), timings, store);
    const int fd = taken.accept(30000);
    ASSERT_GE(fd, 0);
    RawPeer peer(RawPeer::Accepted{fd});
    ASSERT_TRUE(peer.next(SyncMessageType::hello));
    HelloBody mine = peer.hello("1111");
    mine.nodeId = partnerId;
    mine.intent = HelloIntent::rejoin;
    const auto answered = std::chrono::steady_clock::now();
    peer.socket.send(SyncMessageType::hello, mine);
    ASSERT_TRUE(peer.next(SyncMessageType::auth));
    // One proof per dial, and the next dial only once this one is given up.
    const int next = taken.accept(30000);
    ASSERT_GE(next, 0);
    ::close(next);
    const double waited =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - answered).count();
    EXPECT_GE(waited, timings.helloTimeoutMs);
}

TEST(SyncEngineHostile, AShareThatUnblindsToNothingIsRefusedAsAWrongPin) {
    // A share made of the PIN's blinding alone, without any secret of its own: with the right PIN it
    // unblinds to nothing, and no key can be made from it.
    for (const bool engineDials : {true, false}) {
        SCOPED_TRACE(engineDials ? "the engine dials the peer" : "the peer dials the engine");
        RunningEngine engine("2468", "Régie", SystemMonotonicClock::shared(), patientTimings());
        dorv::test::LoopbackServer listener(16);
        auto peer = peerOf(engine, listener, engineDials, "127.0.0.6");
        ASSERT_TRUE(peer) << "the engine dialled";
        HelloBody mine = peer->hello("2468");
        mine.pinShare = SyncAuth::Exchange("2468", !engineDials, SyncAuth::Secret{}).share();
        if (!engineDials)
            peer->socket.send(SyncMessageType::hello, mine);
        const auto hello = peer->next(SyncMessageType::hello);
        ASSERT_TRUE(hello);
        if (engineDials) {
            peer->socket.send(SyncMessageType::hello, mine);
        } else {
            peer->socket.send(SyncMessageType::auth, AuthBody{std::string(44, 'A')});
        }
        // Refused in words, as a wrong PIN is, and never proved to.
        std::vector<std::string> types;
        try {
            for (;;)
                types.push_back(peer->socket.readMessage(5000).type());
        } catch (const std::exception &) {
        }
        EXPECT_EQ(types, std::vector<std::string>{std::string(SyncMessageType::reject)});
        EXPECT_TRUE(
            waitUntil([&] { return engine.log.contains("Senha da sincronia diferente nos dois computadores"); }));
    }
}
