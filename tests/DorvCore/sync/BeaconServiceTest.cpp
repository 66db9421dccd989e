/*
 * Tests the discovery beacon: how BeaconBody is written and tolerantly read, and how BeaconService
 * handles beacons. The service listens on a shared UDP port and hands each valid beacon to
 * onBeacon from its own thread. The helpers pick a free port, open sockets that share it as the
 * service does, and send raw datagrams. Callbacks are collected under a mutex, so the test thread
 * can read them while the service thread may still write. Each test starts the service, checks
 * error(), sends or waits with waitUntil, and relies on dispose() to stop the thread and release
 * the port.
 */
#include "DorvCore/sync/BeaconService.h"
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/sync/SyncSocket.h"
#include "SyncNetTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace dorv;
using namespace dorv::test;

namespace {

// Log sink that keeps every line written; the mutex guards the list against concurrent writes.
struct Lines : SyncLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    void write(const std::string &line) override {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
};

// A UDP port free on every address right now.
int freeUdpPort() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    auto address = loopback(0, "0.0.0.0");
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A UDP socket bound to `address`:`port`, sharing the port like the service does.
int udpSocket(const char *address, int port, bool share = true) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (share) {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    }
    auto bound = loopback(port, address);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&bound), sizeof bound) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendDatagram(int port, const std::string &bytes) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    auto to = loopback(port);
    ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ::close(fd);
}

// Lists the root object's keys in the order the parser yields them, to check the order in which
// BeaconBody writes its keys.
std::vector<std::string> keysOf(const std::string &text) {
    std::vector<std::string> keys;
    const Json root = DotNetJson::parse(text);
    for (auto it = root.begin(); it != root.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

struct Heard {
    std::mutex mutex;
    std::vector<std::pair<BeaconBody, std::string>> beacons;
    // The callback runs on the service thread, so it appends under the mutex.
    void wire(BeaconService &service) {
        service.onBeacon = [this](const BeaconBody &beacon, const std::string &address) {
            std::lock_guard lock(mutex);
            beacons.emplace_back(beacon, address);
        };
    }
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        std::vector<std::string> result;
        for (const auto &[beacon, address] : beacons)
            result.push_back(beacon.machineName);
        return result;
    }
};

} // namespace

// Twelve keys are written in a fixed order, and NodeId is written in lower case; partnerId and
// features add two more keys only when set.
TEST(BeaconBody, WritesItsKeysInOrderAndReadsTolerantly) {
    BeaconBody beacon;
    beacon.nodeId = *Uuid::parse("ABCDEF01-2345-4678-89AB-CDEF01234567");
    std::string text = SyncJson::string(beacon);
    EXPECT_EQ(keysOf(text), (std::vector<std::string>{"Magic", "Protocol", "NodeId", "MachineName", "Platform", "App",
                                                      "Port", "Addresses", "Role", "Term", "Project", "PinRequired"}));
    EXPECT_NE(text.find(R"("NodeId":"abcdef01-2345-4678-89ab-cdef01234567")"), std::string::npos);
    beacon.partnerId = Uuid::random();
    beacon.features = std::vector<std::string>{"Composition"};
    EXPECT_EQ(keysOf(SyncJson::string(beacon)).size(), 14u);

    // Missing keys take defaults. An unreadable NodeId decodes to a different value each time, an
    // unknown role reads as standalone, and a missing Magic reads as empty.
    auto bare = SyncJson::decode<BeaconBody>(R"({"Magic":"KVZSYNC"})");
    EXPECT_EQ(bare.protocol, 0);
    EXPECT_EQ(bare.port, 0);
    EXPECT_TRUE(bare.addresses.empty());
    EXPECT_EQ(bare.role, SyncRole::standalone);
    EXPECT_FALSE(bare.partnerId || bare.features);
    EXPECT_NE(SyncJson::decode<BeaconBody>(R"({"NodeId":"x"})").nodeId,
              SyncJson::decode<BeaconBody>(R"({"NodeId":"x"})").nodeId);
    EXPECT_EQ(SyncJson::decode<BeaconBody>(R"({"Role":"Boss"})").role, SyncRole::standalone);
    EXPECT_EQ(SyncJson::decode<BeaconBody>("{}").magic, "");

    // from() copies address, port and role, stores the third argument as lastSeen, and marks
    // protocol 2 as not compatible.
    auto peer = DiscoveredPeer::from(SyncJson::decode<BeaconBody>(R"({"Protocol":2,"Port":9,"Role":"Master"})"),
                                     "10.0.0.5", 42);
    EXPECT_FALSE(peer.compatible);
    EXPECT_EQ(peer.address, "10.0.0.5");
    EXPECT_EQ(peer.port, 9);
    EXPECT_EQ(peer.role, SyncRole::master);
    EXPECT_EQ(peer.lastSeen, 42);
}

// Only beacons whose Magic matches exactly reach onBeacon, in send order. The lower-case,
// missing-Magic and non-JSON datagrams are dropped, while wrongly typed Port and NodeId do not
// stop "hand".
TEST(BeaconService, HandsOverBeaconsWithTheMagicOnly) {
    const int port = freeUdpPort();
    BeaconService service(port, NullSyncLog::shared());
    Heard heard;
    heard.wire(service);
    service.start();
    ASSERT_FALSE(service.error());

    BeaconBody big;
    big.machineName = "big";
    // This beacon must arrive whole, so the service has to receive a datagram of this size.
    for (int i = 0; i < 1000; ++i) // about 17 KB: more than a small receive buffer would keep
        big.addresses.push_back("192.168.100." + std::to_string(i % 250));
    const std::vector<std::string> datagrams{
        R"({"Magic":"kvzsync","MachineName":"lower"})",
        R"({"MachineName":"none"})",
        "not json",
        R"({"Magic":"KVZSYNC","MachineName":"hand","Port":"x","NodeId":5})",
        SyncJson::string(big),
        R"({"Magic":"KVZSYNC","MachineName":"last"})",
    };
    for (const auto &datagram : datagrams)
        sendDatagram(port, datagram);
    ASSERT_TRUE(waitUntil([&] { return heard.names().size() >= 3; }));
    EXPECT_EQ(heard.names(), (std::vector<std::string>{"hand", "big", "last"}));
    // The lock is held while reading because the service thread may still be calling onBeacon.
    std::lock_guard lock(heard.mutex);
    EXPECT_EQ(heard.beacons[0].second, "127.0.0.1");
    EXPECT_EQ(heard.beacons[1].first.addresses.size(), 1000u);
}

TEST(BeaconService, SendsEachTargetOnceAndUnicastReachesTheBoundAddress) {
    const int port = freeUdpPort();
    BeaconService service(port, NullSyncLog::shared());
    Heard heard;
    heard.wire(service);
    service.start();
    ASSERT_FALSE(service.error());
    // The partner's extra target: a socket of its own on 127.0.0.2 and the shared port.
    int partner = udpSocket("127.0.0.2", port);
    ASSERT_GE(partner, 0);

    BeaconBody beacon;
    beacon.machineName = "nós";
    service.send(beacon, {"127.0.0.2", "", "partner.example", "127.0.0.2"});
    std::vector<char> buffer(65536);
    long got = SyncSocket::receive(partner, buffer.data(), buffer.size(), 5000);
    ASSERT_GT(got, 0);
    std::string first(buffer.data(), std::size_t(got));
    EXPECT_EQ(SyncJson::decode<BeaconBody>(first).machineName, "nós");
    EXPECT_EQ(readFor(partner, 300), "") << "the extra target was sent to twice";
    // Our own beacon comes back through 127.0.0.1.
    EXPECT_TRUE(waitUntil([&] { return !heard.names().empty(); }));
    EXPECT_EQ(heard.names()[0], "nós");

    // After dispose() the service is no longer running and send() puts nothing on the wire.
    service.dispose();
    EXPECT_FALSE(service.running());
    service.send(beacon, {"127.0.0.2"});
    EXPECT_EQ(readFor(partner, 300), "");
    ::close(partner);
}

TEST(BeaconService, ABusyPortMakesDiscoveryUnavailable) {
    const int port = freeUdpPort();
    // An unshared socket already on the port makes the service's bind fail with EADDRINUSE.
    int holder = udpSocket("0.0.0.0", port, false);
    ASSERT_GE(holder, 0);
    Lines log;
    BeaconService service(port, log);
    service.start();
    const std::string expected =
        "Descoberta na rede indisponível (porta UDP " + std::to_string(port) + "): " + std::strerror(EADDRINUSE);
    EXPECT_EQ(service.error(), expected);
    EXPECT_EQ(log.lines, std::vector<std::string>{expected});
    EXPECT_FALSE(service.running());
    ::close(holder);
}

TEST(BeaconService, DisposeEndsTheThreadAndClosesTheSocket) {
    // Linux cuts thread names to 15 characters. The count must rise by one after start() and be
    // back as soon as dispose() returns, so dispose() waits for the thread.
    const int before = threadsNamed("Dorv sync beaco");
    const int port = freeUdpPort();
    {
        BeaconService service(port, NullSyncLog::shared());
        service.start();
        EXPECT_TRUE(waitUntil([&] { return threadsNamed("Dorv sync beaco") == before + 1; }));
        service.dispose();
        EXPECT_EQ(threadsNamed("Dorv sync beaco"), before);
    }
    // The port is free again for a socket that does not share it.
    int exclusive = udpSocket("0.0.0.0", port, false);
    EXPECT_GE(exclusive, 0);
    if (exclusive >= 0)
        ::close(exclusive);
}
