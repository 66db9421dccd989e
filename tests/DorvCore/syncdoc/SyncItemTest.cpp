/*
 * Tests SyncItem, the record form of a MediaItem. Converting in either direction gives each
 * composite layer a new object with the same id, so edits on one side never reach the other. The
 * JSON encoding leaves out unset optional keys and re-encodes decoded text identically. Reading
 * accepts loosely typed values, falling back to defaults or dropping bad entries.
 */
#include "DorvCore/syncdoc/SyncItem.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/MediaItem.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

// Makes a file layer whose source is built from its name, e.g. "a" gives "/m/a.mov".
std::shared_ptr<CompositeLayer> layer(std::string name) {
    return std::make_shared<CompositeLayer>([&](LayerData &data) {
        data.kind = LayerSourceKind::file;
        data.name = std::move(name);
        data.source = "/m/" + data.name + ".mov";
    });
}

TEST(SyncItem, ConversionsCloneLayersBothWays) {
    MediaItem composite;
    composite.kind = MediaKind::composite;
    composite.name = "Mosaico";
    composite.thumbnailPath = "/thumbs/a.png";
    composite.layers = {layer("a"), layer("b"), layer("c")};
    // From a composite item the record gets its own copy of the layer list.
    SyncItem record = SyncItem::from(composite);
    ASSERT_TRUE(record.layers);
    ASSERT_EQ(record.layers->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Each copied layer is a different object yet keeps the original layer id.
        EXPECT_NE((*record.layers)[i], composite.layers[i]);
        EXPECT_EQ((*record.layers)[i]->get(&LayerData::id), composite.layers[i]->get(&LayerData::id));
    }
    (*record.layers)[0]->set(&LayerData::source, std::string("/elsewhere.mov"));
    // Changing the record's layer leaves the MediaItem's layer as it was, which shows the copy is
    // deep.
    EXPECT_EQ(composite.layers[0]->get(&LayerData::source), "/m/a.mov");

    // Converting back clones again: new objects that carry the edited source and the original ids.
    auto back = record.toMediaItem();
    EXPECT_EQ(back->id, composite.id);
    EXPECT_EQ(back->name, "Mosaico");
    // The thumbnail path set on the original does not come back through the record.
    EXPECT_FALSE(back->thumbnailPath);
    ASSERT_EQ(back->layers.size(), 3u);
    EXPECT_NE(back->layers[0], (*record.layers)[0]);
    EXPECT_EQ(back->layers[0]->get(&LayerData::source), "/elsewhere.mov");
    EXPECT_EQ(back->layers[2]->get(&LayerData::id), composite.layers[2]->get(&LayerData::id));

    MediaItem file;
    file.layers = {layer("stray")};
    // A non-composite item drops its layers, so the record has none and the JSON has no Layers key
    // at all.
    EXPECT_FALSE(SyncItem::from(file).layers);
    EXPECT_FALSE(DotNetJson::parse(DotNetJson::encodeRecord(SyncItem::from(file), false, false)).contains("Layers"));
}

TEST(SyncItem, OptionalKeysAreLeftOutAndTheRecordReadsBackTheSame) {
    SyncItem record;
    record.path = "/m/a.mov";
    record.name = "Abertura";
    record.duration = 83.456;
    record.fps = 25;
    // The duration 83.456 seconds is written as the time span "00:01:23.4560000". NextId, Geometry
    // and Layers are unset, so they are missing from the expected text.
    std::string text = DotNetJson::encodeRecord(record, false, false);
    EXPECT_EQ(text, "{\"Id\":\"" + record.id.toString() +
                        R"(","Kind":"File","Path":"/m/a.mov","Name":"Abertura","Duration":"00:01:23.4560000",)"
                        R"("SizeBytes":0,"Width":0,"Height":0,"Fps":25,"Codec":"","Loop":false,"InPoint":"00:00:00",)"
                        R"("OutPoint":"00:00:00","FadeInMs":0,"FadeOutMs":0,"Collapsed":false,"NextTransition":"Cut",)"
                        R"("NextAfterSeconds":0})");
    // Decoding and re-encoding reproduces the text byte for byte.
    EXPECT_EQ(DotNetJson::encodeRecord(DotNetJson::decodeRecord<SyncItem>(text), false, false), text);

    record.kind = MediaKind::composite;
    // An empty but present layer list must stay present after decoding, not turn into an absent
    // one.
    record.layers.emplace();
    record.nextId = Uuid::random();
    record.geometry = InputGeometry(10, 20, 640, 360);
    text = DotNetJson::encodeRecord(record, true, true);
    auto again = DotNetJson::decodeRecord<SyncItem>(text);
    EXPECT_EQ(again.nextId, record.nextId);
    EXPECT_EQ(again.geometry, record.geometry);
    ASSERT_TRUE(again.layers);
    EXPECT_TRUE(again.layers->empty());
    EXPECT_EQ(DotNetJson::encodeRecord(again, true, true), text);
}

TEST(SyncItem, ReadingIsTolerant) {
    // Mixes bad and odd values: a numeric kind, a bare-number duration, a string size, a
    // non-finite fps, a non-object layer entry and a numeric geometry.
    auto record = DotNetJson::decodeRecord<SyncItem>(
        R"({"Kind":4,"Duration":12.5,"InPoint":"00:00:12.5000000","SizeBytes":"77","Fps":"Infinity",)"
        R"("Layers":[{"Name":"a"},"x",{"Name":"b"}],"Geometry":7})");
    // Kind 4 is read as composite.
    EXPECT_EQ(record.kind, MediaKind::composite);
    // A bare number is not taken as a Duration and leaves 0, while the time-span string for
    // InPoint gives 12.5.
    EXPECT_EQ(record.duration, 0);
    EXPECT_EQ(record.inPoint, 12.5);
    EXPECT_EQ(record.sizeBytes, 77);
    // The text "Infinity" is refused, so fps stays 0.
    EXPECT_EQ(record.fps, 0);
    ASSERT_TRUE(record.layers);
    // The string entry "x" is skipped, leaving the two object layers.
    EXPECT_EQ(record.layers->size(), 2u);
    EXPECT_FALSE(record.geometry);
    // Kind names match regardless of case, and an unknown name such as "Video" falls back to file.
    EXPECT_EQ(DotNetJson::decodeRecord<SyncItem>(R"({"Kind":"composite"})").kind, MediaKind::composite);
    EXPECT_EQ(DotNetJson::decodeRecord<SyncItem>(R"({"Kind":"Video"})").kind, MediaKind::file);
    // A record without an Id gets a fresh random id on every decode, so two decodes of "{}"
    // differ.
    EXPECT_NE(DotNetJson::decodeRecord<SyncItem>("{}").id, DotNetJson::decodeRecord<SyncItem>("{}").id);
}

} // namespace
