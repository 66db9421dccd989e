/*
 * Tests SyncDocument's JSON form and its content digest. A fresh document encodes all keys in a
 * fixed order and round-trips. Decoding tolerates wrong types and bad elements field by field and
 * counts what it drops. File entries with an empty or repeated path are pruned, so a decoded
 * document diffs empty against its own copy. clip, sample and copyOf build the fixtures, and
 * copyOf uses an encode/decode round trip, so changes to the copy never reach the original.
 */
#include "DorvCore/syncdoc/SyncDocument.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/AudioSettings.h"
#include "DorvCore/sync/DocumentPatch.h"
#include "DorvCore/sync/SyncJson.h"

#include <gtest/gtest.h>

#include <functional>

using namespace dorv;

namespace {

// Fills every probed fact (duration, size, frame size, rate, codec) so the digest test can change
// each one.
SyncItem clip(std::string name) {
    SyncItem item;
    item.name = name;
    item.path = "/m/" + name + ".mov";
    item.duration = 12.5;
    item.sizeBytes = 1000;
    item.width = 1920;
    item.height = 1080;
    item.fps = 25;
    item.codec = "h264";
    return item;
}

// Rev 4 and one file entry give the digest test values it may change without changing the digest.
std::shared_ptr<SyncDocument> sample() {
    auto doc = std::make_shared<SyncDocument>();
    doc->rev = 4;
    doc->name = "Culto";
    doc->items = {clip("a"), clip("b")};
    doc->files = {SyncFileRef{"/m/a.mov", "a.mov", 1000, std::nullopt, std::nullopt, false}};
    return doc;
}

std::shared_ptr<SyncDocument> copyOf(const SyncDocument &doc) {
    return std::make_shared<SyncDocument>(SyncJson::decode<SyncDocument>(SyncJson::encode(doc)));
}

TEST(SyncDocument, NewDocumentRoundTripsWithAllKeys) {
    SyncDocument doc;
    std::string text = SyncJson::encode(doc);
    // rfind starting at position 0 can only match at the start, so this checks the prefix: the key
    // order, rev 0 and format version 1 of a new document.
    EXPECT_EQ(text.rfind(R"({"DocId":")" + doc.docId.toString() +
                             R"(","Rev":0,"FormatVersion":1,"Name":"","Items":[],"Settings":{)",
                         0),
              0u)
        << text;
    // Files comes last, right after the Settings object closes.
    EXPECT_NE(text.find(R"(},"Files":[]})"), std::string::npos) << text;
    SyncDocument back = SyncJson::decode<SyncDocument>(text);
    EXPECT_EQ(back.docId, doc.docId);
    // Re-encoding the decoded document gives the same text, so nothing is lost or reordered.
    EXPECT_EQ(SyncJson::encode(back), text);
}

TEST(SyncDocument, ReadingIsTolerantFieldByField) {
    struct Case {
        const char *json;
        std::function<void(const SyncDocument &)> check;
    };
    const Case cases[] = {
        {R"({})",
         [](const SyncDocument &d) {
             EXPECT_EQ(d.rev, 0);
             EXPECT_EQ(d.formatVersion, 1);
             EXPECT_TRUE(d.items.empty());
             EXPECT_TRUE(d.files.empty());
             ASSERT_TRUE(d.settings);
         }},
        {R"({"Rev":"12","FormatVersion":2.9,"Name":7,"Items":null,"Settings":[],"Files":"x"})",
         [](const SyncDocument &d) {
             EXPECT_EQ(d.rev, 12);
             EXPECT_EQ(d.formatVersion, 2);
             EXPECT_EQ(d.name, "");
             EXPECT_TRUE(d.items.empty());
             EXPECT_TRUE(d.files.empty());
         }},
        // One element that is no object is dropped; its neighbours are kept and the drop is counted.
        {R"({"DocId":"{6F9619FF-8B86-D011-B42D-00C04FC964FF} ","Items":[{"Name":"a"},5,{"Name":"b"}],"Files":[[],{"Path":"/x"}]})",
         [](const SyncDocument &d) {
             EXPECT_EQ(d.docId.toString(), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
             ASSERT_EQ(d.items.size(), 2u);
             EXPECT_EQ(d.items[1].name, "b");
             ASSERT_EQ(d.files.size(), 1u);
             EXPECT_EQ(d.droppedOnRead, 2);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        c.check(SyncJson::decode<SyncDocument>(c.json));
    }
    // Each decode without a DocId gets a new random id, so two decodes of the same text differ.
    EXPECT_NE(SyncJson::decode<SyncDocument>("{}").docId, SyncJson::decode<SyncDocument>("{}").docId);
    // A top level that is not an object throws instead of falling back to defaults.
    EXPECT_THROW(SyncJson::decode<SyncDocument>("[1]"), JsonDecodeError);
}

TEST(SyncDocument, FilesWithoutAPathOrSharingOneAreReadOnceAndTheDocumentEqualsItsCopy) {
    struct Case {
        const char *json;
        std::vector<std::string> names; // of the files kept, in order
        int dropped;
    };
    // Entries without a path, or with an empty one, are dropped. Of two entries with one path the
    // later one is kept in its own place, which is why "2" comes after "b". Every drop is counted,
    // and a missing Name reads as empty.
    const Case cases[] = {
        {R"({"Files":[{"Name":"1"},{}]})", {}, 2},
        {R"({"Files":[{"Path":"/a","Name":"1"},{"Path":"/b","Name":"b"},{"Path":"/a","Name":"2"}]})", {"b", "2"}, 1},
        {R"({"Files":[{"Path":"/a","Name":"1"},{"Path":"","Name":"x"},{"Path":"/a","Name":"1"}]})", {"1"}, 2},
        {R"({"Files":[{"Path":"/a"},{"Path":"/b"}]})", {"", ""}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const auto doc = SyncJson::decode<SyncDocument>(c.json);
        std::vector<std::string> names;
        for (const auto &file : doc.files)
            names.push_back(file.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(doc.droppedOnRead, c.dropped);
        // A master sending such a list must not leave its slave patching for ever.
        const auto copy = SyncJson::decode<SyncDocument>(SyncJson::string(doc));
        // An empty patch between the document and its re-read copy shows that pruning is stable,
        // so repeated syncs settle.
        const auto patch = DocumentDiffer::diff(doc, copy);
        ASSERT_TRUE(patch);
        EXPECT_TRUE(patch->isEmpty());
    }
}

TEST(SyncDocument, DigestIgnoresRevisionFilesAndProbedFacts) {
    auto base = sample();
    const std::string digest = base->contentDigest();
    // The digest is 64 lower-case hex characters.
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);

    using Change = std::function<void(SyncDocument &)>;
    // Changes the digest must ignore: the revision, the file list and its keys, and every probed
    // media fact.
    const std::pair<const char *, Change> same[] = {
        {"revision", [](SyncDocument &d) { d.rev = 99; }},
        {"key learnt", [](SyncDocument &d) { d.files[0].key = "q1-0123456789abcdef0123456789abcdef"; }},
        {"files gone", [](SyncDocument &d) { d.files.clear(); }},
        {"probed again",
         [](SyncDocument &d) {
             d.items[0].duration = 13;
             d.items[0].sizeBytes = 7;
             d.items[0].width = 1280;
             d.items[0].height = 720;
             d.items[0].fps = 29.97;
             d.items[0].codec = "hap";
         }},
    };
    for (const auto &[what, change] : same) {
        auto doc = copyOf(*base);
        change(*doc);
        EXPECT_EQ(doc->contentDigest(), digest) << what;
    }
    // Changes that must alter the digest: a trim, the item order, a setting, the name and the
    // document id.
    const std::pair<const char *, Change> different[] = {
        {"trim", [](SyncDocument &d) { d.items[1].outPoint = 3; }},
        {"order", [](SyncDocument &d) { std::swap(d.items[0], d.items[1]); }},
        {"setting", [](SyncDocument &d) { d.settings->audio->deviceName = std::string("other"); }},
        {"name", [](SyncDocument &d) { d.name = "Culto 2"; }},
        {"identity", [](SyncDocument &d) { d.docId = Uuid::random(); }},
    };
    for (const auto &[what, change] : different) {
        auto doc = copyOf(*base);
        change(*doc);
        EXPECT_NE(doc->contentDigest(), digest) << what;
    }
    // The document the digest was taken of keeps its own revision, files and facts.
    EXPECT_EQ(base->rev, 4);
    EXPECT_EQ(base->files.size(), 1u);
    EXPECT_EQ(base->items[0].codec, "h264");
}

} // namespace
