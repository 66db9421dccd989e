/*
 * Tests the persistent sync store. A missing file gives a fresh node id, written only on save as
 * CRLF-indented JSON with mode 0600. Every partner field survives save and reload. An unreadable
 * file is kept as sync.json.bad, logged once and never overwritten. Reading salvages key by key,
 * and partner() merges repeated calls into one record. CollectingLog gathers logged lines under a
 * mutex so they can be counted.
 */
#include "DorvCore/sync/SyncStore.h"
#include "DorvCore/sync/SyncProtocol.h"
#include "tests/support/core/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

using namespace dorv;
using dorv::test::TempDir;

namespace {

// Binary mode keeps the CRLF line ends exactly as written.
std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class CollectingLog final : public SyncLog {
public:
    void write(const std::string &line) override {
        std::lock_guard guard(mutex);
        lines.push_back(line);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// A fixed id so the same partner can be looked up again after a save and reload.
const Uuid partnerId = *Uuid::parse("0b8f6a57-2a4c-4d27-9c1e-6f3a1c2d4e5f");

} // namespace

TEST(SyncStore, MissingFileGivesANewStoreAndNothingIsWrittenUntilSaved) {
    TempDir dir;
    const auto path = dir.file("sub/sync.json");
    SyncStore store(path.string());
    EXPECT_EQ(store.data().version, 1);
    EXPECT_FALSE(store.nodeId().isNil());
    EXPECT_FALSE(store.data().lastPartnerId);
    EXPECT_TRUE(store.data().partners.empty());
    EXPECT_TRUE(store.openProblem().empty());
    // Constructing the store never writes; only save() creates the file.
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(store.save());
    const std::string text = readFile(path);
    // rfind at position 0 checks a prefix: brace, CRLF, two-space indent, then Version and NodeId
    // first.
    EXPECT_EQ(text.rfind("{\r\n  \"Version\": 1,\r\n  \"NodeId\": \"" + store.nodeId().toString() + "\"", 0), 0u)
        << text;
    // An unset lastPartnerId is left out of the file, not written as null.
    EXPECT_EQ(text.find("LastPartnerId"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mode bits mean only the owner may read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Nothing but the store itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(SyncStore, RoundTripsEveryPartnerField) {
    TempDir dir;
    const auto path = dir.file("sync.json").string();
    Uuid nodeId;
    {
        SyncStore store(path);
        nodeId = store.nodeId();
        auto record = store.partner(partnerId, "Estúdio B", "Linux");
        record->lastAddress = "10.0.0.7:48761";
        record->trusted = true;
        // Nine billion exceeds 32 bits, so term must be kept as a 64-bit value through save and
        // load.
        record->term = 9'000'000'000;
        record->lastRole = SyncRole::slave;
        // The .25 checks that lastSeenUtc keeps its fraction of a second.
        record->lastSeenUtc = 1'700'000'000.25;
        record->projections.push_back({"item|x|", "/master/a.mp4", "/here/a.mp4"});
        record->bindings.push_back(ResourceBinding::make(ResourceKind::capture, std::nullopt, std::nullopt,
                                                         std::nullopt, "Cam 1", "Webcam", BindingChoice::map));
        record->paths["/master/a.mp4"] = "/here/a.mp4";
        store.data().lastPartnerId = partnerId;
        store.data().files.push_back({"k1", "/here/a.mp4", 42, 1'700'000'000});
        ASSERT_TRUE(store.save());
    }
    // A new store object sees only what save() wrote, so every comparison below checks
    // persistence.
    SyncStore again(path);
    EXPECT_TRUE(again.openProblem().empty());
    EXPECT_EQ(again.nodeId(), nodeId);
    EXPECT_EQ(again.data().lastPartnerId, partnerId);
    ASSERT_EQ(again.data().files.size(), 1u);
    EXPECT_EQ(again.data().files[0].key, "k1");
    auto record = again.find(partnerId);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->machineName, "Estúdio B");
    EXPECT_EQ(record->platform, "Linux");
    EXPECT_EQ(record->lastAddress, "10.0.0.7:48761");
    EXPECT_TRUE(record->trusted);
    EXPECT_EQ(record->term, 9'000'000'000);
    EXPECT_EQ(record->lastRole, SyncRole::slave);
    EXPECT_DOUBLE_EQ(record->lastSeenUtc, 1'700'000'000.25);
    ASSERT_EQ(record->projections.size(), 1u);
    EXPECT_EQ(record->projections[0].local, "/here/a.mp4");
    ASSERT_EQ(record->bindings.size(), 1u);
    EXPECT_EQ(record->bindings[0].remote, "Cam 1");
    EXPECT_EQ(record->paths.at("/master/a.mp4"), "/here/a.mp4");
    EXPECT_FALSE(again.find(Uuid::random()));
}

TEST(SyncStore, UnreadableFileIsKeptAsideAndNeverOverwritten) {
    // Three failure shapes: broken JSON, valid JSON whose top is an array, and a bare string.
    for (const std::string content : {"garbage {", "[1,2]", "\"text\""}) {
        TempDir dir;
        const auto path = dir.write("sync.json", content);
        CollectingLog log;
        SyncStore store(path.string(), &log);
        EXPECT_TRUE(store.data().partners.empty());
        EXPECT_FALSE(store.openProblem().empty()) << content;
        // openProblem names the .bad file, so the kept content can be found.
        EXPECT_NE(store.openProblem().find("sync.json.bad"), std::string::npos);
        EXPECT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(readFile(dir.file("sync.json.bad")), content);
        ASSERT_TRUE(store.save());
        // A later save rewrites only the main path; the .bad copy keeps the original bytes.
        EXPECT_EQ(readFile(dir.file("sync.json.bad")), content);
        EXPECT_NE(readFile(path).find(store.nodeId().toString()), std::string::npos);
    }
}

TEST(SyncStore, ReadsKeyByKeyWithFallbacks) {
    TempDir dir;
    const std::string known = "0b8f6a57-2a4c-4d27-9c1e-6f3a1c2d4e5f";
    struct Case {
        const char *name;
        std::string json;
        std::size_t partners;
    };
    // A non-object partner element is skipped on its own. A Partners value that is no list gives
    // no partners. None of these counts as an open problem, and each still gets a node id.
    const Case cases[] = {
        {"empty object", "{}", 0},
        {"only a string element", R"({"Partners":["x"]})", 0},
        {"one bad element among good ones", R"({"Partners":[5,{"NodeId":")" + known + R"("}]})", 1},
        {"partners not a list", R"({"Partners":{"NodeId":")" + known + R"("}})", 0},
    };
    for (const auto &c : cases) {
        const auto path = dir.write("sync.json", c.json);
        SyncStore store(path.string());
        EXPECT_TRUE(store.openProblem().empty()) << c.name;
        EXPECT_FALSE(store.nodeId().isNil()) << c.name;
        EXPECT_EQ(store.data().partners.size(), c.partners) << c.name;
    }

    struct RoleCase {
        const char *value;
        SyncRole role;
    };
    // LastRole is read by name in any case or by number, with 2 giving slave. An unknown name
    // falls back to standalone, and Paths beside it still load.
    for (const auto &c : {RoleCase{"\"slave\"", SyncRole::slave}, RoleCase{"\"SLAVE\"", SyncRole::slave},
                          RoleCase{"2", SyncRole::slave}, RoleCase{"\"boss\"", SyncRole::standalone}}) {
        const auto path = dir.write("sync.json", R"({"Partners":[{"NodeId":")" + known + R"(","LastRole":)" + c.value +
                                                     R"(,"Paths":{"/a":"/b"}}]})");
        SyncStore store(path.string());
        ASSERT_EQ(store.data().partners.size(), 1u);
        EXPECT_EQ(store.data().partners[0]->lastRole, c.role) << c.value;
        EXPECT_EQ(store.data().partners[0]->paths.size(), 1u);
    }

    // Without "NodeId" a partner gets a fresh identity; paths with a non-text value are dropped whole.
    const auto path = dir.write("sync.json", R"({"Partners":[{"MachineName":"X","Paths":{"/a":"/b","/c":3}}]})");
    SyncStore store(path.string());
    ASSERT_EQ(store.data().partners.size(), 1u);
    EXPECT_FALSE(store.data().partners[0]->nodeId.isNil());
    EXPECT_EQ(store.data().partners[0]->machineName, "X");
    EXPECT_TRUE(store.data().partners[0]->paths.empty());
}

TEST(SyncStore, PartnerAddsOnceAndKeepsStoredTextsForEmptyArguments) {
    // With no path the store lives only in memory.
    SyncStore store(std::nullopt);
    auto first = store.partner(partnerId, "Estúdio", "");
    // Empty arguments keep the stored text and non-empty ones replace it, so machineName stays
    // "Estúdio" while platform becomes "MacOS".
    auto again = store.partner(partnerId, "", "MacOS");
    // Both calls return the same shared record, not two equal copies.
    EXPECT_EQ(first, again);
    EXPECT_EQ(store.data().partners.size(), 1u);
    EXPECT_EQ(again->machineName, "Estúdio");
    EXPECT_EQ(again->platform, "MacOS");
    EXPECT_FALSE(again->trusted);
    EXPECT_EQ(again->lastRole, SyncRole::standalone);
    // An in-memory store has nowhere to write.
    EXPECT_FALSE(store.save());
}
