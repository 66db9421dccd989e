/*
 * Encodes and decodes the discovery beacon, and runs one UDP socket that both broadcasts and
 * receives beacons on a single port. start opens and binds the socket, stores it under fdLock_ and
 * launches the receive thread; send and the thread reach the descriptor only through that lock.
 * dispose clears running_ and joins the thread, which closes the socket on its way out, so send
 * does nothing afterwards. Each received datagram is decoded and passed to onBeacon only when its
 * magic matches.
 */
#include "DorvCore/sync/BeaconService.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/sync/SyncSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace dorv {

BeaconBody BeaconBody::fromJson(const Json &value) {
    JsonReader in(value);
    BeaconBody beacon;
    beacon.magic = in.readString("Magic");
    // A missing Protocol reads as 0, and DiscoveredPeer::from then marks the peer compatible only
    // if 0 equals SyncProtocol::version.
    beacon.protocol = in.readInt("Protocol", 0);
    if (auto id = in.uuid("NodeId"))
        beacon.nodeId = *id;
    beacon.machineName = in.readString("MachineName");
    beacon.platform = in.readString("Platform");
    beacon.app = in.readString("App");
    beacon.port = in.readInt("Port", 0);
    beacon.addresses = in.value<std::vector<std::string>>("Addresses", {});
    beacon.role = in.value<SyncRole>("Role", SyncRole::standalone);
    beacon.term = in.readInt64("Term", 0);
    beacon.partnerId = in.uuid("PartnerId");
    beacon.project = in.readString("Project");
    beacon.pinRequired = in.readBool("PinRequired", false);
    beacon.features = in.optional<std::vector<std::string>>("Features");
    return beacon;
}

void BeaconBody::toJson(JsonWriter &out) const {
    out.encode("Magic", magic);
    out.encode("Protocol", protocol);
    out.encodeUUID("NodeId", nodeId, true);
    out.encode("MachineName", machineName);
    out.encode("Platform", platform);
    out.encode("App", app);
    out.encode("Port", port);
    out.encodeValue("Addresses", addresses);
    out.encodeValue("Role", role);
    out.encode("Term", term);
    out.encodeUUID("PartnerId", partnerId, true);
    out.encode("Project", project);
    out.encode("PinRequired", pinRequired);
    out.encodeMaybe("Features", features, true);
}

DiscoveredPeer DiscoveredPeer::from(const BeaconBody &beacon, const std::string &address, double nowMs) {
    DiscoveredPeer peer(beacon.nodeId);
    peer.machineName = beacon.machineName;
    peer.platform = beacon.platform;
    peer.app = beacon.app;
    peer.address = address;
    peer.port = beacon.port;
    peer.role = beacon.role;
    peer.partnerId = beacon.partnerId;
    peer.project = beacon.project;
    peer.pinRequired = beacon.pinRequired;
    // Exact version equality; a peer with another version is still recorded, only flagged.
    peer.compatible = beacon.protocol == SyncProtocol::version;
    peer.lastSeen = nowMs;
    peer.features = beacon.features;
    return peer;
}

BeaconService::BeaconService(int port, SyncLog &log) : port_(port), log_(log) {}

BeaconService::~BeaconService() {
    dispose();
}

void BeaconService::start() {
    char text[256];
    // SOCK_CLOEXEC keeps the descriptor out of child processes.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // A socket failure is reported through error() only; a bind failure below also goes to the
        // log.
        error_.setWrapped("Descoberta na rede indisponível: " + std::string(strerror_r(errno, text, sizeof text)));
        return;
    }
    // Address and port reuse let several programs bind the beacon port together. SO_BROADCAST is
    // required before sendto may target a broadcast address. Failures of these calls are ignored.
    int one = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    (void)setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binding to every local address lets broadcasts arriving on any interface reach this socket.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(std::uint16_t(port_));
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        std::string message = "Descoberta na rede indisponível (porta UDP " + std::to_string(port_) +
                              "): " + std::string(strerror_r(errno, text, sizeof text));
        error_.setWrapped(message);
        log_.write(message);
        ::close(fd);
        return;
    }
    // fd_ is published before running_ turns true and before the thread starts, so the thread's
    // single read of fd_ sees this socket.
    fdLock_.withLock([&] { fd_ = fd; });
    running_.setWrapped(true);
    thread_ = std::thread([this] {
        nameSyncThread("Dorv sync beacon");
        receiveLoop();
    });
}

void BeaconService::send(const BeaconBody &beacon, const std::vector<std::string> &extraTargets) {
    // Nothing is sent before start succeeds or after dispose.
    if (!running_.wrapped())
        return;
    std::string bytes = SyncJson::string(beacon);
    // An empty text means the beacon could not be encoded.
    if (bytes.empty())
        return;
    // The loopback target lets another instance on the same computer hear the beacon.
    std::vector<std::string> targets{"255.255.255.255", "127.0.0.1"};
    for (const auto &entry : SyncSocket::interfaces())
        if (entry.broadcast)
            targets.push_back(*entry.broadcast);
    for (const auto &extra : extraTargets)
        if (!extra.empty())
            targets.push_back(extra);
    // The whole loop runs under the lock, so the receive thread cannot close the socket while a
    // send is in progress.
    fdLock_.withLock([&] {
        if (fd_ < 0)
            return;
        std::vector<std::string> sent;
        for (const auto &target : targets) {
            // Duplicates are skipped with a linear search. For example, an interface broadcast
            // address that is also an extra target is sent to once.
            if (std::find(sent.begin(), sent.end(), target) != sent.end())
                continue;
            sent.push_back(target);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(std::uint16_t(port_));
            // Text that is not a dotted IPv4 address, such as a host name, is skipped.
            if (inet_pton(AF_INET, target.c_str(), &to.sin_addr) != 1)
                continue;
            (void)::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to),
                           sizeof to);
        }
    });
}

void BeaconService::dispose() {
    running_.setWrapped(false);
    // A thread cannot join itself, so a dispose called from the receive thread, for instance
    // inside onBeacon, skips the join. A never-started thread is not joinable.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void BeaconService::receiveLoop() {
    // A datagram is at most 64 KiB: a buffer of that size never cuts a beacon with many addresses or
    // features short.
    std::vector<char> buffer(SyncProtocol::beaconBufferSize);
    // Read once, because in the code here fd_ only changes again at the end of this loop.
    int fd = fdLock_.withLock([&] { return fd_; });
    while (running_.wrapped()) {
        pollfd waiting{fd, POLLIN, 0};
        // The 500 ms timeout bounds how long dispose waits for the loop to see running_ false.
        // Timeouts and poll errors simply loop.
        if (::poll(&waiting, 1, 500) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &length);
        // Receive errors and empty datagrams are dropped.
        if (got <= 0)
            continue;
        BeaconBody beacon;
        try {
            // Undecodable datagrams are dropped without logging.
            beacon = SyncJson::decode<BeaconBody>(std::string_view(buffer.data(), std::size_t(got)));
        } catch (const std::exception &) {
            continue;
        }
        // The magic check drops datagrams from other programs sharing the port.
        if (beacon.magic != SyncProtocol::magic)
            continue;
        if (onBeacon)
            onBeacon(beacon, SyncSocket::addressText(from.sin_addr));
    }
    // The socket is closed on the thread that reads it, under the lock, so a later send sees -1
    // and skips.
    fdLock_.withLock([&] {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    });
}

} // namespace dorv
