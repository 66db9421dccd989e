// Layer lists composed on the GPU and read back: geometry, formats, keys, blends, dissolves, fades
// and grid groups.
#include "RenderTestSupport.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "SarvondelStudio/render/FrameCompositor.h"
#include "SarvondelStudio/render/HapCpuDecoder.h"
#include "SarvondelStudio/render/HapTexturePool.h"

#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// Channels are listed blue, green, red, alpha, which is the order scaled() and pixelAt read them
// in, so red has its 255 in the third place.
const Bgra red{0, 0, 255, 255}, green{0, 255, 0, 255}, blue{255, 0, 0, 255}, white{255, 255, 255, 255},
    black{0, 0, 0, 255};

// The hasAlpha flag decides whether the compositor uses the picture's alpha at all. Without it the
// picture is drawn opaque, as the second half of the stacking case shows.
std::shared_ptr<FrameSlot> slotOf(PixelBufferRef picture, bool hasAlpha = false) {
    auto slot = std::make_shared<FrameSlot>();
    slot->write(std::move(picture), hasAlpha);
    return slot;
}

// Only the rectangle, in canvas units, and the slot are set. Every other layer field keeps its
// default, so visibility, opacity, gain, blend and crop start at whatever LayerInput and LayerData
// give.
LayerInput layerOf(std::shared_ptr<FrameSlot> slot, double x, double y, double w, double h) {
    LayerInput input;
    input.layer.x = x;
    input.layer.y = y;
    input.layer.width = w;
    input.layer.height = h;
    input.frame = std::move(slot);
    return input;
}

LayerInput solidLayer(Bgra colour, double x, double y, double w, double h) {
    // A 4 x 4 picture stretched over any rectangle. It is uniform, so nearest and linear sampling
    // give the same colour everywhere inside it.
    return layerOf(slotOf(solidBgra(4, 4, colour)), x, y, w, h);
}

// A 64 x 36 output showing a 64 x 36 canvas, one canvas pixel per output pixel.
std::unique_ptr<FrameCompositor> smallCompositor(GpuColor clear = {0, 0, 0, 1}) {
    // The default clear colour is opaque black, which is why uncovered or hidden areas read back
    // as black in the cases below.
    return std::make_unique<FrameCompositor>(64, 36, QRectF(0, 0, 64, 36), QSizeF(64, 36), clear);
}

// Scales the colour channels and keeps alpha. For example, white at 0.75 gives lround(191.25) =
// 191 in each channel, the expected result of a quarter fade to black.
Bgra scaled(Bgra c, double f) {
    return {int(std::lround(c.b * f)), int(std::lround(c.g * f)), int(std::lround(c.r * f)), c.a};
}

} // namespace

// ---- Pure rules ----------------------------------------------------------------------------

TEST(FrameCompositorRules, PlacementCropsFitsAndPicksTheSampler) {
    LayerData cropped;
    cropped.x = cropped.y = 0;
    cropped.width = 100;
    cropped.height = 100;
    // The left and right crops together ask for more than the whole width.
    cropped.cropLeft = 0.6;
    cropped.cropRight = 0.6;
    // The arguments are the layer, the fit flag, the picture size, the output size, the visible
    // canvas rectangle and the canvas size.
    auto p = FrameCompositor::place(cropped, false, 100, 100, 100, 100, QRectF(0, 0, 100, 100), QSizeF(100, 100));
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->cl, 0.6);
    // The impossible crop does not drop the layer: the kept width is a sliver of 0.05 that starts
    // at the left crop.
    EXPECT_DOUBLE_EQ(p->uw, 0.05);
    EXPECT_FLOAT_EQ(p->uniforms.uv[0], 0.6f);
    // So the texture coordinates run from 0.6 to 0.6 + 0.05 = 0.65.
    EXPECT_FLOAT_EQ(p->uniforms.uv[2], 0.65f);

    LayerData any;
    // With the fit flag set, the layer's own rectangle is ignored. A 640 x 480 picture is scaled
    // by 1080 / 480 = 2.25 to 1440 x 1080, then centred: x = (1920 - 1440) / 2 = 240.
    p = FrameCompositor::place(any, true, 640, 480, 1920, 1080, QRectF(0, 0, 1920, 1080), QSizeF(1920, 1080));
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->x, 240);
    EXPECT_DOUBLE_EQ(p->y, 0);
    EXPECT_DOUBLE_EQ(p->w, 1440);
    EXPECT_DOUBLE_EQ(p->h, 1080);

    struct Case {
        const char *name;
        double width;
        QRectF viewport;
        bool drawn, nearest;
    };
    // A layer drawn one texel per output pixel gets nearest sampling, and anything else gets
    // linear. A layer under one output pixel wide is skipped. With a 480-wide viewport on a
    // 1920-wide output, the same 0.4-wide layer spans 0.4 * 4 = 1.6 output pixels, so it is drawn.
    const Case cases[] = {
        {"own size", 1920, QRectF(0, 0, 1920, 1080), true, true},
        {"one pixel narrower", 1919, QRectF(0, 0, 1920, 1080), true, false},
        {"under one output pixel", 0.4, QRectF(0, 0, 1920, 1080), false, false},
        {"zoomed four times", 0.4, QRectF(0, 0, 480, 270), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LayerData layer;
        layer.x = layer.y = 0;
        layer.width = c.width;
        layer.height = 1080;
        auto placed = FrameCompositor::place(layer, false, 1920, 1080, 1920, 1080, c.viewport, QSizeF(1920, 1080));
        // A nullopt placement means the layer is not drawn at all.
        EXPECT_EQ(placed.has_value(), c.drawn);
        if (placed) {
            EXPECT_EQ(placed->nearest, c.nearest);
        }
    }
    LayerData broken;
    broken.width = std::nan("");
    // A NaN size gives no placement rather than a NaN rectangle.
    EXPECT_FALSE(FrameCompositor::place(broken, false, 10, 10, 10, 10, QRectF(0, 0, 10, 10), QSizeF(10, 10)));
}

TEST(FrameCompositorRules, MatrixFollowsTheAttachmentElseTheHeight) {
    struct Case {
        std::optional<PixelBuffer::Attachment> attachment;
        int height;
        int matrix;
    };
    // Without an attachment, the height chooses: 576 lines gives 0 and 720 gives 1. A known matrix
    // name overrides the height, and an unknown name gives 1 even at 576 lines. An attachment that
    // is not a string (the vector case) falls back to the height and gives 0.
    const Case cases[] = {
        {std::nullopt, 576, 0},
        {std::nullopt, 720, 1},
        {std::string(PixelBuffer::matrixBT601), 1080, 0},
        {std::string(PixelBuffer::matrixSMPTE240M), 1080, 0},
        {std::string(PixelBuffer::matrixBT2020), 576, 2},
        {std::string(PixelBuffer::matrixBT709), 576, 1},
        {std::string("something else"), 576, 1},
        {std::vector<double>{1}, 576, 0},
    };
    for (const Case &c : cases) {
        // Each buffer is created at the case's height, so the height rule and the height argument
        // agree.
        auto buffer = PixelBuffer::create(PixelFormat::uyvy, 8, c.height);
        if (c.attachment)
            buffer->setAttachment(PixelBuffer::matrixKey, *c.attachment);
        EXPECT_EQ(FrameCompositor::matrix(*buffer, c.height), c.matrix) << c.height;
    }
}

TEST(FrameCompositorRules, KeyColourBecomesIntegerChromaAndASpillChannel) {
    struct Case {
        std::string colour;
        float cb, cr;
        int dominant;
    };
    // Colours are read as alpha then red, green and blue. Text that does not parse gives the same
    // result as the opaque green case. The dominant index follows the blue, green, red order: blue
    // is 0 and red is 2.
    const Case cases[] = {
        {"#FF00FF00", 54, 34, 1},
        {"not a colour", 54, 34, 1},
        {"#FFFF0000", 90, 239, 2},
        {"#FF0000FF", 239, 110, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.colour);
        LayerData layer;
        layer.chromaColor = c.colour;
        // A similarity of 0.2 becomes sim255 = 0.2 * 255 = 51.
        layer.chromaSimilarity = 0.2;
        // Smoothness is clamped to 1, so blend255 is 1 * 255 = 255.
        layer.chromaSmoothness = 2; // counts as 1
        LayerUniforms u;
        FrameCompositor::configureKey(u, layer);
        EXPECT_EQ(u.keyed, 1);
        EXPECT_FLOAT_EQ(u.keyCb, c.cb);
        EXPECT_FLOAT_EQ(u.keyCr, c.cr);
        EXPECT_EQ(u.dominant, c.dominant);
        EXPECT_FLOAT_EQ(u.sim255, 51);
        EXPECT_FLOAT_EQ(u.blend255, 255);
        // hiSq is the square of sim255 + blend255 = 51 + 255 = 306.
        EXPECT_FLOAT_EQ(u.hiSq, 306.0f * 306.0f);
    }
}

TEST(FrameCompositorRules, BordersAreWholeOutputPixelsAndAtMostHalfTheLayer) {
    LayerData layer;
    layer.x = 10;
    layer.y = 20;
    layer.width = 100;
    layer.height = 50;
    layer.borderWidth = 3.4;
    // A 3.4 canvas-unit border at 0.5 output pixels per unit is 1.7 output pixels. That rounds to
    // 2, which is 4 canvas units again.
    auto bars = FrameCompositor::borderBars(layer, 0.5, 0.5); // round(1.7) = 2 output pixels
    EXPECT_DOUBLE_EQ(bars[0].height(), 4);
    EXPECT_DOUBLE_EQ(bars[2].width(), 4);
    // The bottom bar sits at y = 20 + 50 - 4 = 66, across the full layer width.
    EXPECT_EQ(bars[1], QRectF(10, 66, 100, 4));
    // The right bar sits at x = 10 + 100 - 4 = 106. It runs between the top and bottom bars, from
    // y = 24 for 50 - 8 = 42 units, so corners are not drawn twice.
    EXPECT_EQ(bars[3], QRectF(106, 24, 4, 42));

    layer.width = 3;
    layer.borderWidth = 10;
    bars = FrameCompositor::borderBars(layer, 1, 1);
    // The border is capped at half the layer, here 3 / 2 = 1.5 on each side, even though 10 was
    // asked for.
    EXPECT_DOUBLE_EQ(bars[2].width(), 1.5);
    EXPECT_DOUBLE_EQ(bars[3].width(), 1.5);
}

TEST(FrameCompositorRules, DrawCountSkipsWhatCannotDraw) {
    auto full = slotOf(solidBgra(2, 2, red));
    // A slot that was never written holds no frame to draw.
    auto empty = std::make_shared<FrameSlot>();
    LayerInput plain = layerOf(full, 0, 0, 10, 10);
    LayerInput bordered = plain;
    bordered.layer.borderWidth = 2;
    LayerInput fittedBorder = bordered;
    fittedBorder.autoFit = true;
    LayerInput hidden = plain;
    hidden.layer.visible = false;
    LayerInput silent = plain;
    silent.gain = 0;
    LayerInput clear = plain;
    clear.layer.opacity = 0;
    LayerInput nothing = layerOf(empty, 0, 0, 10, 10);
    LayerInput noSlot = layerOf(nullptr, 0, 0, 10, 10);
    std::vector<LayerInput> all{plain, bordered, fittedBorder, hidden, silent, clear, nothing, noSlot};
    // The plain layer is 1 draw. The bordered layer is 2, because all four bars count as one extra
    // draw. The fitted layer is 1, since fitting drops the border. A hidden layer, zero gain, zero
    // opacity, an empty slot and a null slot each add nothing.
    EXPECT_EQ(FrameCompositor::drawCount(all), 1 + 2 + 1);
}

TEST(LayerInput, FingerprintFollowsTheSlotAndTheDrawnFields) {
    auto slot = slotOf(solidBgra(2, 2, red));
    LayerInput input = layerOf(slot, 0, 0, 10, 10);
    // The fingerprint is stable across calls when nothing changed.
    std::uint64_t base = input.fingerprint();
    EXPECT_EQ(input.fingerprint(), base);

    struct Change {
        const char *name;
        std::function<void(LayerInput &)> apply;
        bool changes;
    };
    // The "new frame" case writes into the slot that input shares, so later cases start from that
    // new content. That is harmless, because each case takes its own before value. Text, font and
    // a move to -0.0 leave the fingerprint alone: -0.0 hashes the same as the default 0.0.
    const Change changes[] = {
        {"new frame", [&](LayerInput &) { slot->write(solidBgra(2, 2, red), false); }, true},
        {"position", [](LayerInput &i) { i.layer.x = 1; }, true},
        {"crop", [](LayerInput &i) { i.layer.cropBottom = 0.1; }, true},
        {"key colour", [](LayerInput &i) { i.layer.chromaColor = "#FF0000FF"; }, true},
        {"gain", [](LayerInput &i) { i.gain = 0.5; }, true},
        {"blend", [](LayerInput &i) { i.blend = BlendMode::add; }, true},
        {"auto-fit", [](LayerInput &i) { i.autoFit = true; }, true},
        {"another slot", [](LayerInput &i) { i.frame = slotOf(solidBgra(2, 2, red)); }, true},
        {"no slot", [](LayerInput &i) { i.frame = nullptr; }, true},
        {"text of a text layer", [](LayerInput &i) { i.layer.source = "Olá"; }, false},
        {"font", [](LayerInput &i) { i.layer.fontFamily = "Sans"; }, false},
        {"negative zero", [](LayerInput &i) { i.layer.x = -0.0; }, false},
    };
    for (const Change &c : changes) {
        // Each change is applied to a copy, so every case is measured against the same starting
        // layer.
        LayerInput changed = input;
        std::uint64_t before = changed.fingerprint();
        c.apply(changed);
        EXPECT_EQ(changed.fingerprint() != before, c.changes) << c.name;
    }
}

// ---- Pictures ------------------------------------------------------------------------------

TEST(FrameCompositor, StacksLayersInOrderWithPremultipliedAlpha) {
    auto compositor = smallCompositor();
    // Red below; a half-transparent blue picture (premultiplied) over its right half.
    LayerInput below = solidLayer(red, 0, 0, 64, 36);
    // Premultiplied half-transparent blue: the blue channel is 128 with alpha 128. Over red this
    // gives blue 128 and red 255 * (1 - 128/255) = 127, the expected (128, 0, 127).
    LayerInput over = layerOf(slotOf(solidBgra(4, 4, {128, 0, 0, 128}), true), 32, 0, 32, 36);
    auto picture = compositor->compose({below, over}, {}, 0, 0);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 64);
    EXPECT_EQ(picture->height(), 36);
    EXPECT_EQ(pixelAt(*picture, 10, 10), red);
    EXPECT_TRUE(near(pixelAt(*picture, 50, 10), {128, 0, 127, 255}, 1));
    // Without its alpha flag the same picture covers what is below.
    over.frame = slotOf(solidBgra(4, 4, {128, 0, 0, 128}), false);
    picture = compositor->compose({below, over}, {}, 0, 0);
    // Without the flag, the stored alpha of 128 is replaced by full cover, and the red below
    // disappears.
    EXPECT_EQ(pixelAt(*picture, 50, 10), (Bgra{128, 0, 0, 255}));
}

TEST(FrameCompositor, APictureAtItsOwnSizeIsCopiedExactlyAndTopDown) {
    auto compositor = smallCompositor();
    // Every pixel differs, so any flip, offset or resampling would show up.
    auto gradient = makeBgra(64, 36, [](int x, int y) { return Bgra{x * 4, y * 7, 255 - x * 3, 255}; });
    // At its own size the layer is placed one texel per output pixel. That gives nearest sampling
    // and an exact copy.
    auto picture = compositor->compose({layerOf(slotOf(gradient), 0, 0, 64, 36)}, {}, 0, 0);
    ASSERT_TRUE(picture);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(pixelAt(*picture, x, y), pixelAt(*gradient, x, y)) << x << "," << y;
}

TEST(FrameCompositor, CropsShowOnlyThePartOfThePictureLeft) {
    auto compositor = smallCompositor();
    // Quadrants red, green / blue, white; the crop keeps the top right one.
    auto quadrants =
        makeBgra(32, 32, [](int x, int y) { return y < 16 ? (x < 16 ? red : green) : (x < 16 ? blue : white); });
    // The 32 x 32 picture is stretched to 64 x 36 before the crop.
    LayerInput input = layerOf(slotOf(quadrants), 0, 0, 64, 36);
    // Cutting the left half and the bottom half leaves only the top right, green, quadrant.
    input.layer.cropLeft = 0.5;
    input.layer.cropBottom = 0.5;
    auto picture = compositor->compose({input}, {}, 0, 0);
    ASSERT_TRUE(picture);
    // Away from the layer's edges: linear sampling blends the texels around the crop line.
    for (auto [x, y] : {std::pair{10, 8}, std::pair{54, 8}, std::pair{10, 28}, std::pair{54, 28}})
        EXPECT_EQ(pixelAt(*picture, x, y), green) << x << "," << y;
}

TEST(FrameCompositor, AutoFitLetterboxesIntoTheFitCanvas) {
    // The clear colour is red, green, blue, alpha here, so the letterbox bands read back as blue.
    auto compositor = smallCompositor({0.0f, 0.0f, 1.0f, 1.0f});
    LayerInput input = layerOf(slotOf(solidBgra(36, 36, red)), 5, 5, 10, 10); // rectangle ignored
    input.autoFit = true;
    input.layer.borderWidth = 4; // a fitted layer has no border
    auto picture = compositor->compose({input}, {}, 0, 0);
    ASSERT_TRUE(picture);
    // A 36 x 36 square fitted into 64 x 36: x 14 to 50, full height.
    EXPECT_EQ(pixelAt(*picture, 13, 18), blue) << "band left of the picture";
    EXPECT_EQ(pixelAt(*picture, 14, 18), red);
    EXPECT_EQ(pixelAt(*picture, 14, 0), red) << "a square fills the height";
    EXPECT_EQ(pixelAt(*picture, 49, 35), red);
    EXPECT_EQ(pixelAt(*picture, 50, 18), blue) << "band right of the picture";
}

TEST(FrameCompositor, BorderFramesTheLayerInsideItsRectangle) {
    auto compositor = smallCompositor();
    LayerInput input = solidLayer(blue, 10, 10, 20, 10);
    input.layer.borderWidth = 2;
    input.layer.borderColor = "#FFFF0000";
    auto picture = compositor->compose({input}, {}, 0, 0);
    ASSERT_TRUE(picture);
    // Pixels 10 and 11 on each side, and rows 10 to 11 and 18 to 19, are border. The border is
    // drawn inside the 20 x 10 rectangle, never outside it.
    EXPECT_EQ(pixelAt(*picture, 10, 10), red);
    EXPECT_EQ(pixelAt(*picture, 11, 15), red);
    EXPECT_EQ(pixelAt(*picture, 29, 19), red);
    EXPECT_EQ(pixelAt(*picture, 12, 12), blue);
    // The pixel just outside the rectangle stays the clear colour.
    EXPECT_EQ(pixelAt(*picture, 9, 9), black);
    input.layer.borderColor = "#00FF0000"; // fully transparent: no border
    picture = compositor->compose({input}, {}, 0, 0);
    // With a transparent border colour, the layer shows in the border area too: the bars sit over
    // the layer rather than beside it.
    EXPECT_EQ(pixelAt(*picture, 10, 10), blue);
    input.layer.borderColor = "#FF00FF00"; // the same layer in a new colour
    picture = compositor->compose({input}, {}, 0, 0);
    // Only the border colour changed. The new colour must still be drawn, not a colour kept from
    // the previous compose.
    EXPECT_EQ(pixelAt(*picture, 10, 10), green);
}

TEST(FrameCompositor, ChromaKeyRemovesTheScreenOfKeyableLayersOnly) {
    auto compositor = smallCompositor();
    // A green screen with a red square in the middle, over a blue background.
    auto screen = makeBgra(64, 36, [](int x, int y) { return x >= 24 && x < 40 && y >= 10 && y < 26 ? red : green; });
    LayerInput background = solidLayer(blue, 0, 0, 64, 36);
    // The key colour is left at its default. The result shows that this removes the green screen.
    LayerInput keyed = layerOf(slotOf(screen), 0, 0, 64, 36);
    keyed.layer.chromaKey = true;
    keyed.layer.chromaSimilarity = 0.25;
    keyed.layer.chromaSmoothness = 0.08;
    auto picture = compositor->compose({background, keyed}, {}, 0, 0);
    ASSERT_TRUE(picture);
    EXPECT_EQ(pixelAt(*picture, 5, 5), blue);
    EXPECT_EQ(pixelAt(*picture, 32, 18), red);
    // The same settings on a text layer are ignored, so its green stays visible.
    keyed.layer.kind = LayerSourceKind::text; // texts are never keyed
    picture = compositor->compose({background, keyed}, {}, 0, 0);
    EXPECT_EQ(pixelAt(*picture, 5, 5), green);
}

TEST(FrameCompositor, GainAndOpacityFadeALayer) {
    auto compositor = smallCompositor();
    LayerInput input = solidLayer(white, 0, 0, 64, 36);
    input.gain = 0.5;
    input.layer.opacity = 0.5;
    // Gain and opacity multiply: 0.5 * 0.5 = 0.25 of white is 63.75, which is within 1 of 64.
    auto picture = compositor->compose({input}, {}, 0, 0);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(near(pixelAt(*picture, 3, 3), {64, 64, 64, 255}, 1));
    input.gain = std::nan("");
    picture = compositor->compose({input}, {}, 0, 0);
    // A NaN gain hides the layer, leaving the black clear colour.
    EXPECT_EQ(pixelAt(*picture, 3, 3), black) << "a gain that is not a number hides the layer";
}

TEST(FrameCompositor, YCbCrSlotsAreConvertedByTheirMatrix) {
    auto compositor = smallCompositor();
    // Eight lines and no matrix attachment, which the height rule maps to BT.601.
    auto uyvy = PixelBuffer::create(PixelFormat::uyvy, 16, 8);
    for (int y = 0; y < 8; ++y)
        for (int pair = 0; pair < 8; ++pair) {
            std::uint8_t *p = uyvy->baseAddress() + y * uyvy->bytesPerRow() + pair * 4;
            // Each four-byte group is Cb, Y, Cr, Y for two pixels, with one chroma pair shared by
            // both.
            p[0] = 90, p[1] = 81, p[2] = 240, p[3] = 81; // BT.601 red: 8 lines use BT.601
        }
    auto nv12 = PixelBuffer::create(PixelFormat::nv12Video, 16, 8);
    // The NV12 buffer names its matrix, so BT.709 is used despite its small height.
    nv12->setAttachment(PixelBuffer::matrixKey, std::string(PixelBuffer::matrixBT709));
    for (int y = 0; y < 8; ++y)
        std::memset(nv12->baseAddress(0) + y * nv12->bytesPerRow(0), 63, 16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // The chroma plane has half the lines and half the pairs (4 x 8), with Cb and Cr
            // interleaved.
            nv12->baseAddress(1)[y * nv12->bytesPerRow(1) + 2 * x] = 102; // BT.709 red
            nv12->baseAddress(1)[y * nv12->bytesPerRow(1) + 2 * x + 1] = 240;
        }
    auto picture =
        compositor->compose({layerOf(slotOf(uyvy), 0, 0, 32, 36), layerOf(slotOf(nv12), 32, 0, 32, 36)}, {}, 0, 0);
    ASSERT_TRUE(picture);
    // A tolerance of 3 allows for rounding in the YCbCr to RGB conversion.
    EXPECT_TRUE(near(pixelAt(*picture, 10, 10), red, 3));
    EXPECT_TRUE(near(pixelAt(*picture, 50, 10), red, 3));
}

TEST(FrameCompositor, DissolveMixesTwoWholePicturesWithoutADip) {
    auto compositor = smallCompositor();
    std::vector<LayerInput> outgoing{solidLayer(red, 0, 0, 64, 36)};
    std::vector<LayerInput> incoming{solidLayer(blue, 0, 0, 64, 36)};
    struct Case {
        double mix;
        Bgra want;
        bool scratch;
    };
    // Only a partial mix needs scratch textures. At 0 or 1, just one side is drawn. At 0.5 each
    // side gives half its colour, so there is no dark dip in the middle.
    const Case cases[] = {
        {0, red, false}, {1, blue, false}, {0.5, {128, 0, 128, 255}, true}, {0.25, {64, 0, 191, 255}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mix);
        // A fresh compositor per case, so hasScratchTextures reflects that case alone.
        auto fresh = smallCompositor();
        auto picture = fresh->compose(outgoing, incoming, c.mix, 0);
        ASSERT_TRUE(picture);
        EXPECT_TRUE(near(pixelAt(*picture, 20, 20), c.want, 1));
        EXPECT_EQ(fresh->hasScratchTextures(), c.scratch);
    }
    // Nothing incoming: the outgoing picture mixed half with the background colour.
    auto picture = compositor->compose(outgoing, {}, 0.5, 0);
    // With nothing incoming, half of red over the black clear gives red 128.
    EXPECT_TRUE(near(pixelAt(*picture, 20, 20), {0, 0, 128, 255}, 1));
    // Levels that are not numbers count as none.
    picture = compositor->compose(outgoing, incoming, std::nan(""), std::nan(""));
    // NaN mix and fade levels act as 0, so the outgoing picture shows unchanged.
    EXPECT_EQ(pixelAt(*picture, 20, 20), red);
}

TEST(FrameCompositor, FadeToBlackDarkensEverything) {
    auto compositor = smallCompositor();
    std::vector<LayerInput> layers{solidLayer(white, 0, 0, 64, 36)};
    // A fade level of 1 is full black.
    EXPECT_EQ(pixelAt(*compositor->compose(layers, {}, 0, 1), 5, 5), black);
    // A fade level above 1 is clamped to full black.
    EXPECT_EQ(pixelAt(*compositor->compose(layers, {}, 0, 7), 5, 5), black);
    EXPECT_TRUE(near(pixelAt(*compositor->compose(layers, {}, 0, 0.25), 5, 5), scaled(white, 0.75), 1));
    // The fade darkens the result after the dissolve as well.
    EXPECT_EQ(pixelAt(*compositor->compose(layers, {solidLayer(red, 0, 0, 64, 36)}, 0.5, 1), 5, 5), black);
}

TEST(FrameCompositor, GroupsBlendAsOnePictureAndDimWhatIsBelow) {
    auto compositor = smallCompositor();
    std::vector<LayerInput> layers{
        solidLayer(red, 0, 0, 32, 36),    // 0: group 1
        solidLayer(green, 32, 0, 32, 36), // 1: group 2
        solidLayer(blue, 0, 0, 64, 18),   // 2: group 3, drawn after the dim
    };
    // The fields used here are the kind, the first layer, the layer count, the incoming first and
    // count, the mix, the level and the blend. The dim group's level of 0.3 darkens all that was
    // drawn before it.
    std::vector<LayerGroup> groups{
        {LayerGroupKind::layers, 0, 1, 0, 0, 0, 1, BlendMode::alpha},
        {LayerGroupKind::layers, 1, 1, 0, 0, 0, 1, BlendMode::alpha},
        {LayerGroupKind::dim, 0, 0, 0, 0, 0, 0.3, BlendMode::alpha},
        {LayerGroupKind::layers, 2, 1, 0, 0, 0, 1, BlendMode::alpha},
        {LayerGroupKind::layers, 10, 5, 20, 3, 0.5, 1, BlendMode::alpha}, // beyond the list: nothing
    };
    // This overload takes groups and a fade level instead of two layer lists.
    auto picture = compositor->compose(layers, groups, 0);
    ASSERT_TRUE(picture);
    // Red drawn before the dim keeps 1 - 0.3 = 0.7 of its value.
    EXPECT_TRUE(near(pixelAt(*picture, 10, 30), scaled(red, 0.7), 1));
    EXPECT_TRUE(near(pixelAt(*picture, 50, 30), scaled(green, 0.7), 1));
    EXPECT_EQ(pixelAt(*picture, 10, 5), blue) << "a group after the dim is not darkened";
    // Single-layer groups at full level with alpha blending are drawn straight onto the output.
    EXPECT_FALSE(compositor->hasScratchTextures()) << "single straight draws need no isolation";

    // A fade level of 1 darkens every group, including the ones after the dim.
    picture = compositor->compose(layers, groups, 1);
    EXPECT_EQ(pixelAt(*picture, 10, 5), black);
}

TEST(FrameCompositor, GroupCrossfadeIsolatesOverlappingLayers) {
    auto compositor = smallCompositor({0.0f, 0.0f, 1.0f, 1.0f});
    // Outgoing: two overlapping half-transparent layers; incoming: one opaque red layer.
    LayerInput a = solidLayer(white, 0, 0, 64, 36);
    a.layer.opacity = 0.5;
    LayerInput b = a;
    std::vector<LayerInput> layers{a, b, solidLayer(red, 0, 0, 64, 36)};
    // This group crossfades layers 0 to 1 into layer 2 at a mix of 0.998.
    LayerGroup group{LayerGroupKind::layers, 0, 2, 2, 1, 0.998, 1, BlendMode::alpha};
    auto picture = compositor->compose(layers, {group}, 0);
    ASSERT_TRUE(picture);
    // Two overlapping layers must be flattened into one picture before mixing. Otherwise each
    // would mix on its own and the overlap would show.
    EXPECT_TRUE(compositor->hasScratchTextures());
    // Mixed at 255/256 over transparent black, then put on the blue background.
    double q = 255.0 / 256;
    // Half white over half white: alpha 0.5 + 0.5 * 0.5 = 0.75, with premultiplied grey also 0.75.
    double outgoingAlpha = 0.75, outgoingGrey = 0.75; // two halves of white stacked
    double r = (1 - q) * outgoingGrey + q * 1.0, g = (1 - q) * outgoingGrey, alpha = (1 - q) * outgoingAlpha + q;
    // Blue is the mixed grey plus the blue clear colour showing through the uncovered 1 - alpha.
    Bgra want{int(std::lround(255 * (g + (1 - alpha)))), int(std::lround(255 * g)), int(std::lround(255 * r)), 255};
    EXPECT_TRUE(near(pixelAt(*picture, 20, 20), want, 2));
}

TEST(FrameCompositor, GroupBlendModesCombineWithTheCanvas) {
    struct Case {
        BlendMode blend;
        Bgra want;
    };
    // Canvas mid grey (128); the group draws (64, 128, 192) opaque in blue, green, red order.
    const Case cases[] = {
        {BlendMode::alpha, {64, 128, 192, 255}},
        {BlendMode::add, {192, 255, 255, 255}},
        {BlendMode::screen, {160, 192, 224, 255}},
        {BlendMode::multiply, {32, 64, 96, 255}},
    };
    // Expected values are worked out from 128 and (64, 128, 192). Add saturates at 255. Screen
    // gives 64 + 128 - 64 * 128 / 255, about 160. Multiply gives 64 * 128 / 255, about 32.
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.blend));
        // A new compositor per blend mode, so nothing from an earlier case carries over.
        auto compositor = smallCompositor();
        std::vector<LayerInput> layers{solidLayer({128, 128, 128, 255}, 0, 0, 64, 36),
                                       solidLayer({64, 128, 192, 255}, 0, 0, 64, 36)};
        // The grey goes in as an ordinary group, and the second group is combined with it by the
        // case's blend.
        std::vector<LayerGroup> groups{{LayerGroupKind::layers, 0, 1, 0, 0, 0, 1, BlendMode::alpha},
                                       {LayerGroupKind::layers, 1, 1, 0, 0, 0, 1, c.blend}};
        auto picture = compositor->compose(layers, groups, 0);
        ASSERT_TRUE(picture);
        EXPECT_TRUE(near(pixelAt(*picture, 30, 20), c.want, 2));
    }
}

TEST(FrameCompositor, LumaKeyGroupDropsDarkParts) {
    auto compositor = smallCompositor();
    auto halves = makeBgra(64, 36, [](int x, int) { return x < 32 ? black : white; });
    // The 1 x 1 green layer only makes the keyed group two layers. It covers pixel (0, 0), away
    // from the sampled points.
    std::vector<LayerInput> layers{solidLayer(blue, 0, 0, 64, 36), layerOf(slotOf(halves), 0, 0, 64, 36),
                                   solidLayer(green, 0, 0, 1, 1)};
    // Two layers in the keyed group so it goes through isolation.
    std::vector<LayerGroup> groups{{LayerGroupKind::layers, 0, 1, 0, 0, 0, 1, BlendMode::alpha},
                                   {LayerGroupKind::layers, 1, 2, 0, 0, 0, 1, BlendMode::lumaKey}};
    auto picture = compositor->compose(layers, groups, 0);
    ASSERT_TRUE(picture);
    // The black left half is dropped by the luma key, so the blue below shows through.
    EXPECT_EQ(pixelAt(*picture, 10, 20), blue);
    EXPECT_EQ(pixelAt(*picture, 50, 20), white);
}

TEST(FrameCompositor, OutputFollowsTheCanvasAndPendingViews) {
    // The canvas size is global state, so it is saved here and put back at the end.
    CompositeCanvas::Size saved = CompositeCanvas::current();
    // Passes if set reports a change or the canvas is already 1920 wide.
    ASSERT_TRUE(CompositeCanvas::set(1920, 1080) || CompositeCanvas::current().width == 1920);
    // The output size is derived from the canvas size: 1920 x 1080 / 20 = 96 x 54.
    FrameCompositor compositor([](int w, int h) { return std::pair{w / 20, h / 20}; });
    std::vector<LayerInput> layers{solidLayer(red, 0, 0, 960, 1080)};
    auto picture = compositor.compose(layers, {solidLayer(blue, 0, 0, 1920, 1080)}, 0.5, 0);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 96);
    EXPECT_EQ(picture->height(), 54);
    EXPECT_TRUE(compositor.hasScratchTextures());
    // A picture carries a viewport tag only after setPendingView.
    EXPECT_FALSE(FrameCompositor::viewport(*picture)) << "untagged until a view is requested";

    CompositeCanvas::set(3840, 2160);
    // A canvas change is picked up by ensureSize, which reports true when the size changed.
    EXPECT_TRUE(compositor.ensureSize());
    EXPECT_FALSE(compositor.hasScratchTextures()) << "a new size drops the scratch textures";
    picture = compositor.compose(layers, {}, 0, 0);
    EXPECT_EQ(picture->width(), 192);
    EXPECT_EQ(pixelAt(*picture, 10, 10), red);
    // The 960 x 1080 layer covers 48 of the 192 pixels of the 3840 x 2160 canvas, so pixel 60 is
    // outside it.
    EXPECT_EQ(pixelAt(*picture, 60, 10), black) << "the layer covers a quarter of the larger canvas";

    compositor.setPendingView(100, 50, QRectF(0, 0, 100, 50));
    // Only the latest pending view counts, so the first call's 100 x 50 view is replaced.
    compositor.setPendingView(40, 20, QRectF(960, 0, 960, 480));
    picture = compositor.compose(layers, {}, 0, 0);
    EXPECT_EQ(picture->width(), 40);
    EXPECT_EQ(picture->height(), 20);
    // The picture is tagged with the viewport it shows, in canvas units.
    EXPECT_EQ(FrameCompositor::viewport(*picture), QRectF(960, 0, 960, 480));
    EXPECT_EQ(pixelAt(*picture, 2, 10), black) << "the viewport starts where the layer ends";
    // A repeat of the applied view is not a change.
    EXPECT_FALSE(compositor.ensureSize()) << "the same view again changes nothing";

    // This runs only if no earlier ASSERT stopped the case.
    CompositeCanvas::set(saved.width, saved.height);
}

// A Hap Q frame of the ffmpeg program's encoder drawn from GPU textures and from the CPU decoder's
// picture gives the same result.
TEST(FrameCompositor, HapOnTheGpuMatchesTheCpuDecoder) {
    TempDir dir;
    // The three codec variants are each checked in turn.
    for (std::string codec : {"hap", "hap_alpha", "hap_q"}) {
        SCOPED_TRACE(codec);
        MediaMaker::VideoSpec spec;
        spec.codec = codec;
        // Encoded at 64 x 36 and shown as 62 x 34: the texture keeps its whole blocks, the picture
        // stops short of the padding.
        spec.width = 64;
        spec.height = 36;
        spec.seconds = 0.04;
        // The clip lasts 0.04 s, so the first packet is enough to compare.
        auto clip = MediaMaker::makeVideo(dir.path(), codec, spec);
        auto packets = MediaMaker::extractVideoPackets(clip, dir.path() / (codec + "-packets"));
        ASSERT_FALSE(packets.empty());
        std::string packet = readFile(packets[0]);
        HapFrameDecoder decoder;
        ASSERT_TRUE(decoder.decode(std::span(reinterpret_cast<const std::uint8_t *>(packet.data()), packet.size())));

        // The upload runs on its own context, made current before the pool is used.
        GpuThreadContext uploader; // the decoder thread's context
        ASSERT_TRUE(uploader.makeCurrent());
        HapTexturePool pool;
        // The GPU texture is asked for the 62 x 34 picture inside the 64 x 36 encoding.
        auto texture = pool.upload(decoder, 62, 34);
        ASSERT_TRUE(texture);
        auto gpuSlot = std::make_shared<FrameSlot>();
        gpuSlot->write(texture);

        auto cpuPicture = PixelBuffer::create(PixelFormat::bgra, 62, 34);
        bool hasAlpha = false;
        // The CPU decoder reports whether the frame has alpha, and that flag goes into the slot.
        ASSERT_TRUE(HapCpuDecoder::decode(decoder, 62, 34, *cpuPicture, hasAlpha));
        auto cpuSlot = slotOf(cpuPicture, hasAlpha);

        // A non-black clear colour makes alpha differences between the two paths show in the
        // result.
        FrameCompositor compositor(62, 34, QRectF(0, 0, 62, 34), QSizeF(62, 34), {0.2f, 0.3f, 0.4f, 1});
        auto fromGpu = compositor.compose({layerOf(gpuSlot, 0, 0, 62, 34)}, {}, 0, 0);
        auto fromCpu = compositor.compose({layerOf(cpuSlot, 0, 0, 62, 34)}, {}, 0, 0);
        ASSERT_TRUE(fromGpu && fromCpu);
        int worst = 0;
        for (int y = 0; y < 34; ++y)
            for (int x = 0; x < 62; ++x) {
                Bgra a = pixelAt(*fromGpu, x, y), b = pixelAt(*fromCpu, x, y);
                // The worst difference over all pixels and colour channels. Alpha is not compared,
                // since the output is opaque over the clear colour.
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            }
        // Up to 3 levels apart is allowed for differences in decoding and rounding between the two
        // paths.
        EXPECT_LE(worst, 3);
    }
}
