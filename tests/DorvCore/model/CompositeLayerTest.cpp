/*
 * Checks the composite layer model. LayerData is a record of a layer's source, placement, crop,
 * timer, text, border and chroma key settings, with flags derived from its kind. CompositeLayer
 * holds one record and offers snapshots plus single-field get and set. The tests cover defaults
 * taken from the current canvas, clamping, cloning, InputGeometry applied to a layer, reads that
 * run while writes happen, and JSON reading and writing. The fixture resets the process-wide
 * canvas so default sizes are predictable.
 */
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/InputGeometry.h"
#include "RecordJson.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace dorv;

namespace {
struct CompositeLayerTest : ::testing::Test {
    void SetUp() override { CompositeCanvas::set(1920, 1080); }
    void TearDown() override { CompositeCanvas::set(1920, 1080); }
};
// NaN and infinity feed the clamp cases that check non-finite values are replaced.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
} // namespace

// A new record takes its width and height from the canvas when it is built, so a record made
// before set keeps 1920x1080. Each record also gets its own non-nil id.
TEST_F(CompositeLayerTest, FreshRecordTakesCanvasSizeAndNewIdentity) {
    LayerData a;
    CompositeCanvas::set(3840, 2160);
    LayerData b;
    EXPECT_EQ(a.width, 1920);
    EXPECT_EQ(a.height, 1080);
    EXPECT_EQ(b.width, 3840);
    EXPECT_EQ(b.height, 2160);
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.id.isNil());
    EXPECT_EQ(a.kind, LayerSourceKind::file);
    EXPECT_EQ(a.opacity, 1);
    EXPECT_EQ(a.timerSeconds, 300);
    EXPECT_EQ(a.fontFamily, "Segoe UI");
    EXPECT_EQ(a.textAlign, "Center");
    EXPECT_TRUE(a.canChromaKey());
    EXPECT_TRUE(a.isVideo());
    EXPECT_FALSE(a.isTextLike());
}

TEST_F(CompositeLayerTest, DerivedFlagsFollowKind) {
    struct Case {
        LayerSourceKind kind;
        bool chroma, video, timer, text;
    } cases[] = {
        {LayerSourceKind::file, true, true, false, false},      {LayerSourceKind::image, true, false, false, false},
        {LayerSourceKind::ndi, true, false, false, false},      {LayerSourceKind::capture, true, true, false, false},
        {LayerSourceKind::color, false, false, false, false},   {LayerSourceKind::timer, false, false, true, false},
        {LayerSourceKind::pattern, false, false, false, false}, {LayerSourceKind::text, false, false, false, true},
        {LayerSourceKind::audio, false, false, false, false},
    };
    // canChromaKey holds for file, image, ndi and capture; isVideo only for file and capture;
    // isTextLike for timer and text.
    for (const auto &c : cases) {
        LayerData d;
        d.kind = c.kind;
        // The enum name table, indexed by raw value, labels a failing case.
        EXPECT_EQ(d.canChromaKey(), c.chroma) << DotNetEnumNames<LayerSourceKind>::names[rawValue(c.kind)];
        EXPECT_EQ(d.isVideo(), c.video);
        EXPECT_EQ(d.isTimer(), c.timer);
        EXPECT_EQ(d.isText(), c.text);
        EXPECT_EQ(d.isTextLike(), c.timer || c.text);
    }
}

TEST_F(CompositeLayerTest, ClampBringsFieldsIntoRange) {
    struct Case {
        const char *what;
        void (*change)(LayerData &);
        void (*check)(const LayerData &);
    } cases[] = {
        {"crops share the picture, left wins", [](LayerData &d) { d.cropLeft = 0.6, d.cropRight = 0.6; },
         [](const LayerData &d) {
             // Left and right crops together are capped at 0.95 with the left kept, so the right
             // 0.6 drops to 0.95 - 0.6 = 0.35.
             EXPECT_DOUBLE_EQ(d.cropLeft, 0.6);
             EXPECT_DOUBLE_EQ(d.cropRight, 0.35);
         }},
        {"crop above the maximum",
         [](LayerData &d) { d.cropLeft = 1.2, d.cropRight = 0.1, d.cropTop = -3, d.cropBottom = 0.5; },
         [](const LayerData &d) {
             // A left crop of 1.2 caps at 0.95, which leaves 0 for the right; a negative top
             // becomes 0.
             EXPECT_DOUBLE_EQ(d.cropLeft, 0.95);
             EXPECT_DOUBLE_EQ(d.cropRight, 0);
             EXPECT_EQ(d.cropTop, 0);
             EXPECT_EQ(d.cropBottom, 0.5);
         }},
        {"size, border, opacity and key limits",
         [](LayerData &d) {
             d.width = 3, d.height = -1, d.borderWidth = 250, d.opacity = 3, d.chromaSimilarity = -1,
             d.chromaSmoothness = 7;
         },
         [](const LayerData &d) {
             // Width and height have a minimum of 8, border a maximum of 200, and opacity and both
             // chroma values lie in 0..1.
             EXPECT_EQ(d.width, 8);
             EXPECT_EQ(d.height, 8);
             EXPECT_EQ(d.borderWidth, 200);
             EXPECT_EQ(d.opacity, 1);
             EXPECT_EQ(d.chromaSimilarity, 0);
             EXPECT_EQ(d.chromaSmoothness, 1);
         }},
        {"position may lie outside the canvas", [](LayerData &d) { d.x = -5000, d.y = 90000; },
         [](const LayerData &d) {
             EXPECT_EQ(d.x, -5000);
             EXPECT_EQ(d.y, 90000);
         }},
        {"non-finite values never survive",
         [](LayerData &d) {
             d.x = notANumber, d.y = -infinity, d.width = infinity, d.height = notANumber, d.cropLeft = notANumber;
             d.cropBottom = infinity;
             d.opacity = notANumber, d.borderWidth = notANumber, d.chromaSimilarity = notANumber;
             d.chromaSmoothness = -infinity;
         },
         [](const LayerData &d) {
             // Non-finite x and y become 0, sizes take the minimum of 8, and border becomes 0. NaN
             // opacity becomes 1 and NaN similarity 0.25, the default. An infinite bottom crop
             // takes the 0.95 cap, and a negative infinite smoothness becomes 0.
             EXPECT_EQ(d.x, 0);
             EXPECT_EQ(d.y, 0);
             EXPECT_EQ(d.width, 8);
             EXPECT_EQ(d.height, 8);
             EXPECT_EQ(d.cropLeft, 0);
             EXPECT_EQ(d.cropBottom, 0.95);
             EXPECT_EQ(d.opacity, 1);
             EXPECT_EQ(d.borderWidth, 0);
             EXPECT_EQ(d.chromaSimilarity, 0.25);
             EXPECT_EQ(d.chromaSmoothness, 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LayerData d;
        c.change(d);
        // clamp runs after all fields change, so the crop rule sees both sides at once.
        d.clamp();
        c.check(d);
    }
}

TEST_F(CompositeLayerTest, CloneCopiesRecordIntoAnIndependentLayer) {
    CompositeLayer layer([](LayerData &d) {
        d.name = "Logo";
        d.kind = LayerSourceKind::image;
        d.x = 12;
    });
    // clone keeps the id, so ids alone don't tell an original from its copy; a change to the copy
    // must not reach the original.
    auto copy = layer.clone();
    EXPECT_NE(copy.get(), &layer);
    EXPECT_EQ(copy->snapshot(), layer.snapshot());
    copy->set(&LayerData::x, 99.0);
    copy->set(&LayerData::name, std::string("Outro"));
    EXPECT_EQ(layer.get(&LayerData::x), 12);
    EXPECT_EQ(layer.get(&LayerData::name), "Logo");
    EXPECT_EQ(copy->get(&LayerData::id), layer.get(&LayerData::id));
}

TEST_F(CompositeLayerTest, GeometryRoundTripsThroughALayerAndIsClampedThere) {
    CompositeLayer layer;
    InputGeometry g(10, 20, 3, 400, 0.7, 0.1, 0.5, 0.2);
    // apply writes only the placement fields and clamps them: width 3 rises to 8, and cropRight
    // 0.5 next to cropLeft 0.7 falls to 0.25.
    g.apply(layer);
    auto d = layer.snapshot();
    EXPECT_EQ(d.x, 10);
    EXPECT_EQ(d.width, 8);
    EXPECT_DOUBLE_EQ(d.cropRight, 0.25);
    // Reading the geometry back yields the clamped values, so the result differs from g.
    EXPECT_EQ(InputGeometry::from(d), InputGeometry(10, 20, 8, 400, 0.7, 0.1, d.cropRight, 0.2));
    // Fields outside the placement are untouched.
    EXPECT_EQ(d.opacity, 1);
}

TEST_F(CompositeLayerTest, ReadersNeverSeeAHalfWrittenPlacement) {
    CompositeLayer layer;
    const InputGeometry first(0, 0, 100, 100);
    const InputGeometry second(500, 300, 640, 360, 0.1, 0.1, 0.1, 0.1);
    first.apply(layer);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        // The reader compares every snapshot against both placements; anything else means fields
        // from two writes were mixed.
        while (!stop) {
            auto seen = InputGeometry::from(layer.snapshot());
            if (seen != first && seen != second)
                ++torn;
        }
    });
    // Twenty thousand alternating writes give the reader many chances to catch a partial update.
    for (int i = 0; i < 20000; ++i)
        (i % 2 ? first : second).apply(layer);
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(CompositeLayerTest, EmptyObjectReadsAsAFreshLayer) {
    auto layer = CompositeLayer::fromJson(Json::object());
    LayerData d = layer->snapshot();
    LayerData fresh;
    // The id is copied because each fresh record gets a new one; all other fields must match the
    // defaults.
    fresh.id = d.id;
    EXPECT_EQ(d, fresh);
    EXPECT_FALSE(d.id.isNil());
    // A non-object throws JsonDecodeError instead of yielding defaults.
    EXPECT_THROW(CompositeLayer::fromJson(Json::array()), JsonDecodeError);
}

TEST_F(CompositeLayerTest, ReadsEachFieldTolerantly) {
    struct Case {
        const char *json;
        void (*check)(const LayerData &);
    } cases[] = {
        {R"({"Kind": "Pattern"})", [](const LayerData &d) { EXPECT_EQ(d.kind, LayerSourceKind::pattern); }},
        {R"({"Kind": "pattern"})", [](const LayerData &d) { EXPECT_EQ(d.kind, LayerSourceKind::pattern); }},
        {R"({"Kind": 6})", [](const LayerData &d) { EXPECT_EQ(d.kind, LayerSourceKind::pattern); }},
        {R"({"Kind": "Video"})", [](const LayerData &d) { EXPECT_EQ(d.kind, LayerSourceKind::file); }},
        {R"({"Kind": true})", [](const LayerData &d) { EXPECT_EQ(d.kind, LayerSourceKind::file); }},
        {R"({"TimerMode": "CountUp"})", [](const LayerData &d) { EXPECT_EQ(d.timerMode, TimerMode::countUp); }},
        {R"({"Opacity": 3})", [](const LayerData &d) { EXPECT_EQ(d.opacity, 3); }},
        {R"({"Opacity": "0.5"})", [](const LayerData &d) { EXPECT_EQ(d.opacity, 0.5); }},
        {R"({"Visible": "false"})", [](const LayerData &d) { EXPECT_TRUE(d.visible); }},
        {R"({"ShowHours": 1})", [](const LayerData &d) { EXPECT_FALSE(d.showHours); }},
        {R"({"TimerLinkId": null})", [](const LayerData &d) { EXPECT_FALSE(d.timerLinkId); }},
        {R"({"TimerLinkId": ""})", [](const LayerData &d) { EXPECT_FALSE(d.timerLinkId); }},
        {R"({"TimerSeconds": "90"})", [](const LayerData &d) { EXPECT_EQ(d.timerSeconds, 90); }},
        {R"({"Name": 5, "Color": null})",
         [](const LayerData &d) {
             EXPECT_EQ(d.name, "");
             EXPECT_EQ(d.color, "#FFFFFFFF");
         }},
        {R"({"Width": "Infinity", "id": "0f8fad5b-d9cb-469f-a165-70867728950e"})",
         [](const LayerData &d) {
             EXPECT_TRUE(std::isinf(d.width));
             EXPECT_NE(d.id.toString(), "0f8fad5b-d9cb-469f-a165-70867728950e"); // keys match exactly
         }},
    };
    // Kind matches a name case-insensitively or ordinal 6, and an unknown name or a bool keeps
    // file. Values are not clamped on read, so opacity 3 stays 3. A string "false" for Visible and
    // 1 for ShowHours are ignored, an empty TimerLinkId counts as none, and the string "Infinity"
    // is read as a number.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        c.check(CompositeLayer::fromJson(DotNetJson::parse(c.json))->snapshot());
    }
    // Clamping after reading brings opacity 3 down to 1.
    auto opacity = CompositeLayer::fromJson(DotNetJson::parse(R"({"Opacity": 3})"));
    opacity->clamp();
    EXPECT_EQ(opacity->get(&LayerData::opacity), 1);
}

TEST_F(CompositeLayerTest, WritesFortyKeysWithDerivedFlags) {
    CompositeLayer layer;
    Json written = test::writeRecord(layer, true);
    const std::vector<std::string> all{"Id",
                                       "Name",
                                       "Kind",
                                       "Source",
                                       "X",
                                       "Y",
                                       "Width",
                                       "Height",
                                       "CropLeft",
                                       "CropTop",
                                       "CropRight",
                                       "CropBottom",
                                       "Opacity",
                                       "Visible",
                                       "Loop",
                                       "IsAudioSource",
                                       "TimerMode",
                                       "TimerSeconds",
                                       "TimerLinkId",
                                       "FontFamily",
                                       "Color",
                                       "ShowBackground",
                                       "BackgroundColor",
                                       "BlinkAtZero",
                                       "ShowHours",
                                       "TextAlign",
                                       "Bold",
                                       "BorderWidth",
                                       "BorderColor",
                                       "HasBorder",
                                       "ChromaKey",
                                       "ChromaColor",
                                       "ChromaSimilarity",
                                       "ChromaSmoothness",
                                       "ChromaSpill",
                                       "CanChromaKey",
                                       "IsVideo",
                                       "IsTimer",
                                       "IsText",
                                       "IsTextLike"};
    // With nulls kept, all forty keys appear, the five derived flags last.
    EXPECT_EQ(test::keysOf(test::writeRecord(layer, false)), all);
    auto withoutLink = all;
    // Index 18 is TimerLinkId, the only key that is null in a new layer.
    withoutLink.erase(withoutLink.begin() + 18); // no link: left out when nulls are skipped
    EXPECT_EQ(test::keysOf(written), withoutLink);
    // Whole-valued doubles such as X and Opacity are written as JSON integers, while 0.25 stays
    // fractional.
    EXPECT_TRUE(written["X"].is_number_integer());
    EXPECT_TRUE(written["Opacity"].is_number_integer());
    EXPECT_EQ(written["ChromaSimilarity"], 0.25);
    // Enums are written by capitalised name.
    EXPECT_EQ(written["Kind"], "File");
    EXPECT_EQ(written["TimerMode"], "Countdown");
    EXPECT_EQ(written["HasBorder"], false);
    EXPECT_EQ(written["CanChromaKey"], true);
    EXPECT_EQ(written["IsVideo"], true);
    EXPECT_EQ(written["IsTimer"], false);
    EXPECT_EQ(written["IsText"], false);
    EXPECT_EQ(written["IsTextLike"], false);
}

TEST_F(CompositeLayerTest, RoundTripReproducesEveryFieldAndIgnoresEditedDerivedKeys) {
    CompositeLayer layer([](LayerData &d) {
        d.name = "Relógio";
        d.kind = LayerSourceKind::timer;
        d.source = "";
        d.x = 10.5, d.y = -3, d.width = 640, d.height = 360;
        d.cropLeft = 0.1, d.cropTop = 0.2, d.cropRight = 0.3, d.cropBottom = 0.05;
        d.opacity = 0.75, d.visible = false, d.loop = false, d.isAudioSource = true;
        d.timerMode = TimerMode::clock, d.timerSeconds = 45, d.timerLinkId = Uuid::random();
        d.fontFamily = "DejaVu Sans", d.color = "#FF00FF00", d.showBackground = false;
        d.backgroundColor = "#00000000", d.blinkAtZero = false, d.showHours = true, d.textAlign = "Left";
        d.bold = false, d.borderWidth = 4, d.borderColor = "#FFFF0000", d.chromaKey = true;
        d.chromaColor = "#FF0000FF", d.chromaSimilarity = 0.4, d.chromaSmoothness = 0.1, d.chromaSpill = false;
    });
    Json written = test::writeRecord(layer, true);
    // Derived flags are computed when writing: a timer gives IsTimer true and a border of 4 gives
    // HasBorder true.
    EXPECT_EQ(written["IsTimer"], true);
    EXPECT_EQ(written["HasBorder"], true);
    // Edited derived keys are ignored on read, so the record comes back equal and still a timer.
    written["IsTimer"] = false;
    written["IsVideo"] = true;
    auto back = CompositeLayer::fromJson(written);
    EXPECT_EQ(back->snapshot(), layer.snapshot());
    EXPECT_TRUE(back->snapshot().isTimer());
}
