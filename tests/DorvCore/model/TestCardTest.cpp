/*
 * Checks the test card layout that TestCard derives from a picture size: its block split, element
 * sizes, the rectangles of every element and the texts it prints. Sizes and rectangles are
 * computed when the card is built, so each test constructs a card once and queries it per block
 * index. Other tests cover the static helpers for frame rates and time codes, the moving sweep
 * bars that follow a frame number and rate, and the exact match that tells a card layer from other
 * layers.
 */
#include "DorvCore/model/TestCard.h"
#include "DorvCore/model/CompositeLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace dorv;

TEST(TestCard, FullHdLayout) {
    TestCard card(1920, 1080);
    EXPECT_EQ(card.blocks, 2);
    EXPECT_EQ(card.sweepThickness, 8);
    EXPECT_EQ(card.glyphHeight, 119);
    EXPECT_EQ(card.digitWidth, 71);
    EXPECT_EQ(card.colonWidth, 36);
    EXPECT_EQ(card.cadenceSize, 36);
    // A 1920 wide picture is split into two blocks of 960 that share the full height, and every
    // per-block element is placed inside its own block.
    EXPECT_EQ(card.block(0), (PixelRect{0, 0, 960, 1080}));
    EXPECT_EQ(card.block(1), (PixelRect{960, 0, 960, 1080}));

    auto bars = card.bars(0);
    ASSERT_EQ(bars.size(), 7u);
    EXPECT_EQ(bars[0], (TestCardFill{PixelRect{38, 108, 126, 108}, 0xFFBFBFBF}));
    // Only the right edge of the last bar is pinned: with the first bar at 38 and 126 wide, seven
    // bars end at 922 rather than 920, so the spare pixels go somewhere in the row.
    EXPECT_EQ(bars[6].rect.x + bars[6].rect.w, 922);
    EXPECT_EQ(bars[6].argb, 0xFF0000BFu);

    auto steps = card.steps(0);
    ASSERT_EQ(steps.size(), 11u);
    EXPECT_EQ(steps[0], (TestCardFill{PixelRect{38, 216, 80, 76}, 0xFF000000}));
    EXPECT_EQ(steps[10], (TestCardFill{PixelRect{842, 216, 80, 76}, 0xFFFFFFFF}));
    EXPECT_EQ(steps[3].argb, 0xFF4D4D4Du); // grey 77

    auto ramps = card.ramps(0);
    ASSERT_EQ(ramps.size(), 4u);
    // The four ramp heights differ by one pixel because 173 rows are shared among four ramps. They
    // stack without gaps from y 788, so each top is the sum of the heights above it.
    std::int64_t heights[] = {43, 44, 43, 43};
    std::int64_t y = 788;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ramps[k].rect, (PixelRect{38, y, 884, heights[k]})) << k;
        y += heights[k];
    }
    EXPECT_EQ(ramps[2].argb, 0xFF00FF00u);

    EXPECT_EQ(card.circle(0), (TestCard::Circle{480, 540, 432}));
    EXPECT_EQ(card.title(0), (PixelRect{96, 324, 768, 140}));
    EXPECT_EQ(card.time(0), (PixelRect{142, 497, 676, 119}));
    // The ten cadence squares are 36 wide and step 48 apart: 246 + 9 × 48 = 678 for the last one.
    // The row spans 9 × 48 + 36 = 468.
    EXPECT_EQ(card.cadence(0, 0), (PixelRect{246, 634, 36, 36}));
    EXPECT_EQ(card.cadence(0, 9), (PixelRect{678, 634, 36, 36}));
    EXPECT_EQ(card.cadenceRow(0), (PixelRect{246, 634, 468, 36}));
    // The squares of block 1 sit at the same place as those of block 0, shifted by the block width
    // of 960.
    EXPECT_EQ(card.cadence(1, 0).x, 246 + 960);
    EXPECT_EQ(card.cornerLabel(true, true), "1920, 1080");
    EXPECT_EQ(card.cornerLabel(false, true), "0, 1080");
    // The rate is printed with a decimal comma, and the third line names the block number and its
    // x range.
    EXPECT_EQ(card.titleLines(0, 29.97),
              (std::vector<std::string>{"SARVONDEL STUDIO · CARTÃO DE TESTE", "1920 × 1080 px · 29,97 fps",
                                        "bloco 1 de 2 · x 0 a 960"}));
}

TEST(TestCard, SizesAndBlocks) {
    struct Case {
        std::int64_t w, h;
        // Expected values for each picture size, compared field by field in the loop below.
        std::int64_t blocks, sweep, glyph, digit, colon, cadence;
    } cases[] = {
        {3840, 2160, 2, 16, 238, 143, 71, 71},
        {1080, 1920, 1, 8, 170, 102, 51, 51}, // the time code would not fit: shrunk from 211
        {10, 10, 1, 4, 2, 1, 1, 4},           // laid out as 16 x 16
        {7680, 1080, 7, 8, 119, 71, 36, 36},
        {100000, 100, 16, 4, 11, 7, 3, 4},
    };
    for (const auto &c : cases) {
        TestCard card(c.w, c.h);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(card.blocks, c.blocks);
        EXPECT_EQ(card.sweepThickness, c.sweep);
        EXPECT_EQ(card.glyphHeight, c.glyph);
        EXPECT_EQ(card.digitWidth, c.digit);
        EXPECT_EQ(card.colonWidth, c.colon);
        EXPECT_EQ(card.cadenceSize, c.cadence);
    }
    // Below the smallest size the card is laid out at 16 × 16, and such a small card has only two
    // title lines instead of three.
    TestCard tiny(10, 10);
    EXPECT_EQ(tiny.width, 16);
    EXPECT_EQ(tiny.titleLines(0, 25).size(), 2u);

    TestCard wall(7680, 1080);
    // 7680 split into seven gives blocks 1097 wide. The last block still ends exactly at 7680, so
    // rounding leftovers are absorbed there.
    EXPECT_EQ(wall.block(1), (PixelRect{1097, 0, 1097, 1080}));
    EXPECT_EQ(wall.titleLines(1, 50)[2], "bloco 2 de 7 · x 1097 a 2194");
    EXPECT_EQ(wall.block(6).x + wall.block(6).w, 7680);
}

TEST(TestCard, TextsOfRatesAndTimes) {
    EXPECT_EQ(TestCard::fpsText(25), "25");
    EXPECT_EQ(TestCard::fpsText(29.97), "29,97");
    // Rates are rounded to two decimals before printing, so 29.999 becomes a whole 30 with no
    // decimal part.
    EXPECT_EQ(TestCard::fpsText(29.999), "30");
    EXPECT_EQ(TestCard::fpsText(59.94), "59,94");
    struct Case {
        double seconds, fps;
        const char *text;
    } cases[] = {
        {3725.5, 25, "01:02:05:12"},   {90000, 25, "01:00:00:00"},          {-3, 25, "00:00:00:00"},
        {12.99, 1, "00:00:12:00"},     {0.999, 30, "00:00:00:29"},          {std::nan(""), 25, "00:00:00:00"},
        {HUGE_VAL, 25, "00:00:00:00"}, {10.5, std::nan(""), "00:00:10:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TestCard::timecode(c.seconds, c.fps), c.text) << c.seconds << " @ " << c.fps;
    // Absurd inputs still give a time of day, never an overflow.
    EXPECT_EQ(TestCard::timecode(1e300, 1e300).size(), 11u);
}

TEST(TestCard, MovingPartsFollowTheFrame) {
    // Frame numbers map to one of ten squares by wrapping: 23 gives 3, and -1 wraps back to 9
    // instead of going negative.
    EXPECT_EQ(TestCard::cadenceIndex(23), 3);
    EXPECT_EQ(TestCard::cadenceIndex(-1), 9);
    EXPECT_EQ(TestCard::cadenceIndex(0), 0);
    TestCard card(1920, 1080);
    // At 25 fps frame 50 brings the bar back to x 0 and frame 49 puts it at 1881, close to 1920 ×
    // 49 / 50. A negative frame or a zero rate gives the starting position.
    EXPECT_EQ(card.verticalSweep(50, 25), (PixelRect{0, 0, 8, 1080}));
    EXPECT_EQ(card.verticalSweep(49, 25), (PixelRect{1881, 0, 8, 1080}));
    EXPECT_EQ(card.verticalSweep(-10, 25), (PixelRect{0, 0, 8, 1080}));
    EXPECT_EQ(card.verticalSweep(10, 0), (PixelRect{0, 0, 8, 1080}));
    // Close to the right edge the bar is cut, not wrapped.
    EXPECT_EQ(card.verticalSweep(199, 100), (PixelRect{1910, 0, 8, 1080}));
    // Frame 3995 at 1000 fps is 1995 into a 2000 frame crossing, about x 1915, so only 5 of the 8
    // pixels remain inside the picture.
    EXPECT_EQ(card.verticalSweep(3995, 1000), (PixelRect{1915, 0, 5, 1080}));
    EXPECT_EQ(card.horizontalSweep(25, 25), (PixelRect{0, 960, 1920, 8}));
    // The horizontal bar is clipped at the bottom the same way, keeping 5 rows at y 1075.
    EXPECT_EQ(card.horizontalSweep(28, 25), (PixelRect{0, 1075, 1920, 5}));
    // An extreme frame number with a tiny rate must still yield a rectangle that lies inside the
    // picture.
    PixelRect far = card.verticalSweep(INT64_MAX, 0.001); // no overflow, still within the picture
    EXPECT_GE(far.x, 0);
    EXPECT_GT(far.w, 0);
    EXPECT_LE(far.x + far.w, 1920);
}

TEST(TestCard, RecognisesCardLayersExactly) {
    LayerData layer;
    layer.kind = LayerSourceKind::pattern;
    layer.source = "card";
    EXPECT_TRUE(TestCard::isCard(layer));
    // The source must match "card" exactly: a different case or an empty source is no card, and
    // neither is a text layer with that source.
    layer.source = "Card";
    EXPECT_FALSE(TestCard::isCard(layer));
    layer.source = "";
    EXPECT_FALSE(TestCard::isCard(layer));
    layer.kind = LayerSourceKind::text;
    layer.source = "card";
    EXPECT_FALSE(TestCard::isCard(layer));
    // The overload that takes a CompositeLayer gives the same answer as the one that takes its
    // data.
    CompositeLayer shared([](LayerData &d) { d.kind = LayerSourceKind::pattern, d.source = "card"; });
    EXPECT_TRUE(TestCard::isCard(shared));
}
