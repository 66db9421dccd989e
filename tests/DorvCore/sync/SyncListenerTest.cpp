#include "DorvCore/sync/SyncListener.h"
#include "DorvCore/sync/SyncError.h"
#include "SyncNetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace dorv;
using namespace dorv::test;

namespace {

// A handler that keeps every accepted socket until released, counting the calls.
struct HoldingHandler {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> calls{0};

    void operator()(int fd) {
        ++calls;
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        ::close(fd);
    }
    void releaseAll() {
        std::lock_guard lock(mutex);
        release = true;
        released.notify_all();
    }
};

// True when the peer has already ended the connection (end of stream or reset), without waiting.
bool endedNow(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0)
        return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

} // namespace

TEST(SyncListener, BindsAChosenPortAndRefusesABusyOne) {
    SyncListener listener(0);
    listener.start();
    EXPECT_GT(listener.port(), 0);
    const int probe = ::dup(0);
    ::close(probe);
    SyncListener second(listener.port());
    try {
        second.start();
        ADD_FAILURE() << "a busy port was bound";
    } catch (const SyncError &error) {
        EXPECT_STREQ(error.what(), "porta em uso");
    }
    const int after = ::dup(0);
    ::close(after);
    EXPECT_EQ(after, probe) << "the failed start left a socket open";
}

TEST(SyncListener, HandsEachSocketToItsOwnThreadAndClosesWhenNoHandler) {
    SyncListener listener(0);
    listener.start();
    int orphan = dial(listener.port());
    EXPECT_TRUE(peerClosed(orphan));
    ::close(orphan);

    HoldingHandler holding;
    std::atomic<int> echoed{0};
    listener.setOnAccept([&](int fd, const std::string &address) {
        char first = 0;
        ::recv(fd, &first, 1, 0);
        if (first == 'h') {
            holding(fd); // blocks this connection's thread only
            return;
        }
        EXPECT_EQ(address, "127.0.0.1");
        ++echoed;
        ::send(fd, "ok", 2, MSG_NOSIGNAL);
        ::close(fd);
    });
    int held = dial(listener.port());
    writeAll(held, "h");
    ASSERT_TRUE(waitUntil([&] { return holding.calls == 1; }));
    int other = dial(listener.port());
    writeAll(other, "e");
    EXPECT_EQ(readFor(other, 10000), "ok");
    EXPECT_EQ(echoed, 1);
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
    auto closedCount = [&] {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (!closed[i])
                closed[i] = endedNow(clients[i]);
        }
        return int(std::count(closed.begin(), closed.end(), true));
    };
    EXPECT_TRUE(waitUntil([&] { return closedCount() == 16; }));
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
    int late = dial(listener.port());
    EXPECT_TRUE(waitUntil([&] { return next.calls == 1; }));
    next.releaseAll();
    EXPECT_TRUE(listener.waitIdle(10000));
    ::close(late);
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
    EXPECT_EQ(calls, 1);
    ::close(refused);
    ::close(welcome);
}

TEST(SyncListener, AfterDisposeNewConnectionsAreRefusedAndOldOnesStay) {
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
    EXPECT_EQ(dial(port), -1);
    EXPECT_FALSE(peerClosed(kept, 200));
    holding.releaseAll();
    EXPECT_TRUE(listener->waitIdle(10000));
    EXPECT_TRUE(peerClosed(kept));
    ::close(kept);
}
