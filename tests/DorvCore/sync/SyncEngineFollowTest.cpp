// Two engines in one process on loopback: what the master publishes reaches the slave's host, the
// control swap and the stream hand-over; and a hand-driven master on a raw socket for the cases two
// real engines never produce (stale terms, patches out of sequence, another platform's preferences).
#include "DorvCore/sync/DocumentPatch.h"
#include "DorvCore/sync/FileKey.h"
#include "DorvCore/sync/FileMessages.h"
#include "DorvCore/sync/FrameCodec.h"
#include "DorvCore/sync/FramedSocket.h"
#include "DorvCore/sync/SwapMessages.h"
#include "DorvCore/sync/SyncAuth.h"
#include "DorvCore/sync/SyncEngine.h"
#include "DorvCore/sync/SyncEnvelope.h"
#include "tests/DorvCore/sync/HostMainThread.h"
#include "tests/DorvCore/sync/SyncNetTestSupport.h"
#include "tests/support/core/TempDir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

using namespace dorv;
using dorv::test::waitUntil;

namespace {

// A host whose posted work runs in order on its own "main" thread and records every call.
class RecordingHost final : public SyncHost {
public:
    void post(std::function<void()> work) override { main_.post(std::move(work)); }
    // Holds the main thread until release(): posted work piles up meanwhile.
    void block() { main_.block(); }
    void release() { main_.release(); }

    void onRoleChanged(SyncRole role, RoleChangeReason reason) override {
        record([&] {
            roles.emplace_back(role, reason);
            order.push_back(std::string("role ") + (role == SyncRole::slave ? "slave" : "other"));
        });
    }
    void onStatusChanged() override {}
    void applyProjection(const std::shared_ptr<ProjectionUpdate> &update) override {
        record([&] {
            projections.push_back(update);
            order.push_back("project");
        });
    }
    void applyLive(const LiveState &live) override {
        record([&] { lives.push_back(live); });
    }
    void applyEvent(const SyncEvent &event, double lateMs) override {
        record([&] {
            livesBeforeEvent.push_back(lives.size());
            events.push_back(event);
            lateness.push_back(lateMs);
        });
    }
    void applyCompositionEvent(const CompositionEventBody &event, double) override {
        record([&] {
            compositionEvents.push_back(event);
            order.push_back("grid " + std::to_string(event.seq));
        });
    }
    void applyOperatorPrefs(const OperatorPrefsBody &body) override {
        record([&] { prefs.push_back(body); });
    }
    void publishNow() override {
        record([&] { ++publishRequests; });
    }
    void onSwapRequested(const Uuid &id) override {
        record([&] { swapRequests.push_back(id); });
        if (answerSwaps)
            answerSwaps(id);
    }
    void onStreamStopRequested(const Uuid &id) override {
        record([&] { stopRequests.push_back(id); });
    }
    void onStreamHandoverReady(const std::vector<int> &slots) override {
        record([&] { handedOver.push_back(slots); });
    }
    void onStreamHandoverFailed(const std::string &reason) override {
        record([&] { handoverFailures.push_back(reason); });
    }
    void onConsentRequested(const std::string &, const std::string &) override {}

    // Reads the recorded calls under the host's lock.
    template <typename F> auto read(F &&f) {
        std::lock_guard guard(recordMutex_);
        return f();
    }

    std::function<void(const Uuid &)> answerSwaps; // set before linking
    std::vector<std::pair<SyncRole, RoleChangeReason>> roles;
    std::vector<std::string> order; // role changes, projects and grid events as they came
    std::vector<std::shared_ptr<ProjectionUpdate>> projections;
    std::vector<LiveState> lives;
    std::vector<SyncEvent> events;
    std::vector<std::size_t> livesBeforeEvent; // how many live states had arrived before each event
    std::vector<double> lateness;
    std::vector<CompositionEventBody> compositionEvents;
    std::vector<OperatorPrefsBody> prefs;
    int publishRequests = 0;
    std::vector<Uuid> swapRequests;
    std::vector<Uuid> stopRequests;
    std::vector<std::vector<int>> handedOver;
    std::vector<std::string> handoverFailures;

private:
    template <typename F> void record(F &&f) {
        std::lock_guard guard(recordMutex_);
        f();
    }
    std::mutex recordMutex_;
    test::HostMainThread main_;
};

class LinesLog final : public SyncLog {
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
    std::vector<std::string> lines() {
        std::lock_guard guard(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

SyncTimings fastTimings() {
    SyncTimings timings;
    timings.helloTimeoutMs = 1500;
    timings.swapTimeoutMs = 600;
    timings.handoverTimeoutMs = 600;
    return timings;
}

struct Engine {
    explicit Engine(const std::string &name, const std::string &pin = "2468",
                    const std::function<void(SyncStore &)> &prepare = {},
                    const MonotonicClock &clock = SystemMonotonicClock::shared()) {
        if (prepare)
            prepare(*store);
        settings->pin = pin;
        settings->machineName = name;
        settings->port = 0;
        settings->discoveryPort = 0;
        settings->mediaFolder = media.path().string();
        engine = SyncEngine::create(host, settings, store, SyncIdentity(name, "1.0"), log, clock, fastTimings());
        engine->start();
        EXPECT_TRUE(waitUntil([&] { return engine->listeningPort() > 0; }));
    }
    ~Engine() {
        engine->dispose();
        if (::testing::Test::HasFailure())
            for (const auto &line : log.lines())
                std::cerr << settings->machineName << ": " << line << "\n";
    }
    int port() const { return engine->listeningPort(); }

    test::TempDir media;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<SyncSettings> settings = std::make_shared<SyncSettings>();
    std::shared_ptr<SyncStore> store = std::make_shared<SyncStore>(std::nullopt);
    LinesLog log;
    std::shared_ptr<SyncEngine> engine;
};

void link(Engine &master, Engine &slave) {
    slave.engine->connectAsSlave("127.0.0.1:" + std::to_string(master.port()));
    ASSERT_TRUE(waitUntil([&] {
        return slave.engine->status().role == SyncRole::slave && master.engine->status().role == SyncRole::master &&
               slave.engine->status().connected;
    }));
}

SyncItem item(const std::string &name) {
    SyncItem each;
    each.kind = MediaKind::ndi;
    each.name = name;
    each.path = "NDI " + name;
    return each;
}

// A new document for every publication, as the application builds them, over the one project's settings
// (a fresh settings object has a new program input id, which is a change of its own).
std::shared_ptr<SyncDocument> document(const Uuid &docId, const std::string &name, std::vector<SyncItem> items) {
    static const auto settings = std::make_shared<ProjectSettings>();
    auto doc = std::make_shared<SyncDocument>();
    doc->settings = settings;
    doc->docId = docId;
    doc->name = name;
    doc->items = std::move(items);
    return doc;
}

// Links the two, and the master publishes its show "Show", which the slave takes in: the show's id.
Uuid linkWithShow(Engine &master, Engine &slave) {
    link(master, slave);
    const Uuid docId = Uuid::random();
    master.engine->publishDocument(document(docId, "Show", {}));
    EXPECT_TRUE(waitUntil([&] { return slave.host->read([&] { return !slave.host->projections.empty(); }); }));
    return docId;
}

SyncEvent take(SyncEventCause cause = SyncEventCause::operator_, double at = 0) {
    SyncEvent event(SyncEventKind::take);
    event.cause = cause;
    event.at = at;
    return event;
}

} // namespace

TEST(SyncEngineFollow, WhatTheMasterPublishesReachesTheSlave) {
    Engine master("Master");
    Engine slave("Slave");
    // Published before any link: the events are dropped but still numbered.
    master.engine->publishEvent(take());
    master.engine->publishEvent(take());
    link(master, slave);

    OperatorPrefsBody prefs;
    prefs.showRecordWarning = true;
    prefs.shortcuts = std::map<std::string, std::string>{{"take", "Space"}};
    master.engine->publishOperatorPrefs(prefs);
    LiveState live;
    live.liveStreams = {1};
    master.engine->publishLive(live);
    const Uuid docId = Uuid::random();
    const SyncItem a = item("A");
    master.engine->publishDocument(document(docId, "Show", {a}));

    // The whole project with the live state, then the preferences (same platform: shortcuts kept).
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return !slave.host->projections.empty(); }); }));
    const auto first = slave.host->read([&] { return slave.host->projections.front(); });
    EXPECT_TRUE(first->replaceAll);
    EXPECT_EQ(first->docId, docId);
    EXPECT_EQ(first->rev, 1);
    EXPECT_EQ(first->name, "Show");
    EXPECT_EQ(first->remoteChangedIds, std::set<Uuid>{a.id});
    EXPECT_EQ(first->settingsSections.size(), 10u);
    ASSERT_TRUE(first->live);
    EXPECT_EQ(first->live->streamOwner, master.engine->nodeId());
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->prefs.size() == 1; }); }));
    EXPECT_EQ(slave.host->read([&] { return slave.host->prefs.front(); }), prefs);
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return !slave.host->lives.empty(); }); }));
    EXPECT_TRUE(master.log.contains("→ projeto inteiro \"Show\" (1 inputs, 0 arquivos) rev 1"));

    // Events go at once, numbered after the dropped ones, stamped with the master's clock.
    master.engine->publishEvent(take());
    master.engine->publishEvent(take(SyncEventCause::api, 42));
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->events.size() == 2; }); }));
    slave.host->read([&] {
        EXPECT_EQ(slave.host->events[0].eventSeq, 3);
        EXPECT_GT(slave.host->events[0].at, 0);
        EXPECT_EQ(slave.host->events[1].eventSeq, 4);
        EXPECT_EQ(slave.host->events[1].at, 42);
        for (const double late : slave.host->lateness)
            EXPECT_GE(late, 0);
        return 0;
    });
    CompositionEventBody grid;
    grid.action = "Clip";
    master.engine->publishCompositionEvent(grid);
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->compositionEvents.size() == 1; }); }));
    EXPECT_EQ(slave.host->read([&] { return slave.host->compositionEvents.front().seq; }), 1);

    // The same content again sends nothing; a new name goes as a patch with the next revision.
    master.engine->publishDocument(document(docId, "Show", {a}));
    master.engine->publishDocument(document(docId, "Show 2", {a}));
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->projections.size() == 2; }); }));
    const auto patched = slave.host->read([&] { return slave.host->projections.back(); });
    EXPECT_FALSE(patched->replaceAll);
    EXPECT_EQ(patched->rev, 2);
    EXPECT_EQ(patched->name, "Show 2");
    EXPECT_TRUE(patched->remoteChangedIds.empty());
    EXPECT_TRUE(master.log.contains("→ alteração rev 2: 0 inputs, 0 removidos"));

    // A new show goes whole again, its revision continuing the count; the same preferences follow it.
    master.engine->publishDocument(document(Uuid::random(), "Outro", {}));
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->projections.size() == 3; }); }));
    EXPECT_EQ(slave.host->read([&] { return slave.host->projections.back()->rev; }), 3);
    EXPECT_TRUE(slave.host->read([&] { return slave.host->projections.back()->replaceAll; }));
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->prefs.size() == 2; }); }));

    // The slave reports to its master.
    SlaveReport report;
    report.recording = true;
    slave.engine->reportSlaveState(report);
    ASSERT_TRUE(waitUntil([&] {
        const auto status = master.engine->status();
        return status.slave && status.slave->recording && status.slave->docRev == 3;
    }));

    // Disconnecting leaves both on their own; publications are dropped from then on.
    slave.engine->disconnect();
    for (auto *side : {&master, &slave})
        ASSERT_TRUE(waitUntil([&] {
            const auto status = side->engine->status();
            return status.role == SyncRole::standalone && !status.connected;
        }));
}

TEST(SyncEngineFollow, TheMasterSendsNoLiveStateCapturedBeforeItsLastEvent) {
    Engine master("Master");
    Engine slave("Slave");
    link(master, slave);
    LiveState before;
    before.at = 1;
    before.program.itemId = Uuid::random();
    master.engine->publishLive(before);
    master.engine->publishDocument(document(Uuid::random(), "Show", {}));
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return !slave.host->lives.empty(); }); }));

    // Captured before the TAKE, handed over just before it: the re-sends that would follow the event
    // stay home, so the slave never goes back to the old program.
    master.engine->publishLive(before);
    master.engine->publishEvent(take());
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->events.size() == 1; }); }));
    const std::int64_t seq = slave.host->read([&] { return slave.host->events.front().eventSeq; });
    auto staleAfterEvent = [&] {
        return slave.host->read([&] {
            const auto &lives = slave.host->lives;
            return std::any_of(lives.begin() + std::ptrdiff_t(slave.host->livesBeforeEvent.front()), lives.end(),
                               [&](const LiveState &live) { return live.eventSeq < seq; });
        });
    };
    EXPECT_FALSE(waitUntil(staleAfterEvent, 1500));

    // The next capture goes out as usual.
    LiveState after = before;
    after.at = 2;
    after.program.itemId = Uuid::random();
    master.engine->publishLive(after);
    ASSERT_TRUE(waitUntil([&] {
        return slave.host->read([&] { return slave.host->lives.back().program.itemId == after.program.itemId; });
    }));
    EXPECT_EQ(slave.host->read([&] { return slave.host->lives.back().eventSeq; }), seq);
    EXPECT_FALSE(staleAfterEvent());
}

TEST(SyncEngineFollow, SwapAndStreamHandover) {
    struct Case {
        const char *name;
        bool masterAnswers;
        RoleChangeReason newMasterReason;
    };
    const Case cases[] = {{"accepted", true, RoleChangeReason::swap},
                          {"unanswered, forced", false, RoleChangeReason::forced}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Engine master("Master");
        Engine slave("Slave");
        if (c.masterAnswers) {
            std::weak_ptr<SyncEngine> weak = master.engine;
            master.host->answerSwaps = [weak](const Uuid &id) {
                if (auto engine = weak.lock())
                    engine->acceptSwap(id);
            };
        }
        link(master, slave);
        const std::int64_t termBefore = master.engine->status().term;
        slave.engine->takeOverAsMaster();
        ASSERT_TRUE(waitUntil([&] {
            return slave.engine->status().role == SyncRole::master && master.engine->status().role == SyncRole::slave;
        }));
        EXPECT_TRUE(waitUntil(
            [&] { return slave.engine->status().phase == SyncPhase::ready && slave.engine->status().connected; }));
        EXPECT_EQ(slave.engine->status().term, termBefore + 1);
        EXPECT_TRUE(waitUntil([&] { return master.engine->status().term == termBefore + 1; }));
        // The host hears of the role on its main thread, a moment after the status shows it.
        EXPECT_TRUE(waitUntil([&] {
            return slave.host->read([&] {
                return !slave.host->roles.empty() &&
                       slave.host->roles.back() == std::make_pair(SyncRole::master, c.newMasterReason);
            });
        }));
        EXPECT_EQ(master.host->read([&] { return master.host->swapRequests.size(); }), 1u);
        if (!c.masterAnswers) {
            EXPECT_TRUE(slave.log.contains("o master não respondeu ao pedido: assumindo à força"));
            // The new master asks its application for the whole project for its new slave.
            EXPECT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->publishRequests > 0; }); }));
        }
    }

    // The streams move to the computer that asks for them; unanswered, the request fails in time.
    Engine master("Master");
    Engine slave("Slave");
    link(master, slave);
    slave.engine->requestStreamHandover();
    ASSERT_TRUE(waitUntil([&] { return master.host->read([&] { return master.host->stopRequests.size() == 1; }); }));
    master.engine->streamsStopped(master.host->read([&] { return master.host->stopRequests.front(); }), {0, 2});
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->handedOver.size() == 1; }); }));
    EXPECT_EQ(slave.host->read([&] { return slave.host->handedOver.front(); }), (std::vector<int>{0, 2}));
    EXPECT_TRUE(master.log.contains("transmissão passada ao outro computador (2 destino(s))"));

    slave.engine->requestStreamHandover();
    ASSERT_TRUE(waitUntil([&] { return master.host->read([&] { return master.host->stopRequests.size() == 2; }); }));
    master.engine->streamsStopped(Uuid::random(), {}); // not the request's id: ignored
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->handoverFailures.size() == 1; }); }));
    EXPECT_EQ(slave.host->read([&] { return slave.host->handoverFailures.front(); }),
              "O outro computador não respondeu: a transmissão não foi iniciada aqui.");
    EXPECT_EQ(slave.host->read([&] { return slave.host->handedOver.size(); }), 1u);
}

TEST(SyncEngineFollow, OnlyTheMasterHandsItsStreamsOverAndOnlyTheSlaveHearsTheAnswer) {
    Engine master("Master");
    Engine slave("Slave");
    link(master, slave);
    // A request from the master reaches no host on the slave: the master's own request runs out.
    master.engine->requestStreamHandover();
    ASSERT_TRUE(
        waitUntil([&] { return master.host->read([&] { return master.host->handoverFailures.size() == 1; }); }));
    EXPECT_EQ(slave.host->read([&] { return slave.host->stopRequests.size(); }), 0u);
    // The slave's request still reaches the master.
    slave.engine->requestStreamHandover();
    EXPECT_TRUE(waitUntil([&] { return master.host->read([&] { return master.host->stopRequests.size() == 1; }); }));
}

TEST(SyncEngineFollow, SwitchingSyncOffEndsTheLinkAndOnListensAgain) {
    Engine master("Master");
    Engine slave("Slave");
    link(master, slave);
    auto off = master.settings->copy();
    off->enabled = false;
    master.engine->updateSettings(off);
    ASSERT_TRUE(waitUntil([&] {
        const auto status = master.engine->status();
        return status.role == SyncRole::standalone && status.phase == SyncPhase::idle && !status.connected;
    }));
    EXPECT_EQ(master.engine->listeningPort(), 0);
    // The slave heard an unlink, not a crash: it stays on its own without taking over.
    ASSERT_TRUE(waitUntil([&] { return slave.engine->status().role == SyncRole::standalone; }));
    EXPECT_TRUE(slave.log.contains("encerrou a ligação (Unlink)"));

    auto on = off->copy();
    on->enabled = true;
    master.engine->updateSettings(on);
    ASSERT_TRUE(waitUntil([&] { return master.engine->listeningPort() > 0; }));
}

namespace {

// Plays a master on a raw socket: the engine under test dials it and is made its slave.
struct RawMaster {
    explicit RawMaster(Engine &slave) {
        slave.engine->connectAsSlave("127.0.0.1:" + std::to_string(server.port));
        fd = server.accept();
        socket = std::make_unique<FramedSocket>(fd, SystemMonotonicClock::shared());
        const auto hello = socket->readMessage(5000).body<HelloBody>();
        EXPECT_TRUE(hello);
        slaveId = hello->nodeId;
        HelloBody mine;
        mine.app = "1.0";
        mine.platform = platform;
        mine.nodeId = nodeId;
        mine.machineName = "Raw";
        mine.intent = HelloIntent::rejoin;
        mine.role = SyncRole::standalone;
        mine.nonce = nonce;
        mine.pinRequired = true;
        mine.pinShare = exchange.share();
        mine.port = files.port;
        socket->send(SyncMessageType::hello, mine);
        socket->send(
            SyncMessageType::auth,
            AuthBody{exchange.proof(hello->pinShare.value_or(""), nonce, hello->nonce, nodeId, slaveId).value_or("")});
        term = 4;
        socket->send(SyncMessageType::roleDecision, RoleDecisionBody{nodeId, slaveId, term, RoleChangeReason::linked});
        EXPECT_TRUE(waitUntil([&] { return slave.engine->status().role == SyncRole::slave; }));
    }
    template <typename T> void send(std::string_view type, const T &body, std::int64_t withTerm) {
        socket->sendRaw(FrameCodec::encode(FrameCodec::kindJson, SyncEnvelope::encode(type, ++seq, withTerm, 0, body)));
    }
    std::optional<SyncEnvelope> next(std::string_view type, int timeoutMs = 5000) {
        try {
            for (;;) {
                auto envelope = socket->readMessage(timeoutMs);
                if (envelope.type() == type)
                    return envelope;
            }
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }

    test::LoopbackServer server;
    test::LoopbackServer files; // where its Hello says its file connections go
    int fd = -1;
    std::unique_ptr<FramedSocket> socket;
    std::string platform = "MacOS";
    Uuid nodeId = Uuid::random();
    Uuid slaveId;
    std::string nonce = SyncAuth::newNonce();
    SyncAuth::Exchange exchange{"2468", false};
    std::int64_t term = 0;
    std::int64_t seq = 100;
};

std::shared_ptr<SyncDocument> revised(std::shared_ptr<SyncDocument> doc, std::int64_t rev) {
    doc->rev = rev;
    return doc;
}

} // namespace

TEST(SyncEngineFollow, TheSlaveDropsStaleMessagesAndAsksForTheWholeProjectOnAGap) {
    Engine slave("Slave");
    RawMaster master(slave);
    const Uuid docId = Uuid::random();
    master.send(SyncMessageType::snapshot, SnapshotBody(revised(document(docId, "Show", {}), 5), LiveState()),
                master.term);
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->projections.size() == 1; }); }));
    EXPECT_EQ(slave.host->read([&] { return slave.host->projections.front()->rev; }), 5);
    EXPECT_TRUE(slave.log.contains("← projeto inteiro \"Show\" rev 5 (carregando)"));

    // Messages of an older term come from a replaced master.
    master.send(SyncMessageType::event, take(), master.term - 1);
    // A patch made from a revision the slave does not hold is not applied; the whole project is asked for.
    DocPatchBody gap;
    gap.docId = docId;
    gap.baseRev = 7;
    gap.rev = 8;
    gap.name = "Errado";
    master.send(SyncMessageType::docPatch, gap, master.term);
    auto resync = master.next(SyncMessageType::resyncRequest);
    ASSERT_TRUE(resync);
    EXPECT_EQ(resync->body<ResyncRequestBody>()->haveRev, 5);
    EXPECT_EQ(resync->body<ResyncRequestBody>()->reason, "RevGap");

    DocPatchBody next;
    next.docId = docId;
    next.baseRev = 5;
    next.rev = 6;
    next.name = "Show 2";
    master.send(SyncMessageType::docPatch, next, master.term);
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->projections.size() == 2; }); }));
    EXPECT_EQ(slave.host->read([&] { return slave.host->projections.back()->name; }), "Show 2");
    EXPECT_EQ(slave.host->read([&] { return slave.host->events.size(); }), 0u);

    // The same show whole again updates instead of replacing.
    master.send(SyncMessageType::snapshot, SnapshotBody(revised(document(docId, "Show 2", {}), 6), LiveState()),
                master.term);
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->projections.size() == 3; }); }));
    EXPECT_FALSE(slave.host->read([&] { return slave.host->projections.back()->replaceAll; }));

    // Preferences from another system arrive without their key chords.
    OperatorPrefsBody prefs;
    prefs.compositionClickFires = true;
    prefs.shortcuts = std::map<std::string, std::string>{{"take", "Cmd+T"}};
    master.send(SyncMessageType::operatorPrefs, prefs, master.term);
    // An event before any clock sample is never late; one in the far future neither.
    master.send(SyncMessageType::event, take(SyncEventCause::operator_, 1e15), master.term);
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->events.size() == 1; }); }));
    EXPECT_EQ(slave.host->read([&] { return slave.host->lateness.front(); }), 0);
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->prefs.size() == 1; }); }));
    EXPECT_FALSE(slave.host->read([&] { return slave.host->prefs.front().shortcuts.has_value(); }));
    EXPECT_EQ(slave.host->read([&] { return slave.host->prefs.front().compositionClickFires; }), true);
    EXPECT_TRUE(slave.log.contains("(atalhos não: o master é de outro sistema)"));

    // An acceptance nobody asked for changes nothing; a farewell of an old term still counts.
    master.send(SyncMessageType::swapAccept, SwapAcceptBody{Uuid::random(), 9}, master.term);
    master.send(SyncMessageType::bye, ByeBody{ByeReason::appClosing}, master.term - 2);
    ASSERT_TRUE(waitUntil([&] { return slave.engine->status().role == SyncRole::master; }));
    EXPECT_EQ(slave.engine->status().term, master.term + 1);
    EXPECT_TRUE(waitUntil([&] {
        return slave.host->read([&] { return slave.host->roles.back().second == RoleChangeReason::partnerClosed; });
    }));
}

TEST(SyncEngineFollow, LiveStatesArrivingWhileTheMainThreadIsBusyReachItOnceAndNewest) {
    Engine slave("Slave");
    RawMaster master(slave);
    slave.host->block();
    master.send(SyncMessageType::snapshot, SnapshotBody(document(Uuid::random(), "Show", {}), LiveState()),
                master.term);
    for (std::int64_t i = 1; i <= 3; ++i) {
        LiveState live;
        live.eventSeq = i;
        master.send(SyncMessageType::live, live, master.term);
    }
    // The answer to a patch out of sequence comes after the engine has handled everything before it.
    DocPatchBody gap;
    gap.baseRev = 99;
    master.send(SyncMessageType::docPatch, gap, master.term);
    ASSERT_TRUE(master.next(SyncMessageType::resyncRequest));
    slave.host->release();
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return !slave.host->lives.empty(); }); }));
    // A later live state is posted anew once the first call has run. One that slips in while the engine
    // has not yet heard so is carried by the next one, as the master sends them every interval.
    LiveState later;
    later.eventSeq = 4;
    ASSERT_TRUE(waitUntil([&] {
        master.send(SyncMessageType::live, later, master.term);
        return waitUntil([&] { return slave.host->read([&] { return slave.host->lives.size() >= 2; }); }, 250);
    }));
    slave.host->read([&] {
        EXPECT_EQ(slave.host->lives[0].eventSeq, 3);
        EXPECT_EQ(slave.host->lives[1].eventSeq, 4);
        return 0;
    });
}

TEST(SyncEngineFollow, TheSlaveDropsLiveStatesCapturedBeforeAnEventItFollowed) {
    Engine slave("Slave");
    RawMaster master(slave);
    const Uuid docId = Uuid::random();
    master.send(SyncMessageType::snapshot, SnapshotBody(document(docId, "Show", {}), LiveState()), master.term);
    auto live = [](double at, std::int64_t eventSeq, std::optional<std::int64_t> gridSeq = std::nullopt) {
        LiveState state;
        state.at = at;
        state.eventSeq = eventSeq;
        if (gridSeq) {
            state.composition = LiveComposition();
            state.composition->seq = *gridSeq;
        }
        return state;
    };
    constexpr double stale = 111;
    SyncEvent event = take();
    event.eventSeq = 5;
    master.send(SyncMessageType::event, event, master.term);
    CompositionEventBody grid;
    grid.action = "Clip";
    grid.seq = 3;
    master.send(SyncMessageType::compositionEvent, grid, master.term);
    // Captured before the TAKE, before the grid event, and a whole project carrying an old capture.
    master.send(SyncMessageType::live, live(stale, 4), master.term);
    master.send(SyncMessageType::live, live(stale, 5, 2), master.term);
    master.send(SyncMessageType::snapshot, SnapshotBody(document(docId, "Show", {}), live(stale, 4)), master.term);
    // Sent again until it shows, as a master does every interval: one that slips in while an earlier call
    // is on its way is carried by the next.
    auto arrives = [&](const LiveState &state, std::int64_t term) {
        return waitUntil([&] {
            master.send(SyncMessageType::live, state, term);
            return waitUntil(
                [&] {
                    return slave.host->read(
                        [&] { return !slave.host->lives.empty() && slave.host->lives.back().at == state.at; });
                },
                250);
        });
    };
    EXPECT_TRUE(arrives(live(2, 5, 3), master.term));
    // Another master numbers its events from its own start.
    EXPECT_TRUE(arrives(live(3, 1), master.term + 1));
    slave.host->read([&] {
        for (const auto &state : slave.host->lives)
            EXPECT_NE(state.at, stale);
        EXPECT_EQ(slave.host->projections.size(), 2u);
        for (const auto &update : slave.host->projections)
            EXPECT_TRUE(!update->live || update->live->at != stale);
        return 0;
    });
}

namespace {

std::string writeFile(const std::filesystem::path &path, std::size_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7919 + i / 4096) & 0xFF);
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

SyncFileRef fileRef(const std::string &path, std::int64_t size, std::optional<std::string> key = std::nullopt) {
    SyncFileRef ref;
    ref.path = path;
    ref.name = std::filesystem::path(path).filename().string();
    ref.size = size;
    ref.key = std::move(key);
    return ref;
}

} // namespace

TEST(SyncEngineFiles, TheSlaveCopiesWhatItLacksAndChecksItsKey) {
    // The master plays a file under another computer's path, as after a swap: the slave cannot find that
    // path on this computer, so it must copy the file through the file channel.
    test::TempDir own;
    const std::string local = writeFile(own.file("copias/clip.mov"), 700 * 1024);
    const std::string remote = "/nonexistent-" + Uuid::random().toString() + "/clip.mov";
    Engine slave("Slave");
    const Uuid slaveId = slave.engine->nodeId();
    Engine master("Master", "2468", [&](SyncStore &store) {
        auto record = store.partner(slaveId, "Slave", "Linux");
        record->projections = {ProjectionEntry{"File|x||", remote, local}};
        store.data().lastPartnerId = slaveId;
    });
    link(master, slave);

    SyncItem clip;
    clip.kind = MediaKind::file;
    clip.name = "clip";
    clip.path = remote;
    auto doc = document(Uuid::random(), "Show", {clip});
    doc->files = {fileRef(remote, 700 * 1024, FileKey::computePath(local))};
    master.engine->publishDocument(doc);

    const std::string target = slave.settings->mediaFolder + "/Show/clip.mov";
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto status = slave.engine->status();
            return status.phase == SyncPhase::ready && status.filesPending == 0 && !status.copyingMedia &&
                   std::filesystem::exists(target);
        },
        20000));
    EXPECT_EQ(readFile(target), readFile(local));
    EXPECT_TRUE(slave.log.contains("copiando clip.mov (700 KB)"));
    EXPECT_TRUE(slave.log.contains("copiado: clip.mov"));
    // The finished copy is where the projected input now plays from.
    ASSERT_TRUE(waitUntil([&] {
        return slave.host->read([&] {
            const auto &items = slave.host->projections.back()->projection.items;
            return items.size() == 1 && items.front()->path == target;
        });
    }));
    // Remembered for the partner, so the next projection finds it at once.
    EXPECT_EQ(slave.store->find(master.engine->nodeId())->paths.at(remote), target);
}

namespace {

// The linked partner on raw sockets: a control link made by hand, then file connections with its id.
struct RawPartner {
    explicit RawPartner(Engine &master) : port(master.port()) {
        control = std::make_unique<FramedSocket>(test::dial(port), SystemMonotonicClock::shared());
        control->send(SyncMessageType::hello, hello(SyncChannel::control, HelloIntent::linkAsSlave, nonce, exchange));
        const auto theirs = control->readMessage(5000).body<HelloBody>();
        EXPECT_TRUE(theirs);
        masterId = theirs->nodeId;
        control->send(SyncMessageType::auth, proof(exchange, nonce, *theirs, nodeId));
        EXPECT_TRUE(waitUntil([&] { return master.engine->status().role == SyncRole::master; }));
    }
    ~RawPartner() { control->close(); }

    HelloBody hello(SyncChannel channel, HelloIntent intent, const std::string &ownNonce,
                    const SyncAuth::Exchange &share) const {
        HelloBody body;
        body.app = "1.0";
        body.platform = "Linux";
        body.nodeId = nodeId;
        body.machineName = "Parceiro";
        body.channel = channel;
        body.intent = intent;
        body.nonce = ownNonce;
        body.pinRequired = true;
        body.pinShare = share.share();
        return body;
    }
    // The proof `sender` sends the master on a connection where it said `ownNonce` and `share`.
    AuthBody proof(const SyncAuth::Exchange &share, const std::string &ownNonce, const HelloBody &theirs,
                   const Uuid &sender) const {
        return AuthBody{
            share.proof(theirs.pinShare.value_or(""), ownNonce, theirs.nonce, sender, masterId).value_or("")};
    }

    // Opens a file connection as `id`, proves the PIN and asks for `path`; the frames that answer it.
    std::vector<Frame> request(const std::string &path, const Uuid &id, int frameTimeoutMs = 3000) {
        FramedSocket files(test::dial(port), SystemMonotonicClock::shared());
        const std::string fileNonce = SyncAuth::newNonce();
        const SyncAuth::Exchange fileShare("2468", true);
        HelloBody mine = hello(SyncChannel::files, HelloIntent::files, fileNonce, fileShare);
        mine.nodeId = id;
        files.send(SyncMessageType::hello, mine);
        std::vector<Frame> got;
        try {
            auto first = files.read(5000);
            got.push_back(first);
            const auto envelope = SyncEnvelope::decode(first.payload);
            if (envelope.type() != SyncMessageType::hello) {
                files.close();
                return got;
            }
            got.clear();
            const auto theirs = envelope.body<HelloBody>();
            files.send(SyncMessageType::auth, proof(fileShare, fileNonce, *theirs, id));
            files.send(SyncMessageType::fileRequest, FileRequestBody{path, std::nullopt, 0});
            for (;;) {
                got.push_back(files.read(frameTimeoutMs));
                if (got.back().kind == FrameCodec::kindJson) {
                    const auto type = SyncEnvelope::decode(got.back().payload).type();
                    if (type == SyncMessageType::fileError || type == SyncMessageType::fileEnd)
                        break;
                }
            }
        } catch (const std::exception &) {
        }
        files.close();
        return got;
    }

    int port;
    std::unique_ptr<FramedSocket> control;
    Uuid nodeId = Uuid::random();
    Uuid masterId;
    std::string nonce = SyncAuth::newNonce();
    SyncAuth::Exchange exchange{"2468", true};
};

std::string typeOf(const Frame &frame) {
    return frame.kind == FrameCodec::kindJson ? SyncEnvelope::decode(frame.payload).type() : std::string("data");
}

} // namespace

TEST(SyncEngineFiles, OnlyListedRegularFilesAreServedAndOnlyToThePartner) {
    test::TempDir dir;
    const std::string served = writeFile(dir.file("show/served.mov"), 1000);
    const std::string folder = dir.file("show/folder.mov").string();
    std::filesystem::create_directories(folder);
    const std::string dotted = dir.path().string() + "/show/../show/served.mov";
    writeFile(dir.file("elsewhere/unlisted.mov"), 10);
    Engine master("Master");
    RawPartner partner(master);
    auto doc = document(Uuid::random(), "Show", {});
    doc->files = {fileRef(served, 1000), fileRef(folder, 0), fileRef(dotted, 1000)};
    master.engine->publishDocument(doc);

    // A listed file is served whole.
    auto whole = partner.request(served, partner.nodeId);
    ASSERT_GE(whole.size(), 3u);
    EXPECT_EQ(typeOf(whole.front()), SyncMessageType::fileStart);
    EXPECT_EQ(typeOf(whole.back()), SyncMessageType::fileEnd);

    struct Case {
        const char *name;
        std::string path;
    };
    const Case cases[] = {
        {"climbing out", "../../etc/passwd"},
        {"not in the document", "/etc/passwd"},
        {"not in the document though it exists", dir.file("elsewhere/unlisted.mov").string()},
        {"listed, with a dot-dot component", dotted},
        {"listed, now a folder", folder},
        {"with a NUL", served + std::string(1, '\0') + "x"},
    };
    for (const auto &c : cases) {
        const auto got = partner.request(c.path, partner.nodeId);
        ASSERT_EQ(got.size(), 1u) << c.name; // no byte of any file
        EXPECT_EQ(typeOf(got.front()), SyncMessageType::fileError) << c.name;
        EXPECT_EQ(SyncEnvelope::decode(got.front().payload).body<FileErrorBody>()->reason, "NotFound") << c.name;
    }

    // Anyone but the partner is turned away before any request.
    const auto stranger = partner.request(served, Uuid::random());
    ASSERT_EQ(stranger.size(), 1u);
    EXPECT_EQ(typeOf(stranger.front()), SyncMessageType::reject);
    const auto refusal = SyncEnvelope::decode(stranger.front().payload).body<RejectBody>();
    EXPECT_EQ(refusal->reason, RejectReason::notPartner);
    EXPECT_EQ(refusal->message, "Sem ligação ativa com este computador.");
}

TEST(SyncEngineFiles, DisposeEndsAnIdleFileConnectionAtOnce) {
    test::TempDir dir;
    const std::string served = writeFile(dir.file("show/served.mov"), 1000);
    Engine master("Master");
    RawPartner partner(master);
    auto doc = document(Uuid::random(), "Show", {});
    doc->files = {fileRef(served, 1000)};
    master.engine->publishDocument(doc);

    // A file connection that has had its file and now waits for the next request.
    FramedSocket files(test::dial(partner.port), SystemMonotonicClock::shared());
    const std::string nonce = SyncAuth::newNonce();
    const SyncAuth::Exchange share("2468", true);
    files.send(SyncMessageType::hello, partner.hello(SyncChannel::files, HelloIntent::files, nonce, share));
    const auto theirs = files.readMessage(5000).body<HelloBody>();
    ASSERT_TRUE(theirs);
    files.send(SyncMessageType::auth, partner.proof(share, nonce, *theirs, partner.nodeId));
    files.send(SyncMessageType::fileRequest, FileRequestBody{served, std::nullopt, 0});
    std::string last;
    while (last != SyncMessageType::fileEnd)
        last = typeOf(files.read(5000));

    // The master quits: the idle connection ends with it, long before its idle time would end it.
    master.engine->dispose();
    std::string ended;
    try {
        files.read(60000);
    } catch (const std::exception &error) {
        ended = error.what();
    }
    EXPECT_FALSE(ended.empty()) << "the connection ended";
    EXPECT_NE(ended, "Sem resposta do outro computador.") << "it ended, not merely fell silent";
}

namespace {

// The Hello of a file connection from `id`, with `share` for the PIN.
HelloBody filesHello(const Uuid &id, const std::string &nonce, const SyncAuth::Exchange &share) {
    HelloBody body;
    body.app = "1.0";
    body.platform = "Linux";
    body.nodeId = id;
    body.machineName = "Arquivos";
    body.channel = SyncChannel::files;
    body.intent = HelloIntent::files;
    body.nonce = nonce;
    body.pinRequired = true;
    body.pinShare = share.share();
    return body;
}

} // namespace

TEST(SyncEngineFiles, TheMasterProvesThePinToASlaveThatChecksIt) {
    test::TempDir dir;
    const std::string served = writeFile(dir.file("show/served.mov"), 1000);
    Engine master("Master");
    RawPartner partner(master);
    auto doc = document(Uuid::random(), "Show", {});
    doc->files = {fileRef(served, 1000)};
    master.engine->publishDocument(doc);

    FramedSocket files(test::dial(partner.port), SystemMonotonicClock::shared());
    const std::string nonce = SyncAuth::newNonce();
    const SyncAuth::Exchange share("2468", true);
    HelloBody mine = filesHello(partner.nodeId, nonce, share);
    mine.wantsProof = true;
    files.send(SyncMessageType::hello, mine);
    const auto theirs = files.readMessage(5000).body<HelloBody>();
    ASSERT_TRUE(theirs);
    files.send(SyncMessageType::auth, partner.proof(share, nonce, *theirs, partner.nodeId));
    // Once the slave has proved the PIN, the master proves it in turn, for this connection and this slave.
    const auto proof = files.readMessage(5000);
    ASSERT_EQ(proof.type(), SyncMessageType::auth);
    EXPECT_EQ(proof.body<AuthBody>()->proof,
              share.proof(theirs->pinShare.value_or(""), nonce, theirs->nonce, partner.masterId, partner.nodeId)
                  .value_or("(none)"));
    files.send(SyncMessageType::fileRequest, FileRequestBody{served, std::nullopt, 0});
    EXPECT_EQ(typeOf(files.read(5000)), SyncMessageType::fileStart);
}

TEST(SyncEngineFiles, TheSlaveCopiesOnlyFromAMasterThatProvesThePin) {
    Engine slave("Slave");
    RawMaster master(slave);
    const std::string remote = "/nonexistent-" + Uuid::random().toString() + "/clip.mov";
    SyncItem clip;
    clip.kind = MediaKind::file;
    clip.name = "clip";
    clip.path = remote;
    auto doc = document(Uuid::random(), "Show", {clip});
    doc->files = {fileRef(remote, 1000)};
    master.send(SyncMessageType::snapshot, SnapshotBody(doc, LiveState()), master.term);
    // The raw master keeps its link alive while the copies are tried.
    std::jthread keepAlive([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            master.send(SyncMessageType::ping, PingBody{1}, master.term);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    // Whoever answers the slave's file connection without the PIN gets its proof and nothing more; the
    // master that proves the PIN gets the request of the retry.
    struct Case {
        const char *pin;
        std::string after; // what the slave sends after the answer's proof
    };
    const Case cases[] = {{"1111", "(closed)"}, {"2468", std::string(SyncMessageType::fileRequest)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pin);
        const int fd = master.files.accept(20000);
        ASSERT_GE(fd, 0);
        FramedSocket files(fd, SystemMonotonicClock::shared());
        const auto hello = files.readMessage(5000).body<HelloBody>();
        ASSERT_TRUE(hello);
        EXPECT_TRUE(hello->wantsProof);
        const std::string nonce = SyncAuth::newNonce();
        const SyncAuth::Exchange share(c.pin, false);
        files.send(SyncMessageType::hello, filesHello(master.nodeId, nonce, share));
        ASSERT_EQ(files.readMessage(5000).type(), SyncMessageType::auth);
        files.send(
            SyncMessageType::auth,
            AuthBody{share.proof(hello->pinShare.value_or(""), nonce, hello->nonce, master.nodeId, master.slaveId)
                         .value_or("")});
        std::string after;
        try {
            after = files.readMessage(5000).type();
        } catch (const std::exception &) {
            after = "(closed)";
        }
        EXPECT_EQ(after, c.after);
    }
    EXPECT_TRUE(slave.log.contains("falha na cópia de clip.mov: Senha da sincronia diferente nos dois computadores."));
}

TEST(SyncEngineFiles, APartnerLinkedWithAProvenPinGetsItsFileChannelAfterWrongGuessesFromItsAddress) {
    test::TempDir own;
    const std::string local = writeFile(own.file("copias/clip.mov"), 700 * 1024);
    const std::string remote = "/nonexistent-" + Uuid::random().toString() + "/clip.mov";
    Engine slave("Slave");
    const Uuid slaveId = slave.engine->nodeId();
    Engine master("Master", "2468", [&](SyncStore &store) {
        auto record = store.partner(slaveId, "Slave", "Linux");
        record->projections = {ProjectionEntry{"File|x||", remote, local}};
        store.data().lastPartnerId = slaveId;
    });
    link(master, slave);
    // Wrong guesses from the slave's address (127.0.0.1) until the address is refused for a while.
    for (int i = 0; i < SyncAcceptGuard::failuresBeforeBlock; ++i) {
        FramedSocket guess(test::dial(master.port()), SystemMonotonicClock::shared());
        const std::string nonce = SyncAuth::newNonce();
        const SyncAuth::Exchange share("1111", true);
        HelloBody mine = filesHello(Uuid::random(), nonce, share);
        mine.channel = SyncChannel::control;
        mine.intent = HelloIntent::linkAsSlave;
        guess.send(SyncMessageType::hello, mine);
        const auto theirs = guess.readMessage(5000).body<HelloBody>();
        ASSERT_TRUE(theirs);
        guess.send(
            SyncMessageType::auth,
            AuthBody{share.proof(theirs->pinShare.value_or(""), nonce, theirs->nonce, mine.nodeId, theirs->nodeId)
                         .value_or("")});
        ASSERT_EQ(guess.readMessage(5000).type(), SyncMessageType::reject);
    }
    ASSERT_TRUE(waitUntil([&] { return master.log.contains("endereço 127.0.0.1 recusado por um tempo"); }));

    // The partner of the link, which proved the PIN, still copies.
    SyncItem clip;
    clip.kind = MediaKind::file;
    clip.name = "clip";
    clip.path = remote;
    auto doc = document(Uuid::random(), "Show", {clip});
    doc->files = {fileRef(remote, 700 * 1024, FileKey::computePath(local))};
    master.engine->publishDocument(doc);
    const std::string target = slave.settings->mediaFolder + "/Show/clip.mov";
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto status = slave.engine->status();
            return status.filesPending == 0 && !status.copyingMedia && std::filesystem::exists(target);
        },
        20000));
    EXPECT_EQ(readFile(target), readFile(local));
    EXPECT_FALSE(slave.log.contains("falha na cópia"));

    // A file connection from another address that claims the partner's id is refused, and the master says so.
    FramedSocket stranger(test::dial(master.port(), "127.0.0.7"), SystemMonotonicClock::shared());
    const SyncAuth::Exchange share("2468", true);
    stranger.send(SyncMessageType::hello, filesHello(slaveId, SyncAuth::newNonce(), share));
    EXPECT_EQ(stranger.readMessage(5000).type(), SyncMessageType::reject);
    EXPECT_TRUE(waitUntil(
        [&] { return master.log.contains("conexão de arquivos de 127.0.0.7 recusada: não é o parceiro ligado"); }));
}

TEST(SyncEngineFollow, APartitionEndsInTwoMastersAndTheOperatorKeepsOne) {
    Engine master("Master");
    Engine slave("Slave");
    const Uuid docId = linkWithShow(master, slave);

    // The network between them falls: the slave takes over, the master goes on alone.
    slave.engine->partitionForTest(2000);
    ASSERT_TRUE(waitUntil([&] {
        const auto status = slave.engine->status();
        return status.role == SyncRole::master && status.promoted;
    }));
    master.engine->publishEvent(take()); // operated while split
    // Back together, each has run a show of its own: nobody may win on its own.
    ASSERT_TRUE(waitUntil(
        [&] {
            return master.engine->status().phase == SyncPhase::dualMaster &&
                   slave.engine->status().phase == SyncPhase::dualMaster;
        },
        20000));
    EXPECT_EQ(master.engine->status().role, SyncRole::master);
    EXPECT_EQ(slave.engine->status().role, SyncRole::master);
    // Publications go nowhere while two masters wait for the operator.
    const auto before = slave.host->read([&] { return slave.host->projections.size(); });
    master.engine->publishDocument(document(docId, "Show 2", {}));

    slave.engine->keepThisAsMaster();
    ASSERT_TRUE(waitUntil([&] {
        return slave.engine->status().role == SyncRole::master && slave.engine->status().phase == SyncPhase::ready &&
               master.engine->status().role == SyncRole::slave;
    }));
    EXPECT_EQ(slave.host->read([&] { return slave.host->projections.size(); }), before);
    EXPECT_TRUE(waitUntil([&] {
        return master.host->read([&] {
            return !master.host->roles.empty() &&
                   master.host->roles.back() == std::make_pair(SyncRole::slave, RoleChangeReason::userChoice);
        });
    }));
    EXPECT_GT(slave.engine->status().term, master.engine->status().term - 1);
}

TEST(SyncEngineFollow, AStandInForAMasterLostWhileItStoodStillFollowsItAgainWhateverItDid) {
    // The slave's clock leaps as when its process stood still for seconds.
    struct LeapingClock final : MonotonicClock {
        double nowMs() const override { return SystemMonotonicClock::shared().nowMs() + leap.load(); }
        std::atomic<double> leap{0};
    } clock;
    Engine master("Master");
    Engine slave("Slave", "2468", {}, clock);
    linkWithShow(master, slave);

    // The link is lost right as the slave runs again: it takes over, and the master goes on cutting.
    clock.leap.store(4000);
    slave.engine->partitionForTest(2000);
    ASSERT_TRUE(waitUntil([&] {
        const auto status = slave.engine->status();
        return status.role == SyncRole::master && status.promoted;
    }));
    master.engine->publishEvent(take());
    // Back together, the stand-in, which changed nothing, follows the master it stood in for.
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto its = master.engine->status();
            const auto mine = slave.engine->status();
            return its.role == SyncRole::master && its.phase == SyncPhase::ready && mine.role == SyncRole::slave &&
                   mine.connected;
        },
        20000));
    for (Engine *each : {&master, &slave})
        EXPECT_FALSE(each->log.contains("dois masters")) << each->settings->machineName;
}

TEST(SyncEngineFollow, APromotedSlaveMeetsItsUnchangedMasterAgainAsItsSlave) {
    // The master falls silent past the link time-out and the slave takes over; its application is busy and
    // publishes nothing of its own before the two meet again. The last thing the master did before going
    // silent may be a take whose live state never reached the slave.
    struct Case {
        const char *name;
        bool take;               // the master's last act was a take, its next live state stays home
        bool slavePerformedTake; // the slave's application put the take on air before the silence
        bool slaveFollowsAgain;  // otherwise the two screens differ and the operator chooses
    };
    for (const Case c : {Case{"nothing after the last live state", false, false, true},
                         Case{"a take the slave put on air", true, true, true},
                         Case{"a take the slave never performed", true, false, false}}) {
        SCOPED_TRACE(c.name);
        Engine master("Master");
        Engine slave("Slave");
        link(master, slave);
        master.engine->publishDocument(document(Uuid::random(), "Show", {}));
        master.engine->publishLive(LiveState());
        ASSERT_TRUE(waitUntil([&] {
            return slave.host->read([&] { return !slave.host->projections.empty() && !slave.host->lives.empty(); });
        }));
        LiveState taken;
        taken.program.itemId = Uuid::random();
        if (c.take) {
            SyncEvent event = take();
            event.itemId = taken.program.itemId;
            master.engine->publishEvent(event);
            ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return !slave.host->events.empty(); }); }));
            if (c.slavePerformedTake)
                slave.engine->noteEventApplied(slave.host->read([&] { return slave.host->events.back().eventSeq; }),
                                               taken.onAirKey());
        }
        slave.host->block();
        slave.engine->partitionForTest(2000);
        if (c.take)
            master.engine->publishLive(taken);
        ASSERT_TRUE(waitUntil([&] {
            const auto status = slave.engine->status();
            return status.role == SyncRole::master && status.promoted;
        }));
        // Nothing changed on either side since: the master that was never promoted stays master. Screens
        // that differ leave both as masters until the operator keeps one.
        const bool settled = waitUntil(
            [&] {
                const auto mine = slave.engine->status();
                const auto its = master.engine->status();
                if (c.slaveFollowsAgain)
                    return its.role == SyncRole::master && mine.role == SyncRole::slave && mine.connected;
                return its.phase == SyncPhase::dualMaster && mine.phase == SyncPhase::dualMaster;
            },
            20000);
        slave.host->release();
        EXPECT_TRUE(settled);
        for (Engine *each : {&master, &slave}) {
            const auto lines = each->log.lines();
            EXPECT_EQ(
                std::any_of(lines.begin(), lines.end(),
                            [](const std::string &line) { return line.find("dois masters") != std::string::npos; }),
                !c.slaveFollowsAgain)
                << each->settings->machineName;
        }
    }
}

TEST(SyncEngineFollow, ASlaveLinkedAgainToItsMasterIsToldBetweenTheFallenLinksEventsAndTheWholeProject) {
    Engine master("Master");
    Engine slave("Slave");
    const Uuid docId = linkWithShow(master, slave);

    // The slave's application is busy: a grid event read from the link is still to be applied when the
    // master gives the link up for a moment, too short for the slave to take over.
    slave.host->block();
    CompositionEventBody column;
    column.action = "Column";
    master.engine->publishCompositionEvent(column);
    ASSERT_TRUE(waitUntil([&] { return slave.log.contains("← composição"); }));
    master.engine->partitionForTest(300);
    // Linked again, the master's application publishes its project whole.
    auto wholeProjects = [&] {
        const auto lines = slave.log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
            return line.find("← projeto inteiro") != std::string::npos;
        });
    };
    bool linkedAgain =
        waitUntil([&] { return master.host->read([&] { return master.host->publishRequests == 2; }); }, 20000);
    if (linkedAgain)
        master.engine->publishDocument(document(docId, "Show", {}));
    linkedAgain = linkedAgain && waitUntil([&] { return wholeProjects() == 2; }, 20000);
    slave.host->release();
    ASSERT_TRUE(linkedAgain);
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->projections.size() == 2; }); }));
    EXPECT_FALSE(slave.log.contains("assumiu como MASTER"));
    // The application hears of the new link after the old link's event and before the new whole project,
    // so it can forget the one before the other arrives.
    EXPECT_EQ(slave.host->read([&] { return slave.host->order; }),
              (std::vector<std::string>{"role slave", "project", "grid 1", "role slave", "project"}));
    EXPECT_EQ(slave.host->read([&] { return slave.host->roles.back(); }),
              std::make_pair(SyncRole::slave, RoleChangeReason::rejoin));
}

TEST(SyncEngineFollow, TwoMastersMeetingAgainSettleOnOneLinkWithoutRedialling) {
    auto count = [](LinesLog &log, const std::string &text) {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string &line) { return line.find(text) != std::string::npos; });
    };
    // Apart for less than the higher node id's redial delay, and for longer: then both redial at once.
    for (double apartMs : {2500.0, 5000.0}) {
        SCOPED_TRACE(apartMs);
        Engine first("Master");
        Engine second("Slave");
        link(first, second);
        // The network between them falls on both sides at once and comes back at once: each takes the
        // other for gone, the slave takes over, and both redial as soon as the network is back.
        first.engine->partitionForTest(apartMs);
        second.engine->partitionForTest(apartMs);
        ASSERT_TRUE(waitUntil([&] { return second.engine->status().role == SyncRole::master; }));
        auto together = [&] {
            const auto a = first.engine->status();
            const auto b = second.engine->status();
            return a.connected && b.connected && a.phase == SyncPhase::dualMaster && b.phase == SyncPhase::dualMaster;
        };
        ASSERT_TRUE(waitUntil(together, 20000));

        // Each met the other once, on one link, which then holds for longer than either redial period.
        auto churn = [&] {
            return count(first.log, "reencontro com") + count(second.log, "reencontro com") +
                   count(first.log, " caiu: ") + count(second.log, " caiu: ");
        };
        const auto settled = churn();
        EXPECT_FALSE(waitUntil([&] { return churn() != settled || !together(); }, 6000));
        EXPECT_EQ(count(first.log, "reencontro com"), 1);
        EXPECT_EQ(count(second.log, "reencontro com"), 1);
        EXPECT_EQ(count(first.log, " caiu: "), 1) << "only the partition's";
        EXPECT_EQ(count(second.log, " caiu: "), 1) << "only the partition's";
    }
}

TEST(SyncEngineFollow, DeviceListsAndDecisionsOnTheSlave) {
    Engine slave("Slave");
    RawMaster master(slave);
    // A barrier: the answer to a patch out of sequence comes after everything queued before it.
    auto settled = [&] {
        DocPatchBody gap;
        gap.baseRev = 99;
        master.send(SyncMessageType::docPatch, gap, master.term);
        return master.next(SyncMessageType::resyncRequest).has_value();
    };
    master.send(SyncMessageType::snapshot, SnapshotBody(document(Uuid::random(), "Show", {item("A")}), LiveState()),
                master.term);
    ASSERT_TRUE(waitUntil([&] { return slave.host->read([&] { return slave.host->projections.size() == 1; }); }));

    // An unchanged device list changes nothing the application sees.
    slave.engine->setLocalResources(LocalResources{});
    slave.engine->setLocalResources(LocalResources{});
    ASSERT_TRUE(settled());
    EXPECT_EQ(slave.host->read([&] { return slave.host->projections.size(); }), 1u);

    // One decision per use, then one for every use of the device replaces them all.
    ResourceRef ref;
    ref.kind = ResourceKind::capture;
    ref.remote = "/dev/video0";
    ref.label = "Câmera";
    ref.itemId = Uuid::random();
    ResourceRef other = ref;
    other.itemId = Uuid::random();
    slave.engine->resolveConflict(ref, BindingChoice::noInput, std::nullopt, false);
    slave.engine->resolveConflict(other, BindingChoice::noInput, std::nullopt, false);
    slave.engine->resolveConflict(other, BindingChoice::keep, std::nullopt, false); // replaces its own only
    ASSERT_TRUE(settled());
    auto bindings = slave.store->find(master.nodeId)->bindings;
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].itemId, std::optional<Uuid>(ref.itemId));
    EXPECT_EQ(bindings[1].choice, BindingChoice::keep);
    slave.engine->resolveConflict(ref, BindingChoice::map, std::string("/dev/video2"), true);
    ASSERT_TRUE(settled());
    bindings = slave.store->find(master.nodeId)->bindings;
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_FALSE(bindings[0].itemId);
    EXPECT_EQ(bindings[0].local, std::optional<std::string>("/dev/video2"));
    EXPECT_TRUE(slave.log.contains("escolha para Câmera: Map /dev/video2"));
}

TEST(SyncEngineFiles, TheDefaultMediaFolderIsTheUsersVideosFolder) {
    test::TempDir home;
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char *savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfigText = savedConfig ? savedConfig : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    const std::string h = home.path().string();
    struct Case {
        const char *name;
        std::optional<std::string> userDirs; // none: no user-dirs.dirs file
        std::string folder;
    };
    const Case cases[] = {
        {"no desktop folders file", std::nullopt, h + "/Videos"},
        {"named under home", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/Vídeos\"\n", h + "/Vídeos"},
        {"absolute", "XDG_VIDEOS_DIR=\"/mnt/filmes\"\n", "/mnt/filmes"},
        {"switched off (home itself)", "XDG_VIDEOS_DIR=\"$HOME/\"\n", h + "/Videos"},
        {"relative", "XDG_VIDEOS_DIR=\"Videos2\"\n", h + "/Videos"},
    };
    for (const auto &c : cases) {
        std::filesystem::remove_all(home.file(".config"));
        if (c.userDirs) {
            std::filesystem::create_directories(home.file(".config"));
            std::ofstream(home.file(".config/user-dirs.dirs")) << *c.userDirs;
        }
        EXPECT_EQ(SyncEngine::defaultMediaFolder(), c.folder + "/Sarvondel Studio/Sincronizado") << c.name;
    }
    // Without a usable HOME the user database names the home folder, never the root of the disk.
    std::filesystem::remove_all(home.file(".config"));
    const passwd *user = ::getpwuid(::getuid());
    ASSERT_TRUE(user && user->pw_dir);
    for (const char *unusable : {"", "relative/home", "/"}) {
        ::setenv("HOME", unusable, 1);
        const std::string folder = SyncEngine::defaultMediaFolder();
        EXPECT_FALSE(folder.starts_with("/Videos")) << unusable;
        if (std::string(user->pw_dir).size() > 1 && user->pw_dir[0] == '/')
            EXPECT_TRUE(folder.starts_with("/") && folder.ends_with("/Sarvondel Studio/Sincronizado"))
                << unusable << ": " << folder;
    }
    ::unsetenv("HOME");
    EXPECT_FALSE(SyncEngine::defaultMediaFolder().starts_with("/Videos"));
    ::setenv("HOME", savedHome.c_str(), 1);
    if (savedConfig)
        ::setenv("XDG_CONFIG_HOME", savedConfigText.c_str(), 1);
}

TEST(SyncEngineFiles, OnAirTheMasterServesNoFasterThanItsLimit) {
    test::TempDir dir;
    const std::int64_t size = 5 * 1024 * 1024;
    const std::string served = writeFile(dir.file("show/big.mov"), std::size_t(size));
    Engine master("Master");
    auto limited = master.settings->copy();
    limited->transferLimitOnAirMBps = 1;
    master.engine->updateSettings(limited);
    master.engine->setOnAirProvider([] { return true; });
    RawPartner partner(master);
    auto doc = document(Uuid::random(), "Show", {});
    doc->files = {fileRef(served, size)};
    master.engine->publishDocument(doc);

    const auto started = std::chrono::steady_clock::now();
    const auto frames = partner.request(served, partner.nodeId, 30000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(typeOf(frames.back()), SyncMessageType::fileEnd);
    // 1 MiB/s after a burst of at most 4 MiB: the last MiB takes a second at least, however fast the
    // machine (without the limit the whole file goes over loopback in a few milliseconds).
    EXPECT_GE(seconds, 0.95);
}
