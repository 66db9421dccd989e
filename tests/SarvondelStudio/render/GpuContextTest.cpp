// The layer shaders and blend setups, drawn on the GPU and read back.
#include "RenderTestSupport.h"

#include "SarvondelStudio/render/GpuContext.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

LayerUniforms oneToOne() {
    // Uniforms that map the whole picture onto the whole target, one texel per pixel when sizes
    // match.
    return LayerUniforms::fullQuad();
}

Bgra bytesOf(double r, double g, double b, double a) {
    // Each channel is clamped to 0..1, scaled by 255 and rounded, then returned in B, G, R, A
    // order; 0.85 becomes 216.75, rounded to 217.
    auto byte = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return {byte(b), byte(g), byte(r), byte(a)};
}

} // namespace

TEST(GpuContext, BuildsEveryPipelineOnce) {
    GpuContext &gpu = GpuContext::shared();
    // The layer table is 5 rows by 4 blend columns, and every entry must have a program and know
    // its own column index.
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 4; ++column) {
            EXPECT_NE(gpu.layerPipelines[row][column].program, 0u);
            EXPECT_EQ(gpu.layerPipelines[row][column].column, column);
        }
    // layerHAP shares its program with column 0 of row rowHAP.
    EXPECT_EQ(gpu.layerHAP.program, gpu.layerPipelines[rowHAP][0].program);
    for (const GpuPipeline *unblended : {&gpu.mix, &gpu.present, &gpu.screen, &gpu.toUyvy, &gpu.screenHalf}) {
        EXPECT_NE(unblended->program, 0u);
        // Pipelines outside the blend table report column -1.
        EXPECT_EQ(unblended->column, -1);
    }
    EXPECT_NE(gpu.linearSampler, gpu.nearestSampler);
    EXPECT_EQ(&GpuContext::shared(), &gpu);
}

TEST(GpuContext, BgraAlphaIsIgnoredUnlessThePictureHasAlpha) {
    GpuBench bench;
    ASSERT_TRUE(bench.valid());
    auto picture = makeBgra(2, 1, [](int x, int) { return x == 0 ? Bgra{0, 0, 0, 0} : Bgra{64, 0, 0, 128}; });
    for (int hasAlpha : {0, 1}) {
        bench.begin(2, 1);
        LayerUniforms u = oneToOne();
        u.hasAlpha = hasAlpha;
        bench.state().draw(bench.gpu().layerBGRA, u, bench.texture(picture), 0, bench.gpu().nearestSampler);
        auto out = bench.read();
        // With hasAlpha 0 the stored alpha is replaced by 255 and the colour bytes are kept, while
        // with hasAlpha 1 alpha passes through.
        EXPECT_EQ(pixelAt(*out, 0, 0), (hasAlpha ? Bgra{0, 0, 0, 0} : Bgra{0, 0, 0, 255}));
        EXPECT_EQ(pixelAt(*out, 1, 0), (hasAlpha ? Bgra{64, 0, 0, 128} : Bgra{64, 0, 0, 255}));
    }
}

// Y, Cb, Cr samples through both YCbCr layouts and the three matrices.
TEST(GpuContext, YCbCrPicturesConvertByMatrixAndRange) {
    struct Case {
        const char *name;
        int y, cb, cr;
        int matrix;
        bool full;
        Bgra want;
    };
    // Per the case names, matrix 0, 1 and 2 are BT.601, BT.709 and BT.2020. Video range maps luma
    // 16..235 to 0..255, so BT.709 grey 126 gives (126-16)/219 ≈ 0.502, about 128.
    const Case cases[] = {
        {"video black", 16, 128, 128, 1, false, {0, 0, 0, 255}},
        {"video white", 235, 128, 128, 1, false, {255, 255, 255, 255}},
        {"full black", 0, 128, 128, 1, true, {0, 0, 0, 255}},
        {"full white", 255, 128, 128, 0, true, {255, 255, 255, 255}},
        {"BT.601 red", 81, 90, 240, 0, false, {0, 0, 255, 255}},
        {"BT.709 red", 63, 102, 240, 1, false, {0, 0, 255, 255}},
        {"BT.2020 red", 74, 97, 240, 2, false, {0, 0, 255, 255}},
        {"BT.709 grey", 126, 128, 128, 1, false, {128, 128, 128, 255}},
    };
    GpuBench bench;
    ASSERT_TRUE(bench.valid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 4 x 2 pictures of one colour in both layouts.
        auto nv12 = PixelBuffer::create(c.full ? PixelFormat::nv12Full : PixelFormat::nv12Video, 4, 2);
        for (int row = 0; row < 2; ++row)
            std::memset(nv12->baseAddress(0) + row * nv12->bytesPerRow(0), c.y, 4);
        for (int i = 0; i < 2; ++i) {
            // A 4x2 picture has one chroma row of two interleaved Cb, Cr pairs, each pair covering
            // a 2x2 block.
            nv12->baseAddress(1)[2 * i] = std::uint8_t(c.cb);
            nv12->baseAddress(1)[2 * i + 1] = std::uint8_t(c.cr);
        }
        auto uyvy = PixelBuffer::create(PixelFormat::uyvy, 4, 2);
        for (int row = 0; row < 2; ++row)
            for (int pair = 0; pair < 2; ++pair) {
                // Each 4-byte UYVY group holds Cb, Y0, Cr, Y1 for two neighbouring pixels.
                std::uint8_t *p = uyvy->baseAddress() + row * uyvy->bytesPerRow() + pair * 4;
                p[0] = std::uint8_t(c.cb);
                p[1] = std::uint8_t(c.y);
                p[2] = std::uint8_t(c.cr);
                p[3] = std::uint8_t(c.y);
            }
        LayerUniforms u = oneToOne();
        u.matrix = c.matrix;
        u.fullRange = c.full ? 1 : 0;

        bench.begin(4, 2);
        // The cache is put into use before plane textures are requested from it.
        bench.cache().beginUse();
        auto planes = bench.cache().textures(nv12);
        ASSERT_TRUE(planes);
        bench.state().draw(bench.gpu().layerNV12, u, planes->texture[0], planes->texture[1],
                           bench.gpu().nearestSampler);
        auto out = bench.read();
        EXPECT_TRUE(near(pixelAt(*out, 1, 1), c.want, 2)) << "4:2:0";

        bench.begin(4, 2);
        bench.state().draw(bench.gpu().layerUYVY, u, bench.texture(uyvy), 0, bench.gpu().nearestSampler);
        out = bench.read();
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(near(pixelAt(*out, x, 0), c.want, 2)) << "4:2:2 pixel " << x;
    }
}

TEST(GpuContext, UyvyPixelsKeepTheirOwnLuma) {
    GpuBench bench;
    ASSERT_TRUE(bench.valid());
    auto uyvy = PixelBuffer::create(PixelFormat::uyvy, 4, 1);
    // The pairs carry lumas 16, 235, 126 and 16 under neutral chroma. Expecting 0, 255, 128 and 0
    // shows each pixel keeps its own luma instead of a pair average.
    const std::uint8_t bytes[8] = {128, 16, 128, 235, 128, 126, 128, 16};
    std::memcpy(uyvy->baseAddress(), bytes, 8);
    bench.begin(4, 1);
    LayerUniforms u = oneToOne();
    bench.state().draw(bench.gpu().layerUYVY, u, bench.texture(uyvy), 0, bench.gpu().nearestSampler);
    auto out = bench.read();
    const int want[4] = {0, 255, 128, 0};
    for (int x = 0; x < 4; ++x)
        EXPECT_TRUE(near(pixelAt(*out, x, 0), {want[x], want[x], want[x], 255}, 1)) << x;
}

TEST(GpuContext, ChromaKeyRemovesTheKeyAndSuppressesSpill) {
    struct Case {
        const char *name;
        Bgra pixel;
        double similarity, smoothness;
        bool spill;
        Bgra want;
    };
    const Case cases[] = {
        // Similarity and smoothness 0: only the exact key colour goes.
        {"exact key colour", {0, 255, 0, 255}, 0, 0, false, {0, 0, 0, 0}},
        // (0, 254, 0) has the key's own Cb and Cr and goes too; a darker green stays whole.
        {"near the key colour", {0, 254, 0, 255}, 0, 0, false, {0, 0, 0, 0}},
        {"a darker green", {0, 200, 0, 255}, 0, 0, false, {0, 200, 0, 255}},
        // Survivors have their dominant channel limited to the mean of the other two.
        {"spill limited", {50, 200, 100, 255}, 0, 0, true, {50, 75, 100, 255}},
        {"spill leaves grey alone", {90, 90, 90, 255}, 0, 0, true, {90, 90, 90, 255}},
        // Grey is 119.6 away from green's (54, 34): in the soft band from 76.5 to 178.5.
        {"soft band", {128, 128, 128, 255}, 0.3, 0.4, true, {54, 54, 54, 108}},
        {"inside the similarity radius", {128, 128, 128, 255}, 0.5, 0.1, true, {0, 0, 0, 0}},
    };
    GpuBench bench;
    ASSERT_TRUE(bench.valid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = solidBgra(1, 1, c.pixel);
        LayerUniforms u = oneToOne();
        u.hasAlpha = 1;
        u.keyed = 1;
        // keyCb 54 and keyCr 34 are the key colour's chroma, green per the case comments.
        u.keyCb = 54;
        u.keyCr = 34;
        // Distances are compared squared. Similarity 0.3 with smoothness 0.4 gives a soft band
        // from 76.5 to 178.5, so grey at 119.6 gets alpha (119.6-76.5)/102 ≈ 0.42, which is 108.
        // Its premultiplied 128 becomes 54.
        u.simSq = float(std::pow(255 * c.similarity, 2));
        u.hiSq = float(std::pow(255 * (c.similarity + c.smoothness), 2));
        u.sim255 = float(255 * c.similarity);
        u.blend255 = float(255 * c.smoothness);
        u.spill = c.spill ? 1 : 0;
        // dominant 1 selects green, the channel the spill case limits: (50+100)/2 = 75.
        u.dominant = 1;
        bench.begin(1, 1);
        bench.state().draw(bench.gpu().layerBGRA, u, bench.texture(picture), 0, bench.gpu().nearestSampler);
        EXPECT_TRUE(near(pixelAt(*bench.read(), 0, 0), c.want, 1));
    }
}

TEST(GpuContext, LumaKeyTurnsBrightnessIntoAlpha) {
    GpuBench bench;
    ASSERT_TRUE(bench.valid());
    // Premultiplied mid grey at half alpha: straight grey 0.5 keeps a quarter of the alpha.
    auto grey = solidBgra(1, 1, {64, 64, 64, 128});
    auto black = solidBgra(1, 1, {0, 0, 0, 255});
    for (auto [picture, want] : {std::pair{grey, Bgra{32, 32, 32, 64}}, std::pair{black, Bgra{0, 0, 0, 0}}}) {
        LayerUniforms u = oneToOne();
        u.lumaKey = 1;
        u.mixValue = 0;
        bench.begin(1, 1);
        unsigned texture = bench.texture(picture);
        // The luma key is drawn through the first group blend pipeline, with the same texture in
        // both slots and mixValue 0.
        bench.state().draw(bench.gpu().groupBlendPipelines[0], u, texture, texture, bench.gpu().nearestSampler);
        EXPECT_TRUE(near(pixelAt(*bench.read(), 0, 0), want, 1));
    }
}

TEST(GpuContext, BlendColumnsCombineSourceAndDestination) {
    // Destination opaque mid grey; source premultiplied (0.2, 0.4, 0.6) at alpha 0.5.
    struct Case {
        BlendColumn column;
        double r, g, b;
    };
    // Worked numbers for red: alpha gives 0.2+0.5*(1-0.5) = 0.45. Add gives 0.2+0.5 = 0.7, with
    // blue 0.6+0.5 clamped to 1.0. Screen gives 0.2+0.5-0.2*0.5 = 0.6. Multiply gives
    // 0.2*0.5+0.5*(1-0.5) = 0.35.
    const Case cases[] = {
        {BlendColumn::alpha, 0.45, 0.65, 0.85},
        {BlendColumn::add, 0.7, 0.9, 1.0},
        {BlendColumn::screen, 0.6, 0.7, 0.8},
        {BlendColumn::multiply, 0.35, 0.45, 0.55},
    };
    GpuBench bench;
    ASSERT_TRUE(bench.valid());
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.column));
        bench.begin(2, 2, {0.5f, 0.5f, 0.5f, 1});
        LayerUniforms u = oneToOne();
        u.color[0] = 0.2f;
        u.color[1] = 0.4f;
        u.color[2] = 0.6f;
        u.color[3] = 0.5f;
        // No texture is passed, and the solid row draws the uniform colour.
        bench.state().draw(bench.gpu().layerPipelines[rowSolid][int(c.column)], u);
        EXPECT_TRUE(near(pixelAt(*bench.read(), 1, 1), bytesOf(c.r, c.g, c.b, 1), 2));
    }
}

TEST(GpuContext, MixAndPresentAreOpaque) {
    GpuBench bench;
    ASSERT_TRUE(bench.valid());
    auto red = solidBgra(1, 1, {0, 0, 255, 255});
    auto clear = solidBgra(1, 1, {0, 0, 0, 0});
    bench.begin(1, 1);
    LayerUniforms u = oneToOne();
    u.mixValue = 0.25f;
    bench.state().draw(bench.gpu().mix, u, bench.texture(red), bench.texture(clear), bench.gpu().nearestSampler);
    // A mixValue of 0.25 keeps three quarters of the first texture's red, 255*0.75 ≈ 191, and the
    // result is opaque although one input is transparent.
    EXPECT_TRUE(near(pixelAt(*bench.read(), 0, 0), {0, 0, 191, 255}, 1));
    bench.begin(1, 1);
    u = oneToOne();
    u.opacity = 0.5f;
    bench.state().draw(bench.gpu().present, u, bench.texture(clear), 0, bench.gpu().nearestSampler);
    // Presenting a transparent picture at half opacity still yields opaque black.
    EXPECT_EQ(pixelAt(*bench.read(), 0, 0), (Bgra{0, 0, 0, 255}));
}

TEST(GpuContext, QuadCornersFollowTheOrientation) {
    GpuBench bench;
    ASSERT_TRUE(bench.valid());
    const Bgra red{0, 0, 255, 255}, green{0, 255, 0, 255}, blue{255, 0, 0, 255}, white{255, 255, 255, 255};
    auto picture =
        makeBgra(2, 2, [&](int x, int y) { return y == 0 ? (x == 0 ? red : green) : (x == 0 ? blue : white); });
    struct Case {
        int orient;
        Bgra topLeft, topRight, bottomLeft, bottomRight;
    };
    // Traced from the table: orient 1 moves the bottom-left blue to the top left, orient 2 swaps
    // opposite corners, and orient 4 swaps left and right.
    const Case cases[] = {
        {0, red, green, blue, white}, {1, blue, red, white, green}, // a quarter turn clockwise
        {2, white, blue, green, red}, {3, green, white, red, blue},
        {4, green, red, white, blue}, // mirrored left to right
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orient);
        bench.begin(2, 2);
        LayerUniforms u = oneToOne();
        u.orient = c.orient;
        bench.state().draw(bench.gpu().present, u, bench.texture(picture), 0, bench.gpu().nearestSampler);
        auto out = bench.read();
        EXPECT_EQ(pixelAt(*out, 0, 0), c.topLeft);
        EXPECT_EQ(pixelAt(*out, 1, 0), c.topRight);
        EXPECT_EQ(pixelAt(*out, 0, 1), c.bottomLeft);
        EXPECT_EQ(pixelAt(*out, 1, 1), c.bottomRight);
    }
}

TEST(GpuContext, UyvyPackingRepeatsTheLastPixelOfAnOddRow) {
    GpuBench bench;
    ASSERT_TRUE(bench.valid());
    const Bgra pixels[3] = {{0, 0, 255, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}};
    auto picture = makeBgra(3, 1, [&](int x, int) { return pixels[x]; });
    // Video-range conversion, 16+219Y for luma and 128 plus 224 times the scaled colour difference
    // for chroma. The coefficients are BT.709's when bt709 is set, otherwise 0.299 and 0.114.
    auto ycbcr = [](const Bgra &p, bool bt709) {
        double r = p.r / 255.0, g = p.g / 255.0, b = p.b / 255.0;
        double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114;
        double y = kr * r + (1 - kr - kb) * g + kb * b;
        return std::array<double, 3>{16 + 219 * y, 128 + 224 * (b - y) / (2 * (1 - kb)),
                                     128 + 224 * (r - y) / (2 * (1 - kr))};
    };
    for (int matrix : {0, 1}) {
        bench.begin(2, 1);
        LayerUniforms u = oneToOne();
        u.matrix = matrix;
        bench.state().draw(bench.gpu().toUyvy, u, bench.texture(picture));
        auto out = bench.read();
        for (int texel = 0; texel < 2; ++texel) {
            // Three pixels fill two texels, so texel 1's second pixel index min(3, 2) repeats
            // pixel 2.
            auto a = ycbcr(pixels[std::min(2 * texel, 2)], matrix == 1);
            auto b = ycbcr(pixels[std::min(2 * texel + 1, 2)], matrix == 1);
            // Memory order of a texel: U, Y0, V, Y1.
            const std::uint8_t *p = out->baseAddress() + texel * 4;
            // Each texel's chroma is the average of its two pixels, while each luma belongs to one
            // pixel.
            EXPECT_NEAR(p[0], (a[1] + b[1]) / 2, 1) << "U of texel " << texel;
            EXPECT_NEAR(p[1], a[0], 1) << "Y0 of texel " << texel;
            EXPECT_NEAR(p[2], (a[2] + b[2]) / 2, 1) << "V of texel " << texel;
            EXPECT_NEAR(p[3], b[0], 1) << "Y1 of texel " << texel;
        }
    }
}
