/*
 * Tests OutputSettings as read from and written to JSON through the RecordJson helpers. They cover
 * the defaults for an empty object, per-key fallback on bad values, canvas-size normalisation,
 * tolerant reading of the slice list, and key order with a round trip. They also check the
 * frame-rate choice, which pairs frameRate with the NTSC flag.
 */
#include "DorvCore/model/OutputSettings.h"
#include "RecordJson.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

// Defaults are topmost on, 30 fps and the logo wait screen, with every optional key unset;
// canvasSize then derives 1920×1080 from the absent dimensions.
TEST(OutputSettings, EmptyObjectReadsAsFreshSettings) {
    auto o = readRecord<OutputSettings>("{}");
    EXPECT_TRUE(o.topmost);
    EXPECT_FALSE(o.autoOpen);
    EXPECT_EQ(o.frameRate, 30);
    EXPECT_FALSE(o.frameRateNtsc);
    EXPECT_EQ(o.waitScreen, WaitScreenMode::logo);
    EXPECT_FALSE(o.monitorDeviceName || o.waitScreenImagePath || o.canvasWidth || o.canvasHeight || o.slices ||
                 o.screenWidth || o.screenHeight || o.ndi || o.ndiName || o.advancedOutput);
    EXPECT_EQ(o.canvasSize(), (OutputSettings::Size{1920, 1080}));
}

// Each key falls back alone. null keeps topmost, and FrameRate accepts the string "50", but
// CanvasWidth rejects "3840", ScreenWidth rejects 1920.5 and Ndi rejects the string "true". An
// unknown WaitScreen name and a numeric device name read as defaults. With only CanvasHeight
// valid, canvasSize stays 1920×1080.
TEST(OutputSettings, ReadsEachKeyWithItsOwnRule) {
    auto o = readRecord<OutputSettings>(R"({"Topmost": null, "FrameRate": "50", "WaitScreen": "Mirror",
        "CanvasWidth": "3840", "CanvasHeight": 2160, "ScreenWidth": 1920.5, "ScreenHeight": 1080,
        "Ndi": "true", "NdiName": "Palco", "AdvancedOutput": false, "MonitorDeviceName": 3})");
    EXPECT_TRUE(o.topmost);
    EXPECT_EQ(o.frameRate, 50);
    EXPECT_EQ(o.waitScreen, WaitScreenMode::logo);
    EXPECT_FALSE(o.canvasWidth);
    EXPECT_EQ(o.canvasHeight, 2160);
    EXPECT_EQ(o.canvasSize(), (OutputSettings::Size{1920, 1080}));
    EXPECT_FALSE(o.screenWidth);
    EXPECT_EQ(o.screenHeight, 1080);
    EXPECT_FALSE(o.ndi);
    EXPECT_EQ(o.ndiName, "Palco");
    EXPECT_EQ(o.advancedOutput, false);
    EXPECT_FALSE(o.monitorDeviceName);
    EXPECT_EQ(readRecord<OutputSettings>(R"({"FrameRate": true})").frameRate, 30);
    // A boolean FrameRate falls back to 30, while WaitScreen also accepts its ordinal 2.
    EXPECT_EQ(readRecord<OutputSettings>(R"({"WaitScreen": 2})").waitScreen, WaitScreenMode::image);
}

// canvasSize needs both dimensions, makes each even and clamps it to 256..16384: 1921×1081 gives
// 1920×1080 and 100×20000 gives 256×16384.
TEST(OutputSettings, CanvasSizeIsNormalisedAndDefaultIsStoredAsAbsent) {
    struct Read {
        std::optional<std::int64_t> w, h;
        OutputSettings::Size expected;
    } reads[] = {
        {1921, 1081, {1920, 1080}},
        {100, 20000, {256, 16384}},
        {3840, std::nullopt, {1920, 1080}},
        {3840, 2160, {3840, 2160}},
    };
    for (const auto &r : reads) {
        OutputSettings o;
        o.canvasWidth = r.w;
        o.canvasHeight = r.h;
        EXPECT_EQ(o.canvasSize(), r.expected);
    }
    // setCanvasSize normalises the same way and stores the default 1920×1080 as absent, so the
    // omitting writer emits only the five always-present keys; 0×0 is clamped up to 256×256.
    OutputSettings o;
    o.setCanvasSize({3840, 2160});
    EXPECT_EQ(o.canvasWidth, 3840);
    EXPECT_EQ(o.canvasHeight, 2160);
    o.setCanvasSize({1921, 1081});
    EXPECT_FALSE(o.canvasWidth);
    EXPECT_FALSE(o.canvasHeight);
    EXPECT_EQ(keysOf(writeRecord(o, true)),
              (std::vector<std::string>{"Topmost", "AutoOpen", "FrameRate", "FrameRateNtsc", "WaitScreen"}));
    o.setCanvasSize({0, 0});
    EXPECT_EQ(o.canvasWidth, 256);
    EXPECT_EQ(o.canvasHeight, 256);
}

// A non-object element is skipped and counted in droppedOnRead instead of failing the list; an
// object in place of the array leaves slices unset.
TEST(OutputSettings, SlicesKeepTheirReadableElements) {
    auto o = readRecord<OutputSettings>(R"({"Slices": [{"InX": 10, "InW": 100}, "broken", {"InY": 5}]})");
    ASSERT_TRUE(o.slices);
    ASSERT_EQ(o.slices->size(), 2u);
    EXPECT_EQ((*o.slices)[0].inX, 10);
    EXPECT_EQ((*o.slices)[1].inY, 5);
    EXPECT_EQ(o.droppedOnRead, 1);
    EXPECT_FALSE(readRecord<OutputSettings>(R"({"Slices": {}})").slices);
}

// With nulls kept, all fifteen keys come out in this order, enums as names and unset optionals as
// null. The round trip keeps every field, including the slice id and rotation.
TEST(OutputSettings, WritesFifteenKeysInOrderAndReadsThemBack) {
    OutputSettings o;
    Json full = writeRecord(o, false);
    EXPECT_EQ(keysOf(full),
              (std::vector<std::string>{"MonitorDeviceName", "Topmost", "AutoOpen", "FrameRate", "FrameRateNtsc",
                                        "WaitScreen", "WaitScreenImagePath", "CanvasWidth", "CanvasHeight", "Slices",
                                        "ScreenWidth", "ScreenHeight", "Ndi", "NdiName", "AdvancedOutput"}));
    EXPECT_EQ(full["WaitScreen"], "Logo");
    EXPECT_TRUE(full["Slices"].is_null());

    o.monitorDeviceName = "HDMI-1";
    o.frameRate = 60;
    o.frameRateNtsc = true;
    o.waitScreen = WaitScreenMode::image;
    o.waitScreenImagePath = "/shows/espera.png";
    o.setCanvasSize({3840, 1080});
    OutputSlice slice;
    slice.inW = 1920;
    slice.inH = 1080;
    slice.rotation = 90;
    o.slices = std::vector<OutputSlice>{slice};
    o.screenWidth = 1080;
    o.screenHeight = 1920;
    o.ndi = true;
    o.ndiName = "LED";
    o.advancedOutput = true;
    auto back = readRecord<OutputSettings>(DotNetJson::encodeRecord(o, true, true));
    EXPECT_EQ(back.monitorDeviceName, o.monitorDeviceName);
    EXPECT_EQ(back.frameRate, 60);
    EXPECT_TRUE(back.frameRateNtsc);
    EXPECT_EQ(back.waitScreen, WaitScreenMode::image);
    EXPECT_EQ(back.waitScreenImagePath, o.waitScreenImagePath);
    EXPECT_EQ(back.canvasSize(), (OutputSettings::Size{3840, 1080}));
    ASSERT_TRUE(back.slices);
    EXPECT_EQ((*back.slices)[0].id, slice.id);
    EXPECT_EQ((*back.slices)[0].rotation, 90);
    EXPECT_EQ(back.screenWidth, 1080);
    EXPECT_EQ(back.screenHeight, 1920);
    EXPECT_EQ(back.ndi, true);
    EXPECT_EQ(back.ndiName, "LED");
    EXPECT_EQ(back.advancedOutput, true);
}

// Entry 4 of frameRateChoices is 60 with NTSC, whose effective rate is 60000/1001 ≈ 59.94. At 50
// the stored flag is ignored, so the choice is (50, false) and the rate is exactly 50.
TEST(OutputSettings, FrameRateChoiceReadsAndStoresBothFields) {
    OutputSettings o;
    EXPECT_EQ(o.frameRateChoice(), FrameRateChoice(30, false));
    o.setFrameRateChoice(frameRateChoices[4]);
    EXPECT_EQ(o.frameRate, 60);
    EXPECT_TRUE(o.frameRateNtsc);
    EXPECT_DOUBLE_EQ(o.effectiveFrameRate(), 60000.0 / 1001.0);
    o.frameRate = 50; // a stored NTSC flag counts only on 30 and 60
    EXPECT_EQ(o.frameRateChoice(), FrameRateChoice(50, false));
    EXPECT_EQ(o.effectiveFrameRate(), 50);
}
