/*
 * Tests the NDI discovery code in two parts. NdiDiscovery::select keeps the snapshot entries whose
 * name matches a wanted name, drops entries with repeated addresses, and ranks the rest by address
 * kind against a list of wired subnets. NdiDiscovery::host takes the host out of an address text.
 * A second test drives NdiFinder and findAll against the fake NDI library. There, sources are
 * added and removed through exported functions, and discovery runs until the finder is stopped.
 */
#include "SarvondelStudio/sources/NdiDiscovery.h"
#include "SarvondelStudio/sources/NdiTypes.h"
#include "tests/SarvondelStudio/sources/SourcesTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace dorv::sources {
namespace {

using Entry = NdiDiscovery::Entry;
using AddSource = void (*)(const char *, const char *, int, int, std::uint32_t, int, int, int, int);
using RemoveSource = void (*)(const char *);

// Dotted IPv4 text becomes a host-order integer so subnet masks apply as plain numbers; a zeroed
// address is left on unparsable text.
std::uint32_t ip(const char *text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

// "CAM 1" matches names ending "(CAM 1)" in any case, and a bare "cam 1", but not "(CAM 10)".
// Entries with an address already seen are dropped, first kept. That drops the repeated PC-A and
// PC-F, which shares PC-A's address. It also drops PC-G, since "cam 1" already took the empty
// address.
TEST(NdiDiscovery, MatchesDeduplicatesAndRanksAddresses) {
    std::vector<Entry> snapshot = {{"PC-A (CAM 1)", "10.0.0.5:5961"},  {"pc-b (cam 1)", "server.local:5961"},
                                   {"PC-C (CAM 10)", "10.0.0.9:5961"}, {"cam 1", std::nullopt},
                                   {"PC-A (CAM 1)", "10.0.0.5:5961"},  {"PC-D (CAM 1)", "192.168.1.4:5962"},
                                   {"PC-E (CAM 1)", "[fe80::1]:5961"}, {"PC-F (cam 1)", "10.0.0.5:5961"},
                                   {"PC-G (CAM 1)", std::nullopt}};
    std::vector<NdiDiscovery::Subnet> wired = {{ip("192.168.1.0"), ip("255.255.255.0")}};
    auto found = NdiDiscovery::select("CAM 1", snapshot, wired);
    std::vector<std::string> names;
    for (const auto &e : found)
        names.push_back(e.name);
    // Wired IPv4 first, then other IPv4, then host names and bracketed IPv6, then no address.
    EXPECT_EQ(names,
              (std::vector<std::string>{"PC-D (CAM 1)", "PC-A (CAM 1)", "pc-b (cam 1)", "PC-E (CAM 1)", "cam 1"}));
    // A name of only blanks selects nothing.
    EXPECT_TRUE(NdiDiscovery::select("  \n", snapshot, wired).empty());
    EXPECT_EQ(NdiDiscovery::select("PC-A (CAM 1)", {{"pc-a (cam 1)", "10.0.0.5:1"}, {"PC-A (CAM 1)", "10.0.0.5:1"}}, {})
                  .size(),
              1u); // URLs differing only in letter case are one address

    // The host is the text before the port colon. Text without a colon is kept whole, and so is
    // ":5961", whose host part would be empty. No address or an empty one gives "?".
    EXPECT_EQ(NdiDiscovery::host(std::string("10.0.0.5:5961")), "10.0.0.5");
    EXPECT_EQ(NdiDiscovery::host(std::string("hostonly")), "hostonly");
    EXPECT_EQ(NdiDiscovery::host(std::string(":5961")), ":5961");
    EXPECT_EQ(NdiDiscovery::host(std::nullopt), "?");
    EXPECT_EQ(NdiDiscovery::host(std::string()), "?");
}

// "Alpha (Out)" and "ALPHA (OUT)" collapse into the first spelling added. "Hidden (Out)", added
// with 0 where the others pass 1, is never listed. Names sort ignoring case, so Alpha precedes
// zeta.
TEST(NdiDiscovery, TheFinderKeepsOneSortedNamePerSource) {
    auto add = test::fakeNdi<AddSource>("fakendi_add_source");
    auto remove = test::fakeNdi<RemoveSource>("fakendi_remove_source");
    NdiFinder finder;
    std::vector<std::string> discovered;
    // The token holds the subscription until cancel() at the end.
    auto token = finder.sourceDiscovered().add([&](const std::string &name) { discovered.push_back(name); });
    add("zeta (Out)", "10.0.0.1:1", 0, 1, ndi::fourCC("UYVY"), 16, 16, 30, 1);
    add("Alpha (Out)", "10.0.0.2:1", 0, 1, ndi::fourCC("UYVY"), 16, 16, 30, 1);
    add("ALPHA (OUT)", "10.0.0.3:1", 0, 1, ndi::fourCC("UYVY"), 16, 16, 30, 1);
    add("Hidden (Out)", "10.0.0.4:1", 0, 0, ndi::fourCC("UYVY"), 16, 16, 30, 1);
    finder.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return finder.sources().size() >= 2 && discovered.size() >= 2; }));
    EXPECT_EQ(finder.sources(), (std::vector<std::string>{"Alpha (Out)", "zeta (Out)"}));
    // Waits 0.3 s doing nothing, so any late callbacks would have arrived; the count must still be
    // one per kept name.
    test::waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(discovered.size(), 2u);
    EXPECT_EQ(NdiDiscovery::findAll("Out", 0).size(), 3u); // a bare name finds "(name)" on every computer
    // Only a whole name or the whole part in parentheses matches: "Ou" finds nothing, and "alpha
    // (out)" finds both spellings.
    EXPECT_EQ(NdiDiscovery::findAll("Ou", 0).size(), 0u);
    EXPECT_EQ(NdiDiscovery::findAll("alpha (out)", 0).size(), 2u);
    // Removing every added source and stopping the finder leaves the fake library as this test
    // found it.
    for (const char *name : {"zeta (Out)", "Alpha (Out)", "ALPHA (OUT)", "Hidden (Out)"})
        remove(name);
    finder.stop();
    token.cancel();
}

} // namespace
} // namespace dorv::sources
