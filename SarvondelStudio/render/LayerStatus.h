#pragma once
// Records that sit beside the layer runtimes: the clip grid's per-layer status, an overlay on the
// program picture, and the clip-grid engine's player and start-batch records. Plain declarations: the
// grid engine and the main controller fill and use them.
#include "DorvCore/composition/LayerClock.h"
#include "DorvCore/live/SyncEvent.h"
#include "DorvCore/util/UnfairLock.h"
#include "DorvCore/util/Uuid.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

class Clip;
class CompositeRenderer;
class MediaItemViewModel;

enum class LayerPhase {
    empty,   // no clip and nothing waiting
    loading, // a start is waiting in a batch
    running,
    completed, // the clip's clock has ended
};

// What the grid views show of one grid layer.
struct LayerStatus {
    Uuid layerId;
    std::optional<Uuid> columnId; // the column of the clip on air; none when the layer is empty
    std::optional<Uuid> itemId;   // the input of the clip on air
    LayerPhase phase = LayerPhase::empty;
    bool playing = false;       // the clip's renderer plays and its clock has not ended
    bool ended = false;         // the clip's clock has ended
    bool transitioning = false; // the layer's fade started less than its fade time ago
    bool pending = false;       // the media of the clip (or of the one waiting) is still being copied here
    bool visible = false;       // not bypassed and, when any layer is soloed, soloed itself
    double positionMs = 0;      // from the clip's in point, limited to the clip length; 0 without end point
    double durationMs = 0;      // end - in; 0 without end point
    double remainingMs = 0;
    bool warning = false;    // the next on-air change comes within the warning time
    bool endChanges = false; // the clip's end changes what is on air
    std::optional<double> autopilotDueMs;
    int loops = 0; // completed loops

    bool operator==(const LayerStatus &) const = default;
};

// An input shown over the program picture. Built and faded by the main controller; `opacityValue` is
// read by the compositing side on any thread.
class OverlayState {
public:
    std::shared_ptr<MediaItemViewModel> item;
    std::shared_ptr<CompositeRenderer> renderer;
    Locked<double> opacityValue;
    double target = 1.0; // 1 to show, 0 to hide
};

enum class MemberKind { start, restart, eject };

// What made a start batch; its wire name is the action of the grid event the batch raises.
enum class GridAction { clip, column, eject, ejectAll, autopilot, end, source, canvas, followed };

namespace GridActions {
// The wire names in the order of the cases; `followed` (a master's event carried out here, never raised
// again) has none.
inline constexpr std::array<std::string_view, 8> wireNames{"Clip",      "Column", "Eject",  "EjectAll",
                                                           "Autopilot", "End",    "Source", "Canvas"};

inline std::string_view wireName(GridAction action) {
    const auto index = std::size_t(action);
    return index < wireNames.size() ? wireNames[index] : std::string_view();
}

// The action of a wire name; none for a name this program does not raise.
inline std::optional<GridAction> fromWireName(std::string_view name) {
    for (std::size_t index = 0; index < wireNames.size(); ++index)
        if (wireNames[index] == name)
            return GridAction(index);
    return std::nullopt;
}
} // namespace GridActions

struct BatchMember;

// The clip-grid engine's state of one grid layer.
class LayerPlayer {
public:
    Uuid layerId;
    std::shared_ptr<Clip> current;  // on air
    std::shared_ptr<Clip> outgoing; // fading out
    std::shared_ptr<BatchMember> pending;
    double fadeStartMs = 0;
    int fadeMs = 0;
    LayerClock clock;
    std::optional<Uuid> nextColumnId;
    bool passedIn = false;
    bool outReached = false;
};

// Starts released together.
class StartBatch {
public:
    double createdMs = 0;
    SyncEventCause cause = SyncEventCause::operator_;
    GridAction action = GridAction::clip;
    std::optional<Uuid> columnId;
    double lateMs = 0;
    bool catchUp = false;
    bool raiseEvent = false;
    bool released = false;
    std::vector<std::shared_ptr<BatchMember>> members;
};

// One layer's part of a batch.
struct BatchMember {
    std::shared_ptr<LayerPlayer> player;
    MemberKind kind = MemberKind::start;
    StartBatch *batch = nullptr; // not owned: the batch owns its members
    std::shared_ptr<Clip> clip;
    std::optional<Uuid> columnId;
    std::optional<Uuid> itemId;
    double startPositionMs = 0;
    int transitionMs = 0;
    bool keepClock = false;
    bool startPaused = false;
};

} // namespace dorv
