/*
 * Implements the per-layer playback clock. `observe` compares each new decoder position with the
 * previous one to detect loop wraps, then decides in a fixed order whether the autopilot fires,
 * whether a "OnceClear" clip begins its end fade, or whether the clip's end is reported. The
 * autopilot counts either seconds on air from `startedAtMs_`, or completed passes of a looping
 * clip. Fired, fade and end flags keep each action from repeating until `restart` or a wrap clears
 * them. The timing queries reuse the same helpers as `observe`, so the views show the deadlines
 * the clock acts on.
 */
#include "DorvCore/composition/LayerClock.h"

#include "DorvCore/composition/CompositionOptions.h"

#include <algorithm>
#include <cmath>

namespace dorv {

namespace {

namespace Options = CompositionOptions;

// A time or point in the media: never negative, and not-a-number is 0.
double nonNegative(double value) {
    // `value > 0` is false for not-a-number, so NaN and negatives both become 0.
    return value > 0 ? value : 0.0;
}

// Rebuilds the plan through `AutopilotPlan`'s constructor from its three fields, so every stored
// plan passes through that constructor.
AutopilotPlan normalised(const AutopilotPlan &plan) {
    return AutopilotPlan(plan.mode, plan.when, plan.after);
}

} // namespace

bool LayerClock::isLoop() const {
    return playMode_ == Options::playLoop;
}

bool LayerClock::planIsOff() const {
    return plan_.mode == Options::autopilotOff;
}

// A looping clip never reaches an end. Otherwise the decoder's report, an end already reported, or
// the position reaching the end point each count.
bool LayerClock::atItsEnd() const {
    if (isLoop())
        return false;
    return decoderEnded_ || ended_ || positionMs_ >= endMs_;
}

// With no timeline (end 0), or once at the end, this gives 0. Example: end 10000 and position 7500
// give 2500.
double LayerClock::remainingToEnd() const {
    if (endMs_ > 0 && !atItsEnd())
        return std::max(0.0, endMs_ - positionMs_);
    return 0.0;
}

// At least one second: an `after` of 0 gives 1000 ms.
double LayerClock::afterMs() const {
    return double(std::max<std::int64_t>(plan_.after, 1)) * 1000.0;
}

// Wraps needed before the pass that fires. With `after` = 3 the third pass fires after 2 wraps.
// Other plans fire on the first pass.
std::int64_t LayerClock::passesNeeded() const {
    if (isLoop() && plan_.when == Options::whenLoops)
        return std::max<std::int64_t>(plan_.after, 1) - 1;
    return 0;
}

// `loops_` counts completed wraps, so the pass fires once enough wraps are done. Seconds plans
// never fire from a pass.
bool LayerClock::currentPassFires() const {
    return endMs_ > 0 && plan_.when != Options::whenSeconds && loops_ >= passesNeeded();
}

// Decides whether the autopilot fires at this observation. A looping self-target is left to the
// wrap handling in `observe`. Any other pass-based plan fires the lead time early: with a 500 ms
// transition, once at most 560 ms remain.
bool LayerClock::due() const {
    if (planIsOff())
        return false;
    if (plan_.when == Options::whenSeconds)
        return !secondsFired_ && nowMs_ >= startedAtMs_ + afterMs();
    if (passFired_ || !currentPassFires())
        return false;
    if (selfTarget)
        return isLoop() ? false : atItsEnd(); // a looping clip fires at its wrap
    return remainingToEnd() <= double(transitionMs_) + tickLeadMs;
}

// Whether the autopilot will still fire before this clip ends; while it will, `observe` holds back
// the end fade and end report. Example: started at 0, `after` 5 s, now 3000, remaining 4000: 5000
// ≤ 7000, so it is pending.
bool LayerClock::pending() const {
    if (planIsOff())
        return false;
    if (plan_.when == Options::whenSeconds)
        return !secondsFired_ && startedAtMs_ + afterMs() <= nowMs_ + remainingToEnd();
    return !passFired_ && currentPassFires();
}

void LayerClock::store(LayerTick tick, double now) {
    // A replayed tick must only act, so the wrap flag is dropped.
    tick.wrapped = false;
    missed_ = tick;
    missedAt_ = now;
}

// Points, mode, plan and transition are set before `restart`, which puts the position at the new
// in point.
void LayerClock::start(double now, double inMs, double endMs, std::optional<std::string_view> playMode,
                       const AutopilotPlan &plan, std::int64_t transitionMs) {
    inMs_ = nonNegative(inMs);
    endMs_ = nonNegative(endMs);
    setPlayMode(playMode);
    plan_ = normalised(plan);
    setTransitionMs(transitionMs);
    restart(now);
}

void LayerClock::restart(double now) {
    running_ = true;
    // Both times are set to `now` so `onAirMs` starts from 0.
    startedAtMs_ = nowMs_ = now;
    positionMs_ = inMs_;
    loops_ = 0;
    ended_ = false;
    passFired_ = secondsFired_ = fadeBegun_ = endReported_ = decoderEnded_ = false;
    clearMissed();
}

void LayerClock::stop() {
    running_ = false;
    clearMissed();
}

void LayerClock::setEnd(double endMs, std::optional<double> inMs) {
    endMs_ = nonNegative(endMs);
    if (inMs)
        inMs_ = nonNegative(*inMs);
}

void LayerClock::seeked(double positionMs) {
    // `positionMs_` becomes the sought position, so the next `observe` compares from there and a
    // backward seek is not taken for a wrap.
    if (running_)
        positionMs_ = nonNegative(positionMs);
}

void LayerClock::setPlan(const AutopilotPlan &plan) {
    plan_ = normalised(plan);
}

void LayerClock::setPlayMode(std::optional<std::string_view> mode) {
    playMode_ = std::string(Options::parsePlayMode(mode));
}

void LayerClock::setTransitionMs(std::int64_t ms) {
    transitionMs_ = std::clamp<std::int64_t>(ms, 0, 10000);
}

LayerTick LayerClock::observe(double now, double positionMs, bool decoderEnded) {
    // A stopped clock updates nothing, not even `nowMs_`.
    if (!running_)
        return LayerTick::none();
    nowMs_ = now;
    LayerTick tick;

    bool passEndedFiring = false;
    const double previous = positionMs_;
    // Example: with the in point 0, a fall from 9900 to 50 is a wrap. A fall from 200 is not,
    // because 200 is within 300 ms of the in point.
    if (endMs_ > 0 && isLoop() && previous > inMs_ + wrapDropMs && positionMs < previous - wrapDropMs) {
        if (!planIsOff() && !passFired_)
            passEndedFiring = currentPassFires(); // with the loops of the pass that just ended
        ++loops_;
        passFired_ = false;
        tick.wrapped = true;
    }
    positionMs_ = positionMs;
    // Latched only for non-looping clips; `restart` clears it.
    if (!isLoop() && decoderEnded)
        decoderEnded_ = true;

    if (passEndedFiring || due()) {
        // A wrap-fired action sets no flag: `passFired_` was just reset for the new pass.
        if (!passEndedFiring) {
            if (plan_.when == Options::whenSeconds)
                secondsFired_ = true;
            else
                passFired_ = true;
        }
        tick.fireAutopilot = true;
        if (follower)
            store(tick, now);
        // Returning here means a firing observation never also begins a fade or reports the end.
        return tick;
    }

    if (endMs_ > 0 && !isLoop() && !pending()) {
        const bool clears = playMode_ == Options::playOnceClear;
        // Example: transition 1000, end 10000, position 9100: the fade begins. In that observation
        // the end is not reported even when reached; a later one reports it.
        if (clears && transitionMs_ > 0 && !fadeBegun_ &&
            (atItsEnd() || endMs_ - positionMs_ <= double(transitionMs_))) {
            fadeBegun_ = true;
            tick.beginEndFade = true;
        } else if (atItsEnd() && !endReported_) {
            endReported_ = ended_ = true;
            tick.ended = true;
        }
        // On a follower, only the fade and end ticks of "OnceClear" clips are stored.
        if (follower && clears && (tick.beginEndFade || tick.ended))
            store(tick, now);
    }
    return tick;
}

void LayerClock::adopt(double now, double startedAgoMs, std::int64_t loops) {
    if (!running_)
        return;
    startedAtMs_ = now - nonNegative(startedAgoMs);
    loops_ = std::max<std::int64_t>(loops, 0);
    // When the adopted start puts the seconds deadline back in the future after it already fired
    // locally, the plan is re-armed. A stored autopilot tick is then dropped so it is not
    // replayed.
    if (!planIsOff() && plan_.when == Options::whenSeconds && now < startedAtMs_ + afterMs() && secondsFired_) {
        secondsFired_ = false;
        if (missedAt_ && missed_.fireAutopilot)
            clearMissed();
    }
}

bool LayerClock::adoptSample(double now, double sampledAtMs, double startedAgoMs, std::int64_t loops) {
    // A sample counts only if it was taken at least 100 ms after the local start, and never within
    // 300 ms of either loop point of a looping clip.
    if (!running_ || sampledAtMs < startedAtMs_ + sampleAfterStartMs)
        return false;
    if (endMs_ > 0 && isLoop() && (endMs_ - positionMs_ < loopPointMs || positionMs_ - inMs_ < loopPointMs))
        return false;
    adopt(now, startedAgoMs, loops);
    return true;
}

LayerTick LayerClock::takeMissed(double now) {
    LayerTick taken;
    // Example: a tick stored at 1000 is handed out when taken at 2500 and not at 3500; it is
    // cleared either way.
    if (missedAt_ && now - *missedAt_ <= missedWindowMs)
        taken = missed_;
    clearMissed();
    return taken;
}

void LayerClock::clearMissed() {
    missedAt_.reset();
    missed_ = LayerTick::none();
}

bool LayerClock::warn(std::int64_t seconds) const {
    if (seconds <= 0)
        return false;
    const auto change = changeInMs();
    // Example: `seconds` 5 and a change 4200 ms away give true.
    return change && *change <= double(seconds) * 1000.0;
}

double LayerClock::durationMs() const {
    return endMs_ > 0 ? std::max(0.0, endMs_ - inMs_) : 0.0;
}

double LayerClock::elapsedMs() const {
    return endMs_ > 0 ? std::max(0.0, positionMs_ - inMs_) : 0.0;
}

double LayerClock::remainingMs() const {
    return remainingToEnd();
}

double LayerClock::progress() const {
    // A missing or zero-length timeline gives 0 rather than dividing by zero.
    if (endMs_ <= 0 || endMs_ - inMs_ <= 0)
        return 0.0;
    return std::clamp(std::max(0.0, positionMs_ - inMs_) / (endMs_ - inMs_), 0.0, 1.0);
}

double LayerClock::onAirMs() const {
    return running_ ? std::max(0.0, nowMs_ - startedAtMs_) : 0.0;
}

bool LayerClock::nearLoopPoint() const {
    return running_ && endMs_ > 0 && isLoop() &&
           (positionMs_ - inMs_ < loopPointMs || endMs_ - positionMs_ < loopPointMs);
}

bool LayerClock::restartsInPlace() const {
    return selfTarget && isLoop() && !planIsOff() && plan_.when != Options::whenSeconds;
}

bool LayerClock::endChanges() const {
    // Once the end is reported, nothing more changes. A non-looping end always changes what is on
    // air. A looping end changes it only when this pass fires an autopilot that does not just
    // restart the same layer.
    if (!running_ || endMs_ <= 0 || ended_)
        return false;
    if (!isLoop())
        return true;
    return !planIsOff() && !restartsInPlace() && !passFired_ && currentPassFires();
}

std::optional<double> LayerClock::autopilotDueMs() const {
    if (!running_ || planIsOff())
        return std::nullopt;
    if (plan_.when == Options::whenSeconds) {
        if (secondsFired_)
            return std::nullopt;
        // An overdue deadline gives 0, never a negative time.
        return std::max(0.0, startedAtMs_ + afterMs() - nowMs_);
    }
    if (endMs_ <= 0 || passFired_ || restartsInPlace())
        return std::nullopt;
    const double passLength = std::max(0.0, endMs_ - inMs_);
    // Example: pass 8000 ms, `after` 3, no wraps yet, 2000 ms left: 2000 + 8000 × 2 = 18000 ms.
    return remainingToEnd() + passLength * double(std::max<std::int64_t>(0, passesNeeded() - loops_));
}

std::optional<double> LayerClock::changeInMs() const {
    std::optional<double> end;
    if (endChanges())
        end = remainingToEnd();
    const auto autopilot = autopilotDueMs();
    // The earlier of the two changes.
    if (end && autopilot)
        return std::min(*end, *autopilot);
    return end ? end : autopilot;
}

} // namespace dorv
