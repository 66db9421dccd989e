/*
 * Tests InputGeometry, a placement box of x, y, width and height plus four crop values, whose
 * defaults come from the global CompositeCanvas. It covers defaults taken at construction, fit()
 * centring a source inside the canvas with half-to-even rounding, isAutoFit and its sub-pixel
 * tolerance, tolerant reading, and writing of the eight numbers with the derived HasCrop.
 */
#include "DorvCore/model/InputGeometry.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "RecordJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dorv;

namespace {
// Restores the shared canvas before and after each test, since several tests change it and default
// geometry reads it.
struct InputGeometryTest : ::testing::Test {
    void SetUp() override { CompositeCanvas::set(1920, 1080); }
    void TearDown() override { CompositeCanvas::set(1920, 1080); }
};
} // namespace

// The canvas size is read when the geometry is built, so a later change does not move an existing
// one.
TEST_F(InputGeometryTest, NewGeometryTakesTheCanvasSizeOfTheMoment) {
    InputGeometry before;
    CompositeCanvas::set(3840, 2160);
    InputGeometry after;
    EXPECT_EQ(before, InputGeometry(0, 0, 1920, 1080));
    EXPECT_EQ(after, InputGeometry(0, 0, 3840, 2160));
    EXPECT_FALSE(after.hasCrop());
}

// fit() fills the canvas on the limiting side and centres the other: 4000×1000 becomes 1920×480 at
// y = (1080 − 480)/2 = 300, and 1×1 becomes a 1080 square at x = (1920 − 1080)/2 = 420. Zero,
// negative, NaN or infinite sizes fill the whole canvas.
TEST_F(InputGeometryTest, FitCentresKeepingAspectWithHalfEvenRounding) {
    struct Case {
        double w, h;
        InputGeometry expected;
    } cases[] = {
        {1280, 720, {0, 0, 1920, 1080}},
        {1080, 1920, {656, 0, 608, 1080}}, // 607.5 -> 608, 656.25 -> 656
        {0, 720, {0, 0, 1920, 1080}},
        {-4, 3, {0, 0, 1920, 1080}},
        {std::nan(""), 720, {0, 0, 1920, 1080}},
        {std::numeric_limits<double>::infinity(), 720, {0, 0, 1920, 1080}},
        {4000, 1000, {0, 300, 1920, 480}},
        {1, 1, {420, 0, 1080, 1080}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InputGeometry::fit(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST_F(InputGeometryTest, FitRoundsHalvesToEven) {
    CompositeCanvas::set(1000, 1000);
    // Ratio 3: width 1000, height 333.33 -> 333, y = 333.33 -> 333.
    EXPECT_EQ(InputGeometry::fit(3, 1), InputGeometry(0, 333, 1000, 333));
    // Ratio 0.999: width 999 exactly, x = 0.5 -> 0 (half to even).
    EXPECT_EQ(InputGeometry::fit(999, 1000), InputGeometry(0, 0, 999, 1000));
    // Ratio 0.997: width 997, x = 1.5 -> 2.
    EXPECT_EQ(InputGeometry::fit(997, 1000), InputGeometry(2, 0, 997, 1000));
}

// isAutoFit accepts under one pixel of drift from fit() (0.9 passes, 1 fails), rejects any crop,
// and depends on the source size given.
TEST_F(InputGeometryTest, AutoFitAllowsLessThanAPixelAndNoCrop) {
    InputGeometry g = InputGeometry::fit(1080, 1920);
    EXPECT_TRUE(g.isAutoFit(1080, 1920));
    InputGeometry nudged = g;
    nudged.x += 0.9;
    EXPECT_TRUE(nudged.isAutoFit(1080, 1920));
    nudged.x = g.x + 1;
    EXPECT_FALSE(nudged.isAutoFit(1080, 1920));
    InputGeometry taller = g;
    taller.height -= 1;
    EXPECT_FALSE(taller.isAutoFit(1080, 1920));
    InputGeometry cropped = g;
    cropped.cropBottom = 0.01;
    EXPECT_TRUE(cropped.hasCrop());
    EXPECT_FALSE(cropped.isAutoFit(1080, 1920));
    EXPECT_FALSE(g.isAutoFit(1920, 1080));
}

// Missing keys take the current canvas size, a numeric string parses, a wrong type such as false
// falls back to 0, and the written HasCrop is ignored on read.
TEST_F(InputGeometryTest, ReadsWithCanvasDefaultsAndIgnoresDerivedKey) {
    CompositeCanvas::set(3840, 2160);
    auto g = test::readRecord<InputGeometry>(R"({"HasCrop": true, "X": "12.5", "CropTop": false})");
    EXPECT_EQ(g, InputGeometry(12.5, 0, 3840, 2160));
    EXPECT_FALSE(g.hasCrop());
    // "NaN" reads as NaN and an out-of-range crop of 2 is kept; a non-object throws.
    auto h = test::readRecord<InputGeometry>(R"({"Width": "NaN", "Height": 720, "CropRight": 2})");
    EXPECT_TRUE(std::isnan(h.width));
    EXPECT_EQ(h.height, 720);
    EXPECT_EQ(h.cropRight, 2); // nothing is clamped when reading
    EXPECT_THROW(test::readRecord<InputGeometry>("5"), JsonDecodeError);
}

// Whole numbers are written as JSON integers and fractions as doubles; HasCrop follows the crop
// values, turning false once the only non-zero crop is cleared, and a written record reads back
// equal.
TEST_F(InputGeometryTest, WritesEightNumbersAndWhetherItCrops) {
    InputGeometry g(10, 20.25, 640, 360, 0, 0, 0.1, 0);
    Json written = test::writeRecord(g, true);
    EXPECT_EQ(test::keysOf(written), (std::vector<std::string>{"X", "Y", "Width", "Height", "CropLeft", "CropTop",
                                                               "CropRight", "CropBottom", "HasCrop"}));
    EXPECT_TRUE(written["X"].is_number_integer());
    EXPECT_EQ(written["Y"], 20.25);
    EXPECT_EQ(written["HasCrop"], true);
    EXPECT_EQ(test::readRecord<InputGeometry>(written.dump()), g);
    g.cropRight = 0;
    EXPECT_EQ(test::writeRecord(g, true)["HasCrop"], false);
}
