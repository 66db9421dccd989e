/*
 * Checks CanvasRescale::apply, which moves stored positions from an old canvas size to a new one.
 * Layers are scaled by one factor, the smaller of the two axis ratios, and centred on the axis
 * that has spare room. Output slices take the same mapping but are rounded to whole pixels,
 * clipped to the canvas and kept at least two pixels wide and tall. The helpers build a project
 * with one layer or one slice and read back only the fields under test, so each case also checks
 * that unrelated fields survive.
 */
#include "DorvCore/model/CanvasRescale.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/Project.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dorv;

namespace {

struct Rect {
    double x, y, w, h;
    bool operator==(const Rect &) const = default;
};
// Prints a rectangle in the messages of failed checks.
std::ostream &operator<<(std::ostream &out, const Rect &r) {
    return out << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

// A project with one composite item holding a single layer at `r`.
struct OneLayer {
    Project project;
    std::shared_ptr<CompositeLayer> layer;
    explicit OneLayer(Rect r, double border = 0) {
        auto item = MediaItem::fromComposite("Virtual");
        layer = std::make_shared<CompositeLayer>([&](LayerData &d) {
            d.x = r.x, d.y = r.y, d.width = r.w, d.height = r.h, d.borderWidth = border;
            // cropLeft is a fraction of the picture, so the rescale must leave it at 0.25.
            d.cropLeft = 0.25;
        });
        item->layers.push_back(layer);
        project.items.push_back(item);
    }
    Rect rect() const {
        LayerData d = layer->snapshot();
        return {d.x, d.y, d.width, d.height};
    }
};

// outX and rotation hold marker values so mappedSlice can confirm that the rescale changes only
// the input rectangle.
OutputSlice slice(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    OutputSlice s;
    s.inX = x, s.inY = y, s.inW = w, s.inH = h;
    s.outX = 7;
    s.rotation = 90;
    return s;
}

// Puts the slice on the main output, rescales, and returns its input rectangle as doubles.
Rect mappedSlice(OutputSlice s, double w0, double h0, double w1, double h1) {
    Project p;
    p.settings->output->slices = std::vector<OutputSlice>{s};
    CanvasRescale::apply(p, w0, h0, w1, h1);
    const OutputSlice &out = p.settings->output->slices->front();
    EXPECT_EQ(out.outX, 7);
    EXPECT_EQ(out.rotation, 90);
    return {double(out.inX), double(out.inY), double(out.inW), double(out.inH)};
}

} // namespace

TEST(CanvasRescale, LayersScaleUniformlyAndCentre) {
    struct Case {
        Rect before;
        double border;
        double w1, h1;
        Rect after;
        double borderAfter;
    } cases[] = {
        {{100, 50, 640, 360}, 0, 3840, 2160, {200, 100, 1280, 720}, 0},
        {{0, 0, 1920, 1080}, 0, 3840, 2160, {0, 0, 3840, 2160}, 0},
        {{0.5, -0.5, 1919.2, 1080.9}, 0, 1080, 1920, {0, 0, 1080, 1920}, 0}, // full within a pixel
        {{0, 0, 960, 540}, 0, 1080, 1920, {0, 656.25, 540, 303.75}, 0},
        {{100, 100, 333.333, 200}, 3, 1280, 720, {66.67, 66.67, 222.22, 133.33}, 2},
        {{100, 100, 200, 200}, 1, 960, 540, {50, 50, 100, 100}, 1},
        {{100, 100, 200, 200}, 1.5, 960, 540, {50, 50, 100, 100}, 1}, // 0.75 raised to 1
    };
    // Worked case: going from 1920x1080 to 1080x1920 gives a scale of min(0.5625, 1.78) = 0.5625,
    // so 960x540 becomes 540x303.75, and the spare height (1920 - 607.5) / 2 = 656.25 becomes y.
    // Results are kept to two decimals, so 100 * 2/3 gives 66.67. A border of 3 scales to 2, and a
    // nonzero border that scales below one is raised to 1.
    for (const auto &c : cases) {
        OneLayer one(c.before, c.border);
        CanvasRescale::apply(one.project, 1920, 1080, c.w1, c.h1);
        Rect got = one.rect();
        EXPECT_NEAR(got.x, c.after.x, 1e-9) << c.before << " -> " << got;
        EXPECT_NEAR(got.y, c.after.y, 1e-9) << c.before << " -> " << got;
        EXPECT_NEAR(got.w, c.after.w, 1e-9) << c.before << " -> " << got;
        EXPECT_NEAR(got.h, c.after.h, 1e-9) << c.before << " -> " << got;
        EXPECT_EQ(one.layer->get(&LayerData::borderWidth), c.borderAfter);
        EXPECT_EQ(one.layer->get(&LayerData::cropLeft), 0.25);
    }
}

TEST(CanvasRescale, NothingChangesForEqualOrUnusableSizes) {
    struct Case {
        double w0, h0, w1, h1;
    } cases[] = {{1920, 1080, 1920, 1080},         {0, 1080, 3840, 2160},
                 {1920, -1, 3840, 2160},           {1920, 1080, 0, 2160},
                 {1920, 1080, std::nan(""), 2160}, {1920, 1080, HUGE_VAL, 2160}};
    // Equal sizes, a zero or negative side, NaN or infinity must leave the layer, its border and
    // the slice untouched.
    for (const auto &c : cases) {
        OneLayer one({100, 50, 640, 360}, 3);
        one.project.settings->output->slices = std::vector<OutputSlice>{slice(1, 2, 3, 4)};
        CanvasRescale::apply(one.project, c.w0, c.h0, c.w1, c.h1);
        EXPECT_EQ(one.rect(), (Rect{100, 50, 640, 360}));
        EXPECT_EQ(one.layer->get(&LayerData::borderWidth), 3);
        EXPECT_EQ(one.project.settings->output->slices->front().inW, 3);
    }
}

TEST(CanvasRescale, SlicesAreRoundedClippedAndKeptVisible) {
    struct Case {
        Rect before;
        double w1, h1;
        Rect after;
    } cases[] = {
        {{100, 50, 640, 360}, 3840, 2160, {200, 100, 1280, 720}},
        {{960, 0, 960, 1080}, 1080, 1920, {540, 656, 540, 608}},
        {{0, 0, 1920, 1080}, 1080, 1920, {0, 0, 1080, 1920}},
        {{3000, 0, 100, 100}, 960, 540, {1500, 0, 50, 50}}, // outside both canvases: unclipped
        {{0, 0, 1, 1}, 960, 540, {0, 0, 2, 2}},
        {{1918, 1078, 2, 2}, 960, 540, {958, 538, 2, 2}},
        {{1919, 0, 1, 1080}, 960, 540, {960, 0, 2, 540}}, // lands on the right edge
        {{-100, -100, 300, 300}, 3840, 2160, {0, 0, 400, 400}},
        {{1919, 1079, 1, 1}, 3840, 2160, {3838, 2158, 2, 2}},
    };
    // Slices round after scaling: in the portrait case 607.5 becomes 608 and 656.25 becomes 656.
    // The part of a slice outside the canvas is cut off, so (-200, -200, 600, 600) becomes (0, 0,
    // 400, 400). A 2x2 slice at (1918, 1078) halves to 1x1, is raised to 2x2 and sits at (958,
    // 538), inside the 960x540 canvas.
    for (const auto &c : cases) {
        Rect got = mappedSlice(slice(std::int64_t(c.before.x), std::int64_t(c.before.y), std::int64_t(c.before.w),
                                     std::int64_t(c.before.h)),
                               1920, 1080, c.w1, c.h1);
        EXPECT_EQ(got, c.after) << c.before << " -> " << got;
    }
    // Whatever a slice held, its edges stay within ±2^30.
    Rect far = mappedSlice(slice(INT64_MAX / 2, INT64_MIN / 2, INT64_MAX / 2, 5), 1920, 1080, 3840, 2160);
    EXPECT_EQ(far.x, 1073741824.0);
    EXPECT_EQ(far.w, 2);
    EXPECT_EQ(far.y, -1073741824.0);
}

// One rescale updates placed item geometry, composition cells, the main aux output, each extra aux
// output and the place presets. Items or cells without geometry and an unset output slice list
// stay unset.
TEST(CanvasRescale, EveryStoredGeometryFollows) {
    Project p;
    auto placed = MediaItem::fromFile("/m/a.mov");
    placed->geometry = InputGeometry(100, 50, 640, 360, 0.1, 0, 0, 0);
    auto unplaced = MediaItem::fromFile("/m/b.mov");
    p.items = {placed, unplaced};

    auto &settings = *p.settings;
    settings.composition = std::make_shared<CompositionSettings>();
    auto gridLayer = std::make_shared<CompositionLayer>();
    auto cell = std::make_shared<CompositionCell>();
    cell->geometry = InputGeometry(0, 0, 1920, 1080);
    gridLayer->cells = {cell, std::make_shared<CompositionCell>()};
    settings.composition->layers = {gridLayer};
    settings.aux->slices = std::vector<OutputSlice>{slice(100, 50, 640, 360)};
    auto extra = std::make_shared<AuxOutputSettings>();
    extra->slices = std::vector<OutputSlice>{slice(0, 0, 960, 540)};
    settings.extraAux = std::vector{extra, std::make_shared<AuxOutputSettings>()};
    settings.placePresets = std::vector<PlacePreset>{PlacePreset{"Posição 1", 10, 20, 30, 40}};

    CanvasRescale::apply(p, 1920, 1080, 3840, 2160);
    // The 0.1 crop is carried over unscaled while the placement doubles.
    EXPECT_EQ(placed->geometry, InputGeometry(200, 100, 1280, 720, 0.1, 0, 0, 0));
    EXPECT_FALSE(unplaced->geometry);
    EXPECT_EQ(cell->geometry, InputGeometry(0, 0, 3840, 2160));
    EXPECT_FALSE(gridLayer->cells[1]->geometry);
    EXPECT_EQ(settings.aux->slices->front().inW, 1280);
    EXPECT_EQ((*extra->slices)[0].inH, 1080);
    EXPECT_FALSE(settings.output->slices);
    const PlacePreset &preset = settings.placePresets->front();
    // Presets scale like layers: (10, 20, 30, 40) doubles to (20, 40, 60, 80).
    EXPECT_EQ((Rect{preset.x, preset.y, preset.width, preset.height}), (Rect{20, 40, 60, 80}));
}
