/*
 * Checks the SyncViewTexts functions that turn a SyncStatus, a discovered peer, a slave report or
 * a resource reference into the exact line or choice the Sincronia views show. No widget is
 * created, so every case compares plain strings or values. Two helpers build inputs: linked gives
 * a status with a fixed partner platform and app, and conflict gives a conflict with an id and its
 * blocking flag. One test switches LC_NUMERIC to show the numbers are formatted the same under any
 * locale.
 */
#include "SarvondelStudio/sync/SyncBadges.h"
#include "SarvondelStudio/sync/SyncViewTexts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace dorv;
namespace T = SyncViewTexts;

namespace {

// The partner's machine name is not in the status; tests pass it to the text function separately,
// as "Palco".
SyncStatus linked(SyncRole role, bool connected) {
    SyncStatus status;
    status.role = role;
    status.connected = connected;
    status.partnerPlatform = "Linux";
    status.partnerApp = "4.2";
    return status;
}

SyncConflict conflict(bool blocking) {
    SyncConflict c;
    // Only blocking matters to the counts checked; the id comes from std::rand.
    c.id = std::to_string(std::rand());
    c.blocking = blocking;
    return c;
}

} // namespace

TEST(SyncTabTexts, RoleLineByRoleAndPhase) {
    SyncStatus standalone;
    SyncStatus linking = standalone;
    linking.phase = SyncPhase::linking;
    SyncStatus consent = standalone;
    consent.phase = SyncPhase::awaitingConsent;
    SyncStatus rejoin = standalone;
    rejoin.autoRejoinPending = true;
    SyncStatus promoted = linked(SyncRole::master, true);
    promoted.promoted = true;
    // The expected time is made with the same localClock, so the line does not depend on the
    // machine's time zone.
    promoted.promotedAt = 1.7e9;
    SyncStatus promotedAlone = promoted;
    promotedAlone.connected = false;
    SyncStatus promotedNoTime = linked(SyncRole::master, true);
    promotedNoTime.promoted = true;
    std::string at = SyncBadges::localClock(1.7e9);
    // The table spells out the rules. A set promotedAt adds "assumiu às" with the time, and a
    // connected partner adds "slave: Palco". With promotedAt left unset the time is dropped, and a
    // master without a connection waits for its slave.
    struct Case {
        SyncStatus status;
        std::string line;
    } cases[] = {
        {standalone, "Independente (sem ligação)"},
        {linking, "Conectando…"},
        {consent, "Aguardando permissão no master…"},
        {rejoin, "Independente · procurando Palco…"},
        {promoted, "MASTER (assumiu às " + at + ") · slave: Palco"},
        {promotedAlone, "MASTER (assumiu às " + at + ")"},
        {promotedNoTime, "MASTER · slave: Palco"},
        {linked(SyncRole::master, false), "MASTER · aguardando o slave Palco…"},
        {linked(SyncRole::master, true), "MASTER · slave: Palco"},
        {linked(SyncRole::slave, false), "SLAVE de Palco"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(T::roleLine(c.status, "Palco"), c.line);
}

TEST(SyncTabTexts, SlaveReportLine) {
    SlaveStatusBody quiet;
    EXPECT_EQ(T::slaveLine(quiet), "mídia ✓ · entradas ✓ · não está gravando");
    quiet.programErrorMs = -0.6;
    EXPECT_EQ(T::slaveLine(quiet), "mídia ✓ · entradas ✓ · não está gravando") << "under 1 ms is no error";

    SlaveStatusBody busy;
    busy.filesPending = 3;
    busy.conflicts = 2;
    busy.recording = true;
    busy.programErrorMs = -3.7;
    busy.compositionErrorMs = -12.5;
    busy.recordError = "disco cheio";
    busy.warnings = std::vector<std::string>{"sem saída de áudio", "camada 2: mídia ainda copiando"};
    // The two errors are shown differently: programa keeps the sign and -3.7 reads -3, while
    // composição reads 13 for -12.5.
    EXPECT_EQ(T::slaveLine(busy), "copiando 3 arquivo(s) · 2 conflito(s) · gravando ✓ · programa -3 ms · composição 13 "
                                  "ms · gravação: disco cheio · sem saída de áudio · camada 2: mídia ainda copiando");
    // Once a rate is known it joins the copying part: 1024*1024 bytes per second reads "a 1 MB/s".
    busy.bytesPerSec = 1024 * 1024;
    busy.bytesPending = 10 * 1024 * 1024;
    EXPECT_TRUE(T::slaveLine(busy).starts_with("copiando 3 arquivo(s) a 1 MB/s")) << T::slaveLine(busy);
}

TEST(SyncTabTexts, PartnerLineLatencyAndSlowLinkUnderAnyLocale) {
    std::setlocale(LC_NUMERIC, "pt_BR.UTF-8"); // the texts never follow the process locale
    SyncStatus status = linked(SyncRole::master, true);
    EXPECT_EQ(T::partnerLine(status, "10.0.0.2"), "10.0.0.2 · Linux 4.2");
    EXPECT_FALSE(T::slowLink(status)) << "no round trip yet";
    status.rttMs = 2.34;
    status.clockQuality = "boa";
    // pt_BR would also write a comma, but the same "2,3" is expected from the text function
    // whatever the locale; 2.34 is shown to one decimal.
    EXPECT_EQ(T::partnerLine(status, "10.0.0.2"), "10.0.0.2 · Linux 4.2 · latência 2,3 ms · relógio boa");
    // 5 ms is not slow but 5.1 is, so slow means strictly above 5 ms. An infinite round trip
    // counts as no measurement.
    status.rttMs = 5;
    EXPECT_FALSE(T::slowLink(status));
    status.rttMs = 5.1;
    EXPECT_TRUE(T::slowLink(status));
    status.rttMs = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(T::slowLink(status));
    EXPECT_EQ(T::latency(status.rttMs), std::nullopt);
    // Restores the C locale for later tests in the same process.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(SyncTabTexts, MediaTransfersAndConflicts) {
    SyncStatus slave = linked(SyncRole::slave, true);
    EXPECT_EQ(T::mediaText(slave), std::nullopt);
    // 5 files with 2 pending give "3 de 5 copiadas", and 3*1024*1024 pending bytes read "faltam 3
    // MB".
    slave.filesTotal = 5;
    slave.filesPending = 2;
    slave.bytesPending = 3 * 1024 * 1024;
    EXPECT_EQ(T::mediaText(slave), "Mídia: 3 de 5 copiadas · faltam 3 MB");
    EXPECT_EQ(T::mediaText(linked(SyncRole::master, true)), std::nullopt);

    // Twelve transfers, the first three done: the rows skip finished ones, begin at "/m/3" and
    // stop at four.
    for (int index = 0; index < 12; ++index) {
        slave.transfers.emplace_back("/m/" + std::to_string(index), std::to_string(index), 100);
        slave.transfers.back().done = index < 3;
    }
    auto rows = T::transferRows(slave);
    ASSERT_EQ(rows.size(), 4u) << "at most four rows";
    EXPECT_EQ(rows.front().remotePath, "/m/3") << "finished files are skipped";

    // Blocking conflicts count as "conflito(s) de entrada" and the rest as "aviso(s)". The
    // warnings part is left out at zero, while the blocking count shows even at 0.
    slave.conflicts = {conflict(true), conflict(false), conflict(false)};
    EXPECT_EQ(T::conflictsText(slave), "1 conflito(s) de entrada · 2 aviso(s)");
    slave.conflicts = {conflict(false), conflict(false), conflict(false)};
    EXPECT_EQ(T::conflictsText(slave), "0 conflito(s) de entrada · 3 aviso(s)");
    slave.conflicts = {conflict(true), conflict(true), conflict(true)};
    EXPECT_EQ(T::conflictsText(slave), "3 conflito(s) de entrada");
}

TEST(SyncTabTexts, PeersAndThisComputer) {
    DiscoveredPeer peer(Uuid::random());
    peer.machineName = "Palco";
    peer.address = "10.0.0.2";
    peer.platform = "Windows";
    peer.app = "4.1";
    peer.role = SyncRole::master;
    EXPECT_EQ(T::peerDetail(peer), "10.0.0.2 · Windows 4.1 · MASTER") << "no trailing separator without a project";
    peer.project = "Culto";
    EXPECT_EQ(T::peerDetail(peer), "10.0.0.2 · Windows 4.1 · MASTER · Culto");

    SyncStatus master = linked(SyncRole::master, true);
    master.partnerId = peer.nodeId;
    // The peer matches the status through partnerId: "ligado ✓" when connected, "parceiro" when
    // not, and nothing for a standalone status.
    EXPECT_EQ(T::peerState(peer, master), "ligado ✓");
    master.connected = false;
    EXPECT_EQ(T::peerState(peer, master), "parceiro");
    SyncStatus standalone;
    standalone.partnerId = peer.nodeId;
    EXPECT_EQ(T::peerState(peer, standalone), std::nullopt);

    // canJoin is expected only for a standalone status or a master with no connection, and never
    // for an incompatible peer.
    EXPECT_TRUE(T::canJoin(peer, standalone));
    EXPECT_TRUE(T::canJoin(peer, master)) << "a master without an open link";
    EXPECT_FALSE(T::canJoin(peer, linked(SyncRole::master, true)));
    EXPECT_FALSE(T::canJoin(peer, linked(SyncRole::slave, false)));
    peer.compatible = false;
    EXPECT_FALSE(T::canJoin(peer, standalone));

    // Spaces around the address do not count, so a blank field cannot connect. A status already
    // tied to a partner, master or slave, refuses even when disconnected.
    EXPECT_FALSE(T::canConnect("   ", standalone));
    EXPECT_TRUE(T::canConnect(" 10.0.0.2:7070 ", standalone));
    EXPECT_FALSE(T::canConnect("10.0.0.2", linked(SyncRole::master, false)));
    EXPECT_FALSE(T::canConnect("10.0.0.2", linked(SyncRole::slave, false)));

    // Port 0 with no addresses reads as sync being off, a port with no addresses as no network,
    // and addresses with port 0 as "sem porta aberta".
    EXPECT_EQ(T::addressesLine(standalone), "IPs deste computador: aparecem quando a sincronia estiver ligada");
    standalone.port = 7070;
    EXPECT_EQ(T::addressesLine(standalone), "IPs deste computador: nenhum (sem rede; só este computador) · porta 7070");
    standalone.localAddresses = {"10.0.0.1", "192.168.0.3"};
    EXPECT_EQ(T::addressesLine(standalone), "IPs deste computador: 10.0.0.1, 192.168.0.3 · porta 7070");
    standalone.port = 0;
    EXPECT_EQ(T::addressesLine(standalone), "IPs deste computador: 10.0.0.1, 192.168.0.3 · sem porta aberta");
}

TEST(SyncTabTexts, PinsShorterThanSixCharactersAreShort) {
    // Length is counted in characters, not bytes: "çãõéí" takes more than five bytes yet is still
    // short. The empty PIN is not short.
    for (const auto &[pin, isShort] : std::initializer_list<std::pair<const char *, bool>>{
             {"", false}, {"12", true}, {"12345", true}, {"123456", false}, {"çãõéí", true}, {"çãõéíú", false}})
        EXPECT_EQ(T::shortPin(pin), isShort) << pin;
}

TEST(SyncTabTexts, ConflictRowChoices) {
    LocalResources local;
    local.ndiSources = {"SALA (Cam 1)"};
    local.audioInputs = {"Mesa USB"};
    struct Case {
        ResourceKind kind;
        std::string remote;
        std::string label;
        std::string badge;
        std::string device;
        bool keep;
    } cases[] = {
        {ResourceKind::capture, "fmt://dshow?video=Decklink%201", "Decklink 1 (1920x1080)", "CAPTURA", "Decklink 1",
         false},
        {ResourceKind::capture, "fmt://dshow?video=", "Placa (1920x1080)", "CAPTURA", "Placa (1920x1080)", false},
        {ResourceKind::screen, "fmt://gdigrab?url=desktop", "Monitor 2", "TELA", "Monitor 2", false},
        {ResourceKind::ndi, "PALCO (OBS)", "PALCO (OBS)", "NDI", "PALCO (OBS)", true},
        {ResourceKind::audioInput, "Mic 1", "Mic 1", "ÁUDIO", "Mic 1", false},
    };
    for (const Case &c : cases) {
        ResourceRef ref;
        ref.kind = c.kind;
        ref.remote = c.remote;
        ref.label = c.label;
        EXPECT_EQ(T::conflictBadge(c.kind), c.badge);
        // For capture the device comes from the video= part with %20 decoded, giving "Decklink 1";
        // an empty video= falls back to the label.
        EXPECT_EQ(T::masterDevice(ref), c.device) << c.remote;
        // Every list begins with the empty "— escolha —" entry and ends with the no-input entry.
        // Only NDI offers keep.
        auto choices = T::conflictChoices(ref, local);
        ASSERT_GE(choices.size(), 2u);
        EXPECT_EQ(choices.front(), (ResourceOption{"", "— escolha —"}));
        EXPECT_EQ(choices.back(), (ResourceOption{T::noInputChoice, "Ficar sem input (SEM INPUT DEFINIDO)"}));
        bool keep = std::any_of(choices.begin(), choices.end(), [](auto &o) { return o.value == T::keepChoice; });
        EXPECT_EQ(keep, c.keep) << c.badge;
    }
    // The two special values map to their choice with no device; any other value maps with itself
    // as the device name.
    EXPECT_EQ(T::binding(T::noInputChoice), std::make_pair(BindingChoice::noInput, std::optional<std::string>()));
    EXPECT_EQ(T::binding(T::keepChoice), std::make_pair(BindingChoice::keep, std::optional<std::string>()));
    EXPECT_EQ(T::binding("Mesa USB"), std::make_pair(BindingChoice::map, std::optional<std::string>("Mesa USB")));
}
