/*
 * Exercises the socket helpers against a loopback server. A successful connect must give a
 * blocking socket with TCP_NODELAY set. Failures throw SyncError with a readable message and leave
 * no descriptor behind. Send and receive report outcomes by return value, and the interface list
 * excludes 127.x addresses. connectError turns one dial into its error text.
 */
#include "DorvCore/sync/SyncSocket.h"
#include "DorvCore/sync/SyncError.h"
#include "SyncNetTestSupport.h"

#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <algorithm>
#include <cstring>

using namespace dorv;
using namespace dorv::test;

namespace {

// Returns the SyncError message so failures compare as text. A dial that succeeds closes its
// descriptor at once and yields "(connected)".
std::string connectError(const std::string &host, int port, int timeoutMs) {
    try {
        int fd = SyncSocket::connect(host, port, timeoutMs);
        ::close(fd);
    } catch (const SyncError &error) {
        return error.what();
    }
    return "(connected)";
}

} // namespace

TEST(SyncSocket, ConnectGivesABlockingNoDelaySocket) {
    LoopbackServer server;
    int fd = SyncSocket::connect("127.0.0.1", server.port, 3000);
    ASSERT_GE(fd, 0);
    int accepted = server.accept();
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
    EXPECT_EQ(noDelay, 1);
    EXPECT_EQ(SyncSocket::remoteAddress(fd), "127.0.0.1");
    ::close(fd);
    ::close(accepted);

    // A name resolves to its first IPv4 address.
    fd = SyncSocket::connect("localhost", server.port, 3000);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

TEST(SyncSocket, ConnectFailuresSayWhyAndLeaveNoDescriptor) {
    // A leaked descriptor would occupy the lowest free number, so comparing this number with the
    // same probe at the end reveals any leak.
    const int probe = ::dup(0);
    ::close(probe); // the lowest free descriptor number now
    EXPECT_EQ(connectError("no-such-host.invalid", 1, 1000), "Endereço inválido: no-such-host.invalid");
    // 300 cannot be an IPv4 octet, so this fails as an invalid address rather than as a network
    // error.
    EXPECT_EQ(connectError("300.1.2.3", 1, 1000), "Endereço inválido: 300.1.2.3");

    int refusedPort;
    {
        // Opening and destroying a server leaves a port nothing listens on, so the dial below is
        // refused.
        LoopbackServer closedAgain;
        refusedPort = closedAgain.port;
    }
    EXPECT_EQ(connectError("127.0.0.1", refusedPort, 3000), std::strerror(ECONNREFUSED));

    // A listener whose backlog is full drops further handshakes, so the dial times out. The connections
    // made before stay in its queue, closed or not, since nothing accepts them.
    {
        LoopbackServer full(0);
        std::string result;
        // Each try waits 300 ms. The loop stops at the first time-out, so it doesn't depend on how
        // many handshakes the kernel queues first.
        for (int attempt = 0; attempt < 8 && result != "Sem resposta."; ++attempt)
            result = connectError("127.0.0.1", full.port, 300);
        EXPECT_EQ(result, "Sem resposta.");
    }

    const int after = ::dup(0);
    ::close(after);
    EXPECT_EQ(after, probe) << "a failed connect left a descriptor open";
}

TEST(SyncSocket, SendAndReceiveReportByTheirResult) {
    LoopbackServer server;
    int client = dial(server.port);
    int accepted = server.accept();
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(SyncSocket::sendAll(client, ""));
    char buffer[16];
    // No data within 50 ms gives -1. A return of 0 is reserved for an orderly close, checked after
    // the client closes.
    EXPECT_EQ(SyncSocket::receive(accepted, buffer, sizeof buffer, 50), -1); // nothing yet
    EXPECT_TRUE(SyncSocket::sendAll(client, "hello"));
    EXPECT_EQ(SyncSocket::receive(accepted, buffer, sizeof buffer, 5000), 5);
    ::close(client);
    EXPECT_EQ(SyncSocket::receive(accepted, buffer, sizeof buffer, 5000), 0);
    // Writing to a peer that is gone fails instead of raising SIGPIPE.
    bool failed = false;
    // Early writes after the close can still land in the send buffer. Repeating 64 KiB writes lets
    // the peer's reset surface as a failed send.
    for (int i = 0; i < 100 && !failed; ++i)
        failed = !SyncSocket::sendAll(accepted, std::string(65536, 'x'));
    EXPECT_TRUE(failed);
    ::close(accepted);

    int unconnected = ::socket(AF_INET, SOCK_STREAM, 0);
    // A socket with no peer gives "?" rather than an error.
    EXPECT_EQ(SyncSocket::remoteAddress(unconnected), "?");
    ::close(unconnected);
}

TEST(SyncSocket, InterfacesLeaveLoopbackOutAndAddressesAreUnique) {
    auto entries = SyncSocket::interfaces();
    for (const auto &entry : entries)
        EXPECT_NE(entry.address.rfind("127.", 0), 0u) << entry.address;
    auto addresses = SyncSocket::localAddresses();
    auto sorted = addresses;
    std::sort(sorted.begin(), sorted.end());
    // unique returns end only if no two adjacent sorted entries are equal, meaning no address
    // repeats.
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (const auto &entry : entries)
        EXPECT_NE(std::find(addresses.begin(), addresses.end(), entry.address), addresses.end());
}
