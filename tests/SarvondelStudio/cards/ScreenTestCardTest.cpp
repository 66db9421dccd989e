/*
 * Checks the pure helpers of ScreenTestCard and the pictures it renders. The helpers cover card
 * size clamping, the moving sweep bar and the text label of an output slice. Two cards are then
 * rendered and sampled pixel by pixel: a plan card with coloured slice outlines, and an identify
 * card whose cyan border grows with the screen size. Colours are compared as Bgra values read with
 * pixelAt from the card's buffer.
 */
#include "SarvondelStudio/cards/ScreenTestCard.h"
#include "DorvCore/model/OutputSlice.h"
#include "tests/SarvondelStudio/render/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

using test::Bgra;
using test::pixelAt;

TEST(ScreenTestCardTest, SizesBarsAndSliceNames) {
    struct SizeCase {
        std::int64_t w, h, ew, eh;
    };
    // Sides below 2 become 2, and a negative width also becomes 2. A width of 20000 is cut to
    // 16384 with the height untouched. A square 8192 card shrinks to 5792 on both sides, so it
    // keeps its shape.
    for (const SizeCase &c : {SizeCase{1, 1, 2, 2}, SizeCase{20000, 100, 16384, 100}, SizeCase{8192, 8192, 5792, 5792},
                              SizeCase{-5, 300, 2, 300}})
        EXPECT_EQ(ScreenTestCard::cardSize(c.w, c.h), (ScreenTestCard::Size{c.ew, c.eh})) << c.w << "x" << c.h;

    struct SweepCase {
        std::int64_t width;
        double seconds;
        ScreenTestCard::Bar bar;
    };
    // Zero width or a NaN time gives an empty bar. At 479 wide and 1 s the first member is 239,
    // while 480 wide at 4 s gives 0 with the same second member 2.
    for (const SweepCase &c : {SweepCase{1920, 3.0, {960, 8}}, SweepCase{479, 1.0, {239, 2}}, SweepCase{0, 1, {0, 0}},
                               SweepCase{1920, std::nan(""), {0, 0}}, SweepCase{480, 4.0, {0, 2}}})
        EXPECT_EQ(ScreenTestCard::sweep(c.width, c.seconds), c.bar) << c.width << " " << c.seconds;

    struct NameCase {
        std::optional<std::string> name;
        std::int64_t rotation;
        bool flipH, flipV;
        std::string expected;
    };
    // With no name or a blank one, the label falls back to "Fatia" and the slice number. A real
    // name is trimmed. A rotation of 0 adds no suffix, 170 is shown as 180°, and each flip adds
    // its own mirror suffix.
    const NameCase names[] = {
        {std::nullopt, 90, false, false, "Fatia 2 · E 0,0 1920×1080 → S 1920,0 · 90°"},
        {"   ", 0, false, false, "Fatia 2 · E 0,0 1920×1080 → S 1920,0"},
        {" Palco\n", 170, true, true, "Palco · E 0,0 1920×1080 → S 1920,0 · 180° · espelho H · espelho V"},
    };
    for (const NameCase &c : names) {
        OutputSlice slice;
        slice.name = c.name;
        slice.inX = 0;
        slice.inY = 0;
        slice.inW = 1920;
        slice.inH = 1080;
        slice.rotation = c.rotation;
        slice.flipH = c.flipH;
        slice.flipV = c.flipV;
        // The number 2 and the output position 1920,0 passed here are what appear as "Fatia 2" and
        // "S 1920,0" in the expected text.
        EXPECT_EQ(ScreenTestCard::sliceName(slice, 2, 1920, 0), c.expected);
    }
}

TEST(ScreenTestCardTest, SliceOutlinesTakeTheirColoursAndThickness) {
    TestCardSpec spec;
    spec.width = 1000;
    spec.height = 600;
    spec.label = "Tela 1";
    ScreenPlan plan;
    // Seven slices on a diagonal; the seventh repeats the first colour; the last one is only 5 high.
    for (int i = 0; i < 7; ++i) {
        SliceDraw d;
        d.x0 = 20 + i * 130;
        d.y0 = 330;
        d.x1 = d.x0 + 100;
        d.y1 = i == 6 ? 335 : 430;
        plan.draws.push_back(d);
    }
    spec.plan = plan;
    spec.sliceNames = {"Um"};
    auto card = ScreenTestCard::render(spec);
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->isIdentify);
    // There are six outline colours, indexed by i % 6, so slice 6 takes colours[0] again.
    const Bgra colours[6] = {{248, 196, 18, 255}, {0, 179, 255, 255},   {113, 204, 46, 255},
                             {53, 57, 229, 255},  {255, 136, 179, 255}, {199, 110, 255, 255}};
    for (int i = 0; i < 7; ++i) {
        const int x0 = 20 + i * 130;
        // The left band at mid-height of the slice, clear of the name plate of the first.
        EXPECT_EQ(pixelAt(*card->buffer, x0, 332), colours[i % 6]) << "slice " << i;
    }
    // Slices higher than 7 have 2-pixel lines; the 5-pixel one has 1-pixel lines.
    EXPECT_EQ(pixelAt(*card->buffer, 20 + 50, 331), colours[0]);
    // Row 331 is the second row of the outline. The 2-pixel lines of slice 0 still cover it, but
    // the 1-pixel line of the 5-high slice does not, so the background shows there.
    EXPECT_EQ(pixelAt(*card->buffer, 20 + 6 * 130 + 50, 331), (Bgra{0, 0, 0, 255}));
    // Frame and corner marks (k = 600 / 12 = 50), white.
    EXPECT_EQ(pixelAt(*card->buffer, 500, 0), (Bgra{255, 255, 255, 255}));
    // The corner mark runs along the top for k = 50 pixels: x 49 is still white, while x 51 past
    // the mark is black.
    EXPECT_EQ(pixelAt(*card->buffer, 49, 3), (Bgra{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(*card->buffer, 3, 49), (Bgra{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(*card->buffer, 51, 3), (Bgra{0, 0, 0, 255}));
}

TEST(ScreenTestCardTest, IdentifyCardBorderScalesWithTheScreen) {
    struct Case {
        std::int64_t width, height;
        int border;
    };
    // At 300×100 the border is 2 pixels, and at 1920×1080 it is 18.
    for (const Case &c : {Case{300, 100, 2}, Case{1920, 1080, 18}}) {
        TestCardSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.label = "Saída 2";
        spec.number = 2;
        auto card = ScreenTestCard::render(spec);
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->isIdentify);
        const Bgra cyan{248, 196, 18, 255}, background{30, 15, 11, 255};
        // Row border - 1 is the last row of the top band and row border is the first background
        // row. The right band is checked the same way from the right edge.
        EXPECT_EQ(pixelAt(*card->buffer, int(c.width / 2), c.border - 1), cyan) << c.width;
        EXPECT_EQ(pixelAt(*card->buffer, int(c.width / 2), c.border), background) << c.width;
        EXPECT_EQ(pixelAt(*card->buffer, int(c.width) - c.border, int(c.height / 3)), cyan) << c.width;
        EXPECT_EQ(pixelAt(*card->buffer, int(c.width) - c.border - 1, 3 * c.border), background) << c.width;
    }
}

} // namespace
} // namespace dorv
