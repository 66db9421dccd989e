/*
 * Checks how AudioSettings and TransitionSettings are read from and written to JSON. Missing, null
 * or mistyped values fall back to defaults, while some numeric strings and fractions are
 * converted. Writing either omits or keeps null keys, and the tests compare whole records or
 * single fields after readRecord.
 */
#include "DorvCore/model/AudioSettings.h"
#include "DorvCore/model/TransitionSettings.h"
#include "RecordJson.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

TEST(AudioSettings, ReadsVolumeTolerantlyWithoutLimits) {
    // An empty object must equal a default record, so every key is optional.
    EXPECT_EQ(readRecord<AudioSettings>("{}"), AudioSettings{});
    struct Case {
        const char *json;
        std::int64_t volume;
    } cases[] = {
        {R"({"Volume": 250})", 250},  {R"({"Volume": -5})", -5},   {R"({"Volume": "80"})", 80},
        {R"({"Volume": true})", 100}, {R"({"Volume": 62.9})", 62}, {R"({"Volume": null})", 100},
    };
    // Volume keeps out-of-range values such as 250 and -5, parses "80" and truncates 62.9 to 62,
    // while a bool or null leaves the default 100.
    for (const auto &c : cases)
        EXPECT_EQ(readRecord<AudioSettings>(c.json).volume, c.volume) << c.json;
    // A number for DeviceName and a string for Mute are not coerced, so both keep their unset or
    // false defaults.
    auto a = readRecord<AudioSettings>(R"({"DeviceName": 4, "Mute": "true"})");
    EXPECT_FALSE(a.deviceName);
    EXPECT_FALSE(a.mute);
}

TEST(AudioSettings, WritesDeviceNameOnlyWhenPresentOrNullsKept) {
    AudioSettings a;
    // With nulls skipped the unset DeviceName key disappears; with them kept it is written first,
    // as null.
    EXPECT_EQ(keysOf(writeRecord(a, true)), (std::vector<std::string>{"Volume", "Mute"}));
    Json full = writeRecord(a, false);
    EXPECT_EQ(keysOf(full), (std::vector<std::string>{"DeviceName", "Volume", "Mute"}));
    EXPECT_TRUE(full["DeviceName"].is_null());
    a.deviceName = "Saída HDMI";
    a.volume = 80;
    a.mute = true;
    // A round trip through encodeRecord with a non-ASCII device name must reproduce every field.
    EXPECT_EQ(readRecord<AudioSettings>(DotNetJson::encodeRecord(a, true, true)), a);
}

TEST(TransitionSettings, ReadsKindByNameOrOrdinalAndFlagsDefaultTrue) {
    EXPECT_EQ(readRecord<TransitionSettings>("{}"), TransitionSettings{});
    struct Case {
        const char *json;
        TransitionKind kind;
    } cases[] = {
        {R"({"Default": 0})", TransitionKind::cut},
        {R"({"Default": "cut"})", TransitionKind::cut},
        {R"({"Default": "Wipe"})", TransitionKind::fade},
        {R"({"Default": 9})", TransitionKind::fade},
    };
    // Kind matches a name case-insensitively ("cut") or ordinal 0; an unknown name like "Wipe" or
    // ordinal 9 keeps the default, fade.
    for (const auto &c : cases)
        EXPECT_EQ(readRecord<TransitionSettings>(c.json).defaultKind, c.kind) << c.json;
    // FadeMs 750.9 truncates to 750; a null or string flag keeps its default of true, while a real
    // false is taken.
    auto t = readRecord<TransitionSettings>(
        R"({"FadeMs": 750.9, "DoubleClickTakes": null, "PreviewAutoPlay": false, "RestartOnTake": "no"})");
    EXPECT_EQ(t.fadeMs, 750);
    EXPECT_TRUE(t.doubleClickTakes);
    EXPECT_FALSE(t.previewAutoPlay);
    EXPECT_TRUE(t.restartOnTake);
}

TEST(TransitionSettings, WritesAllFiveKeysByName) {
    TransitionSettings t;
    t.defaultKind = TransitionKind::cut;
    Json written = writeRecord(t, true);
    EXPECT_EQ(keysOf(written),
              (std::vector<std::string>{"Default", "FadeMs", "DoubleClickTakes", "PreviewAutoPlay", "RestartOnTake"}));
    // The kind is written as its capitalised name, not its ordinal.
    EXPECT_EQ(written["Default"], "Cut");
    EXPECT_EQ(readRecord<TransitionSettings>(written.dump()), t);
}
