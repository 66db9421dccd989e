/*
 * Turns the sync engine's status into the short texts and styles on a slave's inputs and on the
 * toolbar. `forItem` picks one badge per input by a fixed precedence: copying, then no input, then
 * a mapped device. `refresh` writes those badges onto the view models. `toolbarText` branches on
 * the role, and for a master `masterText` returns the first warning that applies. `toolbarStyle`
 * then works out the style from the text itself, so it depends on the "⚠" prefix and the word
 * "DESCONECTADO" that the text builders produce.
 */
#include "SarvondelStudio/sync/SyncBadges.h"
#include "DorvCore/sync/SyncText.h"
#include "DorvCore/syncdoc/ResourceRef.h"

#include <cmath>
#include <cstdio>

namespace dorv::SyncBadges {

namespace {

// A text shorter than the prefix compares unequal and returns false; position 0 never throws.
bool startsWith(const std::string &text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Only ASCII A–Z change, so the bytes of multibyte UTF-8 characters pass through untouched.
std::string asciiLower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The matching transfer is the first unfinished one whose remote path equals the item's copying
// path. An error on it wins; an active one with a known size shows a truncated percent, e.g. 999
// of 1000 bytes is 99.9 → "COPIANDO 99%". Everything else, including an item with no copying path,
// is "NA FILA".
Badge copyingBadge(const ItemSyncState &state, const std::vector<TransferInfo> &transfers) {
    const TransferInfo *found = nullptr;
    if (state.copyingPath)
        for (const TransferInfo &transfer : transfers)
            if (!transfer.done && transfer.remotePath == *state.copyingPath) {
                found = &transfer;
                break;
            }
    if (found && found->error)
        return {"FALHA NA CÓPIA", SyncBadgeStyle::error};
    // `size >= 1` keeps the percent from dividing by zero.
    if (found && found->active && found->size >= 1) {
        double percent = double(found->received.load()) * 100.0 / double(found->size.load());
        return {"COPIANDO " + std::to_string(std::int64_t(std::trunc(percent))) + "%", SyncBadgeStyle::info};
    }
    return {"NA FILA", SyncBadgeStyle::info};
}

// The checks run in order and the first match wins: a promotion with its time, two masters, a lost
// link, then the slave's own report. With no report, or nothing wrong in it, the partner is shown
// as fine.
std::optional<std::string> masterText(const SyncStatus &status, const std::string &partnerName, bool recording,
                                      bool recordWithMaster) {
    if (status.promoted && status.promotedAt)
        return "● MASTER (assumiu às " + localClock(*status.promotedAt) + ")";
    if (status.phase == SyncPhase::dualMaster)
        return "⚠ DOIS MASTERS";
    if (!status.connected)
        return "⚠ SLAVE DESCONECTADO";
    if (const auto &slave = status.slave) {
        // Warns only when this computer records, the slave does not, and recording along with the
        // master is on.
        if (recording && !slave->recording && recordWithMaster)
            return "⚠ SLAVE NÃO ESTÁ GRAVANDO";
        if (slave->conflicts > 0)
            return "⚠ SLAVE: " + std::to_string(slave->conflicts) + " conflito(s)";
        if (slave->filesPending > 0) {
            std::string text = "● MASTER · slave copiando " + std::to_string(slave->filesPending);
            if (slave->bytesPerSec > 0)
                text += " · " + SyncText::speed(slave->bytesPerSec);
            return text;
        }
    }
    return "● MASTER · slave: " + partnerName + " ✓";
}

} // namespace

// No entry gives the empty badge (no text, info style), and `refresh` writes it, which removes any
// earlier badge.
Badge forItem(const std::optional<ItemSyncState> &state, const std::vector<TransferInfo> &transfers) {
    if (!state)
        return {};
    if (state->copying)
        return copyingBadge(*state, transfers);
    if (state->noInput)
        return {"SEM INPUT DEFINIDO", SyncBadgeStyle::warning};
    if (state->mappedTo)
        return {"→ " + deviceLabel(*state->mappedTo), SyncBadgeStyle::info};
    return {};
}

void refresh(const std::vector<std::shared_ptr<MediaItemViewModel>> &items, const SyncStatus &status) {
    if (status.role != SyncRole::slave)
        return;
    for (const auto &item : items) {
        auto found = status.itemStates.find(item->model->id);
        Badge badge =
            forItem(found == status.itemStates.end() ? std::nullopt : std::optional(found->second), status.transfers);
        // Text and style are compared and set separately, so a row whose badge is unchanged gets
        // no setter call.
        if (item->syncBadge() != badge.text)
            item->setSyncBadge(badge.text);
        if (item->syncBadgeStyle() != badge.style)
            item->setSyncBadgeStyle(badge.style);
    }
}

// Only the text is reset; the style keeps its last value.
void clear(const std::vector<std::shared_ptr<MediaItemViewModel>> &items) {
    for (const auto &item : items)
        if (item->syncBadge())
            item->setSyncBadge(std::nullopt);
}

std::string deviceLabel(const std::string &url) {
    DeviceUrl parsed = DeviceUrl::parse(url);
    // The screen-capture prefix is matched case-insensitively on the raw address; without a
    // `video_size` option the label is just "tela ".
    if (startsWith(asciiLower(url), "fmt://gdigrab"))
        return "tela " + parsed.get("video_size").value_or("");
    // Option values come out of the parse already percent-decoded.
    if (auto name = parsed.get("name"); name && !name->empty())
        return *name;
    if (auto name = parsed.deviceName(""))
        return *name;
    return url;
}

std::optional<std::string> toolbarText(const SyncStatus &status, const std::string &partnerName, bool recording,
                                       bool recordWithMaster) {
    switch (status.role) {
    case SyncRole::standalone:
        if (status.phase == SyncPhase::linking || status.phase == SyncPhase::awaitingConsent)
            return "… conectando";
        if (status.autoRejoinPending && !status.partnerName.empty())
            return "… procurando " + status.partnerName;
        return std::nullopt;
    case SyncRole::master:
        return masterText(status, partnerName, recording, recordWithMaster);
    case SyncRole::slave:
        return "● SLAVE de " + partnerName;
    }
    // Reached only for a role value outside the enumerators.
    return std::nullopt;
}

SyncBadgeStyle toolbarStyle(const std::optional<std::string> &text, SyncPhase phase) {
    // "⚠ DOIS MASTERS" (only produced in the dualMaster phase) and "⚠ SLAVE DESCONECTADO" become
    // errors; other warnings such as "⚠ SLAVE NÃO ESTÁ GRAVANDO" stay warnings.
    if (!text || !startsWith(*text, "⚠"))
        return SyncBadgeStyle::info;
    if (phase == SyncPhase::dualMaster || text->find("DESCONECTADO") != std::string::npos)
        return SyncBadgeStyle::error;
    return SyncBadgeStyle::warning;
}

std::string localClock(double utcSeconds) {
    // Non-finite or huge values are rejected before the conversion to `time_t`, where they could
    // overflow.
    if (!std::isfinite(utcSeconds) || std::fabs(utcSeconds) > 1e15)
        return "--:--";
    std::time_t when = std::time_t(std::floor(utcSeconds));
    std::tm local{};
    if (!::localtime_r(&when, &local))
        return "--:--";
    char text[8];
    // `% 100` bounds each field to two digits, so "HH:mm" plus the terminator always fits the
    // 8-byte buffer.
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour % 100, local.tm_min % 100);
    return text;
}

} // namespace dorv::SyncBadges
