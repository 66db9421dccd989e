/*
 * Checks the Portuguese texts the slave overlay shows. These cover the link's state line, the
 * recording line, and the media-copy bar and caption. Each helper is fed a SyncStatus, or plain
 * values, and must return one exact string or fraction.
 */
#include "SarvondelStudio/sync/SyncViewTexts.h"

#include <gtest/gtest.h>

#include <limits>

using namespace dorv;
namespace T = SyncViewTexts;

TEST(SyncOverlayTexts, StateLineOfTheLink) {
    SyncStatus down;
    down.role = SyncRole::slave;
    down.rttMs = 2;
    down.clockQuality = "boa";
    // The same four-value GridFollow appears in the later cases; here it is ignored because the
    // link is down.
    T::GridFollow follow{true, 12.4, 0, 5000};
    // A default SyncStatus is not connected, so only the waiting text shows, whatever the latency
    // and clock.
    EXPECT_EQ(T::stateLine(down, follow), "Sem ligação com o master: assumindo em instantes se ele não voltar…")
        << "nothing more while the link is down";

    SyncStatus up = down;
    up.connected = true;
    // A NaN latency and an empty clock quality each drop their part of the line.
    up.rttMs = std::numeric_limits<double>::quiet_NaN();
    up.clockQuality.clear();
    EXPECT_EQ(T::stateLine(up, {}), "Sincronizado ✓");
    up.rttMs = 2.34;
    up.clockQuality = "boa";
    // The latency 2.34 is written with one decimal and a comma: "2,3".
    EXPECT_EQ(T::stateLine(up, {}), "Sincronizado ✓ · latência 2,3 ms · relógio: boa");
    // Phases and pending files change the leading words, and the latency and clock parts follow
    // them.
    up.phase = SyncPhase::swapping;
    EXPECT_TRUE(T::stateLine(up, {}).starts_with("Pedindo para assumir… · latência"));
    up.phase = SyncPhase::syncing;
    up.filesPending = 1;
    EXPECT_TRUE(T::stateLine(up, {}).starts_with("Sincronizando… · "));
    up.filesPending = 0;
    SyncConflict blocking;
    blocking.blocking = true;
    up.conflicts = {blocking};
    EXPECT_TRUE(T::stateLine(up, {}).starts_with("Sincronizado (com conflitos) · "));
    up.conflicts[0].blocking = false;
    // An infinite latency is dropped just like NaN.
    up.rttMs = std::numeric_limits<double>::infinity();
    up.clockQuality.clear();
    EXPECT_EQ(T::stateLine(up, {}), "Sincronizado ✓") << "non-blocking conflicts do not count";

    // The composition figure is a rounded magnitude: -12.5 shows 13 and 12.4 shows 12. The ⚠
    // appears once the last two values are 3000 apart (1000 and 4000), not at 2999, and not when
    // the third is absent.
    EXPECT_EQ(T::stateLine(up, {true, -12.5, 1000, 3999}), "Sincronizado ✓ · composição 13 ms");
    EXPECT_EQ(T::stateLine(up, {true, 12.4, 1000, 4000}), "Sincronizado ✓ · ⚠ composição 12 ms");
    EXPECT_EQ(T::stateLine(up, {true, 12.4, std::nullopt, 90000}), "Sincronizado ✓ · composição 12 ms");
}

TEST(SyncOverlayTexts, RecordLineAndCopyRow) {
    // While recording, the error text "velho" is not shown.
    EXPECT_EQ(T::recordLine(true, "velho", true), "● Gravando junto com o master (cópia de segurança)");
    EXPECT_EQ(T::recordLine(false, "disco cheio", true), "Gravação: disco cheio");
    EXPECT_EQ(T::recordLine(false, std::nullopt, true), "Grava junto quando o master gravar");
    EXPECT_EQ(T::recordLine(false, std::nullopt, false), "Não grava junto com o master");

    SyncStatus status;
    status.filesPending = 2;
    status.filesTotal = 5;
    status.bytesPending = 512 * 1024;
    // With pending bytes but no listed transfers there are no sizes to compare, so the bar is
    // empty.
    EXPECT_DOUBLE_EQ(T::copyProgress(status), 0) << "no transfer sizes: an empty bar";
    EXPECT_EQ(T::copyText(status), "Copiando mídia: faltam 2 de 5 (512 KB)");
    status.transfers.emplace_back("/m/a", "a", 1024 * 1024);
    status.transfers.emplace_back("/m/b", "b", 1024 * 1024);
    // Two listed transfers of 1 MB make 2 MB, and 512 KB are pending: 1 - 0.5/2 = 0.75.
    EXPECT_DOUBLE_EQ(T::copyProgress(status), 0.75);
    status.bytesPending = 4 * 1024 * 1024;
    // 4 MB pending against 2 MB listed would give 1 - 4/2 = -1, so the fraction is held at 0.
    EXPECT_DOUBLE_EQ(T::copyProgress(status), 0) << "more pending than listed: empty, never negative";
    status.bytesPerSec = 1024 * 1024;
    // A transfer rate adds a " · 1 MB/s" part to the caption.
    EXPECT_NE(T::copyText(status).find(" · 1 MB/s"), std::string::npos) << T::copyText(status);
}
