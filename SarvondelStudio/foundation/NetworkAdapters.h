#pragma once
// The usable IPv4 network adapters, so that a stream can be sent from a chosen one. Every call reads the
// system afresh; safe from any thread.
#include "DorvCore/util/NetworkAdapterInfo.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dorv {

namespace NetworkAdapters {

// One address of one interface as the system lists them.
struct InterfaceAddress {
    std::string interface;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool ipv4 = false;
    std::string host; // numeric address text; empty when it could not be made
};

// The adapters that are up, running, not loopback, with an IPv4 address that is not link-local
// (169.254.x.x), one per interface (its first such address); those with a router first, then by name
// ignoring letter case, stable otherwise. Empty when the address list cannot be read.
std::vector<NetworkAdapterInfo> list();
// The address of the adapter with exactly this id in a fresh list; nothing when it is gone.
std::optional<std::string> address(const std::string &id);

// The selection and order of list() over given addresses and routed interfaces.
std::vector<NetworkAdapterInfo> select(const std::vector<InterfaceAddress> &addresses,
                                       const std::set<std::string> &routed);
// The interfaces that have a gateway route in a routing table in the /proc/net/route format.
std::set<std::string> routedInterfaces(const std::string &routeTable);

} // namespace NetworkAdapters

} // namespace dorv
