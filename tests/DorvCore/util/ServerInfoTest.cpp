/*
 * Checks ServerInfo's process-wide host settings. setHosts overrides the built primary and legacy
 * hosts, and nullopt restores them. The URL helpers build and recognise addresses from those
 * hosts, and toLegacy swaps in the legacy host. The fixture sets both hosts before each test and
 * restores the build's afterwards, because every test in the process shares the settings.
 */
#include "DorvCore/util/ServerInfo.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

// Each test sets the hosts it needs and puts the build's hosts back afterwards.
class ServerInfoTest : public ::testing::Test {
protected:
    void SetUp() override { ServerInfo::setHosts("updates.example.org", "old.example.net"); }
    void TearDown() override { ServerInfo::setHosts(std::nullopt, std::nullopt); }
};

} // namespace

TEST_F(ServerInfoTest, HostsAndBaseAddresses) {
    EXPECT_EQ(ServerInfo::primaryHost(), "updates.example.org");
    EXPECT_EQ(ServerInfo::legacyHost(), "old.example.net");
    EXPECT_EQ(ServerInfo::primaryUrl(), "https://updates.example.org");
    EXPECT_EQ(ServerInfo::legacyUrl(), "https://old.example.net");
    EXPECT_EQ(ServerInfo::markerHeader, "X-Sarvondel-Studio");
}

TEST_F(ServerInfoTest, SettingsGiveOnlyPlainHostNames) {
    ServerInfo::setHosts(std::nullopt, std::nullopt);
    const std::string builtPrimary = ServerInfo::primaryHost();
    const std::string builtLegacy = ServerInfo::legacyHost();
    EXPECT_EQ(builtPrimary, DORV_TEST_SERVICE_HOST);
    EXPECT_EQ(builtLegacy, DORV_TEST_SERVICE_FALLBACK_HOST);

    // A setting with a path, user part, blank, port, query or brackets, or an empty one, is
    // ignored and the built host stays.
    for (const char *bad : {"", "evil.example/path", "user@evil.example", "a b", "host:443", "host?x", "[::1]"}) {
        ServerInfo::setHosts(bad, bad);
        EXPECT_EQ(ServerInfo::primaryHost(), builtPrimary) << bad;
        EXPECT_EQ(ServerInfo::legacyHost(), builtLegacy) << bad;
    }
    // Each host falls back on its own: a valid primary is taken while nullopt keeps the built
    // legacy host.
    ServerInfo::setHosts("mirror-1.example.com", std::nullopt);
    EXPECT_EQ(ServerInfo::primaryHost(), "mirror-1.example.com");
    EXPECT_EQ(ServerInfo::legacyHost(), builtLegacy);
}

TEST_F(ServerInfoTest, RecognisesHostsIgnoringCase) {
    // Only the host of an absolute address is compared, ignoring case, user part, port, path and
    // query. A host that merely begins with the configured one, a host named in a path or query,
    // and file or relative addresses do not match.
    EXPECT_TRUE(ServerInfo::isPrimary("HTTPS://UPDATES.EXAMPLE.ORG"));
    EXPECT_TRUE(ServerInfo::isPrimary("https://updates.example.org:8443/api/v1?x=1"));
    EXPECT_TRUE(ServerInfo::isPrimary("https://someone@Updates.Example.Org/"));
    EXPECT_FALSE(ServerInfo::isPrimary("https://old.example.net/api"));
    EXPECT_FALSE(ServerInfo::isPrimary("https://updates.example.org.evil.test/"));
    EXPECT_FALSE(ServerInfo::isPrimary("file:///home/operador/updates.example.org"));
    EXPECT_FALSE(ServerInfo::isPrimary("/updates.example.org/path"));
    EXPECT_FALSE(ServerInfo::isPrimary("https://evil.test/?next=https://updates.example.org"));
    EXPECT_TRUE(ServerInfo::isLegacy("https://OLD.example.net/x"));
    EXPECT_FALSE(ServerInfo::isLegacy("https://updates.example.org"));

    // Without configured hosts nothing is recognised, not even an address without a host.
    ServerInfo::setHosts(std::nullopt, std::nullopt);
    // This runs only when the build has no primary host.
    if (ServerInfo::primaryHost().empty()) {
        EXPECT_FALSE(ServerInfo::isPrimary("file:///tmp"));
    }
}

TEST_F(ServerInfoTest, ToLegacyReplacesOnlyTheHost) {
    struct Case {
        const char *url;
        const char *legacy;
    };
    // Scheme, user part, port, path, query and fragment are kept and only the host changes, even
    // an IPv6 one. A text that fails to parse gives "//" plus the legacy host.
    const Case cases[] = {
        {"https://updates.example.org/api/v2/check?app=studio&v=1.2#top",
         "https://old.example.net/api/v2/check?app=studio&v=1.2#top"},
        {"https://updates.example.org", "https://old.example.net"},
        {"https://user:pw@updates.example.org:8443/a", "https://user:pw@old.example.net:8443/a"},
        {"https://[2001:db8::1]:8080/a", "https://old.example.net:8080/a"},
        {"file:///tmp/x", "file://old.example.net/tmp/x"},
        {"mailto:equipe@example.org", "mailto:equipe@example.org"}, // a rootless path cannot take a host
        {"not a url", "//old.example.net"},
        {"https://updates.example.org:80x/", "//old.example.net"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ServerInfo::toLegacy(c.url), c.legacy) << c.url;
}
