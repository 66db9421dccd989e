/*
 * Turns settings, sync status, media items and master samples into the plain values and texts that
 * the checklist and the slave's report show. The encoding and LED fillers write into
 * ChecklistLocal, and the readiness and take-over rules read SyncStatus. The copying checks walk
 * media items and their composite layers through SyncSlate. No function keeps state between calls.
 */
#include "SarvondelStudio/sync/SyncReport.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/syncdoc/SyncSlate.h"
#include "SarvondelStudio/foundation/FreeSpace.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace dorv::SyncReport {

namespace {

// Only warning and error block readiness; every other state passes.
bool isWarningOrError(const ChecklistItem &item) {
    return item.state == ChecklistState::warning || item.state == ChecklistState::error;
}

bool isBlank(const std::string &text) {
    // An empty string counts as blank, because all_of over no characters is true. Each char is
    // cast to unsigned char before isspace.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

} // namespace

void fillEncoding(ChecklistLocal &facts, const EncodingSettings &encoding, std::size_t slotCount) {
    // The record rate adds both bitrates: 6000 kbps video and 160 kbps audio give 6160.
    facts.recordKbps = encoding.recordBitrateKbps + encoding.audioBitrateKbps;
    facts.encodeAtProgramSize = encoding.width == 0;
    facts.encodeWidth = encoding.width;
    facts.encodeHeight = encoding.height;
    facts.hardwareEncoder = encoding.encoder != VideoEncoder::x264;
    std::int64_t configured = 0;
    // Bounded by both counts: with slotCount 3 and five configured destinations, only the first
    // three are counted.
    for (std::size_t index = 0; index < slotCount && index < encoding.streams.size(); ++index)
        if (encoding.streams[index].enabled && encoding.streams[index].isConfigured())
            ++configured;
    facts.streamsConfigured = configured;
}

void fillLed(ChecklistLocal &facts, const std::optional<ScreenLayout> &layout, bool overNdi) {
    facts.ledNdi = overNdi;
    // Under NDI the layout is cleared, so a stale layout never reaches the checklist.
    facts.ledLayout = overNdi ? std::nullopt : layout;
}

std::string recordFolder(SyncRole role, const std::string &syncRecordFolder, const std::string &encodingFolder) {
    if (role == SyncRole::slave && !isBlank(syncRecordFolder))
        return syncRecordFolder;
    return encodingFolder;
}

std::int64_t freeSpace(const std::string &folder) {
    // FreeSpace may report nothing; -1 marks it as unreadable, unlike a genuine 0.
    return FreeSpace::available(folder).value_or(-1);
}

bool checklistReady(const std::vector<ChecklistItem> &link, const std::vector<ChecklistItem> &local) {
    // Two empty lists count as ready.
    return std::none_of(link.begin(), link.end(), isWarningOrError) &&
           std::none_of(local.begin(), local.end(), isWarningOrError);
}

bool canTakeOver(const SyncStatus &status) {
    return !(status.role == SyncRole::slave && status.connected && status.copyingMedia);
}

bool canTakeStream(const SyncStatus &status, bool streamingHere, const std::vector<int> &masterStreams) {
    // The same rule as SyncViewModel::canTakeStream, given the streaming flag as a value.
    if (status.role == SyncRole::standalone || streamingHere)
        return false;
    if (status.partnerStreaming)
        return true;
    return status.promoted && !masterStreams.empty();
}

bool isStillCopying(const MediaItem &item) {
    if (SyncSlate::isCopying(item.path))
        return true;
    if (!item.isComposite())
        return false;
    return std::any_of(item.layers.begin(), item.layers.end(), [](const std::shared_ptr<CompositeLayer> &layer) {
        // Null layers are skipped; each layer's source is read through its snapshot.
        return layer && SyncSlate::isCopying(layer->snapshot().source);
    });
}

std::optional<std::int64_t> compositionFilesPending(const CompositionSettings *grid,
                                                    const std::vector<std::shared_ptr<MediaItem>> &items) {
    if (!grid)
        return std::nullopt;
    // Collects every item id placed in any cell, skipping null layers and cells. A set means an
    // input placed in several cells is counted only once.
    std::set<Uuid> placed;
    for (const auto &layer : grid->layers)
        if (layer)
            for (const auto &cell : layer->cells)
                if (cell)
                    placed.insert(cell->itemId);
    std::int64_t count = 0;
    for (const auto &item : items)
        if (item && placed.count(item->id) && isStillCopying(*item))
            ++count;
    // Returns 0 when a grid exists and nothing is pending, which differs from the nullopt returned
    // when there is no grid.
    return count;
}

std::vector<std::string> copyingLayerWarnings(const LiveComposition &grid,
                                              const std::function<std::shared_ptr<MediaItem>(const Uuid &)> &find) {
    std::vector<std::string> warnings;
    for (std::size_t index = 0; index < grid.layers.size(); ++index) {
        const LiveLayer &layer = grid.layers[index];
        if (!layer.itemId)
            continue;
        std::shared_ptr<MediaItem> item = find(*layer.itemId);
        if (item && isStillCopying(*item))
            warnings.push_back("camada " + std::to_string(index + 1) + ": mídia ainda copiando");
    }
    return warnings;
}

std::optional<std::string> compositionDriftWarning(std::optional<double> offSinceMs, double nowMs,
                                                   double maxAbsErrorMs) {
    // Written as a negated comparison so a NaN time difference also yields no warning.
    if (!offSinceMs || !(nowMs - *offSinceMs >= 3000))
        return std::nullopt;
    // Infinity or NaN shows as 0, and the 1e15 cap keeps the int64 conversion in range; an error
    // of -12.5 ms becomes 13.
    double rounded = std::isfinite(maxAbsErrorMs) ? std::round(std::min(std::fabs(maxAbsErrorMs), 1e15)) : 0;
    return "composição " + std::to_string(std::int64_t(rounded)) + " ms fora do master há mais de 3 s";
}

double programErrorMs(const LiveDeck &program, double masterNowMs, std::int64_t livePositionMs) {
    // Example: master sampled position 5000 at 1000 ms while playing, masterNow 1200, so the
    // expected position is 5200; a local position of 5250 gives +50. A sample time later than now
    // adds nothing.
    double elapsed = program.playing ? std::max(0.0, masterNowMs - program.sampledAt) : 0.0;
    return double(livePositionMs) - (program.positionMs + elapsed);
}

} // namespace dorv::SyncReport
