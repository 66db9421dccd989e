#pragma once
// Discovery on the local network: a small JSON beacon sent about once a second to the broadcast
// addresses, to this computer and to the partner's last address, and a receive thread that hands every
// beacon carrying the protocol's magic to the owner.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/sync/SyncProtocol.h"
#include "DorvCore/sync/SyncVocabulary.h"
#include "DorvCore/util/UnfairLock.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dorv {

struct BeaconBody {
    std::string magic{SyncProtocol::magic};
    std::int64_t protocol = SyncProtocol::version;
    Uuid nodeId = Uuid::random();
    std::string machineName;
    std::string platform;
    std::string app;
    std::int64_t port = 0;
    std::vector<std::string> addresses;
    SyncRole role = SyncRole::standalone;
    std::int64_t term = 0;
    std::optional<Uuid> partnerId;
    std::string project;
    bool pinRequired = false;
    std::optional<std::vector<std::string>> features;

    // Never fails on a value; a missing "Magic" reads as the empty text, a missing "NodeId" as a new
    // random id. Throws JsonDecodeError only when `value` is no object.
    static BeaconBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

// What the engine keeps of a computer it heard.
struct DiscoveredPeer {
    Uuid nodeId;
    std::string machineName;
    std::string platform;
    std::string app;
    std::string address; // the datagram's sender
    std::int64_t port = 0;
    SyncRole role = SyncRole::standalone;
    std::optional<Uuid> partnerId;
    std::string project;
    bool pinRequired = false;
    bool compatible = true; // the beacon's protocol is ours
    double lastSeen = 0;    // engine clock, ms
    std::optional<std::vector<std::string>> features;

    explicit DiscoveredPeer(const Uuid &nodeId) : nodeId(nodeId) {}
    static DiscoveredPeer from(const BeaconBody &beacon, const std::string &address, double nowMs);
    const Uuid &id() const { return nodeId; }
    bool operator==(const DiscoveredPeer &) const = default;
};

class BeaconService {
public:
    BeaconService(int port, SyncLog &log);
    ~BeaconService();
    BeaconService(const BeaconService &) = delete;
    BeaconService &operator=(const BeaconService &) = delete;

    // Binds the UDP port (shared with other programs) and starts the receive thread; on failure sets
    // error() instead of throwing.
    void start();
    // Sends `beacon` once to 255.255.255.255, 127.0.0.1, every interface broadcast address and the
    // non-empty dotted `extraTargets`, each address once. Nothing after dispose().
    void send(const BeaconBody &beacon, const std::vector<std::string> &extraTargets);
    // Stops the receive thread and closes the socket before returning.
    void dispose();

    std::optional<std::string> error() const { return error_.wrapped(); }
    bool running() const { return running_.wrapped(); }

    // Runs on the receive thread with each beacon and its sender's address; set before start().
    std::function<void(const BeaconBody &, const std::string &address)> onBeacon;

private:
    void receiveLoop();

    int port_;
    SyncLog &log_;
    UnfairLock fdLock_;
    int fd_ = -1;
    Locked<bool> running_{false};
    Locked<std::optional<std::string>> error_;
    std::thread thread_;
};

} // namespace dorv
