/*
 * Checks SyncSettings' JSON form: the exact keys, order and defaults written, and a lossless round
 * trip of changed values. It also checks a lenient reader that takes each key on its own and keeps
 * the default when a value doesn't fit. Last, copy() must give a separate, equal object.
 */
#include "DorvCore/sync/SyncSettings.h"
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/SyncJson.h"

#include <gtest/gtest.h>

using namespace dorv;

// The expected text is the whole default object, so renaming, reordering or re-defaulting any key
// breaks it.
TEST(SyncSettings, WritesAllElevenKeysInOrder) {
    EXPECT_EQ(
        SyncJson::string(SyncSettings{}),
        R"({"Enabled":true,"MachineName":"","Port":48761,"DiscoveryPort":48760,"Pin":"","MediaFolder":"",)"
        R"("SearchFolders":[],"TransferLimitOnAirMBps":40,"AutoRejoin":true,"RecordWithMaster":true,"RecordFolder":""})");
    SyncSettings changed;
    changed.pin = "4321";
    changed.searchFolders = {"/a", "/b"};
    // Port 0 and a negative limit still round-trip unchanged, so neither writer nor reader clamps
    // these values.
    changed.port = 0;
    changed.transferLimitOnAirMBps = -3;
    EXPECT_EQ(SyncJson::decode<SyncSettings>(SyncJson::string(changed)), changed);
}

TEST(SyncSettings, ReadsEachFieldOnItsOwn) {
    EXPECT_EQ(SyncJson::decode<SyncSettings>("{}"), SyncSettings{});
    struct Case {
        const char *json;
        std::function<bool(const SyncSettings &)> holds;
    };
    // Numeric text and fractions convert, so 48800.9 becomes 48800. Non-numeric text and an
    // out-of-range 1e30 keep the default. So do "false" or 0 for a bool, a list with any non-text
    // element, and a single string where a list belongs.
    const std::vector<Case> cases{
        {R"({"Port":"48800"})", [](const SyncSettings &s) { return s.port == 48800; }},
        {R"({"Port":48800.9})", [](const SyncSettings &s) { return s.port == 48800; }},
        {R"({"Port":"abc"})", [](const SyncSettings &s) { return s.port == 48761; }},
        {R"({"Port":1e30})", [](const SyncSettings &s) { return s.port == 48761; }},
        {R"({"Enabled":"false"})", [](const SyncSettings &s) { return s.enabled; }},
        {R"({"Enabled":false,"AutoRejoin":0})", [](const SyncSettings &s) { return !s.enabled && s.autoRejoin; }},
        {R"({"SearchFolders":["/a",3]})", [](const SyncSettings &s) { return s.searchFolders.empty(); }},
        {R"({"SearchFolders":"/a"})", [](const SyncSettings &s) { return s.searchFolders.empty(); }},
        {R"({"Pin":null,"MachineName":5})",
         [](const SyncSettings &s) { return s.pin.empty() && s.machineName.empty(); }},
        {R"({"TransferLimitOnAirMBps":"-2"})", [](const SyncSettings &s) { return s.transferLimitOnAirMBps == -2; }},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(c.holds(SyncJson::decode<SyncSettings>(c.json))) << c.json;
    // Only a top level that is no object throws; bad member values never do.
    EXPECT_THROW(SyncJson::decode<SyncSettings>("[]"), JsonDecodeError);
}

TEST(SyncSettings, CopyIsIndependent) {
    SyncSettings original;
    original.pin = "1111";
    auto copy = original.copy();
    // copy() returns a new object, so editing it below must leave the original untouched.
    ASSERT_NE(copy.get(), &original);
    EXPECT_EQ(*copy, original);
    copy->pin = "2222";
    copy->searchFolders.push_back("/x");
    EXPECT_EQ(original.pin, "1111");
    EXPECT_TRUE(original.searchFolders.empty());
}
