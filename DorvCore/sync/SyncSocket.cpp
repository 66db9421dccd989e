/*
 * Wraps the IPv4 TCP calls the sync code uses: resolving a host, connecting within a time-out that
 * a flag can cancel, writing every byte, reading with a time-out, naming addresses and listing the
 * up, non-loopback interfaces. Connections get TCP_NODELAY both when dialed and when accepted.
 * receive reports a byte count, -1 for a time-out or interruption, or -2 for a failure, so callers
 * can tell waiting from a broken link. Failures to connect are thrown as SyncError with a text for
 * the operator.
 */
#include "DorvCore/sync/SyncSocket.h"

#include <algorithm>
#include <chrono>

#include "DorvCore/sync/SyncError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace dorv {

namespace SyncSocket {

namespace {

// Turns an errno value into the system's text, copied into a string so it outlives the stack
// buffer.
std::string systemText(int error) {
    char buffer[256];
    // The GNU form returns the text, which may or may not be the buffer.
    return std::string(strerror_r(error, buffer, sizeof buffer));
}

// Any negative time-out becomes -1, which poll takes as waiting without limit.
int clampTimeout(int timeoutMs) {
    return timeoutMs < 0 ? -1 : timeoutMs;
}

} // namespace

// TCP_NODELAY sends small frames at once instead of holding them back to join later ones; a
// failure is ignored.
void applyOptions(int fd) {
    int one = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::optional<sockaddr_in> sockaddr4(const std::string &host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1)
        return address;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::optional<sockaddr_in> result;
    // Only the first result of the lookup is used.
    if (found->ai_addr && found->ai_family == AF_INET) {
        address.sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
        result = address;
    }
    // The lookup's list is freed on both the found and the not-found path.
    freeaddrinfo(found);
    return result;
}

// The socket is made non-blocking so the wait can be cut into slices that check the time-out and
// the cancel flag; the original flags come back before the socket is returned.
int connect(const std::string &host, int port, int timeoutMs, const std::atomic<bool> *cancel) {
    auto address = sockaddr4(host, port);
    if (!address)
        throw SyncError("Endereço inválido: " + host);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SyncError(systemText(errno));
    applyOptions(fd);
    int flags = fcntl(fd, F_GETFL);
    (void)fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // Immediate success, possible for a local address.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) == 0) {
        (void)fcntl(fd, F_SETFL, flags);
        return fd;
    }
    // EINPROGRESS means the connection is under way; any other error fails at once.
    if (errno != EINPROGRESS) {
        int error = errno;
        ::close(fd);
        throw SyncError(systemText(error));
    }
    pollfd waiting{fd, POLLOUT, 0};
    int ready = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(clampTimeout(timeoutMs));
    for (;;) {
        if (cancel && cancel->load()) {
            ::close(fd);
            throw SyncError("Cancelado.");
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        // Slices of at most 50 ms let a cancel be seen within about that time; EINTR only repeats
        // the slice. A 3000 ms time-out is about 60 slices.
        ready = ::poll(&waiting, 1, int(std::min<long long>(left, 50)));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            break;
    }
    // ready 0 means the deadline passed; a negative value means poll failed.
    if (ready <= 0) {
        ::close(fd);
        throw SyncError("Sem resposta.");
    }
    // A socket becoming writable only ends the attempt; SO_ERROR tells whether it connected, for
    // example ECONNREFUSED when nothing listens.
    int pending = 0;
    socklen_t length = sizeof pending;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
        pending = errno;
    if (pending != 0) {
        ::close(fd);
        throw SyncError(systemText(pending));
    }
    (void)fcntl(fd, F_SETFL, flags);
    return fd;
}

// Loops over partial sends and retries on EINTR; on any other failure it returns false without
// telling how much was sent.
bool sendAll(int fd, const char *start, const char *end) {
    while (start < end) {
        // MSG_NOSIGNAL: a peer that went away is a failed write, never a signal that ends the process.
        ssize_t sent = ::send(fd, start, std::size_t(end - start), MSG_NOSIGNAL);
        if (sent > 0)
            start += sent;
        else if (sent == 0)
            return false;
        else if (errno != EINTR)
            return false;
    }
    return true;
}

bool sendAll(int fd, std::string_view bytes) {
    return sendAll(fd, bytes.data(), bytes.data() + bytes.size());
}

// A result of 0 means the peer closed its side; -1 means nothing arrived in time or the wait was
// interrupted; -2 means the socket failed.
long receive(int fd, void *buffer, std::size_t size, int timeoutMs) {
    // Bytes already there are taken without a wait: a busy stream costs one call per read, not two.
    ssize_t ready = ::recv(fd, buffer, size, MSG_DONTWAIT);
    if (ready >= 0)
        return long(ready);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return -2;
    pollfd waiting{fd, POLLIN, 0};
    int polled = ::poll(&waiting, 1, clampTimeout(timeoutMs));
    if (polled == 0)
        return -1;
    if (polled < 0)
        return errno == EINTR ? -1 : -2;
    // poll reported the socket readable, so this recv returns without a long wait.
    ssize_t got = ::recv(fd, buffer, size, 0);
    if (got >= 0)
        return long(got);
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
}

// Gives "?" when the address cannot be written as text.
std::string addressText(const in_addr &address) {
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, text, sizeof text))
        return "?";
    return text;
}

// Gives "?" for a socket with no IPv4 peer.
std::string remoteAddress(int fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return "?";
    return addressText(peer.sin_addr);
}

// Keeps up, non-loopback IPv4 entries, each with its broadcast address when the interface has one.
std::vector<InterfaceAddress> interfaces() {
    std::vector<InterfaceAddress> result;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0 || !list)
        return result;
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK) ||
            entry->ifa_addr->sa_family != AF_INET)
            continue;
        InterfaceAddress item;
        item.address = addressText(reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr);
        if ((entry->ifa_flags & IFF_BROADCAST) && entry->ifa_broadaddr && entry->ifa_broadaddr->sa_family == AF_INET)
            item.broadcast = addressText(reinterpret_cast<const sockaddr_in *>(entry->ifa_broadaddr)->sin_addr);
        result.push_back(std::move(item));
    }
    freeifaddrs(list);
    return result;
}

// An address listed on more than one entry appears once, in first-seen order.
std::vector<std::string> localAddresses() {
    std::vector<std::string> result;
    for (const auto &entry : interfaces())
        if (std::find(result.begin(), result.end(), entry.address) == result.end())
            result.push_back(entry.address);
    return result;
}

} // namespace SyncSocket

// Linux allows thread names of 15 characters, so longer names are cut: "Dorv sync listen" becomes
// "Dorv sync liste"; failures are ignored.
void nameSyncThread(const std::string &name) {
    (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

} // namespace dorv
