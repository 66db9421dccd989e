/*
 * Tests ScreenLayout::from, which turns output slices and an optional design canvas size into a
 * layout of SliceSpec entries that compares by value, or into null when nothing is enabled. The
 * cases cover skipping disabled slices, the cap of 64 slices, clamping of coordinates, the
 * all-or-nothing destination rectangle, folding rotation and flips into one orientation number,
 * and equality and hashing of specs.
 */
#include "DorvCore/model/ScreenLayout.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace dorv;

namespace {

// Builds a slice, enabled unless told otherwise, from its source rectangle; destination, rotation
// and flips stay at their defaults.
OutputSlice slice(std::int64_t inX, std::int64_t inY, std::int64_t inW, std::int64_t inH, bool enabled = true) {
    OutputSlice s;
    s.inX = inX;
    s.inY = inY;
    s.inW = inW;
    s.inH = inH;
    s.enabled = enabled;
    return s;
}

} // namespace

TEST(ScreenLayoutTest, NoEnabledSliceGivesNoLayout) {
    // No list, an empty list, and a list of only disabled slices all give null, not an empty
    // layout.
    EXPECT_EQ(ScreenLayout::from(std::optional<std::vector<OutputSlice>>{}, 1920, 1080), nullptr);
    EXPECT_EQ(ScreenLayout::from(std::vector<OutputSlice>{}, 1920, 1080), nullptr);
    std::vector<OutputSlice> disabled{slice(0, 0, 10, 10, false), slice(5, 5, 10, 10, false)};
    EXPECT_EQ(ScreenLayout::from(disabled, 1920, 1080), nullptr);
}

TEST(ScreenLayoutTest, KeepsTheFirst64EnabledSlicesInOrder) {
    std::vector<OutputSlice> slices;
    slices.push_back(slice(999, 0, 10, 10, false)); // does not count towards the limit
    for (int i = 0; i < 70; ++i)
        slices.push_back(slice(i, 0, 10, 10));
    // Disabled slices are skipped before counting, so the 64 kept have inX 0 to 63 and the last
    // six enabled ones are dropped.
    auto layout = ScreenLayout::from(slices, std::nullopt, std::nullopt);
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->slices().size(), 64u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(layout->slices()[std::size_t(i)].inX, i);
}

TEST(ScreenLayoutTest, ClampsCoordinatesAndSizes) {
    OutputSlice wild = slice(-5000000, 5000000, 0, 9000000);
    wild.outX = -10;
    wild.outY = 3000000;
    wild.outW = -10; // destinations only get the coordinate range, no minimum
    wild.outH = 0;
    // Source coordinates are clamped to ±1048576, and sizes to between 2 and 1048576: inW 0
    // becomes 2 and inH 9000000 becomes 1048576.
    auto layout = ScreenLayout::from(std::vector<OutputSlice>{wild}, 1920, 1080);
    ASSERT_NE(layout, nullptr);
    const SliceSpec &spec = layout->slices()[0];
    EXPECT_EQ(spec.inX, -1048576);
    EXPECT_EQ(spec.inY, 1048576);
    EXPECT_EQ(spec.inW, 2);
    EXPECT_EQ(spec.inH, 1048576);
    ASSERT_TRUE(spec.hasOut());
    EXPECT_EQ(*spec.outX, -10);
    EXPECT_EQ(*spec.outY, 1048576);
    EXPECT_EQ(*spec.outW, -10);
    EXPECT_EQ(*spec.outH, 0);
}

TEST(ScreenLayoutTest, APartialDestinationIsAutomatic) {
    OutputSlice partial = slice(0, 0, 100, 100);
    partial.outX = 1;
    partial.outY = 2;
    partial.outW = 3;
    // Setting only three of the four destination fields counts as no destination, and the spec
    // drops all four.
    auto layout = ScreenLayout::from(std::vector<OutputSlice>{partial}, std::nullopt, std::nullopt);
    ASSERT_NE(layout, nullptr);
    const SliceSpec &spec = layout->slices()[0];
    EXPECT_FALSE(spec.hasOut());
    EXPECT_FALSE(spec.outX || spec.outY || spec.outW || spec.outH);
}

TEST(ScreenLayoutTest, FoldsRotationAndFlipsIntoTheOrientation) {
    struct Case {
        std::int64_t rotation;
        bool flipH;
        bool flipV;
        std::int64_t orient;
    };
    // Rotation rounds to the nearest quarter turn, 45 going up and -46 going to -1, then wraps
    // into 0..3. A horizontal flip adds 4. A vertical flip equals a horizontal flip plus a half
    // turn, and both flips together cancel into a half turn. Example: 90 with flipV gives 4 + (1 +
    // 2) mod 4 = 7.
    const Case cases[] = {
        {0, false, false, 0},   {44, false, false, 0},  {45, false, false, 1},  {-46, false, false, 3},
        {-90, false, false, 3}, {450, false, false, 1}, {180, false, false, 2}, {0, false, true, 6},
        {0, true, false, 4},    {0, true, true, 2},     {90, false, true, 7},   {270, false, true, 5},
    };
    for (const auto &c : cases) {
        OutputSlice s = slice(0, 0, 10, 10);
        s.rotation = c.rotation;
        s.flipH = c.flipH;
        s.flipV = c.flipV;
        auto layout = ScreenLayout::from(std::vector<OutputSlice>{s}, std::nullopt, std::nullopt);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->slices()[0].orient, c.orient)
            << "rotation " << c.rotation << " flipH " << c.flipH << " flipV " << c.flipV;
    }
}

TEST(ScreenLayoutTest, DesignSizeNeedsBothSidesAboveZero) {
    std::vector<OutputSlice> one{slice(0, 0, 10, 10)};
    struct Case {
        std::optional<std::int64_t> width, height;
        std::optional<std::int64_t> expectWidth, expectHeight;
    };
    // The design size is kept only when both sides are above zero; otherwise both are dropped. A
    // kept side is clamped to 1048576, like slice coordinates.
    const Case cases[] = {
        {1920, 1080, 1920, 1080},
        {0, 1080, std::nullopt, std::nullopt},
        {1920, std::nullopt, std::nullopt, std::nullopt},
        {1920, -5, std::nullopt, std::nullopt},
        {5000000, 1080, 1048576, 1080},
    };
    for (const auto &c : cases) {
        auto layout = ScreenLayout::from(one, c.width, c.height);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->designWidth(), c.expectWidth);
        EXPECT_EQ(layout->designHeight(), c.expectHeight);
    }
}

TEST(ScreenLayoutTest, LayoutsAndSpecsCompareByValue) {
    std::vector<OutputSlice> slices{slice(0, 0, 100, 50), slice(100, 0, 100, 50)};
    auto a = ScreenLayout::from(slices, 400, 100);
    auto b = ScreenLayout::from(slices, 400, 100);
    auto c = ScreenLayout::from(slices, 400, 200);
    // Layouts are equal when their slices and design size match; a different height makes them
    // unequal.
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);

    SliceSpec absent{0, 0, 2, 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0};
    SliceSpec zero{0, 0, 2, 2, 0, 0, 0, 0, 0};
    // An absent destination and an all-zero one are different values. The set needs
    // std::hash<SliceSpec>, and equality collapses the repeated absent spec, leaving two.
    EXPECT_NE(absent, zero);
    std::unordered_set<SliceSpec> set{absent, zero, absent};
    EXPECT_EQ(set.size(), 2u);
}
