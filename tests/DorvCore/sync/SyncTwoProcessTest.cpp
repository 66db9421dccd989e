// The slave in another process: it links over loopback, copies a file the master serves and follows an
// event; killed without a word, the master notices the link is gone.
#include "DorvCore/sync/SyncEngine.h"
#include "tests/DorvCore/sync/SyncNetTestSupport.h"
#include "tests/support/core/NullSyncHost.h"
#include "tests/support/core/TempDir.h"
#include "tests/support/core/TestPrograms.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace dorv;
using dorv::test::waitUntil;

namespace {

class Lines final : public SyncLog {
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

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A child process with its stdin and stdout on pipes; its output is read line by line.
struct Child {
    explicit Child(const std::vector<std::string> &argv) {
        int in[2], out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            std::vector<char *> args;
            for (const auto &each : argv)
                args.push_back(const_cast<char *>(each.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild = in[1];
        fromChild = out[0];
    }
    ~Child() {
        if (toChild >= 0)
            ::close(toChild);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(fromChild);
    }
    // Waits for a line beginning with `prefix`; the whole line, or empty on time-out or end.
    std::string lineStartingWith(const std::string &prefix, int timeoutMs = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                seen.push_back(line);
                if (line.rfind(prefix, 0) == 0)
                    return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
                return {};
            pollfd waiting{fromChild, POLLIN, 0};
            if (::poll(&waiting, 1, int(left)) <= 0)
                return {};
            char chunk[4096];
            const ssize_t got = ::read(fromChild, chunk, sizeof chunk);
            if (got <= 0)
                return {};
            buffer.append(chunk, std::size_t(got));
        }
    }

    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
    std::string buffer;
    std::vector<std::string> seen; // every whole line read so far
};

std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(SyncTwoProcesses, ASlaveProcessCopiesFollowsAndIsMissedWhenKilled) {
    test::TempDir dir;
    // The slave's identity is fixed before it starts, so the master can remember where it keeps the file.
    const std::string storePath = dir.file("peer/sync.json").string();
    std::filesystem::create_directories(dir.file("peer"));
    Uuid slaveId;
    {
        SyncStore store(storePath);
        slaveId = store.nodeId();
        store.save();
    }
    const std::string local = dir.file("master/clip.mov").string();
    std::filesystem::create_directories(dir.file("master"));
    {
        std::ofstream out(local, std::ios::binary);
        for (int i = 0; i < 3 * 1024 * 1024; ++i)
            out.put(char((i * 31) ^ (i >> 12)));
    }
    // Played under a path the slave cannot see, as after a swap: only the file channel brings it over.
    const std::string remote = "/nonexistent-" + Uuid::random().toString() + "/clip.mov";
    auto store = std::make_shared<SyncStore>(std::nullopt);
    auto record = store->partner(slaveId, "Peer", "Linux");
    record->projections = {ProjectionEntry{"File|x||", remote, local}};
    store->data().lastPartnerId = slaveId;
    auto settings = std::make_shared<SyncSettings>();
    settings->port = 0;
    settings->discoveryPort = 0;
    settings->pin = "8642";
    Lines log;
    auto host = std::make_shared<test::NullSyncHost>();
    auto master =
        SyncEngine::create(host, settings, store, SyncIdentity("Master", "1.0"), log, SystemMonotonicClock::shared());
    master->start();
    ASSERT_TRUE(waitUntil([&] { return master->listeningPort() > 0; }));

    const std::string media = dir.file("peer/media").string();
    Child peer({dorv::test::besideTestProgram("sync_test_peer"), std::to_string(master->listeningPort()), "8642",
                storePath, media});
    ASSERT_FALSE(peer.lineStartingWith("LINKED").empty());
    ASSERT_TRUE(waitUntil([&] { return master->status().role == SyncRole::master && master->status().connected; }));

    auto doc = std::make_shared<SyncDocument>();
    doc->name = "Show";
    SyncItem clip;
    clip.kind = MediaKind::file;
    clip.name = "clip";
    clip.path = remote;
    doc->items = {clip};
    SyncFileRef ref;
    ref.path = remote;
    ref.name = "clip.mov";
    ref.size = 3 * 1024 * 1024;
    doc->files = {ref};
    master->publishDocument(doc);
    const std::string copied = peer.lineStartingWith("COPIED ");
    ASSERT_FALSE(copied.empty());
    EXPECT_EQ(contents(copied.substr(7)), contents(local));

    master->publishEvent(SyncEvent(SyncEventKind::take));
    EXPECT_EQ(peer.lineStartingWith("EVENT "), "EVENT 1");

    ::kill(peer.pid, SIGKILL);
    ::waitpid(peer.pid, nullptr, 0);
    peer.pid = -1;
    EXPECT_TRUE(waitUntil([&] { return log.contains("ligação com Peer caiu"); }));
    master->dispose();
}

TEST(SyncTwoProcesses, ASlaveProcessThatStandsStillKeepsItsLiveMaster) {
    test::TempDir dir;
    auto settings = std::make_shared<SyncSettings>();
    settings->port = 0;
    settings->discoveryPort = 0;
    settings->pin = "8642";
    // The master waits long for a silent slave, so the slave's own judgement is what is tried here.
    SyncTimings timings;
    timings.linkTimeoutMs = 30000;
    Lines log;
    auto master =
        SyncEngine::create(std::make_shared<test::NullSyncHost>(), settings, std::make_shared<SyncStore>(std::nullopt),
                           SyncIdentity("Master", "1.0"), log, SystemMonotonicClock::shared(), timings);
    master->start();
    ASSERT_TRUE(waitUntil([&] { return master->listeningPort() > 0; }));
    std::filesystem::create_directories(dir.file("peer"));
    Child peer({dorv::test::besideTestProgram("sync_test_peer"), std::to_string(master->listeningPort()), "8642",
                dir.file("peer/sync.json").string(), dir.file("peer/media").string()});
    ASSERT_FALSE(peer.lineStartingWith("LINKED").empty());
    ASSERT_TRUE(waitUntil([&] { return master->status().connected; }));
    auto doc = std::make_shared<SyncDocument>();
    doc->name = "Show";
    master->publishDocument(doc);
    master->publishEvent(SyncEvent(SyncEventKind::take));
    ASSERT_EQ(peer.lineStartingWith("EVENT "), "EVENT 1");

    // The whole slave process stands still for twice its link time-out (the length of the stall is what
    // is tried, not a wait for anything) while the master pings it and sends it an event.
    ASSERT_EQ(::kill(peer.pid, SIGSTOP), 0);
    master->publishEvent(SyncEvent(SyncEventKind::take));
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(2 * SyncTimings::defaults.linkTimeoutMs));
    ASSERT_EQ(::kill(peer.pid, SIGCONT), 0);

    // It reads what waited and follows on, still the slave of the same link.
    EXPECT_EQ(peer.lineStartingWith("EVENT "), "EVENT 2");
    master->publishEvent(SyncEvent(SyncEventKind::take));
    EXPECT_EQ(peer.lineStartingWith("EVENT "), "EVENT 3");
    for (const auto &line : peer.seen)
        EXPECT_NE(line.rfind("ROLE", 0), 0u) << line;
    EXPECT_FALSE(log.contains("caiu"));
    EXPECT_TRUE(master->status().connected);
    master->dispose();
}

TEST(SyncTwoProcesses, AKilledMasterIsTakenOverALinkTimeOutAfterItsLastWord) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("peer"));
    Child master({dorv::test::besideTestProgram("sync_test_peer"), "master", "8642",
                  dir.file("peer/sync.json").string(), dir.file("peer/media").string()});
    const std::string port = master.lineStartingWith("PORT ");
    ASSERT_FALSE(port.empty());

    // The slave here notes when its engine takes over.
    struct TakeOverHost final : test::NullSyncHost {
        void onRoleChanged(SyncRole role, RoleChangeReason reason) override {
            if (role == SyncRole::master && reason == RoleChangeReason::failover)
                tookOverAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
        }
        std::atomic<std::int64_t> tookOverAt{0};
    };
    auto host = std::make_shared<TakeOverHost>();
    auto settings = std::make_shared<SyncSettings>();
    settings->port = 0;
    settings->discoveryPort = 0;
    settings->pin = "8642";
    Lines log;
    auto slave = SyncEngine::create(host, settings, std::make_shared<SyncStore>(std::nullopt),
                                    SyncIdentity("Slave", "1.0"), log, SystemMonotonicClock::shared());
    slave->start();
    slave->connectAsSlave("127.0.0.1:" + port.substr(5));
    // Linked, and the master's clock measured: its answers are heard.
    ASSERT_TRUE(waitUntil(
        [&] {
            const SyncStatus status = slave->status();
            return status.role == SyncRole::slave && status.connected && status.rttMs > 0;
        },
        30000));

    // The master stands still, so its last word is said by now, and dies most of a link time-out later:
    // the close that comes then is no word, and the take-over counts from the last one.
    const auto lastWord = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(master.pid, SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(0.8 * SyncTimings::defaults.linkTimeoutMs));
    ASSERT_EQ(::kill(master.pid, SIGKILL), 0);
    ::waitpid(master.pid, nullptr, 0);
    master.pid = -1;
    ASSERT_TRUE(waitUntil([&] { return host->tookOverAt.load() != 0; }, 30000)) << "the slave never took over";
    const double ms =
        std::chrono::duration<double, std::milli>(
            std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(host->tookOverAt.load())) -
            lastWord)
            .count();
    std::printf("took over %.0f ms after the master's last word\n", ms);
    EXPECT_LT(ms, 2000) << "the link time-out is " << SyncTimings::defaults.linkTimeoutMs << " ms";
    slave->dispose();
}
