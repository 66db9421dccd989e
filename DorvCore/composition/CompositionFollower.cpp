/*
 * Keeps a follower's layers in step with a master composition. plan is called each tick with the
 * master's live state and the local layer states. First the sequence gate may hold the whole tick
 * while a missed event is awaited. Then each layer either has a differing cell reconciled (start,
 * pause or eject) or has its play state and position followed on the same cell, and each step
 * emits FollowActions. Per-layer maps keep quiet windows, reconcile times, drift controllers tied
 * to the current cell, pending first-measurement anchors and outstanding seeks, while
 * seekLatencyMs_ learns how far seeks land off target. noteEvent has to see each received event
 * for the gate and the quiet windows to work.
 */
#include "DorvCore/composition/CompositionFollower.h"

#include <algorithm>
#include <cmath>

namespace dorv {

namespace {

// How long a drift controller is told to settle after a start or a seek.
constexpr double controllerSettleMs = 1000;
constexpr double anchorFrames = 1.5;
// Residuals this large after a seek are not used to learn the seek latency.
constexpr double maxResidualMs = 250;
// Fraction of each usable residual that is added to the learned seek latency.
constexpr double learningRate = 0.75;
constexpr double maxSeekLatencyMs = 300;
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// The error brought into plus or minus half a loop; unchanged without a loop.
double wrapped(double error, double loop) {
    if (!(loop > 0) || !std::isfinite(error))
        return error;
    error = std::fmod(error, loop); // bounds the loops below whatever the error's size
    // For example, a loop of 1000 and an error of 1700 give 700 from fmod, and then -300.
    while (error > loop / 2)
        error -= loop;
    while (error < -loop / 2)
        error += loop;
    return error;
}

// First local state with the layer id, or null.
const LocalLayerState *localOf(const std::vector<LocalLayerState> &locals, const Uuid &layerId) {
    for (const auto &local : locals)
        if (local.layerId == layerId)
            return &local;
    return nullptr;
}

double valueOr(const std::unordered_map<Uuid, double> &map, const Uuid &key, double fallback) {
    auto found = map.find(key);
    return found == map.end() ? fallback : found->second;
}

} // namespace

// Built from the errors measured in the last plan; 0 when none were measured.
double CompositionFollower::maxAbsErrorMs() const {
    double largest = 0;
    for (const auto &[layer, error] : errorsValue_)
        largest = std::max(largest, std::abs(error));
    return largest;
}

void CompositionFollower::reset() {
    lastSeqValue_.reset();
    // Minus infinity makes the gate's recent-event test fail until a real event is noted.
    lastEventAt_ = minusInfinity;
    seqMismatchSince_.reset();
    quietUntil_.clear();
    reconciledAt_.clear();
    drift_.clear();
    anchorPending_.clear();
    seekedAt_.clear();
    errorsValue_.clear();
}

// Takes a sequence number as current without an event and clears any running mismatch timer.
void CompositionFollower::adopt(std::int64_t seq) {
    lastSeqValue_ = seq;
    seqMismatchSince_.reset();
}

void CompositionFollower::noteEvent(const CompositionEventBody &event, double now) {
    lastSeqValue_ = event.seq;
    lastEventAt_ = now;
    seqMismatchSince_.reset();
    // For each started layer: a quiet window opens, an existing controller is settled and any
    // pending seek check is dropped. The layer is anchored on its next measurement if it started
    // on a column; an empty start clears the anchor.
    for (const auto &start : event.starts) {
        quietUntil_[start.layerId] = now + eventQuietMs;
        if (auto found = drift_.find(start.layerId); found != drift_.end())
            found->second.controller.settle(now, controllerSettleMs);
        seekedAt_.erase(start.layerId);
        if (start.columnId)
            anchorPending_.insert(start.layerId);
        else
            anchorPending_.erase(start.layerId);
    }
}

void CompositionFollower::noteLocalChange(const Uuid &layerId, double now) {
    // The window is only ever extended, never shortened.
    double &until = quietUntil_.try_emplace(layerId, minusInfinity).first->second;
    until = std::max(until, now + eventQuietMs);
}

// True when the local layer already matches the start: both are empty, or both show the same
// column and item and, with timing, the position is within two frames of the start position
// advanced by the non-negative lateness, wrapped by the loop. For example, at 40 ms frames the
// tolerance is under 80 ms.
bool CompositionFollower::isAlreadyPlaying(const CompositionStart &start, const LocalLayerState &local,
                                           double lateMs) const {
    if (start.layerId != local.layerId)
        return false;
    if (!start.columnId)
        return !local.columnId;
    if (local.columnId != start.columnId || local.itemId != start.itemId)
        return false;
    if (!local.hasTiming)
        return true;
    double d = wrapped(local.positionMs - (start.startPositionMs + std::max(lateMs, 0.0)), local.loopLengthMs);
    return std::abs(d) < 2 * frameMs;
}

std::vector<CompositionStart> CompositionFollower::startsToApply(const CompositionEventBody &event,
                                                                 const std::vector<LocalLayerState> &locals,
                                                                 double lateMs) const {
    std::vector<CompositionStart> starts;
    for (const auto &start : event.starts) {
        // Starts for layers with no local state are always kept.
        const auto *local = localOf(locals, start.layerId);
        if (local && isAlreadyPlaying(start, *local, lateMs))
            continue;
        starts.push_back(start);
    }
    return starts;
}

// True means skip this tick. The first seq is adopted and a matching seq passes. On a mismatch a
// timer starts, and after seqHealMs the new seq is adopted. Until then the gate holds while the
// master is ahead of the last noted event or an event came recently; a master behind us with no
// recent event is followed.
bool CompositionFollower::seqGateHolds(std::int64_t seq, double now) {
    if (!lastSeqValue_) {
        lastSeqValue_ = seq;
        return false;
    }
    if (seq == *lastSeqValue_) {
        seqMismatchSince_.reset();
        return false;
    }
    if (!seqMismatchSince_)
        seqMismatchSince_ = now;
    if (now - *seqMismatchSince_ > seqHealMs) {
        // An event was lost: stop waiting for it.
        lastSeqValue_ = seq;
        seqMismatchSince_.reset();
        return false;
    }
    return *lastSeqValue_ < seq || now - lastEventAt_ < seqHealMs;
}

// Reuses the controller while the layer keeps the same column and item. Any change installs a
// settled fresh controller, drops the pending seek and anchors the next measurement when there is
// a column. It runs every tick, so a cell change seen only locally also resets the state.
DriftController &CompositionFollower::driftFor(const LocalLayerState &local, double now) {
    auto found = drift_.find(local.layerId);
    if (found != drift_.end() && found->second.columnId == local.columnId && found->second.itemId == local.itemId)
        return found->second.controller;
    LayerDrift fresh;
    fresh.columnId = local.columnId;
    fresh.itemId = local.itemId;
    fresh.controller.frameMs = frameMs;
    fresh.controller.thresholdFrames = thresholdFrames;
    fresh.controller.minThresholdMs = minThresholdMs;
    fresh.controller.settle(now, controllerSettleMs);
    seekedAt_.erase(local.layerId);
    if (local.columnId)
        anchorPending_.insert(local.layerId);
    else
        anchorPending_.erase(local.layerId);
    auto &stored = drift_[local.layerId];
    stored = std::move(fresh);
    return stored.controller;
}

// The larger of the minimum and the frame count times frameMs.
double CompositionFollower::threshold() const {
    return std::max(minThresholdMs, thresholdFrames * frameMs);
}

void CompositionFollower::seekTo(const Uuid &layerId, const std::optional<Uuid> &columnId, double position, double now,
                                 bool retry, std::vector<FollowAction> &actions) {
    actions.emplace_back(FollowKind::seek, layerId, columnId, position);
    // Records when the seek was made and whether one corrective follow-up is still allowed.
    seekedAt_[layerId] = Seeked{now, retry};
}

void CompositionFollower::reconcile(const LiveLayer &master, const LocalLayerState &local, double expected, bool quiet,
                                    bool transitioning, double now, const std::function<bool(const Uuid &)> &itemUsable,
                                    std::vector<FollowAction> &actions) {
    // Skipped while quiet, transitioning or not ready, and at most once per reconcileIntervalMs
    // per layer.
    if (quiet || transitioning || !local.ready)
        return;
    if (now - valueOr(reconciledAt_, master.layerId, minusInfinity) < reconcileIntervalMs)
        return;
    if (!master.columnId) {
        actions.emplace_back(FollowKind::eject, master.layerId, std::nullopt, 0);
        reconciledAt_[master.layerId] = now;
        return;
    }
    // An unusable item records no time, so the next tick tries again.
    if (!master.itemId || !itemUsable(*master.itemId))
        return;
    // The start is paused at once if the master is paused or ended, and its first measurement is
    // anchored.
    actions.emplace_back(FollowKind::start, master.layerId, master.columnId, expected);
    if (!master.playing || master.ended)
        actions.emplace_back(FollowKind::pause, master.layerId, master.columnId, expected);
    reconciledAt_[master.layerId] = now;
    anchorPending_.insert(master.layerId);
}

void CompositionFollower::follow(const LiveLayer &master, const LocalLayerState &local, DriftController &controller,
                                 double expected, bool quiet, bool transitioning, double now,
                                 std::unordered_map<Uuid, double> &errors, std::vector<FollowAction> &actions) {
    const Uuid &layer = master.layerId;
    if (master.ended || local.ended)
        return;
    // A differing play state only gets play or pause this tick; the position is left alone.
    if (master.playing != local.playing) {
        if (!quiet && !transitioning && local.ready)
            actions.emplace_back(master.playing ? FollowKind::play : FollowKind::pause, layer, master.columnId,
                                 expected);
        return;
    }
    if (!master.playing || !local.ready || !local.hasTiming)
        return;
    double error = wrapped(local.positionMs - expected, local.loopLengthMs);
    errors[layer] = error;

    // Once a seek has had seekSettleMs, a residual under maxResidualMs adjusts the latency:
    // landing 40 ms behind (error -40) adds 30 ms, clamped to 0–300. A retry-allowed seek still
    // beyond threshold gets one more seek, which has no retry.
    if (auto seeked = seekedAt_.find(layer); seeked != seekedAt_.end() && now - seeked->second.at >= seekSettleMs) {
        bool retry = seeked->second.retry;
        seekedAt_.erase(seeked);
        if (std::abs(error) < maxResidualMs) {
            seekLatencyMs_ = std::clamp(seekLatencyMs_ - learningRate * error, 0.0, maxSeekLatencyMs);
            if (retry && std::abs(error) > threshold()) {
                seekTo(layer, master.columnId, expected + seekLatencyMs_, now, false, actions);
                controller.settle(now, controllerSettleMs);
                return;
            }
        }
    }

    if (anchorPending_.erase(layer) > 0) {
        // The first measurement of a freshly started clip.
        if (std::abs(error) > std::min(threshold(), anchorFrames * frameMs)) {
            seekTo(layer, master.columnId, expected + seekLatencyMs_, now, true, actions);
            controller.settle(now, controllerSettleMs);
        }
        return;
    }

    if (transitioning)
        return;
    // Parameters are refreshed each tick so changed settings and the learned latency apply.
    controller.frameMs = frameMs;
    controller.thresholdFrames = thresholdFrames;
    controller.minThresholdMs = minThresholdMs;
    controller.seekLatencyMs = seekLatencyMs_;
    if (auto target = controller.update(now, DriftSample(local.positionMs, expected, true, true, local.loopLengthMs)))
        seekTo(layer, master.columnId, *target, now, true, actions);
}

std::vector<FollowAction> CompositionFollower::plan(const LiveComposition &live,
                                                    const std::vector<LocalLayerState> &locals, double masterNow,
                                                    double now, const std::function<bool(const Uuid &)> &itemUsable) {
    std::vector<FollowAction> actions;
    if (seqGateHolds(live.seq, now))
        return actions;
    std::unordered_map<Uuid, double> errors;
    for (const auto &master : live.layers) {
        const auto *local = localOf(locals, master.layerId);
        if (!local)
            continue;
        DriftController &controller = driftFor(*local, now);
        bool transitioning = master.transitionAt.has_value() || local->transitioning;
        bool quiet = now < valueOr(quietUntil_, master.layerId, minusInfinity);
        double expected = master.positionMs;
        // masterNow and sampledAt must share one clock. A sampledAt of 0 or less adds nothing. For
        // example, position 1000 sampled at 5000 with masterNow 5120 gives 1120.
        if (master.playing && !master.ended && master.sampledAt > 0)
            expected += std::max(0.0, masterNow - master.sampledAt);
        // The same cell means the same column and, unless both are empty, the same item.
        bool sameCell = master.columnId == local->columnId && (!master.columnId || master.itemId == local->itemId);
        if (!sameCell)
            reconcile(master, *local, expected, quiet, transitioning, now, itemUsable, actions);
        else if (master.columnId)
            follow(master, *local, controller, expected, quiet, transitioning, now, errors, actions);
    }
    // Replaced on every plan, so layers not measured this tick drop out of maxAbsErrorMs.
    errorsValue_ = std::move(errors);
    return actions;
}

} // namespace dorv
