/*
 * Checks how ItemChangeClassifier sorts the differences between two versions of a MediaItem into
 * the bits of the ItemChange set: meta, clip, geometry, layer properties and structure. Each edit
 * is applied to one of two identically filled items, and the result must be the same in both
 * argument orders. Composite items are compared layer by layer. ItemChange itself is checked as a
 * bit set with union, intersection and containment.
 */
#include "DorvCore/syncdoc/ItemChange.h"

#include "DorvCore/model/MediaItem.h"

#include <gtest/gtest.h>

#include <functional>

using namespace dorv;

namespace {

// Builds a single layer with a file source. The case using it shows that layers on an item whose
// kind is file do not count as a change.
std::shared_ptr<CompositeLayer> fileLayer(const std::string &source) {
    return std::make_shared<CompositeLayer>([&](LayerData &data) {
        data.kind = LayerSourceKind::file;
        data.source = source;
    });
}

// A probed, trimmed file item and a second one with the same fields (and the same id).
void fill(MediaItem &item, const Uuid &id) {
    item.id = id;
    item.kind = MediaKind::file;
    item.path = "/m/a.mp4";
    item.name = "a";
    item.duration = 12.5;
    item.sizeBytes = 1000;
    item.width = 1920;
    item.height = 1080;
    item.fps = 29.97;
    item.codec = "h264";
    item.inPoint = 1;
    item.outPoint = 10;
    // Geometry is set here so that the crop and geometry-removal cases have something to alter.
    item.geometry = InputGeometry(0, 0, 1920, 1080);
}

// Classifies before against after and after against before, and fails if they differ. Every case
// that uses it therefore also proves the classification is symmetric.
ItemChange changeOf(const std::function<void(MediaItem &)> &edit) {
    Uuid id = Uuid::random();
    MediaItem before, after;
    fill(before, id);
    fill(after, id);
    edit(after);
    ItemChange forward = ItemChangeClassifier::classify(before, after);
    EXPECT_EQ(forward, ItemChangeClassifier::classify(after, before)) << "the order of the items matters";
    return forward;
}

TEST(ItemChange, SetOperations) {
    ItemChange both = ItemChange::meta() | ItemChange::clip();
    EXPECT_EQ(both.rawValue, 3);
    EXPECT_TRUE(both.contains(ItemChange::clip()));
    // contains needs every bit of its argument, so one missing bit is enough to make it false.
    EXPECT_FALSE(both.contains(ItemChange::meta() | ItemChange::geometry()));
    EXPECT_EQ(both & ItemChange::clip(), ItemChange::clip());
    EXPECT_TRUE((both & ItemChange::structure()).isEmpty());
    EXPECT_EQ(ItemChange::structure().rawValue, 16);
    EXPECT_EQ(ItemChange::layerProps().rawValue, 8);
}

TEST(ItemChangeClassifier, FieldsFallIntoTheirClasses) {
    struct Case {
        const char *what;
        std::function<void(MediaItem &)> edit;
        ItemChange expected;
    };
    // Ignored fields (id, thumbnail path) and an fps difference of 0.00002 give an empty set. A
    // path or kind change gives structure, with meta added only when a meta field such as the name
    // also changed. A codec that differs only in letter case still counts as meta.
    const Case cases[] = {
        {"nothing", [](MediaItem &) {}, {}},
        {"id and thumbnail",
         [](MediaItem &m) {
             m.id = Uuid::random();
             m.thumbnailPath = "/t.png";
         },
         {}},
        {"fps within tolerance", [](MediaItem &m) { m.fps = 29.97002; }, {}},
        {"fps", [](MediaItem &m) { m.fps = 30; }, ItemChange::meta()},
        {"name", [](MediaItem &m) { m.name = "b"; }, ItemChange::meta()},
        {"name and out point",
         [](MediaItem &m) {
             m.name = "b";
             m.outPoint = 9;
         },
         ItemChange::meta() | ItemChange::clip()},
        {"codec case", [](MediaItem &m) { m.codec = "H264"; }, ItemChange::meta()},
        {"collapsed", [](MediaItem &m) { m.collapsed = true; }, ItemChange::meta()},
        {"size", [](MediaItem &m) { m.sizeBytes = 1001; }, ItemChange::meta()},
        {"loop", [](MediaItem &m) { m.loop = true; }, ItemChange::clip()},
        {"fade out", [](MediaItem &m) { m.fadeOutMs = 500; }, ItemChange::clip()},
        {"next id appears", [](MediaItem &m) { m.nextId = Uuid::random(); }, ItemChange::clip()},
        {"next transition", [](MediaItem &m) { m.nextTransition = TransitionKind::fade; }, ItemChange::clip()},
        {"next after", [](MediaItem &m) { m.nextAfterSeconds = 5; }, ItemChange::clip()},
        {"path and name",
         [](MediaItem &m) {
             m.path = "/m/b.mp4";
             m.name = "b";
         },
         ItemChange::structure() | ItemChange::meta()},
        {"file becomes image", [](MediaItem &m) { m.kind = MediaKind::image; }, ItemChange::structure()},
        {"geometry removed", [](MediaItem &m) { m.geometry.reset(); }, ItemChange::geometry()},
        {"crop", [](MediaItem &m) { m.geometry->cropBottom = 0.1; }, ItemChange::geometry()},
        {"layers of a file item", [](MediaItem &m) { m.layers = {fileLayer("/x.mov")}; }, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(changeOf(c.edit).rawValue, c.expected.rawValue) << c.what;
}

// Next ids with the same value compare equal even though they are held in two items. A different
// next id is a clip change.
TEST(ItemChangeClassifier, NextIdsCompareAsIdentifiers) {
    Uuid next = Uuid::random();
    Uuid id = Uuid::random();
    MediaItem a, b;
    fill(a, id);
    fill(b, id);
    a.nextId = next;
    b.nextId = next;
    EXPECT_TRUE(ItemChangeClassifier::classify(a, b).isEmpty());
    b.nextId = Uuid::random();
    EXPECT_EQ(ItemChangeClassifier::classify(a, b), ItemChange::clip());
}

TEST(ItemChangeClassifier, CompositeLayersSplitIntoStructureAndProperties) {
    // Both composites get layers with the same identifiers and values.
    auto make = [](MediaItem &item, const std::vector<LayerData> &data) {
        item.kind = MediaKind::composite;
        item.path = "composite:0123456789abcdef0123456789abcdef";
        for (const auto &d : data)
            item.layers.push_back(std::make_shared<CompositeLayer>(d));
    };
    // The first layer keeps the default kind of LayerData and only gets a source.
    std::vector<LayerData> base(3);
    base[0].source = "/m/a.mov";
    base[1].kind = LayerSourceKind::text;
    base[1].source = "Olá";
    base[2].kind = LayerSourceKind::color;
    base[2].source = "#FF0000FF";

    struct Case {
        const char *what;
        std::function<void(std::vector<LayerData> &)> edit;
        ItemChange expected;
    };
    // Any change to a layer's source, kind, identifier, order or count is structure. Structure
    // then hides property changes made in the same edit, as the source-and-opacity case shows.
    const Case cases[] = {
        {"same", [](auto &) {}, {}},
        {"opacity of the second", [](auto &d) { d[1].opacity = 0.5; }, ItemChange::layerProps()},
        {"text colour", [](auto &d) { d[1].color = "#FF000000"; }, ItemChange::layerProps()},
        {"two layers swapped", [](auto &d) { std::swap(d[0], d[1]); }, ItemChange::structure()},
        {"one removed", [](auto &d) { d.pop_back(); }, ItemChange::structure()},
        {"another source and opacity",
         [](auto &d) {
             d[0].source = "/m/b.mov";
             d[2].opacity = 0.2;
         },
         ItemChange::structure()},
        {"another kind", [](auto &d) { d[2].kind = LayerSourceKind::pattern; }, ItemChange::structure()},
        {"another identifier", [](auto &d) { d[0].id = Uuid::random(); }, ItemChange::structure()},
    };
    for (const auto &c : cases) {
        MediaItem before, after;
        after.id = before.id;
        make(before, base);
        // Each case edits a fresh copy of the base, so one case's edits never reach the next.
        auto edited = base;
        c.edit(edited);
        make(after, edited);
        EXPECT_EQ(ItemChangeClassifier::classify(before, after).rawValue, c.expected.rawValue) << c.what;
        EXPECT_EQ(ItemChangeClassifier::classify(after, before).rawValue, c.expected.rawValue) << c.what;
    }
}

} // namespace
