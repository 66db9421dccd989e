/*
 * Checks the JSON form of SyncFileRef written and read by DotNetJson. The optional modification
 * time and key appear only when set, and encoded records decode back equal. Reading accepts
 * wrongly typed fields by falling back to defaults, and it converts dated offsets to the same UTC
 * instant.
 */
#include "DorvCore/syncdoc/SyncFileRef.h"

#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

TEST(SyncFileRef, OptionalFieldsAreWrittenOnlyWhenSetAndReadBack) {
    // No key is set, so no Key field is written, and the time 1714588200 comes out as an ISO date
    // with a zero offset.
    SyncFileRef unknownKey{"/m/a.mov", "a.mov", 1234, 1714588200, std::nullopt, false};
    EXPECT_EQ(
        DotNetJson::encodeRecord(unknownKey, false, false),
        R"({"Path":"/m/a.mov","Name":"a.mov","Size":1234,"ModifiedUtc":"2024-05-01T18:30:00\u002B00:00","Missing":false})");
    // No modification time is set, so ModifiedUtc is left out, while the key and Missing true are
    // written.
    SyncFileRef lacking{"/m/b.mov", "b.mov", 0, std::nullopt, "q1-0123456789abcdef0123456789abcdef", true};
    EXPECT_EQ(
        DotNetJson::encodeRecord(lacking, false, false),
        R"({"Path":"/m/b.mov","Name":"b.mov","Size":0,"Key":"q1-0123456789abcdef0123456789abcdef","Missing":true})");
    // Both records survive encode then decode unchanged, whatever their optional fields.
    for (const auto &file : {unknownKey, lacking})
        EXPECT_EQ(DotNetJson::decodeRecord<SyncFileRef>(DotNetJson::encodeRecord(file, true, false)), file);
}

TEST(SyncFileRef, ReadingIsTolerantAndHonoursDateOffsets) {
    // Size given as the string "77" is still read as the number 77.
    auto utc = DotNetJson::decodeRecord<SyncFileRef>(R"({"ModifiedUtc":"2024-05-01T18:30:00Z","Size":"77"})");
    // 15:30 at -03:00 is 18:30 UTC, so both dates give the same stored seconds.
    auto offset = DotNetJson::decodeRecord<SyncFileRef>(R"({"ModifiedUtc":"2024-05-01T15:30:00-03:00"})");
    EXPECT_EQ(utc.modifiedUtc, 1714588200.0);
    EXPECT_EQ(offset.modifiedUtc, utc.modifiedUtc);
    EXPECT_EQ(utc.size, 77);
    // Each field here has the wrong type or is unreadable, and each falls back to its default
    // instead of failing the whole record.
    auto odd = DotNetJson::decodeRecord<SyncFileRef>(R"({"Path":5,"Key":7,"Missing":"true","ModifiedUtc":"soon"})");
    EXPECT_EQ(odd, SyncFileRef{});
    // A top-level array instead of an object does throw.
    EXPECT_THROW(DotNetJson::decodeRecord<SyncFileRef>("[]"), JsonDecodeError);
}

} // namespace
