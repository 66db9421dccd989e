/*
 * Tests SyncProjector::project, which builds a local project from a SyncDocument. File paths go
 * through a locate callback (MediaLocator or a stub), and device and audio addresses go through a
 * resolve callback. Each choice can be recorded in an optional ProjectionMemory, keyed by item,
 * layer or audio scope. Files that are not found become copying slates plus pendingFiles entries.
 * Devices that resolve to no input, or do not resolve, become no-input slates, and some results
 * also raise conflicts. In every test the source document is left as it was.
 */
#include "DorvCore/syncdoc/SyncProjector.h"

#include "DorvCore/model/AudioMixerSettings.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/syncdoc/MediaLocator.h"
#include "DorvCore/syncdoc/ResourceMatching.h"
#include "DorvCore/syncdoc/SyncSlate.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

using namespace dorv;
namespace fs = std::filesystem;

namespace {

// Builds an item of the given kind with a name and path, everything else default.
SyncItem fileItem(std::string name, std::string path, MediaKind kind = MediaKind::file) {
    SyncItem item;
    item.kind = kind;
    item.name = std::move(name);
    item.path = std::move(path);
    return item;
}

// Builds a layer of any source kind with a name and source.
std::shared_ptr<CompositeLayer> layer(LayerSourceKind kind, std::string name, std::string source) {
    return std::make_shared<CompositeLayer>([&](LayerData &data) {
        data.kind = kind;
        data.name = std::move(name);
        data.source = std::move(source);
    });
}

// Creates parent folders and a file of size bytes; the sizes tell the files apart in the locator
// test.
std::string write(const fs::path &path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path.string();
}

// Flattens memory into scope -> "remote -> local" text; a later entry for the same scope
// overwrites an earlier one.
std::map<std::string, std::string> memoryOf(const ProjectionMemory &memory) {
    std::map<std::string, std::string> out;
    for (const auto &entry : memory.all())
        out[entry.scope] = entry.remote + " -> " + entry.local;
    return out;
}

TEST(SyncProjector, PlacesFilesThroughTheMediaLocator) {
    test::TempDir dir;
    // Reachable only through its key: both its folder and its name differ from the remote path.
    const std::string keyed = write(dir.file("elsewhere/renamed.mov"), 10);
    // Reachable only through the remembered path for "D:\show\r.mov".
    const std::string remembered = write(dir.file("remembered/r.mov"), 20);
    const std::string own = write(dir.file("search/own/own.mov"), 30); // the master's path, in a search folder
    // Three folders under the search root, so a search by name finds it.
    const std::string deep3 = write(dir.file("search/a/b/c/deep3.mov"), 40);
    // One level deeper, so the search does not reach it and it stays missing.
    write(dir.file("search/a/b/c/d/deep4.mov"), 50);
    const std::string key = "q1-0123456789abcdef0123456789abcdef";

    auto index = std::make_shared<FileIndex>();
    auto status = MediaLocator::defaultStat(keyed);
    ASSERT_TRUE(status);
    // The index holds the keyed file's real size and time, which the locator needs to match it by
    // key.
    index->add(keyed, key, status->size, status->modified);
    MediaLocator locator(index);
    const std::map<std::string, std::string> rememberedPaths{{"D:\\show\\r.mov", remembered}};
    const std::vector<std::string> folders{dir.file("search").string()};
    // Hands the locator the remembered local path when there is one, together with the search
    // folders.
    auto locate = [&](const SyncFileRef &ref) {
        auto found = rememberedPaths.find(ref.path);
        return locator.locate(ref, found == rememberedPaths.end() ? std::nullopt : std::optional(found->second),
                              folders);
    };

    SyncDocument doc;
    const std::pair<std::string, std::int64_t> files[] = {{"D:\\show\\k.mov", 10},
                                                          {"D:\\show\\r.mov", 20},
                                                          {own, 30},
                                                          {"D:\\show\\deep3.mov", 40},
                                                          {"D:\\show\\deep4.mov", 50}};
    for (const auto &[path, size] : files) {
        // Each item is named and pathed by its remote path. Its reference takes the text after the
        // last slash or backslash, e.g. "D:\show\k.mov" gives "k.mov". Only the 10-byte file
        // carries the key.
        doc.items.push_back(fileItem(path, path));
        SyncFileRef ref{path, "", size, std::nullopt, std::nullopt, false};
        ref.name = path.substr(path.find_last_of("\\/") + 1);
        if (size == 10)
            ref.key = key;
        doc.files.push_back(ref);
    }
    ProjectionMemory memory;
    // No resolve callback is passed, since every item here is a file.
    auto result = SyncProjector::project(doc, locate, nullptr, &memory);

    ASSERT_EQ(result->items.size(), 5u);
    EXPECT_EQ(result->items[0]->path, keyed);
    EXPECT_EQ(result->items[1]->path, remembered);
    EXPECT_EQ(result->items[2]->path, own);
    EXPECT_EQ(result->items[3]->path, deep3);
    const Uuid deep4 = result->items[4]->id;
    // The unfound deep4 becomes a copying slate named after its own item id.
    EXPECT_EQ(result->items[4]->path, SyncSlate::copying(deep4));
    // Its remote reference is queued as the single pending file, and the item alone gets a state
    // with copying set.
    ASSERT_EQ(result->pendingFiles.size(), 1u);
    EXPECT_EQ(result->pendingFiles[0].path, "D:\\show\\deep4.mov");
    EXPECT_EQ(result->itemStates.size(), 1u);
    EXPECT_TRUE(result->itemStates[deep4].copying);
    EXPECT_EQ(result->itemStates[deep4].copyingPath, "D:\\show\\deep4.mov");
    // The memory ties the item's scope, with no layer id, to the remote path and where it was
    // found.
    EXPECT_EQ(memoryOf(memory)[ProjectionMemory::itemScope(doc.items[0].id, std::nullopt)],
              "D:\\show\\k.mov -> " + keyed);
    // The document is left as it was.
    EXPECT_EQ(doc.items[0].path, "D:\\show\\k.mov");
}

TEST(SyncProjector, MissingFilesBecomeCopyingSlatesAndPendingFilesOnce) {
    SyncDocument doc;
    // a and b share one path: each is looked up on its own and each becomes its own slate, but the
    // file is pending once.
    SyncItem a = fileItem("a", "D:\\m\\shared.mov");
    SyncItem b = fileItem("b", "D:\\m\\shared.mov", MediaKind::audio);
    // The master marks lacking.mov as Missing, so it is never looked up, keeps its path and gets
    // no state.
    SyncItem lacking = fileItem("lacking", "D:\\m\\lacking.mov");
    SyncItem slate = fileItem("slate", "slate://copying/abc");
    SyncItem empty = fileItem("empty", "");
    SyncItem composite = fileItem("mosaico", "composite:1", MediaKind::composite);
    // The layers cover several cases. first.png has a reference with size 9 and a key, and
    // second.mov has none. shared.mov is the path a and b use. The text layer's source is not a
    // file, and l4 has an empty source.
    composite.layers = std::vector{layer(LayerSourceKind::image, "l1", "D:\\m\\first.png"),
                                   layer(LayerSourceKind::file, "l2", "D:\\m\\second.mov"),
                                   layer(LayerSourceKind::file, "l3", "D:\\m\\shared.mov"),
                                   layer(LayerSourceKind::text, "t", "D:\\m\\text-not-a-file"),
                                   layer(LayerSourceKind::file, "l4", "")};
    doc.items = {a, b, lacking, slate, empty, composite};
    // No reference for the shared file: one is made up. The master itself lacks "lacking.mov".
    doc.files = {SyncFileRef{"D:\\m\\lacking.mov", "lacking.mov", 0, std::nullopt, std::nullopt, true},
                 SyncFileRef{"D:\\m\\first.png", "first.png", 9, std::nullopt, "q1-k", false}};
    // The wait-screen image is looked up like any file; here it is missing, so it is cleared in
    // the result and queued as pending.
    doc.settings->output->waitScreenImagePath = "D:\\m\\wait.png";

    std::vector<std::string> asked;
    // Records every path asked for and finds none, so every looked-up file ends up missing.
    auto locate = [&](const SyncFileRef &ref) -> std::optional<std::string> {
        asked.push_back(ref.path);
        return std::nullopt;
    };
    // The projected result must be the same whether or not memory is passed.
    for (bool withMemory : {true, false}) {
        SCOPED_TRACE(withMemory);
        asked.clear();
        ProjectionMemory memory;
        auto result = SyncProjector::project(doc, locate, nullptr, withMemory ? &memory : nullptr);
        const auto &items = result->items;
        EXPECT_EQ(items[0]->path, SyncSlate::copying(a.id));
        EXPECT_EQ(items[1]->path, SyncSlate::copying(b.id));
        EXPECT_EQ(items[2]->path, "D:\\m\\lacking.mov");
        EXPECT_EQ(items[3]->path, "slate://copying/abc");
        EXPECT_EQ(items[4]->path, "");
        const auto &layers = items[5]->layers;
        // A missing layer's slate carries both the item id and the layer id.
        EXPECT_EQ(layers[0]->get(&LayerData::source), SyncSlate::copying(composite.id, layers[0]->get(&LayerData::id)));
        EXPECT_EQ(layers[3]->get(&LayerData::source), "D:\\m\\text-not-a-file");
        EXPECT_EQ(layers[4]->get(&LayerData::source), "");
        // Each path asked once per use; nothing for the master's missing file, slates or empty paths.
        EXPECT_EQ(asked, (std::vector<std::string>{"D:\\m\\shared.mov", "D:\\m\\shared.mov", "D:\\m\\first.png",
                                                   "D:\\m\\second.mov", "D:\\m\\shared.mov", "D:\\m\\wait.png"}));
        std::vector<std::string> pending;
        for (const auto &file : result->pendingFiles)
            pending.push_back(file.path + "|" + file.name + "|" + std::to_string(file.size));
        // Pending files are unique by path in first-seen order. A file with no reference gets its
        // name from the path and size 0, while first.png keeps size 9 from its reference.
        EXPECT_EQ(pending, (std::vector<std::string>{"D:\\m\\shared.mov|shared.mov|0", "D:\\m\\first.png|first.png|9",
                                                     "D:\\m\\second.mov|second.mov|0", "D:\\m\\wait.png|wait.png|0"}));
        EXPECT_EQ(result->itemStates.size(), 3u);
        // The three states are a, b and the composite, whose copyingPath is its first missing
        // layer, first.png.
        EXPECT_EQ(result->itemStates[composite.id].copyingPath, "D:\\m\\first.png");
        EXPECT_FALSE(result->itemStates.contains(lacking.id));
        EXPECT_FALSE(result->settings->output->waitScreenImagePath);
        if (withMemory) {
            auto remembered = memoryOf(memory);
            EXPECT_EQ(remembered.size(), 6u); // a, b, lacking and three layer files; no slate, no wait screen
            EXPECT_EQ(remembered[ProjectionMemory::itemScope(lacking.id, std::nullopt)],
                      "D:\\m\\lacking.mov -> D:\\m\\lacking.mov");
            // A missing file is remembered as mapped to its slate.
            EXPECT_EQ(remembered[ProjectionMemory::itemScope(a.id, std::nullopt)],
                      "D:\\m\\shared.mov -> " + SyncSlate::copying(a.id));
        }
    }
    // project works on copies, so the document's layer still points at the remote file.
    EXPECT_EQ((*doc.items[5].layers)[0]->get(&LayerData::source), "D:\\m\\first.png");
}

TEST(SyncProjector, DevicesByResolutionState) {
    SyncDocument doc;
    auto device = [](std::string name, std::string path, MediaKind kind = MediaKind::capture) {
        return fileItem(std::move(name), std::move(path), kind);
    };
    // One item for each resolution outcome: same, mapped, no input, unresolved, kept NDI, kept
    // capture, empty address and an existing slate.
    SyncItem same = device("same", "fmt://dshow?video=A");
    SyncItem mapped = device("mapped", "fmt://dshow?video=B");
    SyncItem noInput = device("noInput", "fmt://dshow?video=C");
    SyncItem unresolved = device("unresolved", "fmt://dshow?video=D");
    SyncItem keptNdi = device("keptNdi", "NDI X", MediaKind::ndi);
    SyncItem keptCapture = device("keptCapture", "fmt://dshow?video=E");
    SyncItem emptyDevice = device("emptyDevice", "");
    SyncItem slate = device("slate", "slate://no-input/x");
    SyncItem composite = fileItem("Mosaico", "composite:1", MediaKind::composite);
    // The first layer has a blank name. The second is a screen-grab source with spaces around its
    // name, and the third is NDI.
    composite.layers = std::vector{layer(LayerSourceKind::capture, " \t", "fmt://dshow?video=B"),
                                   layer(LayerSourceKind::capture, " cam ", "fmt://gdigrab?url=desktop"),
                                   layer(LayerSourceKind::ndi, "n", "NDI Y")};
    doc.items = {same, mapped, noInput, unresolved, keptNdi, keptCapture, emptyDevice, slate, composite};

    AudioInputSettings mic, line, off;
    mic.name = "Mic";
    mic.deviceName = "Mic (USB)";
    line.name = "Linha";
    line.deviceName = "Line In";
    off.name = "Off";
    off.deviceName = "Gone";
    // Input 0 is the program strip: it is never resolved and keeps its device name.
    doc.settings->mixer->inputs.front().deviceName = "program device";
    doc.settings->mixer->inputs.insert(doc.settings->mixer->inputs.end(), {mic, line, off});

    std::vector<ResourceRef> seen;
    // Records each request and answers by remote address; any address not listed is unresolved.
    auto resolve = [&](const ResourceRef &ref) -> ResourceResolution {
        seen.push_back(ref);
        const std::map<std::string, ResourceResolution> answers{
            {"fmt://dshow?video=A", {ResourceState::same, std::nullopt}},
            {"fmt://dshow?video=B", {ResourceState::mapped, "fmt://v4l2?video=b"}},
            {"fmt://dshow?video=C", {ResourceState::noInput, std::nullopt}},
            {"fmt://dshow?video=E", {ResourceState::kept, std::nullopt}},
            {"NDI X", {ResourceState::kept, std::nullopt}},
            {"NDI Y", {ResourceState::mapped, "NDI Local"}},
            {"fmt://gdigrab?url=desktop", {ResourceState::mapped, "fmt://gdigrab?url=desktop&offset_x=0"}},
            {"Mic (USB)", {ResourceState::mapped, "alsa_input.mic"}},
            {"Line In", {ResourceState::noInput, std::nullopt}},
        };
        auto found = answers.find(ref.remote);
        return found == answers.end() ? ResourceResolution{ResourceState::unresolved, std::nullopt} : found->second;
    };
    ProjectionMemory memory;
    // No locate callback is passed, since no item here is a file.
    auto result = SyncProjector::project(doc, nullptr, resolve, &memory);
    const auto &items = result->items;
    EXPECT_EQ(items[0]->path, "fmt://dshow?video=A");
    EXPECT_EQ(items[1]->path, "fmt://v4l2?video=b");
    EXPECT_EQ(items[2]->path, SyncSlate::noInput(noInput.id));
    EXPECT_EQ(items[3]->path, SyncSlate::noInput(unresolved.id));
    EXPECT_EQ(items[4]->path, "NDI X");
    EXPECT_EQ(items[5]->path, "fmt://dshow?video=E");
    EXPECT_EQ(items[6]->path, SyncSlate::noInput(emptyDevice.id)); // an empty address is resolved too
    EXPECT_EQ(items[7]->path, "slate://no-input/x");
    const auto &layers = items[8]->layers;
    EXPECT_EQ(layers[0]->get(&LayerData::source), "fmt://v4l2?video=b");
    EXPECT_EQ(layers[2]->get(&LayerData::source), "NDI Local");

    // Labels, kinds and the references handed over; the slate was not resolved, nor the program strip.
    ASSERT_EQ(seen.size(), 13u);
    // For a whole item both trailing names are the item's name and the two id fields in the middle
    // are empty.
    EXPECT_EQ(seen[0], (ResourceRef{ResourceKind::capture, same.id, {}, {}, same.path, "same", "same"}));
    EXPECT_EQ(seen[4].kind, ResourceKind::ndi);
    // The blank layer name falls back to the item's name as label.
    EXPECT_EQ(seen[7].label, "Mosaico");
    // A non-blank label is kept with its spaces, and the screen-grab address gives kind screen.
    EXPECT_EQ(seen[8].label, " cam ");
    EXPECT_EQ(seen[8].kind, ResourceKind::screen);
    EXPECT_EQ(seen[9].layerId, layers[2]->get(&LayerData::id));
    // An audio input has no item id and carries its own id, its device name as address and its
    // name as label.
    EXPECT_EQ(seen[10], (ResourceRef{ResourceKind::audioInput, Uuid(), {}, mic.id, "Mic (USB)", "Mic", "Mic"}));

    // States: the last mapping wins; no-input marks; kept devices and same ones report nothing.
    EXPECT_EQ(result->itemStates[mapped.id].mappedTo, "fmt://v4l2?video=b");
    EXPECT_TRUE(result->itemStates[noInput.id].noInput);
    EXPECT_TRUE(result->itemStates[unresolved.id].noInput);
    // Both composite layers are mapped; the later one, "NDI Local", overwrites the screen-grab
    // mapping.
    EXPECT_EQ(result->itemStates[composite.id].mappedTo, "NDI Local");
    EXPECT_FALSE(result->itemStates.contains(same.id));
    EXPECT_FALSE(result->itemStates.contains(keptCapture.id));
    EXPECT_FALSE(result->itemStates.contains(keptNdi.id));

    std::vector<std::string> conflicts;
    for (const auto &conflict : result->conflicts) {
        // Each conflict's id is its reference's scope. The unresolved device, the empty address
        // and the missing audio input block. The kept NDI source only waits, and the kept capture
        // and no-input results add no conflict.
        EXPECT_EQ(conflict.id, conflict.ref.scope());
        conflicts.push_back(conflict.ref.remote + (conflict.blocking ? " blocks" : " waits"));
    }
    EXPECT_EQ(conflicts,
              (std::vector<std::string>{"fmt://dshow?video=D blocks", "NDI X waits", " blocks", "Gone blocks"}));

    const auto &inputs = result->settings->mixer->inputs;
    EXPECT_EQ(inputs[0].deviceName, "program device");
    // The mapped input takes the local device name, the no-input and unresolved inputs are
    // emptied, and the document keeps the original name.
    EXPECT_EQ(inputs[1].deviceName, "alsa_input.mic");
    EXPECT_EQ(inputs[2].deviceName, "");
    EXPECT_EQ(inputs[3].deviceName, "");
    EXPECT_EQ(doc.settings->mixer->inputs[1].deviceName, "Mic (USB)");

    auto remembered = memoryOf(memory);
    // An unresolved device is remembered as mapped to its slate, and a no-input audio input as
    // mapped to an empty name.
    EXPECT_EQ(remembered[ProjectionMemory::itemScope(unresolved.id, std::nullopt)],
              "fmt://dshow?video=D -> " + SyncSlate::noInput(unresolved.id));
    EXPECT_EQ(remembered[ProjectionMemory::audioScope(line.id)], "Line In -> ");
    EXPECT_EQ(remembered[ProjectionMemory::audioScope(mic.id)], "Mic (USB) -> alsa_input.mic");
    // Neither the existing slate nor the program strip is remembered.
    EXPECT_FALSE(remembered.contains(ProjectionMemory::itemScope(slate.id, std::nullopt)));
    EXPECT_FALSE(remembered.contains(ProjectionMemory::audioScope(doc.settings->mixer->inputs[0].id)));
}

TEST(SyncProjector, ItemBindingBeatsGeneralBinding) {
    SyncDocument doc;
    SyncItem first = fileItem("Cam 1", "fmt://dshow?video=Cam Link", MediaKind::capture);
    SyncItem second = fileItem("Cam 2", "fmt://dshow?video=Cam Link", MediaKind::capture);
    doc.items = {first, second};
    LocalResources local;
    // A local capture with the same name exists, yet the bindings decide both items.
    local.captures = {{"Cam Link", "fmt://v4l2?video=cl&name=Cam Link", {}}};
    const std::vector<ResourceBinding> bindings{
        ResourceBinding::make(ResourceKind::capture, {}, {}, {}, first.path, {}, BindingChoice::noInput),
        ResourceBinding::make(ResourceKind::capture, second.id, {}, {}, second.path, std::string("fmt://v4l2?video=x"),
                              BindingChoice::map)};
    auto result = SyncProjector::project(
        doc, nullptr, [&](const ResourceRef &ref) { return ResourceResolver::resolve(ref, bindings, local); }, nullptr);
    EXPECT_EQ(result->items[0]->path, SyncSlate::noInput(first.id));
    EXPECT_EQ(result->items[1]->path, "fmt://v4l2?video=x");
    // Bound resolutions raise no conflicts.
    EXPECT_TRUE(result->conflicts.empty());
}

} // namespace
