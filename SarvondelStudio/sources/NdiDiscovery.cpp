/*
 * Shares one NDI finder across the process, created on first use and not destroyed, behind a
 * ticket gate so callers take turns in arrival order. snapshot reads its sources, select filters
 * them by name, drops duplicate addresses and ranks the rest using wiredSubnets, and findAll
 * chains the three. NdiFinder runs a thread that takes a snapshot about once a second, or at once
 * after refresh, and hands it to its Poller. The Poller keeps the sorted unique names under an
 * UnfairLock and posts one discovered signal per new name; the thread holds its own reference to
 * it.
 */
#include "SarvondelStudio/sources/NdiDiscovery.h"

#include "DorvCore/util/Clock.h"
#include "DorvCore/util/TextTrim.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/sources/NdiRuntime.h"

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace dorv::sources {
namespace {

// First come, first served over a condition variable.
class TicketGate {
public:
    // With tickets 0, 1 and 2 handed out, the holder of 2 goes on only after the holders of 0 and
    // 1 have each called leave.
    void enter() {
        std::unique_lock hold(mutex_);
        std::uint64_t ticket = next_++;
        wake_.wait(hold, [&] { return serving_ == ticket; });
    }
    void leave() {
        {
            std::lock_guard hold(mutex_);
            ++serving_;
        }
        // notify_all, since each waiter waits for its own ticket and only the one that matches may
        // go on.
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};

// Allocated once and not deleted, so it is not destroyed with the other statics at exit.
TicketGate &gate() {
    static TicketGate *shared = new TicketGate;
    return *shared;
}

ndi::Instance finder = nullptr; // touched inside the gate only; never destroyed

bool isIPv4(const std::string &host, std::uint32_t &address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

} // namespace

namespace NdiDiscovery {

// Creating the finder, waiting and copying the names out all happen inside the gate. A failed
// create leaves finder null, and the next call tries again.
std::vector<Entry> snapshot(int waitMs) {
    const auto &functions = NdiRuntime::functions();
    if (!functions)
        return {};
    gate().enter();
    std::vector<Entry> entries;
    if (!finder) {
        ndi::FindCreate create;
        create.show_local_sources = true;
        finder = functions->findCreateV2(&create);
    }
    if (finder) {
        // With 0 or less the wait is skipped and the list is whatever the finder already holds.
        if (waitMs > 0)
            functions->findWaitForSources(finder, std::uint32_t(waitMs));
        std::uint32_t count = 0;
        const ndi::Source *sources = functions->findGetCurrentSources(finder, &count);
        for (std::uint32_t i = 0; sources && i < count; ++i) {
            if (!sources[i].p_ndi_name || !*sources[i].p_ndi_name)
                continue;
            Entry entry{sources[i].p_ndi_name, std::nullopt};
            if (sources[i].p_url_address)
                entry.url = std::string(sources[i].p_url_address);
            entries.push_back(std::move(entry));
        }
    }
    gate().leave();
    return entries;
}

// Cuts at the last colon: "[::1]:5961" gives "[::1]". A text with no colon, or whose only colon is
// first, comes back whole.
std::string host(const std::optional<std::string> &url) {
    if (!url || url->empty())
        return "?";
    auto colon = url->rfind(':');
    if (colon == std::string::npos || colon == 0)
        return *url;
    return url->substr(0, colon);
}

// An entry matches if its name equals `name` ignoring case, or its lowercased name ends with
// "(name)": "Cam1" matches "STUDIO (cam1)". A blank name matches nothing.
std::vector<Entry> select(const std::string &name, const std::vector<Entry> &entries,
                          const std::vector<Subnet> &wired) {
    std::string wanted(TextTrim::whitespace(name));
    if (wanted.empty())
        return {};
    std::string suffix = TextTrim::lowercased("(" + name + ")");
    std::vector<Entry> kept;
    for (const Entry &entry : entries) {
        std::string entryName = TextTrim::lowercased(entry.name);
        bool match = TextTrim::sameIgnoringCase(entry.name, name) ||
                     (entryName.size() >= suffix.size() && entryName.ends_with(suffix));
        if (!match)
            continue;
        // Same url ignoring case, or both without url, counts as a duplicate; the first one kept
        // wins.
        bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const Entry &other) {
            if (!entry.url && !other.url)
                return true;
            return entry.url && other.url && TextTrim::lowercased(*entry.url) == TextTrim::lowercased(*other.url);
        });
        if (!duplicate)
            kept.push_back(entry);
    }
    if (kept.size() < 2)
        return kept;
    auto score = [&](const Entry &entry) {
        if (!entry.url)
            return 0;
        const std::string &url = *entry.url;
        std::string hostPart = url;
        auto colon = url.rfind(':');
        if (colon != std::string::npos && colon != 0 && url.find('[') == std::string::npos)
            hostPart = url.substr(0, colon);
        std::uint32_t address = 0;
        if (!isIPv4(hostPart, address))
            return 1;
        for (const auto &[net, mask] : wired)
            if ((address & mask) == net)
                return 3;
        return 2;
    };
    // Stable, so entries with equal scores keep their snapshot order.
    std::stable_sort(kept.begin(), kept.end(), [&](const Entry &a, const Entry &b) { return score(a) > score(b); });
    return kept;
}

std::vector<Subnet> wiredSubnets() {
    std::vector<Subnet> subnets;
    ifaddrs *list = nullptr;
    // If the interface list cannot be read, the result is empty and no address gets the wired
    // preference.
    if (getifaddrs(&list) != 0)
        return subnets;
    static const char *const skipped[] = {"tun", "tap", "wg", "docker", "br-", "virbr", "veth"};
    for (ifaddrs *at = list; at; at = at->ifa_next) {
        if (!at->ifa_addr || at->ifa_addr->sa_family != AF_INET || !at->ifa_netmask || !at->ifa_name)
            continue;
        unsigned flags = at->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK))
            continue;
        std::string name = at->ifa_name;
        if (std::any_of(std::begin(skipped), std::end(skipped), [&](const char *p) { return name.rfind(p, 0) == 0; }))
            continue;
        // An interface with a wireless or phy80211 entry in sysfs is taken for Wi-Fi and skipped.
        struct stat info {};
        if (stat(("/sys/class/net/" + name + "/wireless").c_str(), &info) == 0 ||
            stat(("/sys/class/net/" + name + "/phy80211").c_str(), &info) == 0)
            continue;
        std::uint32_t address = ntohl(reinterpret_cast<sockaddr_in *>(at->ifa_addr)->sin_addr.s_addr);
        std::uint32_t mask = ntohl(reinterpret_cast<sockaddr_in *>(at->ifa_netmask)->sin_addr.s_addr);
        subnets.push_back({address & mask, mask});
    }
    freeifaddrs(list);
    return subnets;
}

// A blank name returns before the gate is taken, so it costs no wait.
std::vector<Entry> findAll(const std::string &name, int waitMs) {
    if (TextTrim::whitespace(name).empty())
        return {};
    return select(name, snapshot(waitMs), wiredSubnets());
}

} // namespace NdiDiscovery

struct NdiFinder::Poller {
    UnfairLock lock;
    std::vector<std::string> names;
    bool running = true;
    bool refreshRequested = true;
    Signal<std::string> discovered;

    // Drops blank names and duplicates differing only in case (first spelling kept), sorts
    // ignoring case, then swaps the list in and finds the new names by lowercased comparison with
    // the old list.
    void publish(const std::vector<NdiDiscovery::Entry> &entries) {
        std::vector<std::string> list;
        std::set<std::string> seen;
        for (const auto &entry : entries) {
            if (TextTrim::whitespace(entry.name).empty())
                continue;
            if (seen.insert(TextTrim::lowercased(entry.name)).second)
                list.push_back(entry.name);
        }
        std::stable_sort(list.begin(), list.end(), [](const std::string &a, const std::string &b) {
            return TextTrim::lowercased(a) < TextTrim::lowercased(b);
        });
        std::vector<std::string> added;
        // The running check and the swap are one locked step, so once stop has cleared running, a
        // later publish neither changes names nor posts.
        bool live = lock.withLock([&] {
            if (!running)
                return false;
            std::set<std::string> before;
            for (const auto &name : names)
                before.insert(TextTrim::lowercased(name));
            for (const auto &name : list)
                if (!before.count(TextTrim::lowercased(name)))
                    added.push_back(name);
            names = list;
            return true;
        });
        if (!live)
            return;
        for (const auto &name : added) {
            // Posted rather than emitted on the finder thread; running is checked again when the
            // post runs, so a stop in between suppresses the signal.
            postWhileAlive(this->weak(), [name](Poller &poller) {
                if (poller.lock.withLock([&] { return poller.running; }))
                    poller.discovered.emit(name);
            });
        }
    }

    std::weak_ptr<Poller> self;
    std::weak_ptr<Poller> weak() const { return self; }
};

NdiFinder::NdiFinder() {
    if (!NdiRuntime::functions())
        throw NdiUnavailable();
    poller_ = std::make_shared<Poller>();
    // Set before the thread starts, because publish reads it through weak().
    poller_->self = poller_;
    // The thread keeps its own reference, so the Poller outlives an NdiFinder whose thread was
    // detached.
    auto poller = poller_;
    thread_ = startThread("NDI find", ThreadQos::utility, [poller] {
        for (;;) {
            // refreshRequested starts true, so the first look does not wait; later looks wait up
            // to 1000 ms unless refresh is called.
            std::optional<int> wait = poller->lock.withLock([&]() -> std::optional<int> {
                if (!poller->running)
                    return std::nullopt;
                if (poller->refreshRequested) {
                    poller->refreshRequested = false;
                    return 0;
                }
                return 1000;
            });
            if (!wait)
                break;
            double started = Clock::seconds();
            poller->publish(NdiRuntime::functions() ? NdiDiscovery::snapshot(*wait)
                                                    : std::vector<NdiDiscovery::Entry>{});
            // A look that took 30 ms sleeps 70 ms more, so rounds are at least 0.1 s apart even
            // when nothing waits.
            double spent = Clock::seconds() - started;
            if (spent < 0.1)
                std::this_thread::sleep_for(std::chrono::duration<double>(0.1 - spent));
        }
    });
}

NdiFinder::~NdiFinder() {
    stop();
}

// Returns a copy taken under the lock.
std::vector<std::string> NdiFinder::sources() const {
    return poller_->lock.withLock([&] { return poller_->names; });
}

Signal<std::string> &NdiFinder::sourceDiscovered() {
    return poller_->discovered;
}

// Read at the start of the next round; a look already waiting finishes its wait first.
void NdiFinder::refresh() {
    poller_->lock.withLock([&] { poller_->refreshRequested = true; });
}

void NdiFinder::stop() {
    poller_->lock.withLock([&] { poller_->running = false; });
    // The thread ends after its current look (at most about a second); nobody waits for it.
    if (thread_.joinable())
        thread_.detach();
}

} // namespace dorv::sources
