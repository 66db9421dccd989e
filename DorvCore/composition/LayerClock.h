#pragma once
// The playback clock of the clip on one layer (row) of the clip grid. The composition engine starts it
// when a clip goes to air, feeds it on every tick with the current time and the decoder's position, and
// acts on the `LayerTick` it returns: a loop pass ended, the autopilot must act, the layer must begin
// fading out, or the clip ended. It also answers the timing the grid views show (elapsed, remaining,
// progress, time to the next on-air change). On a follower it adopts the master's timing and keeps the
// action ticks it saw, so that they can be taken when this computer takes over.
//
// The clock reads no clock of its own: every operation that needs the time is given `now` in
// milliseconds, always from the same time base for one clock. Not thread-safe: the main thread only.
#include "DorvCore/composition/AutopilotPlan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

struct LayerTick {
    bool wrapped = false;       // a loop pass ended during this observation
    bool fireAutopilot = false; // the layer's autopilot must act now
    bool beginEndFade = false;  // begin fading out now ("OnceClear" within its transition time of the end)
    bool ended = false;         // the clip reached its end (play modes other than "Loop")

    static LayerTick none() { return {}; }
    // Whether the owner must do something; a wrap alone does not act.
    bool acts() const { return fireAutopilot || beginEndFade || ended; }
    bool operator==(const LayerTick &) const = default;
};

class LayerClock {
public:
    // All constants in milliseconds.
    // A loop wrap is a fall of the position by more than this, from a position more than this after the
    // in point.
    static constexpr double wrapDropMs = 300;
    // An autopilot that fires near the end fires this long plus the transition time before it.
    static constexpr double tickLeadMs = 60;
    // A stored missed tick older than this is not handed out.
    static constexpr double missedWindowMs = 2000;
    // A looping clip this close after its in point or before its end adopts no master timing.
    static constexpr double loopPointMs = 300;
    // A master's timing sample taken sooner than this after the local start is ignored.
    static constexpr double sampleAfterStartMs = 100;

    // Starts a clip: in and end points in the media (negative or not-a-number give 0; an end of 0 means
    // no timeline), the play mode ("Loop" unless exactly one of the three), the effective autopilot plan
    // (normalised) and the layer's transition time (0 to 10 000 ms).
    void start(double now, double inMs, double endMs, std::optional<std::string_view> playMode,
               const AutopilotPlan &plan, std::int64_t transitionMs);
    // The same clip again from its in point; play mode, plan, points and the owner's flags stay.
    void restart(double now);
    // Off air; the stored missed tick is dropped, every other value stays.
    void stop();
    // For an end (and possibly an in point) that becomes known only after the start.
    void setEnd(double endMs, std::optional<double> inMs = std::nullopt);
    // While running: the decoder jumped to `positionMs`; loops and flags stay.
    void seeked(double positionMs);
    // Replaces the plan (normalised); what already fired stays fired.
    void setPlan(const AutopilotPlan &plan);
    void setPlayMode(std::optional<std::string_view> mode);
    void setTransitionMs(std::int64_t ms);

    // The per-tick update with the decoder's position and whether the decoder reported the end.
    LayerTick observe(double now, double positionMs, bool decoderEnded);

    // Takes over the timing of the same clip running on the master: started `startedAgoMs` before `now`
    // (a negative or not-a-number age counts as 0) with `loops` passes done.
    void adopt(double now, double startedAgoMs, std::int64_t loops);
    // `adopt`, unless the sample was taken too soon after the local start or the looping clip is near its
    // loop point; returns whether it adopted.
    bool adoptSample(double now, double sampledAtMs, double startedAgoMs, std::int64_t loops);
    // The stored missed tick when it is at most 2000 ms old, else none; the stored tick is cleared.
    LayerTick takeMissed(double now);
    void clearMissed();
    // True when the next on-air change is at most `seconds` away (`seconds` > 0).
    bool warn(std::int64_t seconds) const;

    bool running() const { return running_; }
    double startedAtMs() const { return startedAtMs_; }
    double inMs() const { return inMs_; }
    double endMs() const { return endMs_; }
    const std::string &playMode() const { return playMode_; }
    const AutopilotPlan &plan() const { return plan_; }
    std::int64_t transitionMs() const { return transitionMs_; }
    std::int64_t loops() const { return loops_; }
    bool ended() const { return ended_; }
    double positionMs() const { return positionMs_; }
    double nowMs() const { return nowMs_; }
    std::optional<double> missedAt() const { return missedAt_; }
    LayerTick missed() const { return missed_; }

    // Follower mode: action ticks are also stored as the missed tick. Set by the owner at any time.
    bool follower = false;
    // The autopilot's target is this same layer; the owner sets it before each observation.
    bool selfTarget = false;

    bool hasTimeline() const { return endMs_ > 0; }
    double durationMs() const;
    double elapsedMs() const;
    double remainingMs() const;
    double progress() const;
    double onAirMs() const;
    double leadMs() const { return double(transitionMs_) + tickLeadMs; }
    bool nearLoopPoint() const;
    // A looping clip whose autopilot targets its own layer at each wrap: it restarts in place.
    bool restartsInPlace() const;
    // The end of this pass changes what is on air.
    bool endChanges() const;
    // Time until the autopilot fires, when it will.
    std::optional<double> autopilotDueMs() const;
    // Time until the next on-air change: the end (when it changes something) or the autopilot.
    std::optional<double> changeInMs() const;

private:
    bool isLoop() const;
    bool planIsOff() const;
    bool atItsEnd() const;
    double remainingToEnd() const;
    double afterMs() const;
    std::int64_t passesNeeded() const;
    bool currentPassFires() const;
    bool due() const;
    bool pending() const;
    void store(LayerTick tick, double now);

    bool passFired_ = false;
    bool secondsFired_ = false;
    bool fadeBegun_ = false;
    bool endReported_ = false;
    bool decoderEnded_ = false;
    bool running_ = false;
    double startedAtMs_ = 0;
    double inMs_ = 0;
    double endMs_ = 0;
    std::string playMode_ = "Loop";
    AutopilotPlan plan_;
    std::int64_t transitionMs_ = 0;
    std::int64_t loops_ = 0;
    bool ended_ = false;
    double positionMs_ = 0;
    double nowMs_ = 0;
    std::optional<double> missedAt_;
    LayerTick missed_;
};

} // namespace dorv
