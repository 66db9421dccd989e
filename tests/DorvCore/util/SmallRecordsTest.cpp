// Network adapters, centred positions and branding texts.
#include "DorvCore/util/Branding.h"
#include "DorvCore/util/CenteredPosition.h"
#include "DorvCore/util/NetworkAdapterInfo.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace dorv;

TEST(NetworkAdapterInfo, IPv4Addresses) {
    const char *valid[] = {"192.168.0.10", "010.001.000.255", "0.0.0.0", "255.255.255.255"};
    for (const char *text : valid)
        EXPECT_TRUE(NetworkAdapterInfo::isIPv4(text)) << text;
    const char *invalid[] = {"256.1.1.1",          "1.2.3",          "1.2.3.4.5", "1..3.4", "1.2.3.4 ", "1.2.3.0004",
                             "1.2.3.\xEF\xBC\x95", "1.2.3.\xD9\xA5", "",          ".1.2.3", "1.2.3.",   "a.b.c.d",
                             "-1.2.3.4",           "1.2.3.+4"};
    for (const char *text : invalid)
        EXPECT_FALSE(NetworkAdapterInfo::isIPv4(text)) << text;
    EXPECT_FALSE(NetworkAdapterInfo::isIPv4(std::nullopt));
}

TEST(NetworkAdapterInfo, LabelAndEquality) {
    // The label joins the second and third fields with " · ".
    const NetworkAdapterInfo withGateway{"eth0", "Cabo", "192.168.0.10", true};
    NetworkAdapterInfo without = withGateway;
    without.hasGateway = false;
    EXPECT_EQ(withGateway.label(), "Cabo · 192.168.0.10");
    // A " · sem gateway" suffix is added only when hasGateway is false.
    EXPECT_EQ(without.label(), "Cabo · 192.168.0.10 · sem gateway");
    EXPECT_NE(withGateway, without);
    // The set needs a std::hash for NetworkAdapterInfo that agrees with `==`: the repeated copy is
    // dropped, and the two records differing in hasGateway stay apart.
    std::unordered_set<NetworkAdapterInfo> set{withGateway, without, withGateway};
    EXPECT_EQ(set.size(), 2u);
}

TEST(CenteredPosition, ConvertsAndMirrors) {
    using namespace CenteredPosition;
    EXPECT_EQ(fromTopLeft(0, 0, 1920, 1080, 1920, 1080), (Point{0, 0}));
    EXPECT_EQ(toTopLeft(0, 0, 1920, 1080, 1920, 1080), (Point{0, 0}));
    // Centred coordinates put the origin at the canvas centre with y pointing up. A 100×100 box at
    // top-left 0,0 has its centre at 50,50. The canvas centre is 960,540, so x = 50−960 = −910 and
    // y = 540−50 = 490.
    EXPECT_EQ(fromTopLeft(0, 0, 100, 100, 1920, 1080), (Point{-910, 490}));
    EXPECT_EQ(toTopLeft(-910, 490, 100, 100, 1920, 1080), (Point{0, 0}));
    // Round trips with fractions and positions off the canvas.
    const Point centred = fromTopLeft(-37.25, 2000.5, 333, 77, 1280, 720);
    EXPECT_EQ(toTopLeft(centred.x, centred.y, 333, 77, 1280, 720), (Point{-37.25, 2000.5}));
    // Mirroring gives canvas width minus x minus box width: 1920−0−100 = 1820. Applying it twice
    // returns the start value.
    EXPECT_EQ(mirroredX(0, 100, 1920), 1820);
    EXPECT_EQ(mirroredX(mirroredX(123.5, 100, 1920), 100, 1920), 123.5);
}

TEST(Branding, ProductTexts) {
    EXPECT_EQ(Branding::productName, "Sarvondel Studio");
    EXPECT_EQ(Branding::company, "Sarvondel Eventos");
    EXPECT_EQ(Branding::projectExtension, "dorv");
}
