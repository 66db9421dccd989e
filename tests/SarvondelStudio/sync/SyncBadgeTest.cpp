/*
 * Checks the badge logic of SyncBadges and how refresh writes badges onto media item view models.
 * forItem turns an item's optional sync state and the transfer list into a badge. deviceLabel
 * shortens a device URL to a name. toolbarText sums up the link for the toolbar, and toolbarStyle
 * derives the style from that text and the phase. refresh and clear put badges on each
 * MediaItemViewModel; the last test shows refresh acts only while the role is slave and signals
 * only when a badge changes.
 */
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/sync/SyncBadges.h"
#include "studio/SignalCount.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace dorv;

namespace {

// Builds a transfer for the given path with a fixed file name. received over size gives the
// percentage, active separates a running copy from a queued one, and done or error mark a finished
// or failed copy.
TransferInfo transfer(const std::string &path, std::int64_t size, std::int64_t received, bool active, bool done = false,
                      std::optional<std::string> error = std::nullopt) {
    TransferInfo info(path, "clip.mp4", size);
    info.received = received;
    info.active = active;
    info.done = done;
    info.error = std::move(error);
    return info;
}

// An item state that is copying. A nullopt path cannot match any transfer, so its case expects the
// queued badge.
ItemSyncState copying(std::optional<std::string> path) {
    ItemSyncState state;
    state.copying = true;
    state.copyingPath = std::move(path);
    return state;
}

} // namespace

// Percentages are truncated: 100 of 300 bytes is 33.3, shown as 33, and 999 of 1000 is 99.9, shown
// as 99, not 100. A zero-size or inactive transfer, or no matching transfer at all, reads as
// queued. A finished transfer of the same path is passed over for the live one, so 200 of 400
// gives 50.
TEST(SyncBadge, InputBadgeFollowsCopyMappingAndMissingDevice) {
    ItemSyncState noInput;
    noInput.noInput = true;
    ItemSyncState mapped;
    // The name parameter is percent-encoded; the expected badge shows it decoded after an arrow,
    // with %20 as a space.
    mapped.mappedTo = "fmt://v4l2?video=usb-1&name=Cam%20Frente";
    struct Case {
        const char *what;
        std::optional<ItemSyncState> state;
        std::vector<TransferInfo> transfers;
        SyncBadges::Badge expected;
    } cases[] = {
        {"no entry", std::nullopt, {}, {}},
        {"nothing to say", ItemSyncState(), {}, {}},
        {"a third received, truncated",
         copying("/m/a.mp4"),
         {transfer("/m/a.mp4", 300, 100, true)},
         {"COPIANDO 33%", SyncBadgeStyle::info}},
        {"almost all, never rounded up",
         copying("/m/a.mp4"),
         {transfer("/m/a.mp4", 1000, 999, true)},
         {"COPIANDO 99%", SyncBadgeStyle::info}},
        {"waiting transfer",
         copying("/m/a.mp4"),
         {transfer("/m/a.mp4", 300, 0, false)},
         {"NA FILA", SyncBadgeStyle::info}},
        {"no transfer yet", copying("/m/a.mp4"), {}, {"NA FILA", SyncBadgeStyle::info}},
        {"no copying path",
         copying(std::nullopt),
         {transfer("/m/a.mp4", 300, 100, true)},
         {"NA FILA", SyncBadgeStyle::info}},
        {"active but empty file",
         copying("/m/a.mp4"),
         {transfer("/m/a.mp4", 0, 0, true)},
         {"NA FILA", SyncBadgeStyle::info}},
        {"failed",
         copying("/m/a.mp4"),
         {transfer("/m/a.mp4", 300, 10, false, false, "disco cheio")},
         {"FALHA NA CÓPIA", SyncBadgeStyle::error}},
        {"a finished transfer of the same path is skipped",
         copying("/m/a.mp4"),
         {transfer("/m/a.mp4", 300, 300, false, true, "velho"), transfer("/m/a.mp4", 400, 200, true)},
         {"COPIANDO 50%", SyncBadgeStyle::info}},
        {"no device here", noInput, {}, {"SEM INPUT DEFINIDO", SyncBadgeStyle::warning}},
        {"mapped to a local device", mapped, {}, {"→ Cam Frente", SyncBadgeStyle::info}},
    };
    // An empty expected badge is the default-constructed Badge, which is what forItem returns for
    // a missing state or one with no flag set.
    for (const Case &c : cases)
        EXPECT_EQ(SyncBadges::forItem(c.state, c.transfers), c.expected) << c.what;
}

// The cases expect the following. A gdigrab desktop URL becomes a screen label carrying
// video_size, and keeps a trailing space when that parameter is absent. The scheme matches in any
// case. A non-empty name parameter wins over video, while an empty one falls back to video.
// Percent escapes decode, with %23 giving '#'. A string that is not a URL comes back unchanged.
TEST(SyncBadge, DeviceLabelNamesTheLocalDevice) {
    struct Case {
        std::string url;
        std::string label;
    } cases[] = {
        {"fmt://gdigrab?url=desktop&offset_x=0&video_size=1920x1080", "tela 1920x1080"},
        {"FMT://GDIGRAB?url=desktop", "tela "},
        {"fmt://v4l2?video=usb-0000&name=Cam%20Palco%20%231", "Cam Palco #1"},
        {"fmt://dshow?video=Decklink%20Quad", "Decklink Quad"},
        {"fmt://avfoundation?video=FaceTime%20HD", "FaceTime HD"},
        {"fmt://v4l2?name=&video=usb-2", "usb-2"},
        {"Palco NDI (SALA)", "Palco NDI (SALA)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SyncBadges::deviceLabel(c.url), c.label) << c.url;
}

TEST(SyncBadge, ToolbarTextAndStyleSumUpTheLink) {
    auto status = [](SyncRole role, SyncPhase phase, bool connected) {
        SyncStatus s;
        s.role = role;
        s.phase = phase;
        s.connected = connected;
        s.partnerName = "Estúdio B";
        return s;
    };
    SlaveStatusBody slave;
    SyncStatus withSlave = status(SyncRole::master, SyncPhase::ready, true);
    withSlave.slave = slave;
    // The same status as withSlave; it gets the not-recording warning only because its case passes
    // recording as true.
    SyncStatus notRecording = withSlave;
    SyncStatus conflicts = withSlave;
    conflicts.slave->conflicts = 2;
    SyncStatus copying = withSlave;
    copying.slave->filesPending = 3;
    // Two mebibytes per second, which the expected text shows as 2 MB/s, so the shown unit is 1024
    // * 1024 bytes.
    copying.slave->bytesPerSec = 2.0 * 1024 * 1024;
    // Files are pending but bytesPerSec keeps its default, and the expected text leaves the speed
    // out.
    SyncStatus copyingNoSpeed = withSlave;
    copyingNoSpeed.slave->filesPending = 1;
    SyncStatus promoted = status(SyncRole::master, SyncPhase::dualMaster, false);
    promoted.promoted = true;
    // The promotion time is now. The expected text is built with localClock on the same value, so
    // it matches in any local time zone.
    std::time_t at = std::time(nullptr);
    promoted.promotedAt = double(at);
    // Promoted with no promotedAt: the text becomes the dual-master error instead of naming the
    // take-over time.
    SyncStatus promotedNoTime = status(SyncRole::master, SyncPhase::dualMaster, true);
    promotedNoTime.promoted = true;
    SyncStatus rejoin = status(SyncRole::standalone, SyncPhase::idle, false);
    rejoin.autoRejoinPending = true;
    // A pending rejoin with an empty partner name gives no text at all.
    SyncStatus rejoinNoName = rejoin;
    rejoinNoName.partnerName.clear();

    struct Case {
        const char *what;
        SyncStatus status;
        bool recording;
        std::optional<std::string> text;
        SyncBadgeStyle style;
    } cases[] = {
        {"standalone idle", status(SyncRole::standalone, SyncPhase::idle, false), false, std::nullopt,
         SyncBadgeStyle::info},
        {"linking", status(SyncRole::standalone, SyncPhase::linking, false), false, "… conectando",
         SyncBadgeStyle::info},
        {"awaiting consent", status(SyncRole::standalone, SyncPhase::awaitingConsent, false), false, "… conectando",
         SyncBadgeStyle::info},
        {"looking for the partner", rejoin, false, "… procurando Estúdio B", SyncBadgeStyle::info},
        {"looking for a nameless partner", rejoinNoName, false, std::nullopt, SyncBadgeStyle::info},
        {"promoted, even as a second master", promoted, false,
         "● MASTER (assumiu às " + SyncBadges::localClock(double(at)) + ")", SyncBadgeStyle::info},
        {"promoted without a time", promotedNoTime, false, "⚠ DOIS MASTERS", SyncBadgeStyle::error},
        {"slave lost", status(SyncRole::master, SyncPhase::waitingPartner, false), false, "⚠ SLAVE DESCONECTADO",
         SyncBadgeStyle::error},
        {"slave not recording", notRecording, true, "⚠ SLAVE NÃO ESTÁ GRAVANDO", SyncBadgeStyle::warning},
        {"slave conflicts", conflicts, false, "⚠ SLAVE: 2 conflito(s)", SyncBadgeStyle::warning},
        {"slave copying", copying, false, "● MASTER · slave copiando 3 · 2 MB/s", SyncBadgeStyle::info},
        {"slave copying, no speed yet", copyingNoSpeed, false, "● MASTER · slave copiando 1", SyncBadgeStyle::info},
        {"all fine", withSlave, false, "● MASTER · slave: Estúdio B ✓", SyncBadgeStyle::info},
        {"fine without a report", status(SyncRole::master, SyncPhase::ready, true), false,
         "● MASTER · slave: Estúdio B ✓", SyncBadgeStyle::info},
        {"slave", status(SyncRole::slave, SyncPhase::ready, true), false, "● SLAVE de Estúdio B", SyncBadgeStyle::info},
    };
    for (const Case &c : cases) {
        // The partner name is passed apart from the status. The style comes from the returned text
        // and the phase, so a nullopt text must still map to info.
        auto text = SyncBadges::toolbarText(c.status, c.status.partnerName, c.recording, true);
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(SyncBadges::toolbarStyle(text, c.status.phase), c.style) << c.what;
    }
    // The not-recording warning needs the record-along setting.
    EXPECT_EQ(SyncBadges::toolbarText(notRecording, "Estúdio B", true, false), "● MASTER · slave: Estúdio B ✓");
}

// Only the first item has an entry in itemStates, keyed by its model id, so the second item gets
// no badge.
TEST(SyncBadge, RefreshWritesOnlyChangedBadgesAndOnlyOnASlave) {
    auto first = std::make_shared<MediaItemViewModel>(MediaItem::fromFile("/m/a.mp4"));
    auto second = std::make_shared<MediaItemViewModel>(MediaItem::fromFile("/m/b.mp4"));
    std::vector<std::shared_ptr<MediaItemViewModel>> items{first, second};
    SyncStatus status;
    status.role = SyncRole::slave;
    ItemSyncState noInput;
    noInput.noInput = true;
    status.itemStates[first->model->id] = noInput;

    // Attached before the first refresh, so it covers both refreshes; the second item never
    // signals, because its badge stays nullopt.
    test::SignalCount secondText(second->syncBadgeChanged);
    SyncBadges::refresh(items, status);
    EXPECT_EQ(first->syncBadge(), "SEM INPUT DEFINIDO");
    EXPECT_EQ(first->syncBadgeStyle(), SyncBadgeStyle::warning);
    EXPECT_EQ(second->syncBadge(), std::nullopt);

    // These counters start after the first refresh, so they count only the second one. Its
    // identical status must emit neither a text change nor a style change.
    test::SignalCount firstText(first->syncBadgeChanged);
    test::SignalCount firstStyle(first->syncBadgeStyleChanged);
    SyncBadges::refresh(items, status);
    EXPECT_EQ(firstText.count(), 0);
    EXPECT_EQ(firstStyle.count(), 0);
    EXPECT_EQ(secondText.count(), 0);

    // As master, even with no item states left, refresh keeps the earlier badge; only clear
    // removes it.
    status.role = SyncRole::master;
    status.itemStates.clear();
    SyncBadges::refresh(items, status);
    EXPECT_EQ(first->syncBadge(), "SEM INPUT DEFINIDO") << "a master leaves the badges alone";

    SyncBadges::clear(items);
    EXPECT_EQ(first->syncBadge(), std::nullopt);
}
