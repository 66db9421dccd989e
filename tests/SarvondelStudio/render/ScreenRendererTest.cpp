/*
 * Checks ScreenRenderer against plans from SliceMath or built by hand. It covers synchronous BGRA
 * renders read back pixel by pixel, the sampling that sliceSetup picks for each reduction, the
 * begin/finish pair that holds one picture for a later fetch, UYVY packing, and the inputs it
 * refuses. Sources come from the makeBgra and solidBgra helpers and are compared with pixelAt and
 * near. Several tests reuse one renderer, so within a test its renders() count and any begun
 * picture carry over from call to call.
 */
#include "RenderTestSupport.h"

#include "SarvondelStudio/render/ScreenRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dorv;
using namespace dorv::test;

namespace {

// Passes nullptr as SliceMath::plan's first argument and fits the canvas into the screen. For
// 64x32 into 16x16 the test below expects a 16x8 picture with black bands above and below it.
ScreenPlan letterbox(int canvasW, int canvasH, int screenW, int screenH) {
    return SliceMath::plan(nullptr, canvasW, canvasH, screenW, screenH);
}

} // namespace

// The plan has a size but no draws, so no part of the blue source may show. Sweep{60, 8} must
// leave columns 60 to 63 white on every row, with everything left of them opaque black.
TEST(ScreenRenderer, AnEmptyPlanIsOpaqueBlackUnderTheSweepBar) {
    ScreenRenderer renderer;
    ScreenPlan plan;
    plan.width = 64;
    plan.height = 4;
    auto source = solidBgra(8, 8, {0, 0, 255, 255});
    auto out = renderer.renderBGRA(plan, source, std::nullopt, std::nullopt, ScreenRenderer::Sweep{60, 8});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), 64);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 4; ++y)
            ASSERT_EQ(pixelAt(*out, x, y), (x >= 60 ? Bgra{255, 255, 255, 255} : Bgra{0, 0, 0, 255})) << x << "," << y;
    // Only a render that returned a picture is counted, as the refusals test at the end confirms
    // with zero.
    EXPECT_EQ(renderer.renders(), 1);
}

TEST(ScreenRenderer, AnExactSliceIsCopiedPixelForPixel) {
    ScreenRenderer renderer;
    // Every channel changes with position, so a shifted or filtered copy would differ somewhere.
    // The largest values are 31*7 = 217 and 17*13 = 221, both inside a byte.
    auto source = makeBgra(32, 18, [](int x, int y) { return Bgra{x * 7, y * 13, (x * y) % 256, 255}; });
    ScreenPlan plan = letterbox(32, 18, 32, 18);
    ASSERT_EQ(plan.draws.size(), 1u);
    ASSERT_TRUE(plan.draws[0].exact);
    auto out = renderer.renderBGRA(plan, source);
    ASSERT_TRUE(out);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(pixelAt(*out, x, y), pixelAt(*source, x, y)) << x << "," << y;
}

// The 64x32 canvas fits as 16x8 inside 16x16, which leaves 4-row bands at rows 0 to 3 and 12 to
// 15. The reduction is 64/16 = 4 on each axis, so row 7 lies inside the picture and each pixel
// averages 8 black and 8 white checks: 127.5, within 2 of 128.
TEST(ScreenRenderer, LetterboxesAScaledPictureAndAveragesStrongReductions) {
    ScreenRenderer renderer;
    // One-pixel checks reduced four times: every screen pixel averages a 4 x 4 block of them.
    auto checks = makeBgra(64, 32, [](int x, int y) {
        int v = (x + y) % 2 ? 255 : 0;
        return Bgra{v, v, v, 255};
    });
    auto out = renderer.renderBGRA(letterbox(64, 32, 16, 16), checks);
    ASSERT_TRUE(out);
    EXPECT_EQ(pixelAt(*out, 8, 0), (Bgra{0, 0, 0, 255})) << "band above the picture";
    EXPECT_EQ(pixelAt(*out, 8, 15), (Bgra{0, 0, 0, 255})) << "band below the picture";
    for (int x = 0; x < 16; ++x)
        EXPECT_TRUE(near(pixelAt(*out, x, 7), {128, 128, 128, 255}, 2)) << x;
}

// The cases show the rule by reduction factor. A factor of 3 gives 3 taps a texel apart (1/3840).
// An exact 2 gives one linear tap with no step, but becomes 2 taps in a window or when the texture
// is smaller than its canvas. A factor of 1.2 takes 1 tap, and a factor of 10 is capped at 6 taps
// spaced 10/6 texel. A magnification uses nearest sampling only in a window.
TEST(ScreenRenderer, SliceSamplingFollowsTheReduction) {
    struct Case {
        const char *name;
        SliceDraw draw;
        // When the texture is smaller than the canvas, the source rectangle is measured against
        // the texture, so 3840 canvas pixels drawn to 1920 is no reduction at all.
        int canvasW, canvasH, textureW, textureH;
        bool window;
        bool nearest;
        bool half; // an exact halving: one linear tap
        // Steps are in normalised texture coordinates, so one texel of a 3840-wide texture is
        // 1/3840.
        float tapsX, tapsY, stepX, stepY;
    };
    const Case cases[] = {
        {"4K to 720p",
         {0, 0, 3840, 2160, 0, 0, 1280, 720, 0, false},
         3840,
         2160,
         3840,
         2160,
         false,
         false,
         false,
         3,
         3,
         1.0f / 3840,
         1.0f / 2160},
        {"4K to 1080p, an exact halving",
         {0, 0, 3840, 2160, 0, 0, 1920, 1080, 0, false},
         3840,
         2160,
         3840,
         2160,
         false,
         false,
         true,
         1,
         1,
         0,
         0},
        {"halving a texture smaller than its canvas",
         {0, 0, 3840, 2160, 0, 0, 1920, 1080, 0, false},
         3840,
         2160,
         1920,
         1080,
         false,
         false,
         false,
         1,
         1,
         0,
         0},
        {"halving in a window",
         {0, 0, 3840, 2160, 0, 0, 1920, 1080, 0, false},
         3840,
         2160,
         3840,
         2160,
         true,
         false,
         false,
         2,
         2,
         1.0f / 3840,
         1.0f / 2160},
        {"halving one axis only",
         {0, 0, 3840, 2160, 0, 0, 1920, 2160, 0, false},
         3840,
         2160,
         3840,
         2160,
         false,
         false,
         false,
         2,
         1,
         1.0f / 3840,
         1.0f / 2160},
        {"1080p to 900p",
         {0, 0, 1920, 1080, 0, 0, 1600, 900, 0, false},
         1920,
         1080,
         1920,
         1080,
         false,
         false,
         false,
         1,
         1,
         0,
         0},
        {"exact",
         {0, 0, 1920, 1080, 0, 0, 1920, 1080, 0, true},
         1920,
         1080,
         1920,
         1080,
         false,
         true,
         false,
         1,
         1,
         0,
         0},
        // A quarter turn measures the source width against the destination height.
        {"turned",
         {0, 0, 1920, 1080, 0, 0, 540, 960, 1, false},
         1920,
         1080,
         1920,
         1080,
         false,
         false,
         true,
         1,
         1,
         0,
         0},
        {"turned, a third",
         {0, 0, 1920, 1080, 0, 0, 360, 640, 1, false},
         1920,
         1080,
         1920,
         1080,
         false,
         false,
         false,
         3,
         3,
         1.0f / 1920,
         1.0f / 1080},
        {"reduction capped at 6 taps",
         {0, 0, 3840, 2160, 0, 0, 384, 216, 0, false},
         3840,
         2160,
         3840,
         2160,
         false,
         false,
         false,
         6,
         6,
         10.0f / 6 / 3840,
         10.0f / 6 / 2160},
        {"magnified in a window",
         {0, 0, 100, 100, 0, 0, 400, 400, 0, false},
         100,
         100,
         100,
         100,
         true,
         true,
         false,
         1,
         1,
         0,
         0},
        {"magnified without a window",
         {0, 0, 100, 100, 0, 0, 400, 400, 0, false},
         100,
         100,
         100,
         100,
         false,
         false,
         false,
         1,
         1,
         0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the same 3840x2160 destination bounds and the same 1; only the draw, the
        // sizes and the window flag vary.
        auto setup = ScreenRenderer::sliceSetup(c.draw, QRectF(0, 0, 3840, 2160), c.canvasW, c.canvasH, c.textureW,
                                                c.textureH, 1, c.window);
        ASSERT_TRUE(setup);
        EXPECT_EQ(setup->nearest, c.nearest);
        EXPECT_EQ(setup->half, c.half);
        EXPECT_FLOAT_EQ(setup->uniforms.taps[0], c.tapsX);
        EXPECT_FLOAT_EQ(setup->uniforms.taps[1], c.tapsY);
        EXPECT_NEAR(setup->uniforms.tapStep[0], c.stepX, 1e-9);
        EXPECT_NEAR(setup->uniforms.tapStep[1], c.stepY, 1e-9);
    }
    // A source rectangle of zero width yields no setup at all, rather than taps over nothing.
    EXPECT_FALSE(ScreenRenderer::sliceSetup({0, 0, 0, 10, 0, 0, 10, 10, 0, false}, QRectF(0, 0, 10, 10), 10, 10, 10, 10,
                                            1, false))
        << "an empty source rectangle draws nothing";
}

// Each reference is rendered at full size through the exact path, then averaged in 2x2 blocks
// here. The halved render must match it to within 1 in every channel. Orientation 1 swaps the
// screen to 36x64, and orientation 4 keeps 64x36 but mirrors it.
TEST(ScreenRenderer, AnExactHalvingAveragesEachBlockOfFourPixels) {
    // Values that differ from pixel to pixel in every channel, so a tap off the texel corners shows.
    auto source = makeBgra(64, 36, [](int x, int y) {
        return Bgra{(x * 37 + y * 11) % 256, (x * 5 + y * 71) % 256, (x * y * 13 + 7) % 256, 255};
    });
    // The reference of each case is the source as the exact slice draws it (turned as the slice),
    // averaged over 2 x 2 blocks on the processor.
    struct Case {
        const char *name;
        int orient;
        int width, height; // the screen at full size
    };
    const Case cases[] = {{"upright", 0, 64, 36}, {"a quarter turn", 1, 36, 64}, {"mirrored", 4, 64, 36}};
    ScreenRenderer renderer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenPlan full;
        full.width = c.width;
        full.height = c.height;
        full.draws.push_back({0, 0, 64, 36, 0, 0, c.width, c.height, c.orient, true});
        auto reference = renderer.renderBGRA(full, source);
        ASSERT_TRUE(reference);
        ScreenPlan half;
        half.width = c.width / 2;
        half.height = c.height / 2;
        half.draws.push_back({0, 0, 64, 36, 0, 0, c.width / 2, c.height / 2, c.orient, false});
        // This confirms that the half path really is the one drawn, so the comparison tests that
        // path and not the general filter.
        ASSERT_TRUE(
            ScreenRenderer::sliceSetup(half.draws[0], QRectF(0, 0, half.width, half.height), 64, 36, 64, 36, 1, false)
                ->half);
        auto out = renderer.renderBGRA(half, source);
        ASSERT_TRUE(out);
        for (int y = 0; y < c.height / 2; ++y)
            for (int x = 0; x < c.width / 2; ++x) {
                Bgra a = pixelAt(*reference, 2 * x, 2 * y), b = pixelAt(*reference, 2 * x + 1, 2 * y);
                Bgra d = pixelAt(*reference, 2 * x, 2 * y + 1), e = pixelAt(*reference, 2 * x + 1, 2 * y + 1);
                // For example, 10, 11, 11 and 12 average 11.0 and round to 11. A halfway value
                // such as 10.5 rounds away from zero to 11.
                auto mean = [](int p, int q, int r, int t) { return int(std::lround((p + q + r + t) / 4.0)); };
                Bgra want{mean(a.b, b.b, d.b, e.b), mean(a.g, b.g, d.g, e.g), mean(a.r, b.r, d.r, e.r), 255};
                ASSERT_TRUE(near(pixelAt(*out, x, y), want, 1)) << x << "," << y;
            }
    }
}

// At most one begun picture waits at a time. A second begin replaces the first unfetched one,
// finish hands it out once, and an empty plan is refused without leaving anything to fetch.
TEST(ScreenRenderer, ABegunPictureIsFetchedLaterAndADrawNeverFetchedIsReplaced) {
    ScreenRenderer renderer;
    EXPECT_FALSE(renderer.finishBGRA()) << "nothing begun";
    ScreenPlan plan = letterbox(8, 8, 4, 4);
    auto red = solidBgra(8, 8, {0, 0, 255, 255});
    auto blue = solidBgra(8, 8, {255, 0, 0, 255});
    ASSERT_TRUE(renderer.beginBGRA(plan, red));
    // A synchronous render in between keeps to its own target.
    auto sync = renderer.renderBGRA(plan, blue);
    ASSERT_TRUE(sync);
    EXPECT_EQ(pixelAt(*sync, 1, 1), (Bgra{255, 0, 0, 255}));
    auto first = renderer.finishBGRA();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 4);
    // The 4x4 result still holds the red it began with, even though the blue synchronous render
    // ran between begin and finish.
    EXPECT_EQ(pixelAt(*first, 3, 3), (Bgra{0, 0, 255, 255}));
    EXPECT_FALSE(renderer.finishBGRA()) << "fetched once";

    ASSERT_TRUE(renderer.beginBGRA(plan, red));
    ASSERT_TRUE(renderer.beginBGRA(plan, blue));
    auto last = renderer.finishBGRA();
    ASSERT_TRUE(last);
    EXPECT_EQ(pixelAt(*last, 0, 0), (Bgra{255, 0, 0, 255}));
    // This compares pointers: the later fetch must not reuse the buffer returned by the first.
    EXPECT_NE(last, first) << "each fetch fills a buffer of its own";
    EXPECT_FALSE(renderer.beginBGRA(ScreenPlan{}, red)) << "an empty plan";
    EXPECT_FALSE(renderer.finishBGRA());
}

TEST(ScreenRenderer, NeighbouringSlicesDoNotBleedIntoEachOther) {
    // Left half red, right half blue; the right half alone, scaled up, must stay blue at its edge.
    auto source = makeBgra(16, 4, [](int x, int) { return x < 8 ? Bgra{0, 0, 255, 255} : Bgra{255, 0, 0, 255}; });
    ScreenPlan plan;
    plan.width = 40;
    plan.height = 10;
    // The draw takes source x 8 to 16 and stretches it 5 times to 40x10. Sampling at its left edge
    // must not reach into red column 7.
    plan.draws.push_back({8, 0, 8, 4, 0, 0, 40, 10, 0, false});
    ScreenRenderer renderer;
    auto out = renderer.renderBGRA(plan, source);
    ASSERT_TRUE(out);
    EXPECT_EQ(pixelAt(*out, 0, 5), (Bgra{255, 0, 0, 255}));
}

// Each UYVY pixel holds two screen pixels, so 1921 wide packs into 961. The height picks the
// matrix: 719 rows use 0.299 (luma 16 + 219 * 0.299 ≈ 81.5), and 720 uses 0.2126 (≈ 62.6).
TEST(ScreenRenderer, PacksUyvyAtHalfWidthWithTheMatrixOfItsHeight) {
    ScreenRenderer renderer;
    auto red = solidBgra(64, 36, {0, 0, 255, 255});
    struct Case {
        int width, height;
        int pairs;
        double luma; // video-range Y of pure red in the matrix the height selects
    };
    const Case cases[] = {
        {1921, 8, 961, 16 + 219 * 0.299}, {1280, 719, 640, 16 + 219 * 0.299}, {1280, 720, 640, 16 + 219 * 0.2126}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        auto out = renderer.renderUyvy(letterbox(c.width, c.height, c.width, c.height), red, c.width, c.height);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width(), c.pairs);
        EXPECT_EQ(out->height(), c.height);
        // Each pair is four bytes in U Y V Y order, so this points at pair 100 of the middle row,
        // where bytes 1 and 3 are luma and byte 2 is V.
        const std::uint8_t *middle = out->baseAddress() + std::size_t(c.height / 2) * out->bytesPerRow() + 100 * 4;
        EXPECT_NEAR(middle[1], c.luma, 1.0);
        EXPECT_NEAR(middle[3], c.luma, 1.0);
        EXPECT_GT(middle[2], 230) << "V of red";
    }
}

// An empty plan, a null source and a source already in UYVY format are all refused, and none of
// them adds to renders().
TEST(ScreenRenderer, RefusesWhatItCannotDraw) {
    ScreenRenderer renderer;
    auto source = solidBgra(4, 4, {0, 0, 0, 255});
    ScreenPlan empty;
    EXPECT_FALSE(renderer.renderBGRA(empty, source));
    EXPECT_FALSE(renderer.renderUyvy(empty, source));
    EXPECT_FALSE(renderer.renderBGRA(letterbox(4, 4, 4, 4), nullptr));
    EXPECT_FALSE(renderer.renderBGRA(letterbox(4, 4, 4, 4), PixelBuffer::create(PixelFormat::uyvy, 4, 4)));
    EXPECT_EQ(renderer.renders(), 0);
}
