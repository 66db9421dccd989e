/*
 * Checks MultiviewSource: the 16:9 grid from gridCells, the overlay key, the layer list fill
 * builds (decks, then tile layers, then the drawn overlay), label shortening, the overlay picture
 * drawn by renderOverlay, and a GPU composition of all of it. The helpers share one pattern:
 * Renderers builds colour-layer renderers that live until the test ends, FullHdCanvas pins the
 * process-wide canvas size, setState changes the source's state through mutate, and filled reads
 * back what fill appends. Tests that build layers create test::FakeProviders before any renderer.
 */
#include "SarvondelStudio/outputs/MultiviewSource.h"

#include "../render/LayerSourceFakes.h"
#include "../render/RenderTestSupport.h"
#include "../render/TestRenderers.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/cards/LayerFonts.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/FrameCompositor.h"
#include "SarvondelStudio/render/LayerRuntime.h"

#include <gtest/gtest.h>

#include <QRectF>
#include <QSizeF>

namespace dorv {
namespace {

using test::Bgra;
using test::makeLayer;
using test::pixelAt;
using Cell = MultiviewSource::Cell;

// Renderers of colour layers (each draws its own static slot) retired when the test ends.
struct Renderers : test::TestRenderers {
    // One colour layer placed on the canvas at (x, y, w, h).
    std::shared_ptr<CompositeRenderer> colour(const std::string &hex, double x, double y, double w, double h) {
        // The geometry is in canvas coordinates; fill later maps it into a tile's box.
        auto layer = makeLayer(LayerSourceKind::color, hex);
        layer->update([&](LayerData &d) {
            d.x = x;
            d.y = y;
            d.width = w;
            d.height = h;
        });
        // The renderer holds just this one layer, so each tile built this way draws a single
        // colour rectangle.
        return make({layer});
    }
};

// A video source that opened a file without a picture stream.
class SoundOnly : public test::FakeCapture {
public:
    using FakeCapture::FakeCapture;
    // The layer still publishes a compositor frame, but reporting no video stream is what makes
    // fill leave it out.
    bool hasVideoStream() const override { return false; }
};

// Keeps the process-wide canvas at 1920 x 1080 for the test and restores it after.
struct FullHdCanvas {
    // Member initialisers run before the constructor body, so the previous size is saved before
    // set overwrites it.
    CompositeCanvas::Size saved = CompositeCanvas::current();
    FullHdCanvas() { CompositeCanvas::set(1920, 1080); }
    // Restored even when an assertion ends the test early, so later tests see the old canvas.
    ~FullHdCanvas() { CompositeCanvas::set(saved.width, saved.height); }
};

// Starts from an empty vector, so the result holds only this source's layers, at time 0.
std::vector<LayerInput> filled(const MultiviewSource &source) {
    std::vector<LayerInput> layers;
    source.fill(0, layers);
    return layers;
}

void setState(MultiviewSource &source, const std::function<void(MultiviewSource::State &)> &change) {
    source.state.mutate([&](MultiviewSource::State &s) { change(s); });
}

// A tolerance is needed because boxes come from fractions such as 530 / 1080.
void expectBox(const LayerData &layer, double x, double y, double w, double h) {
    EXPECT_NEAR(layer.x, x, 1e-6);
    EXPECT_NEAR(layer.y, y, 1e-6);
    EXPECT_NEAR(layer.width, w, 1e-6);
    EXPECT_NEAR(layer.height, h, 1e-6);
}

// Worked case: 9 tiles in 4 columns over the 1920 x 540 lower half need 3 rows; 270-high rows
// would take 810, so rows shrink to 180 and cells to 320 x 180, the grid is 1280 wide and starts
// at (1920 - 1280) / 2 = 320, and tile 8 (row 2, column 0) sits at y = 540 + 2 * 180 = 900.
TEST(MultiviewSourceTest, GridCellsAreSixteenByNineCentredAndRowMajor) {
    struct Case {
        int count, columns;
        bool decks;
        std::size_t cells;
        Cell first, last;
    };
    const Case cases[] = {
        {0, 4, true, 0, {}, {}},
        {-3, 4, false, 0, {}, {}},
        // 8 tiles fill the lower half exactly.
        {8, 4, true, 8, {0, 540, 480, 270}, {1440, 810, 480, 270}},
        // A third row no longer fits at full width: the cells shrink and the grid is centred.
        {9, 4, true, 9, {320, 540, 320, 180}, {320, 900, 320, 180}},
        {16, 4, false, 16, {0, 0, 480, 270}, {1440, 810, 480, 270}},
        {17, 4, false, 17, {192, 0, 384, 216}, {192, 864, 384, 216}},
        {1, 1, false, 1, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        // Columns asked below 1 give 1, above 8 give 8.
        {2, 0, false, 2, {480, 0, 960, 540}, {480, 540, 960, 540}},
        {2, -5, true, 2, {720, 540, 480, 270}, {720, 810, 480, 270}},
        {9, 12, false, 9, {0, 405, 240, 135}, {0, 540, 240, 135}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " tiles, " << c.columns << " columns, decks " << c.decks);
        // With 12 columns clamped to 8, 9 tiles give 2 rows of 240 x 135, 270 high in all, centred
        // at y = (1080 - 270) / 2 = 405.
        auto cells = MultiviewSource::gridCells(c.count, c.columns, c.decks);
        ASSERT_EQ(cells.size(), c.cells);
        // A count of zero or below gives no cells, so front and back would be invalid.
        if (cells.empty())
            continue;
        EXPECT_EQ(cells.front(), c.first);
        EXPECT_EQ(cells.back(), c.last);
        for (const auto &cell : cells) {
            // w * 9 == h * 16 is the 16:9 check written without division.
            EXPECT_NEAR(cell.w * 9, cell.h * 16, 1e-6);
            // With decks shown, the top half belongs to the decks and no cell may start above y =
            // 540.
            EXPECT_GE(cell.y, c.decks ? 540 : 0);
            EXPECT_LE(cell.y + cell.h, 1080 + 1e-9);
            EXPECT_LE(cell.x + cell.w, 1920 + 1e-9);
        }
    }
}

TEST(MultiviewSourceTest, OverlayKeyChangesWithWhatTheOverlayShowsOnly) {
    test::FakeProviders providers;
    Renderers renderers;
    MultiviewSource source;
    // Tile fields in order: name, renderer, program tally, preview tally.
    setState(source, [](auto &s) { s.tiles = {{"Cam 1", nullptr, true, false}, {"Clip", nullptr, false, false}}; });
    const std::string key = source.overlayKey();
    // The key shows columns, deck and label switches, then each tile's name with *P for program
    // and *V for preview, each ended by ';'.
    EXPECT_EQ(key, "4|true|true|Cam 1*P;Clip;");

    // Changes that the overlay does not show leave the key alone.
    setState(source, [&](auto &s) {
        // None of these changes what the overlay draws, so none of them may change the key.
        s.enabled = true;
        s.inputMode = true;
        s.singleInput = renderers.colour("#FF0000FF", 0, 0, 1920, 1080);
        s.tiles[1].runtime = s.singleInput;
    });
    EXPECT_EQ(source.overlayKey(), key);

    const std::pair<const char *, std::function<void(MultiviewSource::State &)>> changes[] = {
        {"columns", [](auto &s) { s.columns = 3; }},
        {"decks", [](auto &s) { s.showDecks = false; }},
        {"labels", [](auto &s) { s.showLabels = false; }},
        {"name", [](auto &s) { s.tiles[1].name = "Clip 2"; }},
        {"program tally", [](auto &s) { s.tiles[0].isProgram = false; }},
        {"preview tally", [](auto &s) { s.tiles[1].isPreview = true; }},
        {"tile added",
         [](auto &s) {
             s.tiles.push_back({"Clip", nullptr, false, false});
         }},
        {"tile removed", [](auto &s) { s.tiles.pop_back(); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        // Each change starts from a copy of the unchanged state, so one change never hides
        // another.
        MultiviewSource other;
        other.state.setWrapped(source.state.wrapped());
        setState(other, change);
        EXPECT_NE(other.overlayKey(), key);
    }
    setState(source, [](auto &s) { s.tiles[0].isPreview = true; });
    // A tile on both program and preview carries *P before *V.
    EXPECT_EQ(source.overlayKey(), "4|true|true|Cam 1*P*V;Clip;");
}

TEST(MultiviewSourceTest, FillListsDecksThenTilesThenTheOverlay) {
    test::FakeProviders providers;
    FullHdCanvas canvas;
    Renderers renderers;
    MultiviewSource source;

    auto cam = renderers.make({makeLayer(LayerSourceKind::color, "#FF0000FF"),
                               makeLayer(LayerSourceKind::audio, "/nowhere/sound.wav"),
                               makeLayer(LayerSourceKind::color, "#00FF00FF")});
    auto clip = renderers.colour("#0000FFFF", 0, 0, 1920, 1080);
    EXPECT_TRUE(filled(source).empty()) << "a source that is not enabled adds nothing";

    setState(source, [&](auto &s) {
        s.enabled = true;
        // The tile without a renderer adds no layers but still takes a grid cell.
        s.tiles = {{"Cam", cam, true, false}, {"Nothing", nullptr, false, false}, {"Clip", clip, false, true}};
    });
    auto layers = filled(source);
    // The audio layer of Cam draws nothing, so Cam contributes only its two colour layers.
    ASSERT_EQ(layers.size(), 5u) << "two decks, two drawable layers of Cam, one of Clip; no overlay drawn yet";
    // Preview comes before program, and both decks draw the source's own taps.
    EXPECT_EQ(layers[0].layer.id, MultiviewSource::previewId);
    EXPECT_EQ(layers[0].frame, source.previewTap);
    EXPECT_EQ(layers[1].layer.id, MultiviewSource::programId);
    EXPECT_EQ(layers[1].frame, source.programTap);
    EXPECT_EQ(layers[2].frame, cam->layers()[0]->compositorFrame());
    EXPECT_EQ(layers[3].frame, cam->layers()[2]->compositorFrame());
    EXPECT_EQ(layers[4].frame, clip->layers()[0]->compositorFrame());
    // Every input keeps its own box: no auto-fit, unit gain, plain alpha blending.
    for (const auto &input : layers) {
        EXPECT_FALSE(input.autoFit);
        EXPECT_EQ(input.gain, 1);
        EXPECT_EQ(input.blend, BlendMode::alpha);
    }

    // The overlay joins the list only once renderOverlay has drawn it.
    ASSERT_TRUE(source.renderOverlay());
    layers = filled(source);
    ASSERT_EQ(layers.size(), 6u);
    EXPECT_EQ(layers.back().layer.id, MultiviewSource::overlayId);
    EXPECT_EQ(layers.back().frame, source.overlay);
    expectBox(layers.back().layer, 0, 0, 1920, 1080);

    setState(source, [](auto &s) { s.showLabels = false; });
    EXPECT_EQ(filled(source).size(), 5u) << "labels off: the drawn overlay is left out";

    setState(source, [](auto &s) {
        s.showDecks = false;
        s.tiles.clear();
    });
    // Decks off, no tiles and labels off leave nothing to draw.
    EXPECT_TRUE(filled(source).empty());
    setState(source, [](auto &s) { s.showLabels = true; });
    layers = filled(source);
    ASSERT_EQ(layers.size(), 1u) << "no decks and no tiles: only the overlay";
    EXPECT_EQ(layers[0].layer.id, MultiviewSource::overlayId);

    // Single-input mode: the input alone over the whole picture, or nothing at all.
    setState(source, [&](auto &s) {
        s.showDecks = true;
        s.tiles = {{"Cam", cam, true, false}};
        s.inputMode = true;
    });
    // Input mode without a chosen input hides the decks and tiles too.
    EXPECT_TRUE(filled(source).empty());
    setState(source, [&](auto &s) { s.singleInput = clip; });
    layers = filled(source);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].frame, clip->layers()[0]->compositorFrame());
    expectBox(layers[0].layer, 0, 0, 1920, 1080);
}

TEST(MultiviewSourceTest, DecksKeepTheAspectOfTheirTapsOrOfTheCanvas) {
    FullHdCanvas canvas;
    MultiviewSource source;
    setState(source, [](auto &s) { s.enabled = true; });

    // No picture yet: sized by the canvas, 1920 x 1080 scaled by 530 / 1080.
    auto layers = filled(source);
    ASSERT_EQ(layers.size(), 2u);
    // Each deck box is 950 x 530 at x = 5 or 965; with no picture the canvas aspect gives a width
    // of 1920 * 530 / 1080, about 942.2, centred in 950.
    const double s = 530.0 / 1080;
    expectBox(layers[0].layer, 5 + (950 - 1920 * s) / 2, 5, 1920 * s, 530);
    expectBox(layers[1].layer, 965 + (950 - 1920 * s) / 2, 5, 1920 * s, 530);
    // Decks are listed as capture layers.
    EXPECT_EQ(layers[0].layer.kind, LayerSourceKind::capture);

    // A 4:3 program and a very wide preview.
    source.programTap->write(test::solidBgra(640, 480, {0, 0, 255, 255}), false);
    source.previewTap->write(test::solidBgra(1900, 200, {0, 255, 0, 255}), false);
    layers = filled(source);
    ASSERT_EQ(layers.size(), 2u);
    // The 1900 x 200 preview is limited by width: 950 wide, 950 * 200 / 1900 = 100 high, centred
    // at 5 + 215.
    expectBox(layers[0].layer, 5, 5 + (530 - 100) / 2.0, 950, 100);
    // The 640 x 480 program is limited by height: 530 high, about 706.7 wide, centred in 950.
    expectBox(layers[1].layer, 965 + (950 - 640 * (530.0 / 480)) / 2, 5, 640 * (530.0 / 480), 530);
}

TEST(MultiviewSourceTest, TileLayersAreMappedIntoTheirBoxAndPicturelessLayersLeftOut) {
    test::FakeProviders providers;
    FullHdCanvas canvas;
    Renderers renderers;
    MultiviewSource source;

    // Right half of the canvas with a border; a layer fitted by its (2 x 2) picture; a capture that has no
    // picture stream.
    auto half = makeLayer(LayerSourceKind::color, "#FF0000FF");
    half->update([](LayerData &d) {
        d.x = 960;
        d.y = 0;
        d.width = 960;
        d.height = 540;
        d.borderWidth = 20;
        d.opacity = 0.5;
        d.cropLeft = 0.1;
    });
    auto fitted = makeLayer(LayerSourceKind::color, "#00FF00FF");
    auto silent = makeLayer(LayerSourceKind::capture, "device");
    auto input = renderers.make({half, fitted, silent});
    input->layers()[1]->setAutoFitFlag(true);
    auto noVideo = std::make_shared<SoundOnly>("silent", providers.log);
    input->layers()[2]->setDecoder(noVideo);
    input->layers()[2]->publish();
    // The capture does have a frame, so leaving it out depends on its missing video stream alone.
    ASSERT_TRUE(input->layers()[2]->compositorFrame());

    setState(source, [&](auto &s) {
        s.enabled = true;
        s.showDecks = true;
        // Tile A without a renderer still fills cell 0, which puts B in cell 1.
        s.tiles = {{"A", nullptr, false, false}, {"B", input, false, false}};
    });
    auto layers = filled(source);
    ASSERT_EQ(layers.size(), 4u) << "the capture without a picture stream is left out";

    // One row of four columns centred in the lower half: tile 1 sits in cell (480, 675, 480, 270) and its
    // box is inset 5: (485, 680, 470, 260). The canvas maps with q = 260 / 1080, centred horizontally.
    const double q = 260.0 / 1080;
    // The canvas scaled by q is 1920 * q, about 462.2, wide, so it is centred in the 470-wide box.
    const double ox = 485 + (470 - q * 1920) / 2;
    expectBox(layers[2].layer, ox + q * 960, 680, q * 960, q * 540);
    // The border width scales with the picture; opacity and crop, being fractions, pass through
    // unchanged.
    EXPECT_NEAR(layers[2].layer.borderWidth, q * 20, 1e-9);
    EXPECT_EQ(layers[2].layer.opacity, 0.5);
    EXPECT_EQ(layers[2].layer.cropLeft, 0.1);
    // The fitted layer ignores its canvas geometry: a square picture fills the box's height.
    expectBox(layers[3].layer, 485 + (470 - 260) / 2.0, 680, 260, 260);
}

TEST(MultiviewSourceTest, LabelsAreShortenedWithAnEllipsisUntilTheyFit) {
    const QFont font = MultiviewSource::labelFont(22);
    const double cellW = 320;
    const QString ellipsis = QStringLiteral("\u2026");
    struct Case {
        const char *name;
        QString text;
        double max;
        bool shortened;
    };
    const Case cases[] = {
        {"short name", MultiviewSource::tileLabel(0, "Cam 1"), cellW - 42, false},
        {"long name", MultiviewSource::tileLabel(11, "Câmera do palco principal, lado esquerdo"), cellW - 42, true},
        {"emoji name", MultiviewSource::tileLabel(2, "Palco 🎥🎥🎥🎥🎥🎥🎥🎥🎥🎥🎥🎥🎥🎥🎥🎥"), cellW - 42, true},
        {"deck title", QStringLiteral("PREVIEW"), 918, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString fitted = MultiviewSource::fitText(c.text, font, c.max);
        // Whatever the input, the result fits the width it was given.
        EXPECT_LE(TextDraw::measure(fitted, font).width(), c.max);
        if (!c.shortened) {
            EXPECT_EQ(fitted, c.text);
            continue;
        }
        const std::u32string chars = fitted.toStdU32String();
        const std::u32string whole = c.text.toStdU32String();
        // Comparing code points rather than UTF-16 units checks that an emoji's surrogate pair is
        // never split.
        ASSERT_EQ(chars.back(), U'\u2026') << fitted.toStdString();
        EXPECT_EQ(chars.find(U'\uFFFD'), std::u32string::npos) << "no character cut in half";
        const std::u32string kept = chars.substr(0, chars.size() - 1);
        EXPECT_EQ(whole.substr(0, kept.size()), kept) << fitted.toStdString();
        // Not shortened further than needed: one more character would not fit.
        const std::u32string longer = whole.substr(0, kept.size() + 1) + U'\u2026';
        // Shortening stops at the longest prefix that fits with the ellipsis.
        EXPECT_GT(TextDraw::measure(QString::fromStdU32String(longer), font).width(), c.max);
    }
    // One character (or none) is never shortened, even when it does not fit.
    EXPECT_EQ(MultiviewSource::fitText(QStringLiteral("W"), font, 1), QStringLiteral("W"));
    EXPECT_EQ(MultiviewSource::fitText(QString(), font, 0), QString());
    // Two characters that do not fit shrink to the ellipsis alone.
    EXPECT_EQ(MultiviewSource::fitText(QStringLiteral("WW"), font, 1), ellipsis);
    // Tile labels number tiles from 1, so index 0 shows as 1.
    EXPECT_EQ(MultiviewSource::tileLabel(0, "Cam 1"), QStringLiteral("1 \u00B7 Cam 1"));
}

// Opaque sRGB colours as premultiplied BGRA bytes.
constexpr Bgra red{0, 0, 255, 255};
constexpr Bgra green{50, 205, 50, 255};
constexpr Bgra slate{102, 90, 85, 255};
// Fully transparent: what undrawn overlay pixels read as.
constexpr Bgra clear{0, 0, 0, 0};

TEST(MultiviewSourceTest, OverlayDrawsTallyFramesAndLabelsOnATransparentPicture) {
    MultiviewSource source;
    // 120 W's are wider than any cell, so this label has to be shortened.
    const std::string longName(120, 'W');
    setState(source, [&](auto &s) {
        s.columns = 2;
        s.tiles = {{"Cam", nullptr, true, false},
                   {"Clip", nullptr, false, true},
                   {"Both", nullptr, true, true},
                   {longName, nullptr, false, false}};
    });
    ASSERT_TRUE(source.renderOverlay());
    auto frame = source.overlay->read();
    ASSERT_TRUE(frame && frame->buffer);
    // The overlay carries alpha so the decks and tiles under it show through.
    EXPECT_TRUE(frame->hasAlpha);
    ASSERT_EQ(frame->width, 1920);
    ASSERT_EQ(frame->height, 1080);
    const PixelBuffer &picture = *frame->buffer;

    // Deck frames: 6 px on (4, 4, 952, 532) and (964, 4, 952, 532); their insides stay clear.
    EXPECT_EQ(pixelAt(picture, 4, 100), green);
    EXPECT_EQ(pixelAt(picture, 964, 100), red);
    EXPECT_EQ(pixelAt(picture, 480, 5), green);
    EXPECT_EQ(pixelAt(picture, 1440, 5), red);
    EXPECT_EQ(pixelAt(picture, 480, 200), clear);
    EXPECT_EQ(pixelAt(picture, 1440, 200), clear);
    // Their titles sit on dark boxes at the lower left of each deck.
    EXPECT_EQ(pixelAt(picture, 12, 528), (Bgra{0, 0, 0, 180}));
    EXPECT_EQ(pixelAt(picture, 972, 528), (Bgra{0, 0, 0, 180}));

    // Two columns of four tiles: cells of 480 x 270 (2 rows in 540) centred, left = 480.
    auto cells = MultiviewSource::gridCells(4, 2, true);
    ASSERT_EQ(cells[0], (Cell{480, 540, 480, 270}));
    // Tally colours: program alone red, preview alone green, both red (program wins), neither
    // slate.
    const Bgra colours[] = {red, green, red, slate};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        const Cell &c = cells[i];
        const int x = int(c.x), y = int(c.y), w = int(c.w), h = int(c.h);
        EXPECT_EQ(pixelAt(picture, x + 3, y + h / 2), colours[i]) << "frame on the left";
        EXPECT_EQ(pixelAt(picture, x + w / 2, y + 3), colours[i]) << "frame on the top";
        EXPECT_EQ(pixelAt(picture, x + w - 4, y + h / 2), colours[i]) << "frame on the right";
        EXPECT_EQ(pixelAt(picture, x + w / 2, y + h / 2), clear) << "the picture shows through";
        EXPECT_EQ(pixelAt(picture, x + 12, y + h - 10), (Bgra{0, 0, 0, 180})) << "label box";
        // One pixel inside the frame is already clear, so the frame stays within 8 px of the cell
        // edge.
        EXPECT_EQ(pixelAt(picture, x + 7 + 1, y + h / 2), clear) << "inside the frame";
    }
    // The long label stops short of the frame: its box is at most (w - 42) + 16 wide from x + 7.
    const Cell &c = cells[3];
    // The pixels from 18 to 9 px before the cell's right edge, at label height, stay clear: the
    // shortened label box ends before the frame.
    for (int x = int(c.x + c.w - 19) + 1; x < int(c.x + c.w - 8); ++x)
        EXPECT_EQ(pixelAt(picture, x, int(c.y + c.h - 12)), clear) << x;
    EXPECT_EQ(pixelAt(picture, int(c.x + c.w - 60), int(c.y + c.h - 12)).a, 180) << "the long label does reach far";
}

TEST(MultiviewSourceTest, OverlayWithoutDecksOrTilesIsEmpty) {
    MultiviewSource source;
    setState(source, [](auto &s) { s.showDecks = false; });
    ASSERT_TRUE(source.renderOverlay());
    auto frame = source.overlay->read();
    ASSERT_TRUE(frame && frame->buffer);
    const PixelBuffer &picture = *frame->buffer;
    // Sampling every 7th pixel in both directions keeps the check quick while covering where
    // frames and labels would be.
    for (int y = 0; y < 1080; y += 7)
        for (int x = 0; x < 1920; x += 7)
            ASSERT_EQ(pixelAt(picture, x, y), clear) << x << ", " << y;
}

// The layer list composed on the GPU into the 1920 x 1080 picture gives the decks, a tile and the tally.
TEST(MultiviewSourceTest, ComposedPictureShowsDecksTilesAndOverlay) {
    test::FakeProviders providers;
    Renderers renderers;
    MultiviewSource source;
    FullHdCanvas canvas;
    auto blue = renderers.colour("#FF0000FF", 0, 0, 1920, 1080);
    source.programTap->write(test::solidBgra(1920, 1080, {255, 0, 0, 255}), false);
    source.previewTap->write(test::solidBgra(1920, 1080, {0, 255, 255, 255}), false);
    setState(source, [&](auto &s) {
        s.enabled = true;
        s.tiles = {{"Cam", blue, true, false}, {"Empty", nullptr, false, false}};
    });
    ASSERT_TRUE(source.renderOverlay());

    FrameCompositor compositor(1920, 1080, QRectF(0, 0, 1920, 1080), QSizeF(1920, 1080));
    // compose returns nothing without a GPU context; the test is then skipped, not failed.
    auto picture = compositor.compose(filled(source), {}, 0, 0);
    if (!picture)
        GTEST_SKIP() << "no GPU context";
    ASSERT_EQ(picture->width(), 1920);
    struct Probe {
        const char *what;
        int x, y;
        Bgra want;
    };
    // With 2 tiles in 4 columns, the single row is centred in the lower half, so tile 0 is the
    // cell (0, 675, 480, 270) and the empty tile starts at x = 480.
    const Probe probes[] = {
        {"preview deck", 480, 270, {0, 255, 255, 255}},
        {"program deck", 1440, 270, {255, 0, 0, 255}},
        {"preview frame", 6, 100, green},
        {"program frame", 966, 100, red},
        {"tile picture", 240, 810, {255, 0, 0, 255}},
        {"tile frame on program", 3, 810, red},
        {"empty tile frame", 483, 810, slate},
        {"empty tile inside", 720, 810, {0, 0, 0, 255}},
    };
    for (const auto &p : probes)
        EXPECT_TRUE(test::near(pixelAt(*picture, p.x, p.y), p.want, 3)) << p.what;
}

} // namespace
} // namespace dorv
