/*
 * Builds the Portuguese texts and the enable and visibility rules of the sync views from a
 * SyncStatus, a slave's report, a discovered peer or a resource reference, so widgets only place
 * the results. Every function reads its arguments and returns a new value, and no state is kept
 * between calls. Three local helpers shape the pieces: joined glues parts with a separator,
 * oneDecimal writes one decimal with a comma, and wholeRounded writes a rounded whole number
 * without sign. Sizes, speeds, role names and clock times come from SyncText and SyncBadges.
 */
#include "SarvondelStudio/sync/SyncViewTexts.h"
#include "DorvCore/sync/SyncText.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/sync/SyncBadges.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace dorv::SyncViewTexts {

namespace {

// The separator is added only once out is non-empty, so {"a","b","c"} with " · " gives "a · b ·
// c". An empty list gives an empty string, and a leading empty part adds no separator.
std::string joined(const std::vector<std::string> &parts, const std::string &separator) {
    std::string out;
    for (const std::string &part : parts) {
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

// One decimal, the decimal point as a comma; locale-free.
std::string oneDecimal(double value) {
    char text[64];
    // Fixed notation with one digit after the point, with no locale involved: 12.34 becomes "12.3"
    // here and "12,3" after the replace.
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    std::string out(text, result.ptr);
    std::replace(out.begin(), out.end(), '.', ',');
    return out;
}

std::string wholeRounded(double value) {
    // Non-finite input reads as 0, and the magnitude is capped at 1e15 so the int64 conversion
    // stays in range. The sign is dropped, so -2.6 gives "3" and 41.4 gives "41".
    double magnitude = std::isfinite(value) ? std::min(std::fabs(value), 1e15) : 0;
    return std::to_string(std::int64_t(std::round(magnitude)));
}

} // namespace

std::string trimmed(const std::string &text) {
    return std::string(TextTrim::ascii(text, TextTrim::asciiWhitespace));
}

std::optional<std::string> latency(double rttMs) {
    // NaN or infinity means the round trip is unknown, so callers leave the latency part out.
    if (!std::isfinite(rttMs))
        return std::nullopt;
    return "latência " + oneDecimal(rttMs) + " ms";
}

std::string roleLine(const SyncStatus &status, const std::string &partnerName) {
    // Within each role the cases are checked in order. For standalone, linking wins over
    // awaitingConsent, which wins over a pending auto-rejoin.
    switch (status.role) {
    case SyncRole::standalone:
        if (status.phase == SyncPhase::linking)
            return "Conectando…";
        if (status.phase == SyncPhase::awaitingConsent)
            return "Aguardando permissão no master…";
        if (status.autoRejoinPending)
            return "Independente · procurando " + partnerName + "…";
        return "Independente (sem ligação)";
    case SyncRole::master:
        // A promoted master shows its takeover time only when promotedAt is set. Without it the
        // line falls back to the plain master texts below.
        if (status.promoted && status.promotedAt) {
            std::string line = "MASTER (assumiu às " + SyncBadges::localClock(*status.promotedAt) + ")";
            if (status.connected)
                line += " · slave: " + partnerName;
            return line;
        }
        if (!status.connected)
            return "MASTER · aguardando o slave " + partnerName + "…";
        return "MASTER · slave: " + partnerName;
    case SyncRole::slave:
        return "SLAVE de " + partnerName;
    }
    // Reached only for a role value outside the three cases.
    return std::string();
}

std::string slaveLine(const SlaveStatusBody &report) {
    std::vector<std::string> parts;
    // With pending files the part adds the speed only when copySpeed yields one. With none pending
    // it shows the media tick instead.
    if (report.filesPending >= 1) {
        std::string part = "copiando " + std::to_string(report.filesPending) + " arquivo(s)";
        if (auto speed = SyncText::copySpeed(report.bytesPending, report.bytesPerSec))
            part += " a " + *speed;
        parts.push_back(part);
    } else {
        parts.push_back("mídia ✓");
    }
    parts.push_back(report.conflicts >= 1 ? std::to_string(report.conflicts) + " conflito(s)" : "entradas ✓");
    parts.push_back(report.recording ? "gravando ✓" : "não está gravando");
    // A program error smaller than 1 ms, or not finite, is left out. Larger values are clamped and
    // truncated toward zero, keeping the sign, so -12.7 becomes "programa -12 ms".
    if (std::isfinite(report.programErrorMs) && std::fabs(report.programErrorMs) >= 1) {
        double cut = std::trunc(std::clamp(report.programErrorMs, -1e15, 1e15));
        parts.push_back("programa " + std::to_string(std::int64_t(cut)) + " ms");
    }
    // The composition error goes through wholeRounded, so unlike the program error it is rounded
    // and shown without sign.
    if (report.compositionErrorMs)
        parts.push_back("composição " + wholeRounded(*report.compositionErrorMs) + " ms");
    if (report.recordError)
        parts.push_back("gravação: " + *report.recordError);
    if (report.warnings)
        for (const std::string &warning : *report.warnings)
            parts.push_back(warning);
    return joined(parts, " · ");
}

std::string partnerLine(const SyncStatus &status, const std::string &partnerHost) {
    std::string line = partnerHost + " · " + status.partnerPlatform + " " + status.partnerApp;
    if (auto text = latency(status.rttMs))
        line += " · " + *text;
    if (!status.clockQuality.empty())
        line += " · relógio " + status.clockQuality;
    return line;
}

bool slowLink(const SyncStatus &status) {
    // A connected link with rttMs 5 is not slow, while 5.1 is. A NaN round trip is never slow.
    return status.connected && std::isfinite(status.rttMs) && status.rttMs > 5;
}

std::optional<std::string> mediaText(const SyncStatus &status) {
    if (status.role != SyncRole::slave || status.filesTotal < 1)
        return std::nullopt;
    // The copied count is total minus pending: filesTotal 5 and filesPending 2 give "3 de 5
    // copiadas".
    std::string text = "Mídia: " + std::to_string(status.filesTotal - status.filesPending) + " de " +
                       std::to_string(status.filesTotal) + " copiadas · faltam " + SyncText::size(status.bytesPending);
    // The speed is appended only while files remain and copySpeed gives a value.
    if (status.filesPending > 0)
        if (auto speed = SyncText::copySpeed(status.bytesPending, status.bytesPerSec))
            text += " · " + *speed;
    return text;
}

std::vector<TransferInfo> transferRows(const SyncStatus &status) {
    std::vector<TransferInfo> rows;
    // Finished transfers are skipped, and the loop stops at the fourth kept row, so later
    // unfinished ones are not returned.
    for (const TransferInfo &transfer : status.transfers) {
        if (transfer.done)
            continue;
        rows.push_back(transfer.copy());
        if (rows.size() == 4)
            break;
    }
    return rows;
}

std::string conflictsText(const SyncStatus &status) {
    int blocking = status.blockingConflicts();
    // Non-blocking entries are the rest of the list. Five conflicts with 2 blocking give "2
    // conflito(s) de entrada · 3 aviso(s)". With no others, only the first part is shown.
    int other = int(status.conflicts.size()) - blocking;
    std::string text = std::to_string(blocking) + " conflito(s) de entrada";
    if (other > 0)
        text += " · " + std::to_string(other) + " aviso(s)";
    return text;
}

std::string stateLine(const SyncStatus &status, const GridFollow &grid) {
    // A lost link replaces the whole line, so none of the latency, clock or composition parts are
    // shown.
    if (!status.connected)
        return "Sem ligação com o master: assumindo em instantes se ele não voltar…";
    std::vector<std::string> parts;
    // Swapping takes precedence over syncing. Syncing with nothing pending falls through to the
    // synchronized text.
    if (status.phase == SyncPhase::swapping)
        parts.push_back("Pedindo para assumir…");
    else if (status.phase == SyncPhase::syncing && status.filesPending >= 1)
        parts.push_back("Sincronizando…");
    else
        parts.push_back(status.blockingConflicts() > 0 ? "Sincronizado (com conflitos)" : "Sincronizado ✓");
    if (auto text = latency(status.rttMs))
        parts.push_back(*text);
    if (!status.clockQuality.empty())
        parts.push_back("relógio: " + status.clockQuality);
    if (grid.following) {
        // Late means the composition has been off for 3000 ms or more. offSinceMs 1000 and nowMs
        // 4500 give 3500, so the part gets the warning sign. Without offSinceMs it never does.
        bool late = grid.offSinceMs && grid.nowMs - *grid.offSinceMs >= 3000;
        parts.push_back(std::string(late ? "⚠ " : "") + "composição " + wholeRounded(grid.maxAbsErrorMs) + " ms");
    }
    return joined(parts, " · ");
}

std::string recordLine(bool recording, const std::optional<std::string> &recordError, bool recordWithMaster) {
    // Checked in order: an active recording hides any record error, and an error hides the
    // record-with-master setting.
    if (recording)
        return "● Gravando junto com o master (cópia de segurança)";
    if (recordError)
        return "Gravação: " + *recordError;
    if (recordWithMaster)
        return "Grava junto quando o master gravar";
    return "Não grava junto com o master";
}

double copyProgress(const SyncStatus &status) {
    double total = 0;
    // The total sums every transfer's size, finished ones included, while the remaining bytes come
    // from the status.
    for (const TransferInfo &transfer : status.transfers)
        total += double(transfer.size.load());
    // A total below one byte gives 0 instead of dividing by zero.
    if (total < 1)
        return 0;
    // Sizes 600 and 400 with 250 bytes pending give (1000 - 250) / 1000 = 0.75. Pending bytes
    // above the total clamp the share to 0.
    return std::clamp((total - double(status.bytesPending)) / total, 0.0, 1.0);
}

std::string copyText(const SyncStatus &status) {
    std::string text = "Copiando mídia: faltam " + std::to_string(status.filesPending) + " de " +
                       std::to_string(status.filesTotal) + " (" + SyncText::size(status.bytesPending) + ")";
    if (auto speed = SyncText::copySpeed(status.bytesPending, status.bytesPerSec))
        text += " · " + *speed;
    return text;
}

std::string peerDetail(const DiscoveredPeer &peer) {
    std::string text = peer.address + " · " + peer.platform + " " + peer.app + " · " + SyncText::role(peer.role);
    if (!peer.project.empty())
        text += " · " + peer.project;
    return text;
}

std::optional<std::string> peerState(const DiscoveredPeer &peer, const SyncStatus &status) {
    // Only a linked role whose partnerId matches this peer's nodeId gets a state. Standalone, no
    // partner id or another peer give nothing.
    if (status.role == SyncRole::standalone || !status.partnerId || *status.partnerId != peer.nodeId)
        return std::nullopt;
    return status.connected ? "ligado ✓" : "parceiro";
}

bool canJoin(const DiscoveredPeer &peer, const SyncStatus &status) {
    // A standalone node, or a master with no connected slave, may join a compatible peer. A slave
    // or a connected master may not.
    if (!peer.compatible || status.role == SyncRole::slave)
        return false;
    return !(status.role == SyncRole::master && status.connected);
}

bool canConnect(const std::string &address, const SyncStatus &status) {
    // The address must hold something besides surrounding white space, and only a standalone node
    // may connect.
    return !trimmed(address).empty() && status.role == SyncRole::standalone;
}

std::string addressesLine(const SyncStatus &status) {
    // A port of 0 or below counts as not listening.
    const bool listening = status.port >= 1;
    // Without a listening port the engine has not read the addresses yet.
    if (status.localAddresses.empty() && !listening)
        return "IPs deste computador: aparecem quando a sincronia estiver ligada";
    // With a port but no addresses, the line says there is no network. The case above differs:
    // there the addresses were not read yet.
    std::string ips = status.localAddresses.empty() ? std::string("nenhum (sem rede; só este computador)")
                                                    : joined(status.localAddresses, ", ");
    return "IPs deste computador: " + ips + " · " +
           (listening ? "porta " + std::to_string(status.port) : std::string("sem porta aberta"));
}

std::string appliedStatus(const std::string &pin) {
    std::string text = "Sincronia: ajustes aplicados.";
    if (shortPin(pin))
        text += " Atenção: a senha tem menos de " + std::to_string(minimumSafePinLength) +
                " caracteres e pode ser adivinhada.";
    return text;
}

bool shortPin(const std::string &pin) {
    // Characters, not bytes: UTF-8 continuation bytes are not counted.
    const auto characters = std::size_t(std::count_if(
        pin.begin(), pin.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
    // An empty PIN is not short, since none is set. "abç12" is six bytes but five characters, so
    // it is short.
    return characters >= 1 && characters < minimumSafePinLength;
}

std::string conflictBadge(ResourceKind kind) {
    switch (kind) {
    case ResourceKind::capture:
        return "CAPTURA";
    case ResourceKind::screen:
        return "TELA";
    case ResourceKind::ndi:
        return "NDI";
    case ResourceKind::audioInput:
        return "ÁUDIO";
    }
    // Reached only for a kind outside the four cases.
    return std::string();
}

std::string masterDevice(const ResourceRef &ref) {
    switch (ref.kind) {
    case ResourceKind::capture:
        // A capture name comes from parsing the remote URL, given the label. The label is used
        // again when no name is found.
        return DeviceUrl::parse(ref.remote).deviceName(ref.label).value_or(ref.label);
    case ResourceKind::screen:
        return ref.label;
    case ResourceKind::ndi:
    case ResourceKind::audioInput:
        return ref.remote;
    }
    return ref.remote;
}

std::vector<ResourceOption> conflictChoices(const ResourceRef &ref, const LocalResources &local) {
    std::vector<ResourceOption> choices{{"", "— escolha —"}};
    for (ResourceOption &option : ResourceMatcher::options(ref, local))
        choices.push_back(std::move(option));
    if (ref.kind == ResourceKind::ndi)
        choices.push_back({keepChoice, "Manter como no master (aparece depois)"});
    choices.push_back({noInputChoice, "Ficar sem input (SEM INPUT DEFINIDO)"});
    return choices;
}

std::pair<BindingChoice, std::optional<std::string>> binding(const std::string &choice) {
    // Both special values are compared first. Any other value is returned as a mapping, with the
    // value itself as the device.
    if (choice == noInputChoice)
        return {BindingChoice::noInput, std::nullopt};
    if (choice == keepChoice)
        return {BindingChoice::keep, std::nullopt};
    return {BindingChoice::map, choice};
}

} // namespace dorv::SyncViewTexts
