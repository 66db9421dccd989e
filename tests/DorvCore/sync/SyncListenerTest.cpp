/*
 * Runs SyncListener against real loopback sockets to check several behaviours: binding and
 * refusing a busy port, giving each accepted socket its own thread, capping slow handshakes
 * overall and per source address, favoured and refused addresses, dispose, and waiting rather than
 * spinning when descriptors run out. Each test dials the listener with plain client sockets from
 * the support header. It then watches the effect through handler calls, peers seen closed,
 * handshakes() and the kernel's thread and descriptor listings. HoldingHandler parks handler
 * threads so their handshakes stay open until releaseAll, after which waitIdle is expected to
 * succeed.
 */
#include "DorvCore/sync/SyncListener.h"
#include "DorvCore/sync/SyncError.h"
#include "SyncNetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

using namespace dorv;
using namespace dorv::test;

namespace {

// A handler that keeps every accepted socket until released, counting the calls.
struct HoldingHandler {
    std::mutex mutex;
    std::condition_variable released;
    // Nothing resets this once releaseAll sets it, so every later call on the same handler closes
    // its socket at once.
    bool release = false;
    // Atomic because handler threads increment it while the test thread polls it.
    std::atomic<int> calls{0};

    void operator()(int fd) {
        // Counted before blocking, so a waiting test sees the call while the thread is still
        // parked.
        ++calls;
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups and a releaseAll that came before this call.
        released.wait(lock, [&] { return release; });
        ::close(fd);
    }
    void releaseAll() {
        std::lock_guard lock(mutex);
        release = true;
        // Wakes every parked thread; each then closes its own socket.
        released.notify_all();
    }
};

// True when the peer has already ended the connection (end of stream or reset), without waiting.
bool endedNow(int fd) {
    // A zero time-out makes poll only look, never wait.
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0)
        return false;
    char byte;
    // Readable plus recv giving 0 (end of stream) or -1 (reset) means ended; if a byte is actually
    // read it is consumed and the peer counts as still open.
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

} // namespace

// Port 0 lets the system choose, so the second listener can aim at a port known to be taken.
TEST(SyncListener, BindsAChosenPortAndRefusesABusyOne) {
    SyncListener listener(0);
    listener.start();
    EXPECT_GT(listener.port(), 0);
    // Snapshot taken with the first listener up, so only sockets the failed start leaves behind
    // would differ.
    const auto before = openSockets();
    SyncListener second(listener.port());
    try {
        second.start();
        ADD_FAILURE() << "a busy port was bound";
    } catch (const SyncError &error) {
        EXPECT_STREQ(error.what(), "porta em uso");
    }
    EXPECT_EQ(openSockets(), before) << "the failed start left a socket open";
}

// No handler is set yet, so the first connection is expected to be closed by the listener.
TEST(SyncListener, HandsEachSocketToItsOwnThreadAndClosesWhenNoHandler) {
    SyncListener listener(0);
    listener.start();
    int orphan = dial(listener.port());
    EXPECT_TRUE(peerClosed(orphan));
    ::close(orphan);

    HoldingHandler holding;
    std::atomic<int> echoed{0};
    // The first byte picks the path: 'h' parks in holding, anything else gets "ok" back.
    listener.setOnAccept([&](int fd, const std::string &address) {
        char first = 0;
        ::recv(fd, &first, 1, 0);
        if (first == 'h') {
            holding(fd); // blocks this connection's thread only
            return;
        }
        // dial binds no source here, so the peer address is the default loopback one.
        EXPECT_EQ(address, "127.0.0.1");
        ++echoed;
        ::send(fd, "ok", 2, MSG_NOSIGNAL);
        ::close(fd);
    });
    int held = dial(listener.port());
    writeAll(held, "h");
    // The held thread must be parked before the second dial, so the echo shows that connections do
    // not queue behind each other.
    ASSERT_TRUE(waitUntil([&] { return holding.calls == 1; }));
    int other = dial(listener.port());
    writeAll(other, "e");
    EXPECT_EQ(readFor(other, 10000), "ok");
    EXPECT_EQ(echoed, 1);
    // Once the echo has finished, only the parked connection is expected to count as a handshake.
    EXPECT_TRUE(waitUntil([&] { return listener.handshakes() == 1; }));
    holding.releaseAll();
    EXPECT_TRUE(listener.waitIdle(10000));
    ::close(held);
    ::close(other);
}

TEST(SyncListener, SlowHandshakesAreCappedOverallAndPerAddress) {
    SyncListener listener(0);
    HoldingHandler holding;
    listener.setOnAccept([&](int fd, const std::string &) { holding(fd); });
    listener.start();

    // Twenty silent connections from one address: four get a thread, the rest are closed at accept.
    std::vector<int> clients;
    for (int i = 0; i < 20; ++i)
        clients.push_back(dial(listener.port()));
    ASSERT_TRUE(waitUntil([&] { return holding.calls == 4; }));
    std::vector<bool> closed(clients.size(), false);
    // Latches each client once it is seen ended, so the count only grows and ended sockets are not
    // read again.
    auto closedCount = [&] {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (!closed[i])
                closed[i] = endedNow(clients[i]);
        }
        return int(std::count(closed.begin(), closed.end(), true));
    };
    EXPECT_TRUE(waitUntil([&] { return closedCount() == 16; }));
    // Expected to stay at sixteen for 300 ms: the four parked connections are not closed.
    EXPECT_FALSE(waitUntil([&] { return closedCount() > 16; }, 300));
    EXPECT_EQ(holding.calls, 4);

    // From further loopback addresses the total stops at sixteen.
    std::vector<std::string> sources{"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (const auto &source : sources)
        for (int i = 0; i < 4; ++i)
            clients.push_back(dial(listener.port(), source.c_str()));
    ASSERT_TRUE(waitUntil([&] { return holding.calls == 16; }));
    EXPECT_FALSE(waitUntil([&] { return holding.calls > 16; }, 500));
    EXPECT_EQ(listener.handshakes(), 16);

    holding.releaseAll();
    EXPECT_TRUE(listener.waitIdle(10000));
    // Room again once the handshakes ended.
    HoldingHandler next;
    listener.setOnAccept([&](int fd, const std::string &) { next(fd); });
    // Getting a thread now shows the places freed when the earlier handshakes ended.
    int late = dial(listener.port());
    EXPECT_TRUE(waitUntil([&] { return next.calls == 1; }));
    next.releaseAll();
    EXPECT_TRUE(listener.waitIdle(10000));
    ::close(late);
    for (int fd : clients)
        ::close(fd);
}

TEST(SyncListener, StrangersHoldingEveryPlaceKeepAFavouredAddressOutOnlyByItsOwnLimit) {
    SyncListener listener(0);
    HoldingHandler holding;
    std::atomic<int> favoured{0};
    listener.setOnAccept([&](int fd, const std::string &address) {
        if (address == "127.0.0.9")
            ++favoured;
        holding(fd);
    });
    listener.setFavored([](const std::string &address) { return address == "127.0.0.9"; });
    listener.start();
    std::vector<int> clients;
    // With the caps seen above (four per address, sixteen in all), four strangers at their own
    // limit fill every place.
    for (const char *source : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        for (int i = 0; i < SyncListener::maxHandshakesPerAddress; ++i)
            clients.push_back(dial(listener.port(), source));
    ASSERT_TRUE(waitUntil([&] { return holding.calls == SyncListener::maxHandshakes; }));
    // Another stranger is turned away; the favoured address gets its own places and no more.
    const int stranger = dial(listener.port(), "127.0.0.6");
    EXPECT_TRUE(peerClosed(stranger));
    // Dials one more than the per-address limit, so the favoured address is shown to stop at its
    // own limit even though it bypasses the full total.
    for (int i = 0; i <= SyncListener::maxHandshakesPerAddress; ++i)
        clients.push_back(dial(listener.port(), "127.0.0.9"));
    EXPECT_TRUE(waitUntil([&] { return favoured == SyncListener::maxHandshakesPerAddress; }));
    EXPECT_FALSE(waitUntil([&] { return favoured > SyncListener::maxHandshakesPerAddress; }, 300));
    holding.releaseAll();
    EXPECT_TRUE(listener.waitIdle(10000));
    ::close(stranger);
    for (int fd : clients)
        ::close(fd);
}

TEST(SyncListener, RefusedAddressesAreClosedAtAccept) {
    SyncListener listener(0);
    std::atomic<int> calls{0};
    listener.setOnAccept([&](int fd, const std::string &) {
        ++calls;
        ::close(fd);
    });
    listener.setAdmit([](const std::string &address) { return address != "127.0.0.9"; });
    listener.start();
    int refused = dial(listener.port(), "127.0.0.9");
    EXPECT_TRUE(peerClosed(refused));
    int welcome = dial(listener.port(), "127.0.0.8");
    EXPECT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(listener.waitIdle(10000));
    // Still one after idle: the refused connection never reached the handler.
    EXPECT_EQ(calls, 1);
    ::close(refused);
    ::close(welcome);
}

TEST(SyncListener, AfterDisposeNewConnectionsAreRefusedAndOldOnesStay) {
    // Fifteen bytes, as much of a thread name as the system keeps.
    const int before = threadsNamed("Dorv sync liste");
    auto listener = std::make_unique<SyncListener>(0);
    HoldingHandler holding;
    listener->setOnAccept([&](int fd, const std::string &) { holding(fd); });
    listener->start();
    const int port = listener->port();
    int kept = dial(port);
    ASSERT_TRUE(waitUntil([&] { return holding.calls == 1; }));
    listener->dispose();
    EXPECT_EQ(threadsNamed("Dorv sync liste"), before);
    // Nothing listens on the port any more, so connect fails and dial gives -1.
    EXPECT_EQ(dial(port), -1);
    // Disposing leaves an accepted socket open while its handler is still running.
    EXPECT_FALSE(peerClosed(kept, 200));
    holding.releaseAll();
    EXPECT_TRUE(listener->waitIdle(10000));
    EXPECT_TRUE(peerClosed(kept));
    ::close(kept);
}

namespace {

// The CPU time a thread has used, in clock ticks, read from its stat file opened beforehand.
long cpuTicks(int statFd) {
    char text[1024] = {};
    // Reads from offset 0, so the same descriptor can be read again for a later sample.
    const ssize_t got = ::pread(statFd, text, sizeof text - 1, 0);
    if (got <= 0)
        return -1;
    // The last ')' is used because the thread name inside the parentheses may itself contain ')'
    // or spaces.
    const char *fields = std::strrchr(text, ')');
    if (!fields)
        return -1;
    // After the name: state, then ten more fields before utime and stime.
    long utime = 0, stime = 0;
    // fields + 2 skips ") "; after the state character, ten fields are skipped, leaving the user
    // and system times.
    if (std::sscanf(fields + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2)
        return -1;
    return utime + stime;
}

// The id of the thread whose name starts with `prefix` (the system keeps 15 bytes of a name).
int threadId(const std::string &prefix) {
    DIR *tasks = opendir("/proc/self/task");
    int found = -1;
    // The last matching thread wins; the result stays -1 when none matches or the folder cannot be
    // opened.
    while (dirent *entry = tasks ? readdir(tasks) : nullptr) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string each;
        std::getline(comm, each);
        if (each.rfind(prefix, 0) == 0)
            found = std::atoi(entry->d_name);
    }
    if (tasks)
        closedir(tasks);
    return found;
}

} // namespace

TEST(SyncListener, OutOfDescriptorsItWaitsInsteadOfSpinning) {
    std::atomic<int> accepted{0};
    SyncListener listener(0);
    listener.setOnAccept([&](int fd, const std::string &) {
        ++accepted;
        ::close(fd);
    });
    listener.start();
    int tid = -1;
    ASSERT_TRUE(waitUntil([&] { return (tid = threadId("Dorv sync list")) > 0; }));
    // Opened before descriptors are exhausted, since nothing can be opened afterwards.
    const int stat = ::open(("/proc/self/task/" + std::to_string(tid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stat, 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);

    // No descriptor is to be had from here on: the lowest free one is the limit.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor; for example, with 0 to 9 in use it gives 10, and a
    // soft limit of 10 then refuses any new descriptor.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    // Puts the saved limit back even when an ASSERT below returns early.
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};
    rlimit exhausted = saved;
    exhausted.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    auto to = loopback(listener.port());
    // The client socket was made beforehand; the kernel completes this connection, but the
    // listener cannot get a descriptor to accept it.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);

    // A second of a connection that cannot be accepted: a spinning loop would use most of it.
    const long before = cpuTicks(stat);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long used = cpuTicks(stat) - before;
    ASSERT_GE(before, 0);
    // A loop retrying accept without waiting would use most of the second's ticks.
    EXPECT_LT(used, 20) << "ticks of CPU in one second";
    EXPECT_EQ(accepted.load(), 0);

    // Descriptors back: the waiting connection is taken.
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // Exactly one accept once the limit is back shows the connection waited rather than being
    // lost.
    EXPECT_TRUE(waitUntil([&] { return accepted.load() == 1; }));
    ::close(client);
    ::close(stat);
}
