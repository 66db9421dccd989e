#pragma once
// The pre-event checklist: facts about this computer and the link turned into the lines the operator
// checks before a show, and the one-line verdict over them. Pure functions, any thread.
#include "DorvCore/model/ChecklistOutput.h"
#include "DorvCore/model/ScreenLayout.h"
#include "DorvCore/sync/SlaveStatus.h"
#include "DorvCore/sync/SyncStatus.h"
#include "DorvCore/sync/SyncText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

// The facts of this computer that the application gathers.
struct ChecklistLocal {
    SyncRole role = SyncRole::standalone;
    bool outputActive = false;
    std::int64_t canvasWidth = 0;
    std::int64_t canvasHeight = 0;
    std::int64_t monitorWidth = 0; // the LED output's monitor; 0 when none
    std::int64_t monitorHeight = 0;
    std::optional<std::string> audioDevice;
    std::int64_t freeDiskBytes = -1; // negative: not measured
    std::int64_t recordKbps = 0;
    bool encodeAtProgramSize = false;
    bool recordWithMaster = false;
    std::int64_t streamsConfigured = 0;
    std::int64_t encodeWidth = 0;
    std::int64_t encodeHeight = 0;
    bool hardwareEncoder = false;
    std::optional<ScreenLayout> ledLayout;
    bool ledNdi = false;
    std::optional<std::vector<ChecklistOutput>> outputs;
};

namespace SyncChecklist {

// The disk must hold this many hours of recording.
inline constexpr int minRecordHours = 2;

// This computer: LED output and its monitor, other outputs, audio, disk, encoder, and by role the streams
// (master) or the recording along (slave).
std::vector<ChecklistItem> local(const ChecklistLocal &facts);
// The link: connection and latency, versions, features, copied media, device conflicts and, on the
// master, the slave's own lines. `compositionFilesPending` counts on a slave only.
std::vector<ChecklistItem> link(const SyncStatus &status, const std::string &appVersion,
                                std::int64_t compositionFilesPending);
// "PRONTO PARA O EVENTO ✓", or how many warnings and errors there are.
std::string summary(const std::vector<ChecklistItem> &items);
// "✓", "⚠", "✗" or "ℹ".
std::string mark(ChecklistState state);

} // namespace SyncChecklist

} // namespace dorv
