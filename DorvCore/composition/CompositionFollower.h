#pragma once
// The slave-side planner that keeps this computer's grid in step with the master's. It remembers the
// master's grid events, keeps layers quiet for a moment after an event or a local action, tells which
// starts of an event the local grid still has to make, and for every live state of the master compares
// each master layer with the local one and answers the actions (start, eject, seek, play, pause) that
// the caller carries out. It measures each following layer's position error, corrects drift with one
// controller per layer and clip, and learns the local seek latency. It never touches players itself.
// No lock: used on one thread (the main thread). Every `now` is the local monotonic clock in ms.
#include "DorvCore/composition/LiveComposition.h"
#include "DorvCore/util/DriftController.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dorv {

enum class FollowKind : int { start = 0, eject, seek, play, pause };

// One thing for the executor to do. A `start` followed at once by a `pause` of the same layer means the
// clip starts paused.
struct FollowAction {
    FollowKind kind = FollowKind::start;
    Uuid layerId;
    std::optional<Uuid> columnId; // absent for `eject`
    double positionMs = 0;        // the target position in the clip (0 for `eject`)

    FollowAction() = default;
    FollowAction(FollowKind kind, Uuid layerId, std::optional<Uuid> columnId, double positionMs)
        : kind(kind), layerId(layerId), columnId(columnId), positionMs(positionMs) {}
    bool operator==(const FollowAction &) const = default;
};

// This computer's state of one grid layer, filled by the grid engine for each call.
struct LocalLayerState {
    Uuid layerId;
    std::optional<Uuid> columnId; // the column of the clip it plays; absent when it plays nothing
    std::optional<Uuid> itemId;
    bool playing = false;   // running and not ended
    bool ended = false;     // reached its end and is held
    bool hasTiming = false; // the clip has a timeline: `positionMs` means something
    double positionMs = 0;
    double loopLengthMs = 0;    // one loop of a looping clip; 0 when it does not loop
    bool transitioning = false; // a fade into the clip runs
    bool ready = false;         // no start waits to be released and a playing clip shows video

    bool operator==(const LocalLayerState &) const = default;
};

class CompositionFollower {
public:
    static constexpr double eventQuietMs = 300;
    static constexpr double reconcileIntervalMs = 2000;
    static constexpr double seqHealMs = 1000;
    static constexpr double seekSettleMs = 400;
    static constexpr double initialSeekLatencyMs = 40;

    // Tuning that the owner may set.
    double frameMs = 1000.0 / 30.0;
    double thresholdFrames = 1;
    double minThresholdMs = 20;

    std::optional<std::int64_t> lastSeq() const { return lastSeqValue_; }
    // The errors (local minus expected, ms) measured by the last planning pass, per layer.
    const std::unordered_map<Uuid, double> &errors() const { return errorsValue_; }
    double maxAbsErrorMs() const;
    // The learned delay between asking for a seek and the clip being there; added to seek targets.
    double seekLatencyMs() const { return seekLatencyMs_; }

    // Forgets everything but the tuning and the learned seek latency.
    void reset();
    // Takes the sequence of a master snapshot as the current one.
    void adopt(std::int64_t seq);
    // Records a master grid event before it is applied.
    void noteEvent(const CompositionEventBody &event, double now);
    // Keeps the layer quiet after a local action on it.
    void noteLocalChange(const Uuid &layerId, double now);

    // The event's starts that the local grid still has to make (it drops those whose layer already
    // plays that item near the expected position). `lateMs` is how late the event arrived.
    std::vector<CompositionStart> startsToApply(const CompositionEventBody &event,
                                                const std::vector<LocalLayerState> &locals, double lateMs) const;
    bool isAlreadyPlaying(const CompositionStart &start, const LocalLayerState &local, double lateMs) const;

    // The actions, in the order to execute, that bring the local layers to the master's live state.
    // `masterNow` is the master's clock as estimated here; `itemUsable` tells whether an input exists
    // here and can be played.
    std::vector<FollowAction> plan(const LiveComposition &live, const std::vector<LocalLayerState> &locals,
                                   double masterNow, double now, const std::function<bool(const Uuid &)> &itemUsable);

private:
    struct LayerDrift {
        std::optional<Uuid> columnId;
        std::optional<Uuid> itemId;
        DriftController controller;
    };
    struct Seeked {
        double at = 0;
        bool retry = false;
    };

    bool seqGateHolds(std::int64_t seq, double now);
    DriftController &driftFor(const LocalLayerState &local, double now);
    void reconcile(const LiveLayer &master, const LocalLayerState &local, double expected, bool quiet,
                   bool transitioning, double now, const std::function<bool(const Uuid &)> &itemUsable,
                   std::vector<FollowAction> &actions);
    void follow(const LiveLayer &master, const LocalLayerState &local, DriftController &controller, double expected,
                bool quiet, bool transitioning, double now, std::unordered_map<Uuid, double> &errors,
                std::vector<FollowAction> &actions);
    void seekTo(const Uuid &layerId, const std::optional<Uuid> &columnId, double position, double now, bool retry,
                std::vector<FollowAction> &actions);
    double threshold() const;

    std::optional<std::int64_t> lastSeqValue_;
    double lastEventAt_ = -std::numeric_limits<double>::infinity();
    std::optional<double> seqMismatchSince_;
    std::unordered_map<Uuid, double> quietUntil_;
    std::unordered_map<Uuid, double> reconciledAt_;
    std::unordered_map<Uuid, LayerDrift> drift_;
    std::unordered_set<Uuid> anchorPending_;
    std::unordered_map<Uuid, Seeked> seekedAt_;
    std::unordered_map<Uuid, double> errorsValue_;
    double seekLatencyMs_ = initialSeekLatencyMs;
};

} // namespace dorv
