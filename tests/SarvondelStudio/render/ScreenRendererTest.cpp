#include "RenderTestSupport.h"

#include "SarvondelStudio/render/ScreenRenderer.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

ScreenPlan letterbox(int canvasW, int canvasH, int screenW, int screenH) {
    return SliceMath::plan(nullptr, canvasW, canvasH, screenW, screenH);
}

} // namespace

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
    EXPECT_EQ(renderer.renders(), 1);
}

TEST(ScreenRenderer, AnExactSliceIsCopiedPixelForPixel) {
    ScreenRenderer renderer;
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

TEST(ScreenRenderer, SliceSamplingFollowsTheReduction) {
    struct Case {
        const char *name;
        SliceDraw draw;
        int canvasW, canvasH, textureW, textureH;
        bool window;
        bool nearest;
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
         3,
         3,
         1.0f / 3840,
         1.0f / 2160},
        {"4K to 1080p",
         {0, 0, 3840, 2160, 0, 0, 1920, 1080, 0, false},
         3840,
         2160,
         3840,
         2160,
         false,
         false,
         2,
         2,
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
         1,
         1,
         0,
         0},
        {"exact", {0, 0, 1920, 1080, 0, 0, 1920, 1080, 0, true}, 1920, 1080, 1920, 1080, false, true, 1, 1, 0, 0},
        // A quarter turn measures the source width against the destination height.
        {"turned",
         {0, 0, 1920, 1080, 0, 0, 540, 960, 1, false},
         1920,
         1080,
         1920,
         1080,
         false,
         false,
         2,
         2,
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
         1,
         1,
         0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto setup = ScreenRenderer::sliceSetup(c.draw, QRectF(0, 0, 3840, 2160), c.canvasW, c.canvasH, c.textureW,
                                                c.textureH, 1, c.window);
        ASSERT_TRUE(setup);
        EXPECT_EQ(setup->nearest, c.nearest);
        EXPECT_FLOAT_EQ(setup->uniforms.taps[0], c.tapsX);
        EXPECT_FLOAT_EQ(setup->uniforms.taps[1], c.tapsY);
        EXPECT_NEAR(setup->uniforms.tapStep[0], c.stepX, 1e-9);
        EXPECT_NEAR(setup->uniforms.tapStep[1], c.stepY, 1e-9);
    }
    EXPECT_FALSE(ScreenRenderer::sliceSetup({0, 0, 0, 10, 0, 0, 10, 10, 0, false}, QRectF(0, 0, 10, 10), 10, 10, 10, 10,
                                            1, false))
        << "an empty source rectangle draws nothing";
}

TEST(ScreenRenderer, NeighbouringSlicesDoNotBleedIntoEachOther) {
    // Left half red, right half blue; the right half alone, scaled up, must stay blue at its edge.
    auto source = makeBgra(16, 4, [](int x, int) { return x < 8 ? Bgra{0, 0, 255, 255} : Bgra{255, 0, 0, 255}; });
    ScreenPlan plan;
    plan.width = 40;
    plan.height = 10;
    plan.draws.push_back({8, 0, 8, 4, 0, 0, 40, 10, 0, false});
    ScreenRenderer renderer;
    auto out = renderer.renderBGRA(plan, source);
    ASSERT_TRUE(out);
    EXPECT_EQ(pixelAt(*out, 0, 5), (Bgra{255, 0, 0, 255}));
}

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
        const std::uint8_t *middle = out->baseAddress() + std::size_t(c.height / 2) * out->bytesPerRow() + 100 * 4;
        EXPECT_NEAR(middle[1], c.luma, 1.0);
        EXPECT_NEAR(middle[3], c.luma, 1.0);
        EXPECT_GT(middle[2], 230) << "V of red";
    }
}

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
