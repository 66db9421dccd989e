/*
 * Exercises FileIndex, which ties a file path to a content key and to the size and modification
 * time seen when that key was taken. keyOf and find hand out a key or a path only while those
 * recorded values still hold, and find asks a caller-supplied stat about each candidate. Entries
 * round-trip through DotNetJson with lenient field decoding, and load replaces the whole contents.
 * Each test builds its own index, so nothing carries over between tests.
 */
#include "DorvCore/syncdoc/FileIndex.h"

#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

#include <map>

using namespace dorv;

namespace {

TEST(FileIndex, KeyOfHoldsWhileSizeAndTimeAreUnchanged) {
    FileIndex index;
    index.add("/m/a.mov", "q1-a", 100, 1000.0);
    // The rows fix a time tolerance of 1.5 seconds either way: 1001.5 and 998.5 still give the
    // key, while 1002.0 and 998.0 do not. Any size change or any other path, letter case included,
    // gives nothing.
    struct Case {
        const char *path;
        std::int64_t size;
        double modified;
        std::optional<std::string> key;
    } cases[] = {
        {"/m/a.mov", 100, 1000.0, "q1-a"},       {"/m/a.mov", 100, 1001.5, "q1-a"},
        {"/m/a.mov", 100, 998.5, "q1-a"},        {"/m/a.mov", 100, 1002.0, std::nullopt},
        {"/m/a.mov", 100, 998.0, std::nullopt},  {"/m/a.mov", 101, 1000.0, std::nullopt},
        {"/m/A.mov", 100, 1000.0, std::nullopt}, // paths are compared exactly
        {"/m/b.mov", 100, 1000.0, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(index.keyOf(c.path, c.size, c.modified), c.key) << c.path << " " << c.size << " " << c.modified;
    // Adding a known path again replaces its entry. The old size and time stop matching, and the
    // index still holds one entry.
    index.add("/m/a.mov", "q1-b", 200, 5.0);
    EXPECT_EQ(index.keyOf("/m/a.mov", 200, 5.0), "q1-b");
    EXPECT_EQ(index.entries().size(), 1u);
}

TEST(FileIndex, FindReturnsOnlyAnUnchangedFileWithTheKey) {
    FileIndex index;
    index.add("/m/changed.mov", "q1-k", 10, 100.0);
    index.add("/m/gone.mov", "q1-k", 10, 100.0);
    index.add("/m/good.mov", "q1-k", 10, 100.0);
    index.add("/m/other.mov", "q1-x", 10, 100.0);
    // Only good.mov qualifies. changed.mov has another size, gone.mov is missing from the disk and
    // other.mov carries another key. good.mov's time is off by 1.0, which is inside the tolerance.
    std::map<std::string, FileStatus> disk{
        {"/m/changed.mov", {11, 100.0}}, {"/m/good.mov", {10, 101.0}}, {"/m/other.mov", {10, 100.0}}};
    auto stat = [&](const std::string &path) -> std::optional<FileStatus> {
        // The index must not hold its lock while asking: a nested call would deadlock here.
        (void)index.keyOf(path, 0, 0);
        auto found = disk.find(path);
        return found == disk.end() ? std::nullopt : std::optional<FileStatus>(found->second);
    };
    EXPECT_EQ(index.find("q1-k", stat), "/m/good.mov");
    // Moving the time to 2.5 seconds past the recorded 100.0 takes the only candidate out of the
    // tolerance.
    disk["/m/good.mov"].modified = 102.5;
    EXPECT_EQ(index.find("q1-k", stat), std::nullopt);
    EXPECT_EQ(index.find("q1-none", stat), std::nullopt);

    // An entry whose key could not be read names no content.
    index.add("/m/unread.mov", "", 10, 100.0);
    disk["/m/unread.mov"] = {10, 100.0};
    EXPECT_EQ(index.find("", stat), std::nullopt);
}

TEST(FileIndex, EntriesAreWrittenAndReadTolerantly) {
    FileIndexEntry entry{"q1-0123456789abcdef0123456789abcdef", "/m/a.mov", 1234, 1714588200.5};
    std::string text = DotNetJson::encodeRecord(entry, false, true);
    EXPECT_EQ(text, R"({"Key":"q1-0123456789abcdef0123456789abcdef","Path":"/m/a.mov","Size":1234,)"
                    R"("ModifiedUtc":"2024-05-01T18:30:00.5000000\u002B00:00"})");
    EXPECT_EQ(DotNetJson::decodeRecord<FileIndexEntry>(text), entry);

    // Fields are read leniently. A fractional Size is truncated (12.9 gives 12), and a string or
    // out-of-range number gives 0. Wrong types and unparseable dates fall back to empty or 0, a
    // date with an offset is converted to UTC seconds, and unknown fields are ignored.
    struct Case {
        const char *json;
        FileIndexEntry expected;
    } cases[] = {
        {R"({"Path":"/m/b.mov","Size":12.9})", {"", "/m/b.mov", 12, 0}},
        {R"({"Path":"/m/b.mov","Size":"12"})", {"", "/m/b.mov", 0, 0}},
        {R"({"Key":5,"Path":[],"Size":1e300,"ModifiedUtc":7})", {"", "", 0, 0}},
        {R"({"Key":null,"Size":-3,"ModifiedUtc":"not a date"})", {"", "", -3, 0}},
        {R"({"ModifiedUtc":"2024-05-01T15:30:00-03:00","Extra":1})", {"", "", 0, 1714588200}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DotNetJson::decodeRecord<FileIndexEntry>(c.json), c.expected) << c.json;
    // A top-level value that is not an object is rejected with JsonDecodeError.
    EXPECT_THROW(DotNetJson::decodeRecord<FileIndexEntry>("[1]"), JsonDecodeError);
}

TEST(FileIndex, LoadReplacesEverythingAndTheLastEntryOfAPathWins) {
    FileIndex index;
    index.add("/m/old.mov", "q1-old", 1, 1);
    // The two entries for a.mov collapse into the later one, and old.mov from before the load is
    // gone.
    index.load({{"q1-first", "/m/a.mov", 5, 10}, {"q1-second", "/m/a.mov", 6, 20}, {"q1-b", "/m/b.mov", 7, 30}});
    EXPECT_EQ(index.entries().size(), 2u);
    EXPECT_EQ(index.keyOf("/m/a.mov", 6, 20), "q1-second");
    EXPECT_EQ(index.keyOf("/m/a.mov", 5, 10), std::nullopt);
    EXPECT_EQ(index.keyOf("/m/old.mov", 1, 1), std::nullopt);
}

} // namespace
