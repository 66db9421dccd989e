/*
 * Covers the SyncReport helpers behind the sync checklist and status. These fill encoding and LED
 * facts, and decide readiness, take-over and take-stream. They also count grid files still copying
 * and warn about copying live layers. The rest measure composition drift and program error, pick
 * the record folder and measure free space. Each helper is called directly with hand-built
 * settings, statuses or media items, and some cases check a boundary value.
 */
#include "SarvondelStudio/sync/SyncReport.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/OutputSlice.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace dorv;

namespace {

// Checklist entry with fixed key and text; only the state matters to the readiness checks.
ChecklistItem item(ChecklistState state) {
    return {"k", state, "t"};
}

std::shared_ptr<MediaItem> copyingFile() {
    auto item = MediaItem::fromFile("/m/a.mp4");
    item->path = "slate://copying/a.mp4";
    return item;
}

// A composite whose layers use the given source strings, so some can be copying placeholders.
std::shared_ptr<MediaItem> compositeWith(std::vector<std::string> sources) {
    auto item = MediaItem::fromComposite("Composto");
    for (const std::string &source : sources)
        item->layers.push_back(std::make_shared<CompositeLayer>([&](LayerData &data) { data.source = source; }));
    return item;
}

} // namespace

TEST(SyncReport, EncodingFactsOfTheChecklist) {
    EncodingSettings encoding;
    // recordKbps adds video and audio: 12000 + 160 = 12160.
    encoding.recordBitrateKbps = 12000;
    encoding.audioBitrateKbps = 160;
    // A zero width and height mean encoding at the program's size.
    encoding.width = 0;
    encoding.height = 0;
    // x264 counts as software; auto_ below counts as hardware.
    encoding.encoder = VideoEncoder::x264;
    // Three destinations: one enabled with a key, one disabled, and one whose key is blank. Only
    // the first counts.
    encoding.streams.assign(3, StreamSettings());
    encoding.streams[0].key = "chave";
    encoding.streams[1].key = "outra";
    encoding.streams[1].enabled = false;
    encoding.streams[2].key = "  ";

    ChecklistLocal facts;
    // The last argument is the number of usable slots. With 3, all three destinations are
    // considered.
    SyncReport::fillEncoding(facts, encoding, 3);
    EXPECT_EQ(facts.recordKbps, 12160);
    EXPECT_TRUE(facts.encodeAtProgramSize);
    EXPECT_FALSE(facts.hardwareEncoder);
    EXPECT_EQ(facts.streamsConfigured, 1) << "disabled and key-less destinations do not count";

    encoding.width = 1280;
    encoding.height = 720;
    encoding.encoder = VideoEncoder::auto_;
    encoding.streams[2].key = "terceira";
    // With only 2 slots, the third destination is ignored even though it now has a key, so the
    // count stays 1.
    SyncReport::fillEncoding(facts, encoding, 2);
    EXPECT_FALSE(facts.encodeAtProgramSize);
    EXPECT_EQ(facts.encodeWidth, 1280);
    EXPECT_EQ(facts.encodeHeight, 720);
    EXPECT_TRUE(facts.hardwareEncoder);
    EXPECT_EQ(facts.streamsConfigured, 1) << "only the slots that exist count";

    std::vector<OutputSlice> slices(1);
    // from() gives an empty result on failure, so it is checked before use.
    auto made = ScreenLayout::from(slices, 1920, 1080);
    ASSERT_TRUE(made);
    std::optional<ScreenLayout> layout = *made;
    // The last argument says the LED output goes over NDI.
    SyncReport::fillLed(facts, layout, true);
    EXPECT_TRUE(facts.ledNdi);
    EXPECT_FALSE(facts.ledLayout) << "an LED output over NDI has no layout to check";
    SyncReport::fillLed(facts, layout, false);
    EXPECT_TRUE(facts.ledLayout);
}

TEST(SyncReport, ReadinessTakeOverAndTakeStream) {
    // An error in the first list or a warning in the second blocks readiness; info entries do not.
    EXPECT_TRUE(SyncReport::checklistReady({}, {}));
    EXPECT_TRUE(SyncReport::checklistReady({item(ChecklistState::ok)}, {item(ChecklistState::info)}));
    EXPECT_FALSE(SyncReport::checklistReady({item(ChecklistState::ok)}, {item(ChecklistState::warning)}));
    EXPECT_FALSE(SyncReport::checklistReady({item(ChecklistState::error)}, {}));

    SyncStatus slave;
    slave.role = SyncRole::slave;
    slave.connected = true;
    slave.copyingMedia = true;
    // A connected slave cannot take over while media is copying. Once the link drops it can, even
    // mid-copy.
    EXPECT_FALSE(SyncReport::canTakeOver(slave));
    slave.connected = false;
    EXPECT_TRUE(SyncReport::canTakeOver(slave)) << "the link dropped";
    slave.connected = true;
    slave.copyingMedia = false;
    EXPECT_TRUE(SyncReport::canTakeOver(slave));

    // Each case feeds canTakeStream a role, whether this machine streams, whether the partner
    // streams, promotion and the remembered master streams.
    struct Case {
        const char *what;
        SyncRole role;
        bool streamingHere;
        bool partnerStreaming;
        bool promoted;
        std::vector<int> masterStreams;
        bool expected;
    } cases[] = {
        {"standalone", SyncRole::standalone, false, true, true, {0}, false},
        {"already streaming here", SyncRole::slave, true, true, false, {}, false},
        {"partner streams", SyncRole::slave, false, true, false, {}, true},
        {"promoted with remembered streams", SyncRole::master, false, false, true, {1}, true},
        {"promoted without streams", SyncRole::master, false, false, true, {}, false},
        {"not promoted, nobody streams", SyncRole::master, false, false, false, {1}, false},
    };
    for (const Case &c : cases) {
        SyncStatus status;
        status.role = c.role;
        status.partnerStreaming = c.partnerStreaming;
        status.promoted = c.promoted;
        EXPECT_EQ(SyncReport::canTakeStream(status, c.streamingHere, c.masterStreams), c.expected) << c.what;
    }
}

TEST(SyncReport, GridFilesStillCopying) {
    auto copying = copyingFile();
    auto present = MediaItem::fromFile("/m/b.mp4");
    auto composite = compositeWith({"/m/c.png", "slate://copying/d.mp4", "slate://copying/e.mp4"});
    auto offGrid = copyingFile();
    std::vector<std::shared_ptr<MediaItem>> items{copying, present, composite, offGrid};

    // Without a grid there is nothing to count, which differs from a grid with no copying files
    // (0).
    EXPECT_EQ(SyncReport::compositionFilesPending(nullptr, items), std::nullopt);
    CompositionSettings grid;
    EXPECT_EQ(SyncReport::compositionFilesPending(&grid, items), 0);
    auto layer = std::make_shared<CompositionLayer>();
    for (const auto &placed : {copying, present, composite})
        layer->cells.push_back(std::make_shared<CompositionCell>(Uuid::random(), placed->id));
    grid.layers.push_back(layer);
    EXPECT_EQ(SyncReport::compositionFilesPending(&grid, items), 2);

    LiveComposition live;
    // Layers are numbered from 1 in the warnings. Index 1 (copying file) gives "camada 2" and
    // index 2 (composite with copying sources) gives "camada 3". The unknown id at index 3 gives
    // nothing.
    live.layers.resize(4);
    live.layers[1].itemId = copying->id;
    live.layers[2].itemId = composite->id;
    live.layers[3].itemId = Uuid::random(); // not in the list
    live.layers[0].itemId = present->id;
    auto find = [&](const Uuid &id) -> std::shared_ptr<MediaItem> {
        for (const auto &item : items)
            if (item->id == id)
                return item;
        return nullptr;
    };
    EXPECT_EQ(SyncReport::copyingLayerWarnings(live, find),
              (std::vector<std::string>{"camada 2: mídia ainda copiando", "camada 3: mídia ainda copiando"}));
}

TEST(SyncReport, DriftWarningAndProgramError) {
    // Without a start time there is no warning. From 1000, 2999 ms later is too soon, and 3000 ms
    // later warns. The drift is shown as a rounded magnitude: 42.5 gives 43 and -42.4 gives 42.
    EXPECT_EQ(SyncReport::compositionDriftWarning(std::nullopt, 10000, 50), std::nullopt);
    EXPECT_EQ(SyncReport::compositionDriftWarning(1000, 3999, 50), std::nullopt);
    EXPECT_EQ(SyncReport::compositionDriftWarning(1000, 4000, 42.5), "composição 43 ms fora do master há mais de 3 s");
    EXPECT_EQ(SyncReport::compositionDriftWarning(1000, 4000, -42.4), "composição 42 ms fora do master há mais de 3 s");

    LiveDeck program;
    program.positionMs = 1000;
    program.sampledAt = 5000;
    program.playing = true;
    // Sampled at 1000 ms at time 5000, the master should be at 1200 by 5200; the slave at 1230 is
    // +30.
    EXPECT_DOUBLE_EQ(SyncReport::programErrorMs(program, 5200, 1230), 30) << "the slave is 30 ms ahead";
    // At 4900 the elapsed time would be -100, so it counts as 0. The master is taken at 1000, and
    // 990 gives -10.
    EXPECT_DOUBLE_EQ(SyncReport::programErrorMs(program, 4900, 990), -10) << "no negative elapsed time";
    program.playing = false;
    EXPECT_DOUBLE_EQ(SyncReport::programErrorMs(program, 9000, 1000), 0) << "a paused master does not move";
}

TEST(SyncReport, RecordFolderFreeSpaceWalksUpToAnExistingFolder) {
    // A slave records to its sync folder unless that is blank. A master always uses its own
    // folder.
    EXPECT_EQ(SyncReport::recordFolder(SyncRole::slave, "/srv/sync", "/home/rec"), "/srv/sync");
    EXPECT_EQ(SyncReport::recordFolder(SyncRole::slave, "  ", "/home/rec"), "/home/rec");
    EXPECT_EQ(SyncReport::recordFolder(SyncRole::master, "/srv/sync", "/home/rec"), "/home/rec");

    std::filesystem::path base = std::filesystem::temp_directory_path();
    std::int64_t there = SyncReport::freeSpace(base.string());
    ASSERT_GE(there, 0);
    // The folder does not exist yet, so free space is read from the nearest existing parent.
    std::int64_t below = SyncReport::freeSpace((base / "nao-existe-ainda" / "gravacoes").string());
    EXPECT_GE(below, 0) << "measured on the nearest existing parent";
    EXPECT_GE(SyncReport::freeSpace("/"), 0);
    // A relative path or an empty string yields -1.
    EXPECT_EQ(SyncReport::freeSpace("pasta/relativa"), -1) << "a relative path has no parent to end on";
    EXPECT_EQ(SyncReport::freeSpace(""), -1);
}
