#include "DorvCore/sync/SyncEngine.h"
#include "tests/DorvCore/sync/SyncNetTestSupport.h"
#include "tests/support/core/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

using namespace dorv;
using dorv::test::TempDir;
using dorv::test::threadNames;
using dorv::test::waitUntil;

namespace {

// A host whose posted work runs in order on its own "main" thread, recording what reached it.
class TestHost final : public SyncHost {
public:
    TestHost() : main_([this] { run(); }) {}
    ~TestHost() override {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
            wake_.notify_all();
        }
        main_.join();
    }

    void post(std::function<void()> work) override {
        std::lock_guard guard(mutex_);
        queue_.push_back(std::move(work));
        wake_.notify_all();
    }
    void onRoleChanged(SyncRole, RoleChangeReason) override {}
    void onStatusChanged() override {
        if (std::this_thread::get_id() == main_.get_id())
            statusOnMain.fetch_add(1);
        statusChanges.fetch_add(1);
    }
    void applyProjection(const std::shared_ptr<ProjectionUpdate> &) override {}
    void applyLive(const LiveState &) override {}
    void applyEvent(const SyncEvent &, double) override {}
    void publishNow() override {}
    void onSwapRequested(const Uuid &) override {}
    void onStreamStopRequested(const Uuid &) override {}
    void onStreamHandoverReady(const std::vector<int> &) override {}
    void onStreamHandoverFailed(const std::string &) override {}
    void onConsentRequested(const std::string &, const std::string &) override {}

    std::atomic<int> statusChanges{0};
    std::atomic<int> statusOnMain{0};

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread main_;
};

int engineThreads() {
    const auto names = threadNames();
    return int(std::count(names.begin(), names.end(), "Dorv sync"));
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
    auto settings = std::make_shared<SyncSettings>();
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
        auto settings = std::make_shared<SyncSettings>();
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
        SyncEngine::create({}, nullptr, std::make_shared<SyncStore>(std::nullopt), SyncIdentity("Computador", "1.0"),
                           NullSyncLog::shared(), SystemMonotonicClock::shared());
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
        auto settings = std::make_shared<SyncSettings>();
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
        auto engine = SyncEngine::create(host, nullptr, store, SyncIdentity("Computador", "1.0"), NullSyncLog::shared(),
                                         SystemMonotonicClock::shared());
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
    struct CollectingHost final : SyncHost {
        explicit CollectingHost(std::vector<std::function<void()>> &posted) : posted(posted) {}
        void post(std::function<void()> work) override { posted.push_back(std::move(work)); }
        void onRoleChanged(SyncRole, RoleChangeReason) override {}
        void onStatusChanged() override {}
        void applyProjection(const std::shared_ptr<ProjectionUpdate> &) override {}
        void applyLive(const LiveState &) override {}
        void applyEvent(const SyncEvent &, double) override {}
        void publishNow() override {}
        void onSwapRequested(const Uuid &) override {}
        void onStreamStopRequested(const Uuid &) override {}
        void onStreamHandoverReady(const std::vector<int> &) override {}
        void onStreamHandoverFailed(const std::string &) override {}
        void onConsentRequested(const std::string &, const std::string &) override {}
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
    auto engine = SyncEngine::create({}, nullptr, std::make_shared<SyncStore>(path), SyncIdentity("Computador", "1.0"),
                                     NullSyncLog::shared(), SystemMonotonicClock::shared());
    engine->start();
    engine->crashForTest(true);
    EXPECT_EQ(engineThreads(), before);
    EXPECT_FALSE(std::filesystem::exists(path));
}
