/*
 * Finds the machine's usable IPv4 adapters, so one can be picked for sending. list() copies each
 * getifaddrs entry into a plain InterfaceAddress record. It also reads the text of /proc/net/route
 * and passes both to select(), which filters and orders them. routedInterfaces() turns that table
 * text into the set of interfaces that have a gateway route. select() and routedInterfaces() work
 * only on the values they are given. address() builds a fresh list on each call, so no state is
 * kept between calls.
 */
#include "SarvondelStudio/foundation/NetworkAdapters.h"

#include <QCollator>
#include <QString>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace dorv {

// Each data row starts with interface, destination, gateway and flags, the last two in hex. A row
// counts when its flags hold RTF_UP and RTF_GATEWAY and its gateway is nonzero. For example, flags
// "0003" (UP|GATEWAY) with a nonzero gateway adds that row's interface. Several rows for one
// interface collapse in the set.
std::set<std::string> NetworkAdapters::routedInterfaces(const std::string &routeTable) {
    std::set<std::string> routed;
    std::istringstream lines(routeTable);
    std::string line;
    // The first line is the column heading. Empty table text gives an empty set.
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway, flags;
        // Rows with fewer than four fields are skipped.
        if (!(fields >> interface >> destination >> gateway >> flags))
            continue;
        unsigned long flagBits = 0, gatewayBits = 0;
        // stoul throws on text that is not hex, or on values too large. Such a row is skipped and
        // parsing goes on.
        try {
            flagBits = std::stoul(flags, nullptr, 16);
            gatewayBits = std::stoul(gateway, nullptr, 16);
        } catch (const std::exception &) {
            continue;
        }
        if ((flagBits & RTF_UP) && (flagBits & RTF_GATEWAY) && gatewayBits != 0)
            routed.insert(interface);
    }
    return routed;
}

std::vector<NetworkAdapterInfo> NetworkAdapters::select(const std::vector<InterfaceAddress> &addresses,
                                                        const std::set<std::string> &routed) {
    std::vector<NetworkAdapterInfo> adapters;
    std::set<std::string> seen;
    for (const auto &entry : addresses) {
        // rfind with position 0 is a prefix test.
        if (!entry.up || !entry.running || entry.loopback || !entry.ipv4 || entry.interface.empty() ||
            entry.host.empty() || !NetworkAdapterInfo::isIPv4(entry.host) || entry.host.rfind("169.254.", 0) == 0 ||
            seen.count(entry.interface))
            continue;
        // Only interfaces that passed are marked as seen. A rejected link-local address therefore
        // does not hide a later usable address of the same interface.
        seen.insert(entry.interface);
        // Linux has no separate display names for interfaces: the name is the interface name.
        adapters.push_back({entry.interface, entry.interface, entry.host, routed.count(entry.interface) > 0});
    }
    QCollator collator; // the user's locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Adapters with a router come first, then by collated name. For example, a routed "wlan0"
    // sorts before an unrouted "eth0". Equal names keep the getifaddrs order.
    std::stable_sort(adapters.begin(), adapters.end(), [&](const NetworkAdapterInfo &a, const NetworkAdapterInfo &b) {
        if (a.hasGateway != b.hasGateway)
            return a.hasGateway;
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return adapters;
}

std::vector<NetworkAdapterInfo> NetworkAdapters::list() {
    ifaddrs *head = nullptr;
    if (getifaddrs(&head) != 0)
        return {};
    std::vector<InterfaceAddress> addresses;
    // getifaddrs gives one entry per address, so an interface with several addresses yields
    // several records here.
    for (ifaddrs *it = head; it; it = it->ifa_next) {
        InterfaceAddress entry;
        // A missing name becomes empty text, which select() rejects.
        entry.interface = it->ifa_name ? it->ifa_name : "";
        entry.up = it->ifa_flags & IFF_UP;
        entry.running = it->ifa_flags & IFF_RUNNING;
        entry.loopback = it->ifa_flags & IFF_LOOPBACK;
        entry.ipv4 = it->ifa_addr && it->ifa_addr->sa_family == AF_INET;
        if (entry.ipv4) {
            char text[INET_ADDRSTRLEN] = {};
            auto *in = reinterpret_cast<const sockaddr_in *>(it->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                entry.host = text;
        }
        addresses.push_back(std::move(entry));
    }
    // The records hold their own string copies, so the list can be freed here.
    freeifaddrs(head);

    // When the table cannot be read, the text is empty and no adapter is marked as having a
    // gateway.
    std::ifstream table("/proc/net/route");
    std::ostringstream routes;
    routes << table.rdbuf();
    return select(addresses, routedInterfaces(routes.str()));
}

// A linear search over a freshly read list.
std::optional<std::string> NetworkAdapters::address(const std::string &id) {
    for (const auto &adapter : list())
        if (adapter.id == id)
            return adapter.address;
    return std::nullopt;
}

} // namespace dorv
