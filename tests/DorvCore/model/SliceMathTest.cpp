/*
 * Tests SliceMath, which turns an optional list of OutputSlice regions of a canvas into a
 * ScreenPlan of SliceDraw records for a given screen. Its helpers, also tested, snap rotations,
 * build orientation codes, fit aspect ratios and split areas, and SliceLayouts places slices for
 * an editor. Each slice names a source rectangle on the canvas and an optional destination in a
 * design area. The design area is scaled uniformly and centred on the screen, while sources are
 * clipped to the canvas before drawing. Draws and plans also give log text, and plans can be
 * hashed.
 */
#include "DorvCore/model/SliceMath.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace dorv;

namespace {

// Only the source rectangle is set; the destination is left to plan's automatic placement.
OutputSlice slice(std::int64_t inX, std::int64_t inY, std::int64_t inW, std::int64_t inH) {
    OutputSlice s;
    s.inX = inX;
    s.inY = inY;
    s.inW = inW;
    s.inH = inH;
    return s;
}

OutputSlice placed(OutputSlice s, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    s.outX = x;
    s.outY = y;
    s.outW = w;
    s.outH = h;
    return s;
}

// Calls the full form of plan with an explicit design area of dw x dh and a screen of sw x sh.
ScreenPlan planOf(std::vector<OutputSlice> slices, std::int64_t cw, std::int64_t ch, std::optional<std::int64_t> dw,
                  std::optional<std::int64_t> dh, std::int64_t sw, std::int64_t sh) {
    return SliceMath::plan(std::optional<std::vector<OutputSlice>>(std::move(slices)), cw, ch, dw, dh, sw, sh);
}

SliceDraw draw(std::int64_t sx, std::int64_t sy, std::int64_t sw, std::int64_t sh, std::int64_t x0, std::int64_t y0,
               std::int64_t x1, std::int64_t y1, std::int64_t orient, bool exact) {
    return SliceDraw{sx, sy, sw, sh, x0, y0, x1, y1, orient, exact};
}

} // namespace

TEST(SliceMathTest, LetterboxesTheWholeCanvasWithoutALayout) {
    // Without slices the whole canvas becomes one draw. On an equal screen that draw is exact at
    // scale 1.
    ScreenPlan same = SliceMath::plan(nullptr, 1920, 1080, 1920, 1080);
    EXPECT_EQ(same.scale, 1.0);
    EXPECT_FALSE(same.scaled);
    ASSERT_EQ(same.draws.size(), 1u);
    EXPECT_EQ(same.draws[0], draw(0, 0, 1920, 1080, 0, 0, 1920, 1080, 0, true));

    // 1920 x 1080 into 1280 x 1024: scale is min(1280 / 1920, 1024 / 1080) = 2/3, giving 1280 x
    // 720 centred with (1024 - 720) / 2 = 152 rows above, so y runs 152..872.
    ScreenPlan smaller = SliceMath::plan(nullptr, 1920, 1080, 1280, 1024);
    EXPECT_DOUBLE_EQ(smaller.scale, 2.0 / 3.0);
    EXPECT_TRUE(smaller.scaled);
    ASSERT_EQ(smaller.draws.size(), 1u);
    EXPECT_EQ(smaller.draws[0], draw(0, 0, 1920, 1080, 0, 152, 1280, 872, 0, false));
    EXPECT_EQ(smaller.width, 1280);
    EXPECT_EQ(smaller.height, 1024);
}

TEST(SliceMathTest, AnEmptyCanvasOrScreenGivesNoDraws) {
    struct Case {
        std::int64_t cw, ch, sw, sh, width, height;
    };
    // A non-positive screen width is stored as 0 and a huge one is capped at 1048576. Only cases
    // with a screen width or canvas height below 1 are checked for having no draws.
    const Case cases[] = {
        {1920, 1080, 0, 1080, 0, 1080},
        {1920, 0, 1920, 1080, 1920, 1080},
        {1920, 1080, -5, 1080, 0, 1080},
        {1920, 1080, 5000000, 1080, 1048576, 1080},
    };
    for (const auto &c : cases) {
        ScreenPlan plan = SliceMath::plan(nullptr, c.cw, c.ch, c.sw, c.sh);
        EXPECT_EQ(plan.width, c.width);
        EXPECT_EQ(plan.height, c.height);
        if (c.sw < 1 || c.ch < 1) {
            EXPECT_TRUE(plan.draws.empty());
            EXPECT_EQ(plan.scale, 1.0);
            EXPECT_FALSE(plan.scaled);
        }
    }
}

TEST(SliceMathTest, ClipsASourceThatLeavesTheCanvas) {
    // 300 of the 400 columns are on the canvas: they fill the right three quarters of the destination.
    ScreenPlan plan = planOf({placed(slice(-100, 0, 400, 100), 0, 0, 400, 100)}, 1920, 1080, 1920, 1080, 1920, 1080);
    ASSERT_EQ(plan.draws.size(), 1u);
    // The 100 off-canvas columns are cut from the source, and the matching quarter of the 400-wide
    // destination is skipped, so x starts at 100. Sizes stay 1:1, so the draw is exact.
    EXPECT_EQ(plan.draws[0], draw(0, 0, 300, 100, 100, 0, 400, 100, 0, true));

    // A source entirely off the canvas produces no draw.
    ScreenPlan off = planOf({placed(slice(5000, 0, 400, 100), 0, 0, 400, 100)}, 1920, 1080, 1920, 1080, 1920, 1080);
    EXPECT_TRUE(off.draws.empty());
}

TEST(SliceMathTest, PlacesASliceAutomaticallyByItsTurnedAspect) {
    OutputSlice turned = slice(0, 0, 1920, 1080);
    turned.rotation = 90;
    // A 90-degree slice without a destination fills the 1080 x 1920 design area at its turned
    // aspect. That is one-to-one, so the draw is exact with orient 1.
    ScreenPlan plan = planOf({turned}, 1920, 1080, 1080, 1920, 1080, 1920);
    ASSERT_EQ(plan.draws.size(), 1u);
    EXPECT_EQ(plan.draws[0], draw(0, 0, 1920, 1080, 0, 0, 1080, 1920, 1, true));

    // An unturned 16:9 slice on a square design area is centred with bars above and below.
    ScreenPlan square = planOf({slice(0, 0, 1920, 1080)}, 1920, 1080, 1000, 1000, 1000, 1000);
    ASSERT_EQ(square.draws.size(), 1u);
    // fit gives a height of 1000 * 1080 / 1920 = 562.5, rounded to 562, and an offset of (1000 -
    // 562) / 2 = 219, so y runs 219..781.
    EXPECT_EQ(square.draws[0], draw(0, 0, 1920, 1080, 0, 219, 1000, 781, 0, false));
}

TEST(SliceMathTest, OrientationReversesTheCoveredFractions) {
    // The visible part is the right half of a 200-wide slice (the left half is off the canvas).
    struct Case {
        bool flipH, flipV;
        std::int64_t rotation;
        std::int64_t orient, x0, x1, y0, y1;
    };
    // The visible half must land where that half ends up after turning or flipping. srcX and srcW
    // stay 0 and 100 in every case because clipping happens in source space.
    const Case cases[] = {
        {false, false, 0, 0, 100, 200, 0, 100},  // visible part on the right
        {true, false, 0, 4, 0, 100, 0, 100},     // mirrored: on the left
        {false, true, 0, 6, 100, 200, 0, 100},   // upside down, not mirrored: stays on the right
        {true, true, 0, 2, 0, 100, 0, 100},      // half turn: on the left
        {false, false, 90, 1, 0, 100, 100, 200}, // turned clockwise: the right half goes to the bottom
        {false, false, 270, 3, 0, 100, 0, 100},  // turned counter-clockwise: to the top
    };
    for (const auto &c : cases) {
        OutputSlice s = placed(slice(-100, 0, 200, 100), 0, 0, 200, 100);
        // Quarter turns get a 100 x 200 destination so the draw stays one-to-one.
        if (c.rotation % 180 != 0)
            s = placed(slice(-100, 0, 200, 100), 0, 0, 100, 200);
        s.rotation = c.rotation;
        s.flipH = c.flipH;
        s.flipV = c.flipV;
        ScreenPlan plan = planOf({s}, 1000, 1000, 1000, 1000, 1000, 1000);
        ASSERT_EQ(plan.draws.size(), 1u);
        const SliceDraw &d = plan.draws[0];
        EXPECT_EQ(d.orient, c.orient);
        EXPECT_EQ(d.x0, c.x0) << "orient " << c.orient;
        EXPECT_EQ(d.x1, c.x1) << "orient " << c.orient;
        EXPECT_EQ(d.y0, c.y0) << "orient " << c.orient;
        EXPECT_EQ(d.y1, c.y1) << "orient " << c.orient;
        EXPECT_TRUE(d.exact);
        EXPECT_EQ(d.srcX, 0);
        EXPECT_EQ(d.srcW, 100);
    }
}

TEST(SliceMathTest, DestinationsWithoutAreaDrawNothing) {
    for (std::int64_t width : {0, -10}) {
        // Zero or negative destination widths are dropped, not drawn.
        ScreenPlan plan =
            planOf({placed(slice(0, 0, 100, 100), 10, 10, width, 100)}, 1920, 1080, 1920, 1080, 1920, 1080);
        EXPECT_TRUE(plan.draws.empty()) << width;
    }
}

TEST(SliceMathTest, ScalesTheDesignAreaUniformlyAndCentresIt) {
    // A 3840 x 1080 design of two slices on a 1920 x 1080 screen: half size, centred vertically.
    ScreenPlan plan = planOf(
        {placed(slice(0, 0, 1920, 1080), 0, 0, 1920, 1080), placed(slice(0, 0, 1920, 1080), 1920, 0, 1920, 1080)}, 1920,
        1080, 3840, 1080, 1920, 1080);
    // Scale is min(1920 / 3840, 1080 / 1080) = 0.5. The design shrinks to 1920 x 540, centred with
    // (1080 - 540) / 2 = 270 rows above.
    EXPECT_DOUBLE_EQ(plan.scale, 0.5);
    EXPECT_TRUE(plan.scaled);
    ASSERT_EQ(plan.draws.size(), 2u);
    EXPECT_EQ(plan.draws[0], draw(0, 0, 1920, 1080, 0, 270, 960, 810, 0, false));
    EXPECT_EQ(plan.draws[1], draw(0, 0, 1920, 1080, 960, 270, 1920, 810, 0, false));
}

TEST(SliceMathTest, AOneToOneDrawPartlyOffScreenIsStillExact) {
    // A destination starting at x = -50 is kept whole rather than clipped to the screen. x0 stays
    // -50 and the draw remains exact.
    ScreenPlan plan = planOf({placed(slice(0, 0, 400, 300), -50, 100, 400, 300)}, 1920, 1080, 1920, 1080, 1920, 1080);
    ASSERT_EQ(plan.draws.size(), 1u);
    EXPECT_EQ(plan.draws[0], draw(0, 0, 400, 300, -50, 100, 350, 400, 0, true));
}

TEST(SliceMathTest, SnapsRotationsAndBuildsOrientations) {
    struct Case {
        std::int64_t degrees, snapped;
    };
    // Rotations snap to the nearest quarter turn, with a tie such as 45 or 135 going up and -45
    // going to 0. Results are reduced into 0..270, and INT64_MAX and INT64_MIN snap to 0.
    const Case cases[] = {{44, 0},    {45, 90},  {-90, 270}, {360, 0},       {-45, 0},
                          {-46, 270}, {134, 90}, {135, 180}, {INT64_MAX, 0}, {INT64_MIN, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(SliceMath::snapRotation(c.degrees), c.snapped) << c.degrees;
    // orientOf combines a snapped rotation with flips into draw codes: a vertical flip gives 6, a
    // horizontal flip 4, both 2 (the half-turn code), and -90 gives 3.
    EXPECT_EQ(SliceMath::orientOf(0, false, true), 6);
    EXPECT_EQ(SliceMath::orientOf(0, true, false), 4);
    EXPECT_EQ(SliceMath::orientOf(0, true, true), 2);
    EXPECT_EQ(SliceMath::orientOf(-90, false, false), 3);
}

TEST(SliceMathTest, FitsIntoABoxWithTiesToEven) {
    // 1080 * 1000 / 1920 = 562.5 rounds to even 562, offset (1000 - 562) / 2 = 219. 1080 * 1080 /
    // 1920 = 607.5 rounds to even 608, offset (1920 - 608) / 2 = 656. A 1000 x 1 picture in 10 x
    // 10 gives a 10 x 1 rectangle at y = 4.
    EXPECT_EQ(SliceMath::fit(1920, 1080, 1000, 1000), (SliceMath::Rect{0, 219, 1000, 562}));
    EXPECT_EQ(SliceMath::fit(1080, 1920, 1920, 1080), (SliceMath::Rect{656, 0, 608, 1080}));
    EXPECT_EQ(SliceMath::fit(0, 1080, 1000, 1000), (SliceMath::Rect{}));
    EXPECT_EQ(SliceMath::fit(1000, 1, 10, 10), (SliceMath::Rect{0, 4, 10, 1}));
}

TEST(SliceMathTest, SplitsAnAreaIntoTilingParts) {
    // 1000 in three parts: each gets 333 and the last takes the remaining 334, so the parts tile
    // without a gap. Every destination sits at 0,0 with the part's own size.
    auto parts = SliceMath::split(1000, 100, 3, 1);
    ASSERT_EQ(parts.size(), 3u);
    const std::int64_t xs[] = {0, 333, 666};
    const std::int64_t ws[] = {333, 333, 334};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[i].inX, xs[i]);
        EXPECT_EQ(parts[i].inW, ws[i]);
        EXPECT_EQ(parts[i].inH, 100);
        EXPECT_EQ(parts[i].outX, 0);
        EXPECT_EQ(parts[i].outY, 0);
        EXPECT_EQ(parts[i].outW, ws[i]);
        EXPECT_EQ(parts[i].outH, 100);
        EXPECT_TRUE(parts[i].enabled);
        EXPECT_FALSE(parts[i].name);
    }
    EXPECT_NE(parts[0].id, parts[1].id);

    // Zero parts still gives one part, asking for 100 columns yields 64 parts, and a zero-width
    // area gives none.
    EXPECT_EQ(SliceMath::split(100, 100, 0, 1).size(), 1u);
    EXPECT_EQ(SliceMath::split(100, 100, 100, 1).size(), 64u);
    EXPECT_TRUE(SliceMath::split(0, 100, 2, 2).empty());

    // Rows outer, columns inner.
    auto grid = SliceMath::split(10, 10, 2, 2);
    ASSERT_EQ(grid.size(), 4u);
    // In a 2 x 2 split of 10 x 10, index 1 is the second column of the first row and index 2 the
    // first column of the second row.
    EXPECT_EQ(grid[1].inX, 5);
    EXPECT_EQ(grid[1].inY, 0);
    EXPECT_EQ(grid[2].inX, 0);
    EXPECT_EQ(grid[2].inY, 5);

    // An INT64_MAX width is reduced before splitting, and the two parts sum to 2147483647.
    auto huge = SliceMath::split(INT64_MAX, 10, 2, 1);
    ASSERT_EQ(huge.size(), 2u);
    EXPECT_EQ(huge[0].inW + huge[1].inW, 2147483647);
}

TEST(SliceMathTest, EditorLayouts) {
    // With these arguments each slice is 500 wide and two fit in each 1000-wide row, so the third
    // wraps to y = 100.
    auto flowed = SliceLayouts::flow(2000, 100, 4, 1, 1000);
    ASSERT_EQ(flowed.size(), 4u);
    const std::int64_t expected[4][2] = {{0, 0}, {500, 0}, {0, 100}, {500, 100}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(flowed[i].outX, expected[i][0]);
        EXPECT_EQ(flowed[i].outY, expected[i][1]);
        EXPECT_EQ(flowed[i].outW, 500);
    }
    // The first slice of a row never wraps, even when wider than the design area.
    auto wide = SliceLayouts::flow(3000, 100, 2, 1, 1000);
    EXPECT_EQ(wide[0].outY, 0);
    EXPECT_EQ(wide[1].outX, 0);
    EXPECT_EQ(wide[1].outY, 100);

    // A 1920 x 1080 canvas with a 3840 x 2160 design gives a 1920 x 1080 source at x = 0. A 1 x 1
    // design still gives a 2-pixel source and destination.
    OutputSlice first = SliceLayouts::first(1920, 1080, 3840, 2160);
    EXPECT_EQ(first.inW, 1920);
    EXPECT_EQ(first.inH, 1080);
    EXPECT_EQ(first.outW, 1920);
    EXPECT_EQ(first.outX, 0);
    OutputSlice tiny = SliceLayouts::first(1920, 1080, 1, 1);
    EXPECT_EQ(tiny.inW, 2);
    EXPECT_EQ(tiny.outH, 2);

    OutputSlice turned = slice(0, 0, 400, 300);
    turned.rotation = -90;
    // oneToOne returns the destination size that keeps a turned slice at 1:1: the sides swap for
    // -90 and stay for 180.
    EXPECT_EQ(SliceLayouts::oneToOne(turned), (std::pair<std::int64_t, std::int64_t>{300, 400}));
    turned.rotation = 180;
    EXPECT_EQ(SliceLayouts::oneToOne(turned), (std::pair<std::int64_t, std::int64_t>{400, 300}));
}

TEST(SliceMathTest, DrawsAndPlansHaveLogTextsAndHashes) {
    SliceDraw d = draw(0, 0, 1920, 1080, 0, 0, 1920, 1080, 0, true);
    // The text gives the source origin and size, the destination corners, the orientation code,
    // and "1:1" when exact.
    EXPECT_EQ(d.description(), "src 0,0 1920×1080 → 0,0–1920,1080 o0 1:1");
    EXPECT_EQ(d.width(), 1920);
    ScreenPlan plan = SliceMath::plan(nullptr, 1920, 1080, 1920, 1080);
    EXPECT_EQ(plan.description(), "1920×1080 k=1 scaled=false [src 0,0 1920×1080 → 0,0–1920,1080 o0 1:1]");
    // Two identical plans hash and compare equal, so the set keeps two of the three.
    std::unordered_set<ScreenPlan> plans{plan, SliceMath::plan(nullptr, 1920, 1080, 1920, 1080),
                                         SliceMath::plan(nullptr, 1920, 1080, 1280, 720)};
    EXPECT_EQ(plans.size(), 2u);
}
