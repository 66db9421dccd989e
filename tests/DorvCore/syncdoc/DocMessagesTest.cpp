/*
 * Checks the wire bodies of document sync through SyncJson: SnapshotBody, DocPatchBody,
 * ResyncRequestBody and OperatorPrefsBody. Writing follows a fixed key order and leaves out absent
 * optional fields, and an empty list is still written. Reading is lenient: a field of the wrong
 * type reads as absent and the rest of the body stays readable, but a root that is not an object
 * still throws JsonDecodeError. idA and idB are fixed identifier texts used to build the expected
 * output.
 */
#include "DorvCore/sync/DocMessages.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/SyncJson.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

const std::string idA = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
const std::string idB = "0b7e2a48-2d51-4b5f-9a6e-4c7f6a1f2e3d";

TEST(SnapshotBody, EmptyObjectReadsAsNewDocumentAndEmptyLiveState) {
    // Both the empty object and one whose Doc and Live have the wrong types fall back to a new
    // document (rev 0, format version 1, no items) and a default live state.
    for (const char *json : {R"({})", R"({"Doc":"nope","Live":[1]})"}) {
        SCOPED_TRACE(json);
        auto body = SyncJson::decode<SnapshotBody>(json);
        ASSERT_TRUE(body.doc);
        EXPECT_EQ(body.doc->rev, 0);
        EXPECT_EQ(body.doc->formatVersion, 1);
        EXPECT_TRUE(body.doc->items.empty());
        EXPECT_EQ(body.live, LiveState());
    }
    auto doc = std::make_shared<SyncDocument>();
    doc->rev = 3;
    doc->name = "Show";
    LiveState live;
    live.program.itemId = Uuid::random();
    SnapshotBody body(doc, live);
    std::string text = SyncJson::encode(body);
    // The encoded snapshot starts with the Doc key, and the document's DocId is its first field.
    EXPECT_EQ(text.rfind(R"({"Doc":{"DocId":")", 0), 0u);
    auto back = SyncJson::decode<SnapshotBody>(text);
    EXPECT_EQ(back.doc->docId, doc->docId);
    EXPECT_EQ(back.doc->name, "Show");
    EXPECT_EQ(back.live, live);
}

TEST(DocPatchBody, WritesOnlyPresentFieldsInOrder) {
    DocPatchBody patch;
    patch.docId = *Uuid::parse(idA);
    patch.baseRev = 7;
    patch.rev = 8;
    // A patch holding only its identity and revisions counts as empty.
    EXPECT_TRUE(patch.isEmpty());
    EXPECT_EQ(SyncJson::encode(patch), R"({"DocId":")" + idA + R"(","BaseRev":7,"Rev":8})");

    patch.settingsSections = std::vector<std::string>{"Audio"};
    EXPECT_TRUE(patch.isEmpty()); // the section names alone are no change
    patch.remove = std::vector<Uuid>{*Uuid::parse(idB)};
    // An empty Order is present, not absent, so it is written as [] and counts as a change.
    patch.order = std::vector<Uuid>{};
    patch.name = "Novo";
    patch.filesRemoved = std::vector<std::string>{"/m/a.mov"};
    EXPECT_FALSE(patch.isEmpty());
    // Keys follow a fixed order whatever order the fields were set in.
    EXPECT_EQ(SyncJson::encode(patch),
              R"({"DocId":")" + idA + R"(","BaseRev":7,"Rev":8,"Remove":[")" + idB +
                  R"("],"Order":[],"SettingsSections":["Audio"],"Name":"Novo","FilesRemoved":["/m/a.mov"]})");
    auto back = SyncJson::decode<DocPatchBody>(SyncJson::encode(patch));
    EXPECT_EQ(back.remove, patch.remove);
    EXPECT_EQ(back.order, patch.order);
    EXPECT_EQ(back.name, patch.name);
    EXPECT_EQ(back.settingsSections, patch.settingsSections);
}

TEST(DocPatchBody, ReadsLeniently) {
    // Identity and revisions.
    auto missing = SyncJson::decode<DocPatchBody>(R"({"BaseRev":7.9,"Rev":"8"})");
    // A fractional 7.9 reads as 7, while the text "8" is not taken as a number and leaves rev at
    // 0.
    EXPECT_EQ(missing.baseRev, 7);
    EXPECT_EQ(missing.rev, 0);
    // Two bodies whose DocId is missing or unreadable end up with different identifiers, so the
    // fallback is not one fixed value.
    EXPECT_NE(missing.docId, SyncJson::decode<DocPatchBody>(R"({"DocId":"x"})").docId);
    // The body's own DocId accepts braces and surrounding spaces.
    EXPECT_EQ(SyncJson::decode<DocPatchBody>(R"({"DocId":" {)" + idA + R"(} "})").docId.toString(), idA);
    // A number far outside the 64-bit range neither fails the body nor stops the program.
    EXPECT_NO_THROW(SyncJson::decode<DocPatchBody>(R"({"BaseRev":1e300,"Rev":-1e300})"));

    // Identifier lists keep the strict texts only; an entry that is no text drops the whole list.
    auto ids = SyncJson::decode<DocPatchBody>(R"({"Remove":["{)" + idA + R"(}"," )" + idA + R"(",")" + idB +
                                              R"("],"Order":["zz"],"FilesRemoved":["a",1],"SettingsSections":[2]})");
    // Inside lists, only the plain form of an identifier is kept. The braced and padded forms of
    // idA are dropped and idB stays. "zz" leaves Order present but empty, while a non-text entry
    // drops FilesRemoved and SettingsSections whole.
    ASSERT_TRUE(ids.remove);
    ASSERT_EQ(ids.remove->size(), 1u);
    EXPECT_EQ((*ids.remove)[0].toString(), idB);
    ASSERT_TRUE(ids.order);
    EXPECT_TRUE(ids.order->empty());
    EXPECT_FALSE(ids.filesRemoved);
    EXPECT_FALSE(ids.settingsSections);
    EXPECT_FALSE(SyncJson::decode<DocPatchBody>(R"({"Remove":[")" + idA + R"(",3]})").remove);

    // A wrong type reads as absent and leaves the other fields readable.
    auto odd = SyncJson::decode<DocPatchBody>(R"({"Upsert":null,"Files":"x","Settings":5,"Name":"N"})");
    // null counts as a wrong type, like the string and the number given for the lists.
    EXPECT_FALSE(odd.upsert);
    EXPECT_FALSE(odd.files);
    EXPECT_FALSE(odd.settings);
    EXPECT_EQ(odd.name, "N");

    // Record lists keep their readable records; the others are counted.
    auto lists = SyncJson::decode<DocPatchBody>(R"({"Upsert":[{"Name":"a"},4],"Files":[{"Path":"/p"}],"Settings":{}})");
    ASSERT_TRUE(lists.upsert);
    ASSERT_EQ(lists.upsert->size(), 1u);
    // The non-record entry 4 is dropped and counted, while a record with only a Name is kept.
    // Settings as an empty object reads as present.
    EXPECT_EQ(lists.droppedOnRead, 1);
    ASSERT_TRUE(lists.files);
    EXPECT_EQ((*lists.files)[0].path, "/p");
    EXPECT_TRUE(lists.settings);
    // A root that is a number fails the whole decode.
    EXPECT_THROW(SyncJson::decode<DocPatchBody>("3"), JsonDecodeError);
}

TEST(ResyncRequestBody, DefaultsAndRoundTrip) {
    // Missing fields read as an empty reason and revision 0.
    auto empty = SyncJson::decode<ResyncRequestBody>("{}");
    EXPECT_EQ(empty.reason, "");
    EXPECT_EQ(empty.haveRev, 0);
    ResyncRequestBody body{std::string(ResyncReason::revGap), 41};
    EXPECT_EQ(SyncJson::encode(body), R"({"Reason":"RevGap","HaveRev":41})");
}

TEST(OperatorPrefsBody, FieldsAreOptionalAndTyped) {
    OperatorPrefsBody none;
    EXPECT_EQ(SyncJson::encode(none), "{}");
    auto read = SyncJson::decode<OperatorPrefsBody>(
        R"({"ShowRecordWarning":"yes","CheckForUpdates":false,"CompositionClickFires":true,"CompositionCellSize":"Large","Shortcuts":{"b":"Ctrl+B","a":"Ctrl+A"}})");
    // "yes" is not a boolean, so ShowRecordWarning stays absent.
    EXPECT_FALSE(read.showRecordWarning);
    EXPECT_EQ(read.checkForUpdates, false);
    EXPECT_EQ(read.compositionClickFires, true);
    EXPECT_EQ(read.compositionCellSize, "Large");
    ASSERT_TRUE(read.shortcuts);
    EXPECT_EQ(read.shortcuts->size(), 2u);
    EXPECT_EQ(SyncJson::decode<OperatorPrefsBody>(SyncJson::encode(read)), read);
    // One non-text value drops the whole Shortcuts map.
    EXPECT_FALSE(SyncJson::decode<OperatorPrefsBody>(R"({"Shortcuts":{"a":"x","b":1}})").shortcuts);

    // Equality: an empty map is not an absent one; map order does not matter.
    OperatorPrefsBody emptyMap;
    emptyMap.shortcuts.emplace();
    EXPECT_NE(emptyMap, none);
    auto reordered = SyncJson::decode<OperatorPrefsBody>(
        R"({"Shortcuts":{"a":"Ctrl+A","b":"Ctrl+B"},"CheckForUpdates":false,"CompositionClickFires":true,"CompositionCellSize":"Large"})");
    // Key order in the text does not affect equality.
    EXPECT_EQ(reordered, read);
}

} // namespace
