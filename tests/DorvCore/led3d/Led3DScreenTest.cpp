/*
 * Tests Led3DScreen, the stored record of one LED screen: its cabinet, its grid, its offset on the
 * canvas, its placement and its optional shape. Accessors such as columnCount, canvasWidth and
 * seamAngles derive clamped, checked values from the stored fields and leave the fields as they
 * are. fillCanvas, usePanel and clone change or copy a screen. fromJson reads loosely typed JSON,
 * and DotNetJson::encodeRecord writes it back, optionally leaving out unset optional fields.
 */
#include "DorvCore/led3d/Led3DScreen.h"
#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dorv;

namespace {
Led3DScreen screenFrom(std::string_view json) {
    return Led3DScreen::fromJson(DotNetJson::parse(json));
}
// The keys are collected as an ordered list, so the comparison also fixes the order in which they
// are written.
std::vector<std::string> keysOf(const Json &object) {
    std::vector<std::string> keys;
    for (const auto &entry : object.items())
        keys.push_back(entry.key());
    return keys;
}
} // namespace

TEST(Led3DScreen, EmptyObjectReadsAsADefaultScreen) {
    Led3DScreen s = screenFrom("{}");
    // Each read gives the screen a fresh non-nil id, so two reads of the same empty object differ.
    EXPECT_FALSE(s.id.isNil());
    EXPECT_NE(s.id, screenFrom("{}").id);
    EXPECT_FALSE(s.name);
    EXPECT_FALSE(s.model);
    EXPECT_EQ(s.cabinetPixelsW, 168);
    EXPECT_EQ(s.cabinetPixelsH, 168);
    EXPECT_EQ(s.cabinetWidthMm, 500);
    EXPECT_EQ(s.cabinetHeightMm, 500);
    EXPECT_EQ(s.cabinetDepthMm, 88);
    EXPECT_EQ(s.columns, 1);
    EXPECT_EQ(s.rows, 1);
    EXPECT_EQ(s.canvasX, 0);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.curve, 0);
    EXPECT_FALSE(s.hasShape());
    EXPECT_EQ(s.canvasWidth(), 168);
    EXPECT_DOUBLE_EQ(s.width(), 0.5);
}

TEST(Led3DScreen, DerivedValuesClampStoredOnes) {
    // Columns clamp to 1..400 and rows to 1..200; a 3 mm cabinet width becomes 10 mm, and depth
    // clamps to 20..500 mm.
    struct Case {
        std::int64_t columns, rows, widthMm, depthMm;
        std::int64_t columnCount, rowCount;
        double cabinetWidth, cabinetDepth;
    } cases[] = {
        {0, 0, 500, 88, 1, 1, 0.5, 0.088},
        {-5, 300, 3, 900, 1, 200, 0.010, 0.5},
        {1000, 7, 640, 5, 400, 7, 0.64, 0.02},
    };
    for (const auto &c : cases) {
        Led3DScreen s;
        s.columns = c.columns;
        s.rows = c.rows;
        s.cabinetWidthMm = c.widthMm;
        s.cabinetDepthMm = c.depthMm;
        EXPECT_EQ(s.columnCount(), c.columnCount);
        EXPECT_EQ(s.rowCount(), c.rowCount);
        EXPECT_DOUBLE_EQ(s.cabinetWidth(), c.cabinetWidth);
        EXPECT_DOUBLE_EQ(s.cabinetDepth(), c.cabinetDepth);
        EXPECT_DOUBLE_EQ(s.width(), c.cabinetWidth * double(c.columnCount));
        EXPECT_EQ(s.canvasWidth(), c.columnCount * 168);
        EXPECT_EQ(s.canvasHeight(), c.rowCount * 168);
    }
    Led3DScreen huge;
    huge.columns = 400;
    // A canvas width beyond int64 saturates at its maximum, and 0 pixels per cabinet count as 1.
    huge.cabinetPixelsW = std::numeric_limits<std::int64_t>::max() / 2;
    huge.cabinetPixelsH = 0;
    EXPECT_EQ(huge.canvasWidth(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(huge.canvasHeight(), 1);
}

TEST(Led3DScreen, ShapeIsValidatedForTheColumnCount) {
    Led3DScreen s;
    s.columns = 12;
    // seamAngles needs exactly columns - 1 entries: 200 clamps to 180 and NaN becomes 0.
    s.seams = std::vector<double>(11, 200.0);
    (*s.seams)[3] = std::nan("");
    auto seams = s.seamAngles();
    ASSERT_EQ(seams.size(), 11u);
    EXPECT_EQ(seams[0], 180);
    EXPECT_EQ(seams[3], 0);

    // With a wrong length the stored seams are ignored and the curve is used for every seam: 75
    // clamps to 60, and -infinity becomes 0; one column has no seams.
    s.seams = std::vector<double>(10, 5.0);
    s.curve = 75;
    EXPECT_EQ(s.seamAngles(), std::vector<double>(11, 60.0));
    s.curve = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(s.seamAngles(), std::vector<double>(11, 0.0));
    s.columns = 1;
    EXPECT_TRUE(s.seamAngles().empty());

    // Bends need exactly one entry per column: 200 clamps to 90, and a wrong length or no bends
    // gives nothing.
    s.bends = std::vector<double>{200};
    EXPECT_EQ(s.bendAngles(), (std::vector<double>{90}));
    s.columns = 4;
    s.bends = std::vector<double>{1, 2, 3};
    EXPECT_FALSE(s.bendAngles());
    s.bends.reset();
    EXPECT_FALSE(s.bendAngles());

    struct Front {
        std::vector<std::int64_t> value;
        bool valid;
    } fronts[] = {{{0, 4}, true},  {{1, 3}, true}, {{2, 2}, false},   {{-1, 3}, false},
                  {{0, 5}, false}, {{1}, false},   {{0, 1, 2}, false}};
    for (const auto &f : fronts) {
        s.front = f.value;
        EXPECT_EQ(s.frontColumns().has_value(), f.valid) << f.value.size();
        if (f.valid) {
            EXPECT_EQ(*s.frontColumns(), std::pair(f.value[0], f.value[1]));
        }
    }
}

TEST(Led3DScreen, FillCanvasCountsCabinetsAndDropsAShapeOnlyWhenColumnsChange) {
    Led3DScreen s;
    s.canvasX = 50;
    s.columns = 11;
    s.front = std::vector<std::int64_t>{0, 2};
    // fillCanvas resets the offset and rounds canvas pixels over cabinet pixels: 1920 / 168 ≈ 11.4
    // gives 11 columns and 1080 / 168 ≈ 6.4 gives 6 rows.
    s.fillCanvas(1920, 1080);
    EXPECT_EQ(s.canvasX, 0);
    EXPECT_EQ(s.columns, 11);
    EXPECT_EQ(s.rows, 6);
    EXPECT_TRUE(s.front); // same column count: the shape still fits

    // 3840 / 168 ≈ 22.9 gives 23 columns; the count changed, so the shape is dropped.
    s.fillCanvas(3840, 1080);
    EXPECT_EQ(s.columns, 23);
    EXPECT_FALSE(s.hasShape());

    // A huge width clamps to 400 columns, and 1 / 168 rounds to 0 but leaves one row.
    s.fillCanvas(100000000, 1);
    EXPECT_EQ(s.columns, 400);
    EXPECT_EQ(s.rows, 1);
    s.cabinetPixelsW = 200;
    s.fillCanvas(300, 100); // 1.5 rounds away from zero
    EXPECT_EQ(s.columns, 2);
}

TEST(Led3DScreen, UsePanelAndCloneCopyTheCabinet) {
    Led3DScreen s;
    s.name = "Fundo";
    s.seams = std::vector<double>{1, 2};
    // usePanel replaces the model and the cabinet numbers, and keeps the name and the seams.
    s.usePanel(Led3DPanel{"Absen NT P2.9", 168, 336, 500, 1000, 80});
    EXPECT_EQ(s.model, "Absen NT P2.9");
    EXPECT_EQ(s.cabinetPixelsH, 336);
    EXPECT_EQ(s.cabinetHeightMm, 1000);
    EXPECT_EQ(s.name, "Fundo");
    // clone keeps the id and copies the shape vectors, so pushing onto the copy's seams leaves the
    // original's at two.
    auto copy = s.clone();
    EXPECT_EQ(copy->id, s.id);
    EXPECT_EQ(copy->seams, s.seams);
    copy->seams->push_back(3);
    EXPECT_EQ(s.seams->size(), 2u);
}

TEST(Led3DScreen, ReadsTolerantlyAndWritesTwentyOneKeys) {
    // Bad values fall back instead of failing the read: a numeric name is dropped, numeric strings
    // are parsed, 2.9 rows become 2, a boolean offset reads 0, "NaN" reads as NaN, and an array
    // with a bad element or a non-array is dropped whole.
    Led3DScreen s = screenFrom(R"({"Id": "{7C9E6679-7425-40DE-944B-E07FC1F90AE7}", "Name": 3, "Model": "X",
        "Columns": "12", "Rows": 2.9, "CanvasX": true, "X": "1.5", "Tilt": "NaN", "Rotation": "abc",
        "Seams": [1, "x"], "Bends": "no", "Front": [0, 2]})");
    EXPECT_EQ(s.id.toString(), "7c9e6679-7425-40de-944b-e07fc1f90ae7");
    EXPECT_FALSE(s.name);
    EXPECT_EQ(s.model, "X");
    EXPECT_EQ(s.columns, 12);
    EXPECT_EQ(s.rows, 2);
    EXPECT_EQ(s.canvasX, 0);
    EXPECT_EQ(s.x, 1.5);
    EXPECT_TRUE(std::isnan(s.tilt));
    EXPECT_EQ(s.rotation, 0);
    EXPECT_FALSE(s.seams);
    EXPECT_FALSE(s.bends);
    EXPECT_EQ(s.front, (std::vector<std::int64_t>{0, 2}));

    const std::vector<std::string> all{"Id",
                                       "Name",
                                       "Model",
                                       "CabinetPixelsW",
                                       "CabinetPixelsH",
                                       "CabinetWidthMm",
                                       "CabinetHeightMm",
                                       "CabinetDepthMm",
                                       "Columns",
                                       "Rows",
                                       "CanvasX",
                                       "CanvasY",
                                       "X",
                                       "Z",
                                       "Base",
                                       "Rotation",
                                       "Tilt",
                                       "Curve",
                                       "Seams",
                                       "Bends",
                                       "Front"};
    Led3DScreen fresh;
    // Without skipping, all 21 keys are written in this order; with skipping, the five unset
    // optionals are left out, leaving 16.
    EXPECT_EQ(keysOf(DotNetJson::parse(DotNetJson::encodeRecord(fresh, false, false))), all);
    Json skipped = DotNetJson::parse(DotNetJson::encodeRecord(fresh, false, true));
    EXPECT_EQ(skipped.size(), 16u);
    EXPECT_FALSE(skipped.contains("Name") || skipped.contains("Model") || skipped.contains("Seams") ||
                 skipped.contains("Bends") || skipped.contains("Front"));

    Json written = DotNetJson::parse(DotNetJson::encodeRecord(s, false, true));
    // NaN is written as the string "NaN" and reads back as NaN.
    EXPECT_EQ(written["Tilt"], "NaN");
    Led3DScreen back = Led3DScreen::fromJson(written);
    EXPECT_EQ(back.id, s.id);
    EXPECT_EQ(back.columns, 12);
    EXPECT_TRUE(std::isnan(back.tilt));
    EXPECT_EQ(back.front, s.front);
}
