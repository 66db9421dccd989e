/*
 * Tests OutputFit::describe, which compares the project size with a monitor's size, directly or
 * through a ScreenLayout of slices. It returns a text plus mismatch and exact flags, and percent
 * formats the scale in that text. The placed helper builds slices at chosen input and output
 * rectangles so each test can set up a layout with explicit numbers.
 */
#include "DorvCore/model/OutputFit.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

// Reads inW×inH from column inX and draws it at (outX, 0) with size outW×outH; inY keeps its
// default.
OutputSlice placed(std::int64_t inX, std::int64_t inW, std::int64_t inH, std::int64_t outX, std::int64_t outW,
                   std::int64_t outH) {
    OutputSlice s;
    s.inX = inX;
    s.inW = inW;
    s.inH = inH;
    s.outX = outX;
    s.outY = 0;
    s.outW = outW;
    s.outH = outH;
    return s;
}

} // namespace

// A zero screen width leaves nothing to describe: both flags are false and the text is empty.
TEST(OutputFitTest, AScreenWithoutAreaHasNoDescription) {
    auto d = OutputFit::describe(1920, 1080, nullptr, 0, 1080, OutputFit::ledMonitor);
    EXPECT_FALSE(d.mismatch);
    EXPECT_FALSE(d.exact);
    EXPECT_EQ(d.text, "");
}

// Without a layout the whole picture is compared. Equal sizes are exact with no mismatch; any
// other size is fitted with black bars, so mismatch is true and exact false.
TEST(OutputFitTest, DescribesTheWholePictureWithoutALayout) {
    auto same = OutputFit::describe(1920, 1080, nullptr, 1920, 1080, "Monitor da Saída 2");
    EXPECT_EQ(same.text, "Monitor da Saída 2: 1920 × 1080 ✓ igual ao projeto");
    EXPECT_FALSE(same.mismatch);
    EXPECT_TRUE(same.exact);

    auto boxed = OutputFit::describe(1920, 1080, nullptr, 1280, 1024, OutputFit::ledMonitor);
    EXPECT_EQ(boxed.text, "Monitor do LED: 1280 × 1024 · a imagem de 1920 × 1080 é encaixada mantendo a "
                          "proporção (faixas pretas)");
    EXPECT_TRUE(boxed.mismatch);
    EXPECT_FALSE(boxed.exact);
}

// Two 1920-wide slices side by side make a 3840×1080 design, and a 1920-wide monitor scales it by
// 1920/3840, which is 50% and not pixel-exact. A 640×360 design on 1920×1080 is scaled by 3, which
// is 300%.
TEST(OutputFitTest, DescribesSlicesDrawnOnADifferentMonitor) {
    std::vector<OutputSlice> two{placed(0, 1920, 1080, 0, 1920, 1080), placed(0, 1920, 1080, 1920, 1920, 1080)};
    auto reduced = ScreenLayout::from(two, 3840, 1080);
    auto d = OutputFit::describe(1920, 1080, reduced.get(), 1920, 1080, OutputFit::ledMonitor);
    EXPECT_EQ(d.text, "Monitor do LED: 2 fatias desenhadas para 3840 × 1080, monitor 1920 × 1080: reduzidas para 50% "
                      "(não fica pixel a pixel)");
    EXPECT_TRUE(d.mismatch);
    EXPECT_FALSE(d.exact);

    std::vector<OutputSlice> one{placed(0, 640, 360, 0, 640, 360)};
    auto enlarged = ScreenLayout::from(one, 640, 360);
    EXPECT_EQ(OutputFit::describe(1920, 1080, enlarged.get(), 1920, 1080, "M").text,
              "M: 1 fatia desenhada para 640 × 360, monitor 1920 × 1080: ampliada para 300% (não fica pixel a pixel)");

    // A design of another shape but the same scale is only centred.
    auto centred = ScreenLayout::from(one, 1920, 360);
    // The limiting ratio is 1920/1920 = 1, so the design is centred unscaled; the sizes still
    // differ, so mismatch is true, but no pixel is resampled, so exact is true too.
    auto c = OutputFit::describe(1920, 1080, centred.get(), 1920, 1080, "M");
    EXPECT_EQ(c.text, "M: 1 fatia desenhada para 1920 × 360, monitor 1920 × 1080: centralizada ✓ pixel a pixel");
    EXPECT_TRUE(c.mismatch);
    EXPECT_TRUE(c.exact);
}

TEST(OutputFitTest, DescribesSlicesDrawnOneToOne) {
    std::vector<OutputSlice> one{placed(0, 1920, 1080, 0, 1920, 1080)};
    // A layout with no design size counts as drawn for the monitor itself, so one full-screen
    // slice is exact with no mismatch.
    auto layout = ScreenLayout::from(one, std::nullopt, std::nullopt);
    auto d = OutputFit::describe(1920, 1080, layout.get(), 1920, 1080, OutputFit::ledMonitor);
    EXPECT_EQ(d.text, "Monitor do LED: 1920 × 1080 · 1 fatia ✓ pixel a pixel");
    EXPECT_FALSE(d.mismatch);
    EXPECT_TRUE(d.exact);
}

TEST(OutputFitTest, MarksSlicesThatReachOutsideTheScreen) {
    // The second and third slices end at 2500 and 2600, past the 1920-wide screen, which adds the
    // outside-the-screen note.
    std::vector<OutputSlice> slices{placed(0, 1000, 500, 0, 1000, 500), placed(0, 1000, 500, 1500, 1000, 500),
                                    placed(0, 1000, 500, 1600, 1000, 500)};
    auto layout = ScreenLayout::from(slices, std::nullopt, std::nullopt);
    auto d = OutputFit::describe(1920, 1080, layout.get(), 1920, 1080, "M");
    EXPECT_EQ(d.text, "M: 1920 × 1080 · 3 fatias ✓ pixel a pixel · parte fora da tela");
}

TEST(OutputFitTest, PercentHasAtMostOneDecimalWithAComma) {
    struct Case {
        double scale;
        const char *text;
    };
    const Case cases[] = {{0.5, "50%"},       {2.0 / 3.0, "66,7%"}, {1.5, "150%"},   {0.9996, "100%"},
                          {0.12345, "12,3%"}, {0.0004, "0%"},       {0.005, "0,5%"}, {3.0, "300%"}};
    for (const auto &c : cases)
        EXPECT_EQ(OutputFit::percent(c.scale), c.text) << c.scale;
}
