#pragma once
// The rules behind the slave's report and the pre-event checklist, over plain values: which encoding
// facts the checklist sees, whether the lists say "ready", when take-over and taking the stream are
// offered, which grid inputs are still being copied, and the program deck's distance from the master.
// Pure functions; any thread, except that layer sources are read under each layer's own lock.
#include "DorvCore/live/LiveState.h"
#include "DorvCore/model/EncodingSettings.h"
#include "DorvCore/sync/SyncChecklist.h"
#include "DorvCore/sync/SyncStatus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class CompositionSettings;
class MediaItem;

namespace SyncReport {

// Fills the encoding facts of the checklist: record rate (video + audio), program-size encoding, size,
// hardware encoder (anything but x264) and the number of the first `slotCount` stream destinations that
// are enabled and configured.
void fillEncoding(ChecklistLocal &facts, const EncodingSettings &encoding, std::size_t slotCount);
// The LED facts: the layout only when the LED output is not sent over NDI.
void fillLed(ChecklistLocal &facts, const std::optional<ScreenLayout> &layout, bool overNdi);

// The folder whose free space the checklist measures: the sync setting's on a slave when it is not
// blank, else the encoding's own.
std::string recordFolder(SyncRole role, const std::string &syncRecordFolder, const std::string &encodingFolder);
// The free bytes of that folder, -1 when they cannot be read.
std::int64_t freeSpace(const std::string &folder);

// No item of either list is a warning or an error.
bool checklistReady(const std::vector<ChecklistItem> &link, const std::vector<ChecklistItem> &local);
// False only on a connected slave that still copies media.
bool canTakeOver(const SyncStatus &status);
// Not standalone and not streaming here; then the partner streams, or this computer was promoted and
// remembers the master's streams.
bool canTakeStream(const SyncStatus &status, bool streamingHere, const std::vector<int> &masterStreams);

// The input's file, or the source of one of its composite layers, is still being copied here.
bool isStillCopying(const MediaItem &item);
// The inputs placed in the grid's cells that are still being copied; nothing without a grid.
std::optional<std::int64_t> compositionFilesPending(const CompositionSettings *grid,
                                                    const std::vector<std::shared_ptr<MediaItem>> &items);
// "camada <n>: mídia ainda copiando" for every layer of the master's grid state whose input (looked up
// by id; unknown ids add nothing) is still being copied, layers counted from 1.
std::vector<std::string> copyingLayerWarnings(const LiveComposition &grid,
                                              const std::function<std::shared_ptr<MediaItem>(const Uuid &)> &find);
// "composição <n> ms fora do master há mais de 3 s" once the grid has been off since `offSinceMs` for
// 3000 ms, `n` the largest error rounded half away from zero.
std::optional<std::string> compositionDriftWarning(std::optional<double> offSinceMs, double nowMs,
                                                   double maxAbsErrorMs);

// The local program position minus where the master's program deck is now (positive: the slave is
// ahead); the elapsed time since the sample counts only while the master plays, never negative.
double programErrorMs(const LiveDeck &program, double masterNowMs, std::int64_t livePositionMs);

} // namespace SyncReport

} // namespace dorv
