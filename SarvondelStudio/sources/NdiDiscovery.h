#pragma once
// The one finder of NDI sources of the process, read by one caller at a time in arrival order, and the
// two users on top of it: the addresses of a named source, best first (wired networks of this computer
// preferred), and NdiFinder, the sorted list of source names kept up to date on a thread of its own.
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/Thread.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorv::sources {

namespace NdiDiscovery {

struct Entry {
    std::string name;
    std::optional<std::string> url;
    bool operator==(const Entry &) const = default;
};

// (network, mask) in host order.
using Subnet = std::pair<std::uint32_t, std::uint32_t>;

// The sources the shared finder sees now, after waiting up to `waitMs` for a change. Empty without a
// runtime or a finder.
std::vector<Entry> snapshot(int waitMs);
// The entries of the source named `name` (a full name, or a bare source name matching "(name)" at the
// end), one per address, best first.
std::vector<Entry> findAll(const std::string &name, int waitMs);

// The matching, de-duplication and ranking of findAll over a snapshot and the wired subnets.
std::vector<Entry> select(const std::string &name, const std::vector<Entry> &entries, const std::vector<Subnet> &wired);
// The IPv4 subnets of this computer's wired interfaces that are up (no loopback, no Wi-Fi, no tunnels,
// bridges or container links).
std::vector<Subnet> wiredSubnets();
// The host part of an address ("10.0.0.5:5961" gives "10.0.0.5"); "?" for none.
std::string host(const std::optional<std::string> &url);

} // namespace NdiDiscovery

// The names of the NDI sources on the network, kept sorted on the "NDI find" thread.
class NdiFinder {
public:
    // Throws NdiUnavailable without a runtime; else starts the thread.
    NdiFinder();
    ~NdiFinder();
    NdiFinder(const NdiFinder &) = delete;
    NdiFinder &operator=(const NdiFinder &) = delete;

    std::vector<std::string> sources() const;
    // Emitted on the main thread once for each name that appears (letter case ignored).
    Signal<std::string> &sourceDiscovered();
    // The next look does not wait.
    void refresh();
    // Ends the thread after its current look; no further changes or signals.
    void stop();

    struct Poller;

private:
    std::shared_ptr<Poller> poller_;
    Thread thread_;
};

} // namespace dorv::sources
