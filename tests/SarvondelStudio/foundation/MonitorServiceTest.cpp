/*
 * Tests MonitorService's choice of an output display and of a largest native mode on made-up
 * lists, and its description of the screens of the running Qt session. Also tests NetworkAdapters,
 * which keeps usable IPv4 interface addresses with routed ones first, reads gateway interfaces
 * from a Linux routing table text and lists this machine's adapters. The pure helpers take all
 * their input as arguments; getMonitors, screen, list and address ask the live system.
 */
#include "SarvondelStudio/foundation/MonitorService.h"
#include "SarvondelStudio/foundation/NetworkAdapters.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

using namespace dorv;

namespace {

// Builds a 1920x1080 display whose index 0 marks it primary and whose displayID, 100 plus the
// index, differs for each index.
MonitorInfo monitor(const std::string &device, int index) {
    MonitorInfo info;
    info.deviceName = device;
    info.index = index;
    info.isPrimary = index == 0;
    info.displayID = 100 + index;
    info.width = 1920;
    info.height = 1080;
    return info;
}

} // namespace

TEST(MonitorService, ChoosesTheSavedDisplayElseTheFirstSecondaryOne) {
    std::vector<MonitorInfo> one{monitor("eDP-1", 0)};
    std::vector<MonitorInfo> two{monitor("eDP-1", 0), monitor("HDMI-1", 1)};
    std::vector<MonitorInfo> three{monitor("eDP-1", 0), monitor("DP-2", 1), monitor("HDMI-1", 2)};
    struct Case {
        const std::vector<MonitorInfo> *monitors;
        std::optional<std::string> saved;
        std::optional<std::string> chosen;
    };
    // A saved name that matches wins; without one, or with no match, a secondary display wins over
    // the primary; a lone primary is still chosen.
    const Case cases[] = {
        {&one, std::nullopt, "eDP-1"},                             // a single display, although primary
        {&two, "hdmi-1", "HDMI-1"},                                // letter case ignored
        {&three, "HDMI-1", "HDMI-1"},   {&three, "VGA-9", "DP-2"}, // no match: the first secondary display
        {&three, std::nullopt, "DP-2"},
    };
    for (const auto &c : cases) {
        auto got = MonitorService::chooseOutput(*c.monitors, c.saved);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->deviceName, *c.chosen);
    }
    // No displays means no choice, whatever name was saved.
    EXPECT_FALSE(MonitorService::chooseOutput({}, std::string("HDMI-1")).has_value());
}

TEST(MonitorService, LargestNativeModeWins) {
    using M = MonitorService::DisplayMode;
    // 4096x2160 beats 3840x2160, and the larger 5120x2880 is passed over because it is not native.
    EXPECT_EQ(MonitorService::largestNative({{3840, 2160, true}, {4096, 2160, true}, {5120, 2880, false}}),
              std::make_pair(4096, 2160));
    // Both modes have the same pixel count; the expected answer is the portrait mode listed first.
    EXPECT_EQ(MonitorService::largestNative({{2160, 3840, true}, {3840, 2160, true}}), std::make_pair(2160, 3840));
    EXPECT_FALSE(MonitorService::largestNative({M{1920, 1080, false}}).has_value());
    EXPECT_FALSE(MonitorService::largestNative({}).has_value());
    // A native mode with zero width counts as no mode.
    EXPECT_FALSE(MonitorService::largestNative({M{0, 1080, true}}).has_value());
}

TEST(MonitorService, DescribesTheScreensOfTheSession) {
    auto monitors = MonitorService::getMonitors();
    // One entry per Qt screen, in Qt's order, the first being primary.
    ASSERT_EQ(monitors.size(), size_t(QGuiApplication::screens().size()));
    ASSERT_FALSE(monitors.empty());
    const MonitorInfo &first = monitors.front();
    EXPECT_TRUE(first.isPrimary);
    EXPECT_EQ(first.index, 0);
    EXPECT_FALSE(first.deviceName.empty());
    EXPECT_GT(first.width, 0);
    EXPECT_GT(first.height, 0);
    // The primary display's name carries "principal" and its size.
    EXPECT_EQ(first.displayName(),
              "Monitor 1 (principal) · " + std::to_string(first.width) + "x" + std::to_string(first.height));
    EXPECT_EQ(MonitorService::screen(first), QGuiApplication::screens().front());
    // A second query gives an equal first entry under operator==.
    EXPECT_EQ(MonitorService::getMonitors().front(), first); // asked afresh, same answer

    // Every screen has its own name and number and maps back to itself, also where the X server gives
    // several screens one name.
    std::set<std::string> names;
    std::set<std::uint32_t> ids;
    for (size_t i = 0; i < monitors.size(); ++i) {
        names.insert(monitors[i].deviceName);
        ids.insert(monitors[i].displayID);
        EXPECT_EQ(MonitorService::screen(monitors[i]), QGuiApplication::screens()[int(i)]) << i;
    }
    EXPECT_EQ(names.size(), monitors.size());
    EXPECT_EQ(ids.size(), monitors.size());

    MonitorInfo gone = first;
    // The XOR changes displayID, so no screen matches and screen() gives nullptr rather than
    // matching on the device name.
    gone.displayID ^= 0x5a5a5a5a;
    EXPECT_EQ(MonitorService::screen(gone), nullptr);

    MonitorInfo second = monitor("HDMI-2", 1);
    EXPECT_EQ(second.displayName(), "Monitor 2 · 1920x1080");
    // Two copies of the same display count once in a set using MonitorInfoHash.
    std::unordered_set<MonitorInfo, MonitorInfoHash> set{first, first, second};
    EXPECT_EQ(set.size(), 2u);
    MonitorInfo withNative = second;
    withNative.nativeWidth = 3840;
    withNative.nativeHeight = 2160;
    // The native size takes part in equality.
    EXPECT_FALSE(withNative == second);
}

TEST(NetworkAdapters, KeepsUsableIPv4AdaptersGatewayFirst) {
    using A = NetworkAdapters::InterfaceAddress;
    // Fields in order: name, up, running, loopback, IPv4, address.
    std::vector<A> addresses{
        {"lo", true, true, true, true, "127.0.0.1"},
        {"eth1", true, true, false, true, "10.0.0.5"},
        {"eth1", true, true, false, true, "10.0.0.6"},  // second address of the same interface
        {"wlan0", true, true, false, false, "fe80::1"}, // IPv6 only
        {"wlan0", true, true, false, true, "192.168.1.20"},
        {"usb0", true, true, false, true, "169.254.3.4"}, // self-assigned
        {"eth2", true, false, false, true, "10.1.0.1"},   // not running
        {"eth3", false, true, false, true, "10.2.0.1"},   // down
        {"Eth0", true, true, false, true, "172.16.0.2"},
        {"tun0", true, true, false, true, ""},
    };
    // The second argument names interfaces with a gateway. Loopback, IPv6, link-local 169.254,
    // down, not running and empty addresses are dropped, and an interface keeps only its first
    // address, so eth1 shows 10.0.0.5.
    auto adapters = NetworkAdapters::select(addresses, {"wlan0"});
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0], (NetworkAdapterInfo{"wlan0", "wlan0", "192.168.1.20", true}));
    EXPECT_EQ(adapters[1].id, "Eth0"); // names compared without letter case
    EXPECT_EQ(adapters[2], (NetworkAdapterInfo{"eth1", "eth1", "10.0.0.5", false}));
    EXPECT_EQ(adapters[2].label(), "eth1 · 10.0.0.5 · sem gateway");
}

TEST(NetworkAdapters, ReadsGatewaysFromTheRoutingTable) {
    // Tab-separated rows as in /proc/net/route; only wlan0's default route has both the up (1) and
    // gateway (2) flags, as flags 0003.
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "wlan0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
        "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t000000FF\t0\t0\t0\n"
        "eth1\t00000000\t0100000A\t0002\t0\t0\t100\t00000000\t0\t0\t0\n"; // gateway route that is not up
    EXPECT_EQ(NetworkAdapters::routedInterfaces(table), (std::set<std::string>{"wlan0"}));
    // Empty text, with not even a header, gives no interfaces.
    EXPECT_TRUE(NetworkAdapters::routedInterfaces("").empty());
}

TEST(NetworkAdapters, ListsThisMachinesAdapters) {
    // Whatever the machine has, each listed adapter is IPv4, not loopback, and address() finds the
    // same address by its id.
    auto adapters = NetworkAdapters::list();
    for (const auto &adapter : adapters) {
        EXPECT_TRUE(NetworkAdapterInfo::isIPv4(adapter.address));
        EXPECT_NE(adapter.address.rfind("127.", 0), 0u);
        EXPECT_EQ(NetworkAdapters::address(adapter.id), adapter.address);
    }
    EXPECT_FALSE(NetworkAdapters::address("no-such-adapter0").has_value());
}
