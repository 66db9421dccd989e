/*
 * Tests how SyncDocumentBuilder::build turns a Project into a SyncDocument. Items keep their order
 * and paths, and each referenced file is listed once, sorted by path. The FileInfo callback is
 * asked once per path, and a ProjectionMemory swaps local paths and devices for the partner's
 * values on copies, leaving the project untouched. The last test covers ProjectionMemory's scope
 * strings, loading, lookups and JSON record form. Asked counts the paths the callback sees and
 * gives fixed answers, and itemNamed looks up built items by name.
 */
#include "DorvCore/syncdoc/SyncDocumentBuilder.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/AudioMixerSettings.h"
#include "DorvCore/syncdoc/ProjectionMemory.h"
#include "tests/DorvCore/syncdoc/SyncDocTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace dorv;

namespace {

struct Asked {
    std::map<std::string, int> count;
    SyncDocumentBuilder::FileInfo info() {
        // The lambda captures this, so the Asked object must outlive any build call that uses the
        // returned function.
        return [this](const std::string &path) -> std::optional<SyncFileRef> {
            ++count[path];
            if (path == "/m/louvor.mp4")
                return std::nullopt;
            SyncFileRef ref{"ignored", "ignored", 500, 1714588200.0, std::nullopt, true};
            if (path == "/m/abertura.mov")
                ref.key = "q1-0123456789abcdef0123456789abcdef";
            return ref;
        };
    }
};

// Linear search by name that throws when nothing matches, so a missing item fails the test instead
// of yielding a bad reference.
const SyncItem &itemNamed(const SyncDocument &doc, const std::string &name) {
    for (const auto &item : doc.items)
        if (item.name == name)
            return item;
    throw std::runtime_error("no item " + name);
}

TEST(SyncDocumentBuilder, IdentityBuildListsEveryFileOnce) {
    auto project = SyncDocTest::show();
    project->items.push_back(MediaItem::fromFile("/m/abertura.mov")); // the same file twice
    Asked asked;
    const Uuid id = Uuid::random();
    // A null memory means no value is translated, so item paths are expected to pass through
    // unchanged.
    auto doc = SyncDocumentBuilder::build(*project, id, nullptr, asked.info());

    EXPECT_EQ(doc->docId, id);
    EXPECT_EQ(doc->rev, 0);
    EXPECT_EQ(doc->name, "Culto");
    ASSERT_EQ(doc->items.size(), project->items.size());
    for (std::size_t i = 0; i < doc->items.size(); ++i)
        EXPECT_EQ(doc->items[i].path, project->items[i]->path);

    std::vector<std::string> paths;
    for (const auto &file : doc->files)
        paths.push_back(file.path);
    // Only file-backed sources appear: the wait-screen image and the composite's file layer are
    // in, while the capture, NDI and text sources are not, the duplicate clip collapses to one
    // entry, and the list is sorted by path.
    EXPECT_EQ(paths, (std::vector<std::string>{"/m/abertura.mov", "/m/espera.png", "/m/fundo.mov", "/m/logo.png",
                                               "/m/louvor.mp4"}));
    // A count of one for every path shows a file shared by two items is probed once, not once per
    // item.
    for (const auto &[path, times] : asked.count)
        EXPECT_EQ(times, 1) << path;

    // Only the size, date and key of the answer are taken; a file this computer lacks is listed as missing.
    const SyncFileRef &known = doc->files[0];
    EXPECT_EQ(known.name, "abertura.mov");
    EXPECT_EQ(known.size, 500);
    EXPECT_EQ(known.modifiedUtc, 1714588200.0);
    EXPECT_EQ(known.key, "q1-0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(known.missing);
    // Entry 1 is /m/espera.png, which the fake answers without a key, so the key stays empty.
    EXPECT_FALSE(doc->files[1].key);
    // Entry 4 is /m/louvor.mp4, the path the fake answers with nullopt, so it gets size 0 and no
    // date.
    const SyncFileRef &lacking = doc->files[4];
    EXPECT_TRUE(lacking.missing);
    EXPECT_EQ(lacking.size, 0);
    EXPECT_FALSE(lacking.modifiedUtc);
    EXPECT_EQ(itemNamed(*doc, "louvor").path, "/m/louvor.mp4"); // the item itself travels all the same
}

// Paths sort by raw bytes: 'B' (0x42) comes before 'a' (0x61) and '/' (0x2F) before 'C' (0x43),
// and the two escaped spellings stay separate entries. The Windows-style path still yields its
// name after the last backslash.
TEST(SyncDocumentBuilder, FilesSortByCodePointsAndTakeTheNameOfEitherForm) {
    Project project;
    for (const char *path : {"/m/b.mov", "/m/B.mov", "/m/a.mov", "C:\\Media\\\xC3\xA9.mov", "/m/e\xCC\x81.mov"})
        project.items.push_back(MediaItem::fromFile(path));
    // An item with an empty path adds no file, so six items give five file entries.
    project.items.push_back(MediaItem::fromFile(""));
    auto doc = SyncDocumentBuilder::build(project, Uuid::random(), nullptr, nullptr);
    std::vector<std::string> paths, names;
    for (const auto &file : doc->files) {
        paths.push_back(file.path);
        names.push_back(file.name);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/m/B.mov", "/m/a.mov", "/m/b.mov", "/m/e\xCC\x81.mov",
                                               "C:\\Media\\\xC3\xA9.mov"}));
    EXPECT_EQ(names[4], "\xC3\xA9.mov");
}

// Composite layers are translated per layer scope in the sent document, while the project's own
// layers keep their sources, so the builder must work on copies of the layers.
TEST(SyncDocumentBuilder, CompositeLayersAreTranslatedOnClones) {
    auto project = SyncDocTest::show();
    auto &composite = project->items[5];
    ProjectionMemory memory;
    const Uuid fileLayer = composite->layers[0]->get(&LayerData::id);
    const Uuid ndiLayer = composite->layers[1]->get(&LayerData::id);
    // The scope joins the composite's id with the layer id, and record takes the partner's value
    // first, then the local value it stands for.
    memory.record(ProjectionMemory::itemScope(composite->id, fileLayer), "D:\\master\\fundo.mov", "/m/fundo.mov");
    memory.record(ProjectionMemory::itemScope(composite->id, ndiLayer), "MASTER (Saida)", "PC (Saida)");
    Asked asked;
    auto doc = SyncDocumentBuilder::build(*project, Uuid::random(), &memory, asked.info());

    const SyncItem &sent = itemNamed(*doc, "Mosaico");
    ASSERT_TRUE(sent.layers);
    EXPECT_EQ((*sent.layers)[0]->get(&LayerData::source), "D:\\master\\fundo.mov");
    EXPECT_EQ((*sent.layers)[1]->get(&LayerData::source), "MASTER (Saida)");
    // The text layer has no recorded entry and keeps its source unchanged.
    EXPECT_EQ((*sent.layers)[2]->get(&LayerData::source), "Bem-vindos");
    // The file reference carries the partner's path and what is known of the local file.
    bool found = false;
    // The entry is listed under the translated path, but its size of 500 comes from probing the
    // local path /m/fundo.mov.
    for (const auto &file : doc->files)
        if (file.path == "D:\\master\\fundo.mov") {
            found = true;
            EXPECT_EQ(file.name, "fundo.mov");
            EXPECT_EQ(file.size, 500);
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(asked.count["/m/fundo.mov"], 1);
    EXPECT_EQ(asked.count.count("PC (Saida)"), 0u); // devices are not files
    // The project's own layers keep their sources.
    EXPECT_EQ(composite->layers[0]->get(&LayerData::source), "/m/fundo.mov");
    EXPECT_EQ(composite->layers[1]->get(&LayerData::source), "PC (Saida)");
}

// A recorded translation applies only while its local value still equals the current one: once the
// clip's path changes, the next build sends the new local path.
TEST(SyncDocumentBuilder, MemorySendsThePartnersValueOnlyWhileTheLocalChoiceStands) {
    auto project = SyncDocTest::show();
    auto &clip = project->items[0];
    auto &capture = project->items[3];
    ProjectionMemory memory;
    memory.record(ProjectionMemory::itemScope(clip->id, std::nullopt), "D:\\show\\abertura.mov", clip->path);
    memory.record(ProjectionMemory::itemScope(capture->id, std::nullopt), "fmt://dshow?video=Cam Link 4K",
                  capture->path);
    // The wait screen uses one fixed scope that is not tied to any item.
    memory.record(std::string(ProjectionMemory::waitScope), "D:\\show\\espera.png", "/m/espera.png");
    AudioInputSettings mic;
    mic.name = "Mic";
    mic.deviceName = "alsa_input.usb";
    project->settings->mixer->inputs.push_back(mic);
    memory.record(ProjectionMemory::audioScope(mic.id), "Microfone (USB)", "alsa_input.usb");
    // The mixer's existing first input counts as the program strip here; a translation recorded
    // for it must still be skipped.
    const Uuid programId = project->settings->mixer->inputs.front().id;
    project->settings->mixer->inputs.front().deviceName = "monitor";
    memory.record(ProjectionMemory::audioScope(programId), "Programa", "monitor");

    auto doc = SyncDocumentBuilder::build(*project, Uuid::random(), &memory, nullptr);
    EXPECT_EQ(doc->items[0].path, "D:\\show\\abertura.mov");
    EXPECT_EQ(doc->items[3].path, "fmt://dshow?video=Cam Link 4K");
    EXPECT_EQ(doc->settings->output->waitScreenImagePath, "D:\\show\\espera.png");
    EXPECT_EQ(doc->settings->mixer->inputs.back().deviceName, "Microfone (USB)");
    EXPECT_NE(doc->settings->mixer->inputs.front().deviceName, "Programa"); // the program strip is never translated
    bool waitListed = false;
    for (const auto &file : doc->files)
        waitListed |= file.path == "D:\\show\\espera.png" && file.missing;
    EXPECT_TRUE(waitListed);

    clip->path = "/m/outra.mov";
    doc = SyncDocumentBuilder::build(*project, Uuid::random(), &memory, nullptr);
    EXPECT_EQ(doc->items[0].path, "/m/outra.mov");
}

// Scope strings hold lower-case hex without dashes or braces, joined by '|', and an item scope
// ends with an empty part when there is no layer.
TEST(ProjectionMemory, ScopesRecordsAndLoads) {
    const Uuid item = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const Uuid layer = *Uuid::parse("0b7e2a48-2d51-4b5f-9a6e-4c7f6a1f2e3d");
    EXPECT_EQ(ProjectionMemory::itemScope(item, std::nullopt), "item|6f9619ff8b86d011b42d00c04fc964ff|");
    EXPECT_EQ(ProjectionMemory::itemScope(item, layer),
              "item|6f9619ff8b86d011b42d00c04fc964ff|0b7e2a482d514b5f9a6e4c7f6a1f2e3d");
    EXPECT_EQ(ProjectionMemory::audioScope(layer), "audio|0b7e2a482d514b5f9a6e4c7f6a1f2e3d");

    ProjectionMemory memory;
    // Two entries share scope "s", so loading three entries leaves two.
    memory.load({{"s", "r1", "l1"}, {"t", "r", "l"}, {"s", "r2", "l2"}});
    auto all = memory.all();
    ASSERT_EQ(all.size(), 2u);
    // No entry exists for this item scope, so the given value comes back unchanged.
    EXPECT_EQ(memory.itemValue(item, std::nullopt, "x"), "x");
    memory.record("wait", "remote.png", "local.png");
    EXPECT_EQ(memory.waitScreen("local.png"), "remote.png");
    // Lookup by local value is case-sensitive: a differently cased path misses and is returned as
    // given.
    EXPECT_EQ(memory.waitScreen("Local.png"), "Local.png");
    // Loading replaces the earlier entries instead of adding to them, so an empty list clears the
    // memory.
    memory.load({});
    EXPECT_TRUE(memory.all().empty());

    ProjectionEntry entry{"wait", "a", "b"};
    // The record form uses capitalised keys in field order; on decoding, a non-string Scope
    // becomes empty and an absent Remote defaults to empty.
    EXPECT_EQ(DotNetJson::encodeRecord(entry, false, true), R"({"Scope":"wait","Remote":"a","Local":"b"})");
    EXPECT_EQ(DotNetJson::decodeRecord<ProjectionEntry>(R"({"Scope":1,"Local":"b"})"), (ProjectionEntry{"", "", "b"}));
}

} // namespace
