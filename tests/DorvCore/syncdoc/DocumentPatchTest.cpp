/*
 * Checks DocumentDiffer::diff and DocumentPatcher::apply on SyncDocuments built from a sample
 * project. Each diff carries baseRev, rev equal to baseRev plus one, and only the keys that
 * changed. Applying the patch, after it has gone through JSON, to a copy of the base must
 * reproduce the new document's JSON exactly. Documents are built with one fixed docId and the
 * knownFile lookup, and held gives the separate copy a slave would keep. Further tests cover what
 * counts as a change, refused patches, the list rules of apply and a very large patch.
 */
#include "DorvCore/sync/DocumentPatch.h"

#include "DorvCore/model/AudioSettings.h"
#include "DorvCore/model/TransitionSettings.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/syncdoc/SyncDocumentBuilder.h"
#include "tests/DorvCore/syncdoc/SyncDocTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace dorv;

namespace {

const Uuid docId = Uuid::random();

// Paths containing "louvor" count as absent from this computer. Others get a size of 1000 per path
// character, so "/m/a.mov" (8 characters) gets 8000.
std::optional<SyncFileRef> knownFile(const std::string &path) {
    if (path.find("louvor") != std::string::npos)
        return std::nullopt; // this computer lacks it
    SyncFileRef info;
    info.size = std::int64_t(path.size()) * 1000;
    return info;
}

// The revision is set after building, so two builds of the same project can differ only in rev.
std::shared_ptr<SyncDocument> build(const Project &project, std::int64_t rev = 0) {
    auto doc = SyncDocumentBuilder::build(project, docId, nullptr, knownFile);
    doc->rev = rev;
    return doc;
}

// Round-tripping through JSON gives a separate document decoded from text, which is what the
// receiving side would hold.
std::shared_ptr<SyncDocument> held(const SyncDocument &doc) {
    return std::make_shared<SyncDocument>(SyncJson::decode<SyncDocument>(SyncJson::encode(doc)));
}

// The keys present in a patch beside the three it always has.
std::string fieldsOf(const DocPatchBody &patch) {
    // Names are joined with single spaces in a fixed order, matching the form of each case's
    // expected fields.
    std::string out;
    auto add = [&](bool present, const char *name) {
        if (present)
            out += out.empty() ? name : std::string(" ") + name;
    };
    add(bool(patch.upsert), "upsert");
    add(bool(patch.remove), "remove");
    add(bool(patch.order), "order");
    add(bool(patch.settings), "settings");
    add(bool(patch.name), "name");
    add(bool(patch.files), "files");
    add(bool(patch.filesRemoved), "filesRemoved");
    return out;
}

TEST(DocumentPatch, ApplyingTheDiffGivesTheNewDocumentExactly) {
    using Change = std::function<void(Project &)>;
    struct Case {
        const char *what;
        Change change;
        std::string fields;
        std::vector<std::string> sections = {};
    };
    // A file item added brings its file reference, giving files. The NDI source inserted first
    // brings none. Removing the first item also removes its file, and replacing a path gives both
    // files and filesRemoved.
    const Case cases[] = {
        {"nothing", [](Project &) {}, ""},
        {"add", [](Project &p) { p.items.push_back(MediaItem::fromFile("/m/novo.mov")); }, "upsert order files"},
        {"insert first", [](Project &p) { p.items.insert(p.items.begin(), MediaItem::fromNdi("Outro PC")); },
         "upsert order"},
        {"remove", [](Project &p) { p.items.erase(p.items.begin()); }, "remove order filesRemoved"},
        {"reorder", [](Project &p) { std::swap(p.items[0], p.items[3]); }, "order"},
        {"rename", [](Project &p) { p.items[1]->name = "Louvor 2"; }, "upsert"},
        {"trim", [](Project &p) { p.items[0]->outPoint = 30; }, "upsert"},
        {"layer moved", [](Project &p) { p.items[5]->layers[2]->set(&LayerData::x, 0.25); }, "upsert"},
        {"project renamed", [](Project &p) { p.name = "Culto da noite"; }, "name"},
        {"audio section", [](Project &p) { p.settings->audio->volume = 80; }, "settings", {"Audio"}},
        {"transition and grid view",
         [](Project &p) {
             p.settings->transition->fadeMs = 900;
             p.settings->gridView = true;
         },
         "settings",
         {"Transition", "GridView"}},
        {"file replaced", [](Project &p) { p.items[0]->path = "/m/abertura-v2.mov"; }, "upsert files filesRemoved"},
        {"everything at once",
         [](Project &p) {
             p.items.erase(p.items.begin() + 1);
             std::swap(p.items[0], p.items[1]);
             p.items.push_back(MediaItem::fromFile("/m/z.mov"));
             p.name = "Outro";
         },
         "upsert remove order name files filesRemoved"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto project = SyncDocTest::show();
        auto base = build(*project, 41);
        c.change(*project);
        auto next = build(*project);

        // A base at revision 41 yields a patch from 41 to 42.
        auto patch = DocumentDiffer::diff(*base, *next);
        ASSERT_TRUE(patch);
        EXPECT_EQ(fieldsOf(*patch), c.fields);
        EXPECT_EQ(patch->baseRev, 41);
        EXPECT_EQ(patch->rev, 42);
        // settingsSections is present only when settings changed, and then it lists just the
        // changed sections.
        if (!c.sections.empty())
            EXPECT_EQ(patch->settingsSections, c.sections);
        else
            EXPECT_FALSE(patch->settingsSections);

        // The patch goes over the wire, then the slave's copy is brought forward.
        auto received = SyncJson::decode<DocPatchBody>(SyncJson::encode(*patch));
        auto mirror = held(*base);
        ASSERT_TRUE(DocumentPatcher::apply(*mirror, received));
        // next was built at revision 0; it is moved to 42 so that it can match the patched copy.
        next->rev = 42;
        EXPECT_EQ(SyncJson::encode(*mirror), SyncJson::encode(*next));
    }
}

TEST(DocumentPatch, RecordsCompareByTheirText) {
    auto project = SyncDocTest::show();
    auto base = build(*project);
    auto next = build(*project);
    // Fields that differ below what the text shows, or a NaN on both sides, are no change.
    base->items[0].duration = 12.5;
    next->items[0].duration = 12.5 + 1e-9;
    base->items[1].fps = next->items[1].fps = std::nan("");
    base->files[0].modifiedUtc = 1714588200.0;
    next->files[0].modifiedUtc = 1714588200.0 + 1e-9;
    auto patch = DocumentDiffer::diff(*base, *next);
    ASSERT_TRUE(patch);
    EXPECT_TRUE(patch->isEmpty()) << SyncJson::encode(*patch);
    // Layers are compared by their values, not by their objects.
    (*next->items[5].layers)[1]->set(&LayerData::opacity, 0.5);
    patch = DocumentDiffer::diff(*base, *next);
    ASSERT_TRUE(patch && patch->upsert);
    EXPECT_EQ(patch->upsert->size(), 1u);
    EXPECT_EQ(patch->upsert->front().id, next->items[5].id);
}

TEST(DocumentPatch, RefusedPatchesChangeNothing) {
    auto project = SyncDocTest::show();
    auto base = build(*project, 7);
    project->items.pop_back();
    project->name = "Outro";
    auto patch = *DocumentDiffer::diff(*base, *build(*project));

    const std::string before = SyncJson::encode(*base);
    // A copy at revision 6 or 8 refuses a patch based on 7 and is left as it was. rev is reset to
    // 7 only so the texts can be compared.
    for (std::int64_t rev : {6, 8}) {
        auto mirror = held(*base);
        mirror->rev = rev;
        EXPECT_FALSE(DocumentPatcher::apply(*mirror, patch));
        mirror->rev = 7;
        EXPECT_EQ(SyncJson::encode(*mirror), before);
    }
    auto foreign = patch;
    foreign.docId = Uuid::random();
    auto mirror = held(*base);
    // A patch naming another docId is refused even at the right revision.
    EXPECT_FALSE(DocumentPatcher::apply(*mirror, foreign));
    EXPECT_EQ(SyncJson::encode(*mirror), before);

    // Another document altogether: no patch, the caller sends the whole.
    auto other = build(*project);
    other->docId = Uuid::random();
    EXPECT_FALSE(DocumentDiffer::diff(*base, *other));
}

TEST(DocumentPatch, ApplyFollowsTheListRules) {
    auto mirror = std::make_shared<SyncDocument>();
    auto item = [](const char *name) {
        SyncItem it;
        it.name = name;
        return it;
    };
    SyncItem a = item("a"), b = item("b"), c = item("c"), d = item("d");
    // b appears twice so the test can show that a removal takes every copy.
    mirror->items = {a, b, c, b};
    // Fields are given in the order path, name, size; the rest stay empty.
    mirror->files = {SyncFileRef{"/a", "a", 1, {}, {}, false}, SyncFileRef{"/b", "b", 1, {}, {}, false}};

    DocPatchBody patch;
    patch.docId = mirror->docId;
    patch.rev = 9;
    SyncItem a2 = a;
    a2.name = "a2";
    patch.remove = std::vector<Uuid>{b.id, Uuid::random()};            // both copies of b go; an unknown id is no error
    patch.upsert = std::vector<SyncItem>{d, a2, d};                    // d appended once, then replaced in place
    patch.order = std::vector<Uuid>{d.id, Uuid::random(), d.id, c.id}; // d's last place wins; a is unlisted
    patch.filesRemoved = std::vector<std::string>{"/zz"};
    patch.files = std::vector<SyncFileRef>{SyncFileRef{"/b", "b", 2, {}, {}, false},
                                           SyncFileRef{"/c", "c", 3, {}, {}, false},
                                           SyncFileRef{"", "sem caminho", 4, {}, {}, false}}; // names no file
    ASSERT_TRUE(DocumentPatcher::apply(*mirror, patch));

    std::string names;
    for (const auto &it : mirror->items)
        names += it.name + " ";
    // Both b copies are gone, d is appended, and a2 replaces a in its place. The order list gives
    // d then c, so the unlisted a2 follows them.
    EXPECT_EQ(names, "d c a2 ");
    EXPECT_EQ(mirror->rev, 9);
    // /b is updated in place to size 2 and /c is added. The reference without a path is ignored,
    // and removing the unknown "/zz" is no error.
    ASSERT_EQ(mirror->files.size(), 3u);
    EXPECT_EQ(mirror->files[1].size, 2);
    EXPECT_EQ(mirror->files[2].path, "/c");

    // New references take their place in a list held in path order; a list in another order gets them
    // appended.
    DocPatchBody more;
    more.docId = mirror->docId;
    more.baseRev = 9;
    more.rev = 10;
    more.files = std::vector<SyncFileRef>{SyncFileRef{"/0", "0", 1, {}, {}, false}};
    auto sorted = held(*mirror);
    ASSERT_TRUE(DocumentPatcher::apply(*sorted, more));
    // The copy's files are still in path order, so "/0" is inserted at the front.
    EXPECT_EQ(sorted->files.front().path, "/0");
    std::swap(mirror->files[0], mirror->files[2]);
    ASSERT_TRUE(DocumentPatcher::apply(*mirror, more));
    // After the swap the list is out of path order, so "/0" goes to the end.
    EXPECT_EQ(mirror->files.back().path, "/0");
}

TEST(DocumentPatch, LargeHostilePatchAppliesByTheRules) {
    // 100 000 upserts, every other one the same id, and as many unknown removals.
    constexpr int count = 100000;
    auto mirror = std::make_shared<SyncDocument>();
    // The copy starts with 1000 default items, each with its own identifier.
    for (int i = 0; i < 1000; ++i)
        mirror->items.emplace_back();
    const Uuid firstOld = mirror->items.front().id;
    DocPatchBody patch;
    patch.docId = mirror->docId;
    patch.rev = 1;
    std::vector<SyncItem> upsert(count);
    SyncItem repeated;
    // Even slots all hold the same item and odd slots stay distinct, so the upserts bring 50 000
    // new identifiers plus the repeated one.
    for (int i = 0; i < count; i += 2)
        upsert[std::size_t(i)] = repeated;
    std::vector<Uuid> remove(count);
    for (auto &id : remove)
        id = Uuid::random();
    std::vector<Uuid> order;
    for (const auto &it : upsert)
        order.push_back(it.id);
    const Uuid firstListed = upsert[1].id;
    patch.upsert = std::move(upsert);
    patch.remove = std::move(remove);
    patch.order = std::move(order);

    ASSERT_TRUE(DocumentPatcher::apply(*mirror, patch));
    // 1000 old items plus 50 000 distinct upserts plus the one repeated item make 51 001.
    ASSERT_EQ(mirror->items.size(), 1000u + count / 2 + 1);
    // upsert[0] is the repeated item, whose last place wins, so the first listed place goes to
    // upsert[1].
    EXPECT_EQ(mirror->items.front().id, firstListed);
    // The repeated id takes its last listed place; the unlisted items follow all listed ones in their order.
    EXPECT_EQ(mirror->items[count / 2 - 1].id, repeated.id);
    EXPECT_EQ(mirror->items[count / 2 + 1].id, firstOld);
}

} // namespace
