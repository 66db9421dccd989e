/*
 * Checks CompositeCanvas, the single process-wide canvas size. normalize clamps sides and makes
 * them even, validate returns a user message for sizes that are too large, and set stores a
 * normalised size, bumps a version and calls observers only on change. fitInto scales the canvas
 * into a box. The fixture resets the size before and after each test so no test depends on
 * another's state.
 */
#include "DorvCore/model/CompositeCanvas.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace dorv;

namespace {
// The canvas is process-wide: every test leaves it at the default size.
struct CompositeCanvasTest : ::testing::Test {
    void SetUp() override { CompositeCanvas::set(1920, 1080); }
    void TearDown() override { CompositeCanvas::set(1920, 1080); }
};
} // namespace

TEST_F(CompositeCanvasTest, NormalizeRaisesLowersAndEvensEachSide) {
    struct Case {
        std::int64_t w, h, expectW, expectH;
    } cases[] = {
        {100, 20000, 256, 16384}, {1921, 1081, 1920, 1080},     {257, 16383, 256, 16382},
        {-5, 0, 256, 256},        {16384, 16385, 16384, 16384},
    };
    // Each side is clamped to 256..16384 and lowered to an even number: 1921 becomes 1920, 16383
    // becomes 16382, and -5 or 0 become 256.
    for (const auto &c : cases) {
        auto [w, h] = CompositeCanvas::normalize(c.w, c.h);
        EXPECT_EQ(w, c.expectW) << c.w;
        EXPECT_EQ(h, c.expectH) << c.h;
    }
}

TEST_F(CompositeCanvasTest, ValidateRefusesOversizedSidesAndAreas) {
    const std::string side = "Máximo de 16384 px por lado.";
    const std::string area = "Resolução grande demais: no máximo 33,5 megapixels (ex.: 16384 × 2048).";
    struct Case {
        std::int64_t w, h;
        std::optional<std::string> expected;
    } cases[] = {
        {16385, 100, side},          {100, 20000, side},      {8192, 4097, area},     {8192, 4096, std::nullopt},
        {16384, 2048, std::nullopt}, {0, 5000, std::nullopt}, {-5, 10, std::nullopt},
    };
    // The side limit is checked before the area: 8192 x 4097 exceeds the area limit, while 8192 x
    // 4096 and 16384 x 2048 reach exactly the same area and pass. Zero or negative sides get no
    // message from validate.
    for (const auto &c : cases)
        EXPECT_EQ(CompositeCanvas::validate(c.w, c.h), c.expected) << c.w << "x" << c.h;
    // A GPU check is needed once either side exceeds 8192.
    EXPECT_FALSE(CompositeCanvas::needsGpuCheck(8192, 8192));
    EXPECT_TRUE(CompositeCanvas::needsGpuCheck(8193, 100));
    EXPECT_TRUE(CompositeCanvas::needsGpuCheck(100, 8193));
}

TEST_F(CompositeCanvasTest, SetStoresNormalisedSizeCountsVersionsAndAnnouncesChanges) {
    int announced = 0;
    auto observer = CompositeCanvas::addObserver([&] {
        // Observers run after the lock is released, so they may read the canvas.
        EXPECT_EQ(CompositeCanvas::width(), 3840);
        ++announced;
    });
    auto before = CompositeCanvas::current();
    EXPECT_TRUE(before.isDefault());

    // Setting the size already stored returns false, keeps the version and calls no observer.
    EXPECT_FALSE(CompositeCanvas::set(1920, 1080));
    EXPECT_EQ(CompositeCanvas::current().version, before.version);
    EXPECT_EQ(announced, 0);

    EXPECT_TRUE(CompositeCanvas::set(3840, 2160));
    auto after = CompositeCanvas::current();
    EXPECT_EQ(after.width, 3840);
    EXPECT_EQ(after.height, 2160);
    EXPECT_EQ(after.version, before.version + 1);
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(CompositeCanvas::set(3840, 2160));
    EXPECT_FALSE(CompositeCanvas::set(3841, 2161)); // normalises to the stored size
    EXPECT_EQ(announced, 1);

    CompositeCanvas::removeObserver(observer);
    // After removal the observer is no longer called, and 1919 x 1081 is stored as 1918 x 1080.
    EXPECT_TRUE(CompositeCanvas::set(1919, 1081));
    EXPECT_EQ(CompositeCanvas::current().width, 1918);
    EXPECT_EQ(CompositeCanvas::current().height, 1080);
    EXPECT_EQ(announced, 1);
}

TEST_F(CompositeCanvasTest, SizeEqualityIncludesVersionButDefaultDoesNot) {
    CompositeCanvas::Size five{1920, 1080, 5};
    CompositeCanvas::Size four{1920, 1080, 4};
    // isDefault compares only width and height, while == also compares the version.
    EXPECT_TRUE(five.isDefault());
    EXPECT_NE(five, four);
    EXPECT_FALSE((CompositeCanvas::Size{1920, 1081, 5}.isDefault()));
}

TEST_F(CompositeCanvasTest, FitIntoKeepsAspectWithEvenSides) {
    struct Case {
        std::int64_t boxW, boxH, canvasW, canvasH, w, h;
    } cases[] = {
        {1000, 1000, 1920, 1080, 1000, 562},
        {641, 360, 1920, 1080, 640, 360},
        {1, 1, 1920, 1080, 2, 2},
        {300, 1000, 1080, 1920, 300, 532}, // 533.33 rounds to 533, then even
    };
    // Sides are rounded, then lowered to even, with a minimum of 2: a 1000 x 1000 box for a 16:9
    // canvas gives 1000 x 562.5, stored as 562, and a 1 x 1 box still gives 2 x 2.
    for (const auto &c : cases) {
        auto [w, h] = CompositeCanvas::fitInto(c.boxW, c.boxH, c.canvasW, c.canvasH);
        EXPECT_EQ(w, c.w) << c.boxW << "x" << c.boxH;
        EXPECT_EQ(h, c.h) << c.boxW << "x" << c.boxH;
    }
}
