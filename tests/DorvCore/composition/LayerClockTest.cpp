/*
 * Checks LayerClock, the per-layer playback clock. start fixes the in point, end, play mode,
 * autopilot plan and transition. Each observe(now, position, decoderEnded) then returns a
 * LayerTick flagging a wrap, an autopilot fire, a fade or the end. The clock keeps state between
 * observations (loop count, whether a pass has fired, latched ends), so every scenario feeds one
 * clock in time order, mostly through play. Follower clocks also store their last tick for later
 * pickup, and adopt/adoptSample move the start time and loop count to match reported timing.
 */
#include "DorvCore/composition/LayerClock.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace dorv;

namespace {

// Shorthands for the ticks observe returns; the first of the four flags is the wrap, since
// wrapOnly and wrapFire differ only in their first two.
const LayerTick none = LayerTick::none();
const LayerTick fire{false, true, false, false};
const LayerTick wrapFire{true, true, false, false};
const LayerTick wrapOnly{true, false, false, false};
const LayerTick fade{false, false, true, false};
const LayerTick endTick{false, false, false, true};

// Forwards to the AutopilotPlan constructor so cases read as plan(mode, when, after).
AutopilotPlan plan(const char *mode, const char *when, std::int64_t after) {
    return AutopilotPlan(mode, when, after);
}

// A clip started at time 0 with in point 0; each step observes one position at one time.
struct Step {
    double now;
    double position;
    LayerTick tick;
};

// Each step must yield exactly its tick, the same decoderEnded goes with every step, and a failure
// names the step's time and position; order matters because the clock remembers earlier steps.
void play(LayerClock &clock, const std::vector<Step> &steps, bool decoderEnded = false) {
    for (const Step &s : steps)
        EXPECT_EQ(clock.observe(s.now, s.position, decoderEnded), s.tick)
            << "at " << s.now << " ms, position " << s.position;
}

} // namespace

TEST(LayerClock, StartNormalisesItsInputs) {
    LayerClock clock;
    // Every argument is out of range here: the negative in point and transition read as 0, the NaN
    // end as 0, lowercase "loop" falls back to "Loop" (as "onceclear" does below, so names match
    // case-sensitively), and the unknown "Sometimes" turns the plan into End/1 while the valid
    // mode Next stays.
    clock.start(0, -5, std::numeric_limits<double>::quiet_NaN(), "loop", plan("Next", "Sometimes", 0), -5);
    EXPECT_EQ(clock.inMs(), 0);
    EXPECT_EQ(clock.endMs(), 0);
    EXPECT_EQ(clock.playMode(), "Loop");
    EXPECT_EQ(clock.plan(), plan("Next", "End", 1));
    EXPECT_EQ(clock.transitionMs(), 0);

    // A missing play mode means Loop, the unknown mode "Jump" becomes Off with End/1, and a 20000
    // ms transition comes back as 10000 although the clip lasts only 1000 ms.
    clock.start(0, 0, 1000, std::nullopt, plan("Jump", "Loops", 3), 20000);
    EXPECT_EQ(clock.playMode(), "Loop");
    EXPECT_EQ(clock.plan().mode, "Off");
    EXPECT_EQ(clock.plan().when, "End");
    EXPECT_EQ(clock.plan().after, 1);
    EXPECT_EQ(clock.transitionMs(), 10000);

    // Valid inputs are kept as given.
    clock.start(0, 0, 1000, "OnceHold", plan("Random", "Seconds", 7), 250);
    EXPECT_EQ(clock.playMode(), "OnceHold");
    EXPECT_EQ(clock.plan(), plan("Random", "Seconds", 7));
    clock.setPlayMode("OnceClear");
    EXPECT_EQ(clock.playMode(), "OnceClear");
    clock.setPlayMode("onceclear");
    EXPECT_EQ(clock.playMode(), "Loop");
}

TEST(LayerClock, StoppedClockIgnoresObservations) {
    LayerClock clock;
    // Before start nothing is observed: no tick, and the time stays 0.
    EXPECT_EQ(clock.observe(500, 100, false), none);
    EXPECT_EQ(clock.nowMs(), 0);
    clock.start(1000, 0, 10000, "Loop", plan("Off", "End", 1), 0);
    clock.observe(1500, 500, false);
    clock.stop();
    // After stop the last observed time and position (1500, 500) remain readable, but onAirMs
    // drops to 0.
    EXPECT_EQ(clock.observe(2000, 1000, false), none);
    EXPECT_EQ(clock.nowMs(), 1500);
    EXPECT_EQ(clock.positionMs(), 500);
    EXPECT_EQ(clock.onAirMs(), 0);
}

TEST(LayerClock, LoopWraps) {
    struct Case {
        double before, after;
        bool wraps;
    };
    // A backward step counts as a wrap only when it exceeds 300 ms: 5000 to 4699 (301) and 301 to
    // 0 wrap, 5000 to 4800 (200) and 300 to 0 do not; each wrap adds one loop.
    const Case cases[] = {{5000, 200, true},  {200, 100, false}, {5000, 4800, false},
                          {5000, 4699, true}, {301, 0, true},    {300, 0, false}};
    for (const Case &c : cases) {
        LayerClock clock;
        clock.start(0, 0, 10000, "Loop", plan("Off", "End", 1), 0);
        clock.observe(10, c.before, false);
        EXPECT_EQ(clock.observe(20, c.after, false).wrapped, c.wraps) << c.before << " -> " << c.after;
        EXPECT_EQ(clock.loops(), c.wraps ? 1 : 0);
    }
    // Without a timeline nothing wraps.
    LayerClock live;
    // An end of 0 means no timeline, so even a 5000 to 0 jump is no wrap.
    live.start(0, 0, 0, "Loop", plan("Off", "End", 1), 0);
    live.observe(10, 5000, false);
    EXPECT_EQ(live.observe(20, 0, false), none);
}

TEST(LayerClock, OnceClearFadesThenEnds) {
    LayerClock clock;
    clock.start(0, 0, 10000, "OnceClear", plan("Off", "End", 1), 1000);
    // With end 10000 and a 1000 ms transition the fade comes once at 10000 - 1000 = 9000 and the
    // end once at 10000; a position past the end still leaves remainingMs at 0.
    play(clock, {{100, 8999, none}, {200, 9000, fade}, {300, 9500, none}, {400, 10000, endTick}, {500, 10100, none}});
    EXPECT_TRUE(clock.ended());
    EXPECT_TRUE(clock.running()); // reaching the end does not stop the clock
    EXPECT_EQ(clock.remainingMs(), 0);

    // Both conditions at once: the fade first, the end in a later observation.
    LayerClock late;
    late.start(0, 0, 10000, "OnceClear", plan("Off", "End", 1), 1000);
    // The third observation at the same position gives nothing, so each tick is still given only
    // once.
    play(late, {{100, 10000, fade}, {200, 10000, endTick}, {300, 10000, none}});

    // Without a transition: the end only.
    LayerClock cut;
    cut.start(0, 0, 10000, "OnceClear", plan("Off", "End", 1), 0);
    play(cut, {{100, 9990, none}, {200, 10000, endTick}});
}

TEST(LayerClock, OnceHoldEndsOnceAndHonoursTheDecoder) {
    LayerClock clock;
    clock.start(0, 0, 10000, "OnceHold", plan("Off", "End", 1), 1000);
    // The holding clip ends once at its end point; repeating position 10000 gives nothing more.
    play(clock, {{100, 9500, none}, {200, 10000, endTick}, {300, 10000, none}});

    // The decoder's end counts even before the end point, and latches.
    LayerClock early;
    early.start(0, 0, 10000, "OnceHold", plan("Off", "End", 1), 0);
    // Position 9000 is 1000 ms short of the end, yet remainingMs reads 0 afterwards even though
    // the next observation passes false.
    EXPECT_EQ(early.observe(100, 9000, true), endTick);
    EXPECT_EQ(early.observe(200, 9000, false), none);
    EXPECT_EQ(early.remainingMs(), 0);

    // A looping clip ignores the decoder's end.
    LayerClock loop;
    loop.start(0, 0, 10000, "Loop", plan("Off", "End", 1), 0);
    // remainingMs stays 10000 - 9999 = 1.
    EXPECT_EQ(loop.observe(100, 9999, true), none);
    EXPECT_EQ(loop.remainingMs(), 1);
}

TEST(LayerClock, EndAutopilotFiresEveryPassAheadOfTheEnd) {
    LayerClock clock;
    clock.start(0, 0, 10000, "Loop", plan("Next", "End", 1), 500);
    // The fire point sits leadMs before the end: 10000 - 560 = 9440, so 9439 gives nothing and
    // 9440 fires.
    EXPECT_EQ(clock.leadMs(), 560);
    // Each pass fires once (9450 is quiet); the wrap to 100 carries no fire because that pass
    // already fired, and the next pass fires again at 9440.
    play(clock, {{100, 9439, none},
                 {200, 9440, fire},
                 {300, 9450, none},
                 {400, 100, wrapOnly},
                 {500, 9440, fire},
                 {600, 9999, none}});
    EXPECT_EQ(clock.loops(), 1);
}

TEST(LayerClock, WrapFiresAPassWhoseLeadWasMissed) {
    LayerClock clock;
    clock.start(0, 0, 10000, "Loop", plan("Next", "End", 1), 500);
    // The first pass wraps at 5000 without reaching 9440, so its fire rides on the wrap; the new
    // pass then fires on reaching 9500.
    play(clock, {{100, 5000, none}, {200, 50, wrapFire}, {300, 5000, none}, {400, 9500, fire}});
}

TEST(LayerClock, LoopsAutopilotFiresInTheNthPass) {
    LayerClock clock;
    clock.start(0, 0, 10000, "Loop", plan("Next", "Loops", 3), 0);
    // Before any wrap the due time is three passes of 10000 ms from position 0, and the end does
    // not yet change the clip.
    EXPECT_EQ(clock.autopilotDueMs(), 30000);
    EXPECT_EQ(clock.changeInMs(), 30000);
    EXPECT_FALSE(clock.endChanges());
    play(clock, {{9950, 9950, none}, {10050, 50, wrapOnly}, {19950, 9950, none}, {20050, 50, wrapOnly}});
    // In the third pass at position 50 the due time is 10000 - 50 = 9950, counted to the end
    // rather than to the fire point, and the end now changes the clip.
    EXPECT_EQ(clock.autopilotDueMs(), 9950);
    EXPECT_TRUE(clock.endChanges());
    // 9945 lies within the lead before the end and 9900 does not, so the third pass fires at 9945.
    play(clock, {{29900, 9900, none}, {29945, 9945, fire}, {30050, 50, wrapOnly}});
    // The next pass counts as a passing one again ("Loops" fires in every pass once reached).
    EXPECT_EQ(clock.loops(), 3);
}

TEST(LayerClock, SelfTargetFiresWithTheWrap) {
    LayerClock clock;
    clock.selfTarget = true;
    // A plan aimed at the clip's own layer restarts it in place: the end changes nothing and
    // neither a due time nor a change time is reported.
    clock.start(0, 0, 10000, "Loop", plan("Next", "Loops", 3), 0);
    EXPECT_TRUE(clock.restartsInPlace());
    EXPECT_FALSE(clock.endChanges());
    EXPECT_FALSE(clock.autopilotDueMs().has_value());
    EXPECT_FALSE(clock.changeInMs().has_value());
    // Passes one and two wrap plainly; in the third, 9999 is past the usual fire point yet quiet,
    // and the fire arrives with the wrap at 30010.
    play(clock, {{9990, 9990, none},
                 {10010, 10, wrapOnly},
                 {19990, 9990, none},
                 {20010, 10, wrapOnly},
                 {29999, 9999, none},
                 {30010, 10, wrapFire}});

    // A clip that plays once fires at its end when it targets its own layer, before ending.
    LayerClock once;
    once.selfTarget = true;
    once.start(0, 0, 10000, "OnceHold", plan("First", "End", 1), 0);
    // The fire takes the observation at 10000, so the end tick waits for the next one at 10100.
    play(once, {{9990, 9990, none}, {10000, 10000, fire}, {10100, 10000, endTick}});
}

TEST(LayerClock, SecondsAutopilotFiresOnce) {
    LayerClock clock;
    // Seconds run from the start time 5000, so the 1 s is due at now 6000; it fires once and the
    // due time is gone afterwards, even at 20000.
    clock.start(5000, 0, 10000, "Loop", plan("Next", "Seconds", 0), 0); // behaves as 1 s
    EXPECT_EQ(clock.autopilotDueMs(), 1000);
    play(clock, {{5999, 999, none}, {6000, 1000, fire}, {6100, 1100, none}, {20000, 9000, none}});
    EXPECT_FALSE(clock.autopilotDueMs().has_value());

    // A "Seconds" autopilot that comes before the end holds back the end fade until it has fired.
    LayerClock once;
    once.start(0, 0, 3500, "OnceClear", plan("Next", "Seconds", 3), 1000);
    // Without the autopilot the fade would come at 3500 - 1000 = 2500; it waits for the fire at
    // 3000 and follows at 3100.
    play(once, {{2600, 2600, none}, {3000, 3000, fire}, {3100, 3100, fade}, {3500, 3500, endTick}});
    // One that would come after the end does not.
    LayerClock late;
    late.start(0, 0, 2000, "OnceHold", plan("Next", "Seconds", 3), 0);
    play(late, {{100, 100, none}, {1500, 1500, none}}); // pending: 3000 <= 1500 + 500 fails
    // The end at 2000 comes without any fire.
    EXPECT_EQ(late.observe(2000, 2000, false), endTick);
}

TEST(LayerClock, FollowerKeepsMissedTicks) {
    LayerClock clock;
    clock.follower = true;
    clock.start(0, 0, 10000, "Loop", plan("Next", "End", 1), 0);
    // A follower also stores the tick with the time it came, here 9950.
    EXPECT_EQ(clock.observe(9950, 9950, false), fire); // returned as usual
    EXPECT_EQ(clock.missed(), fire);
    EXPECT_EQ(clock.missedAt(), 9950);
    // takeMissed hands the stored tick over once; 11950 is 2000 ms after 9950 and still accepted.
    EXPECT_EQ(clock.takeMissed(11950), fire);
    EXPECT_EQ(clock.takeMissed(11950), none);

    clock.restart(0);
    clock.observe(9950, 9950, false);
    // 11951 is 2001 ms after the tick, too late, so nothing is handed over.
    EXPECT_EQ(clock.takeMissed(11951), none);

    // The stored tick never carries the wrap.
    clock.restart(0);
    clock.observe(5000, 5000, false);
    EXPECT_EQ(clock.observe(5100, 10, false), wrapFire);
    EXPECT_EQ(clock.missed(), fire);

    // End ticks of a clip that clears are kept; those of one that holds are not.
    LayerClock clears;
    clears.follower = true;
    clears.start(0, 0, 10000, "OnceClear", plan("Off", "End", 1), 1000);
    clears.observe(9000, 9000, false);
    EXPECT_EQ(clears.missed(), fade);
    // The end tick replaces the stored fade.
    clears.observe(10000, 10000, false);
    EXPECT_EQ(clears.missed(), endTick);
    LayerClock holds;
    holds.follower = true;
    holds.start(0, 0, 10000, "OnceHold", plan("Off", "End", 1), 0);
    EXPECT_EQ(holds.observe(10000, 10000, false), endTick);
    EXPECT_FALSE(holds.missedAt().has_value());
    // Stopping drops any stored tick.
    clears.stop();
    EXPECT_FALSE(clears.missedAt().has_value());
}

TEST(LayerClock, AdoptsTheMastersTiming) {
    LayerClock clock;
    clock.start(10000, 0, 10000, "Loop", plan("Off", "End", 1), 0);
    clock.observe(10500, 2000, false);
    // A sample at 10099 is 501 ms older than now 10600 and refused; at 10100 (500 ms) it is
    // adopted, giving start 10600 - 4000 = 6600 and 2 loops.
    EXPECT_FALSE(clock.adoptSample(10600, 10099, 4000, 2));
    EXPECT_TRUE(clock.adoptSample(10600, 10100, 4000, 2));
    EXPECT_EQ(clock.startedAtMs(), 6600);
    EXPECT_EQ(clock.loops(), 2);
    // Near the loop point nothing is adopted.
    clock.observe(10700, 9800, false);
    EXPECT_FALSE(clock.adoptSample(10800, 10700, 1000, 0));
    clock.observe(10900, 100, false);
    EXPECT_FALSE(clock.adoptSample(11000, 10900, 1000, 0));
    // The negative position and loop count are clamped to 0, so the start becomes now, 11000.
    clock.adopt(11000, -50, -3);
    EXPECT_EQ(clock.startedAtMs(), 11000);
    EXPECT_EQ(clock.loops(), 0);
    clock.stop();
    // A stopped clock adopts nothing.
    EXPECT_FALSE(clock.adoptSample(20000, 19000, 100, 1));

    // A fired "Seconds" autopilot is re-armed when the master started later than we thought.
    LayerClock seconds;
    seconds.follower = true;
    seconds.start(0, 0, 60000, "Loop", plan("Next", "Seconds", 5), 0);
    EXPECT_EQ(seconds.observe(5000, 5000, false), fire);
    seconds.adopt(5200, 1000, 0); // master started at 4200: 5 s not over yet
    // Re-arming also drops the stored fire.
    EXPECT_FALSE(seconds.missedAt().has_value());
    EXPECT_EQ(seconds.autopilotDueMs(), 4200); // from the last observation at 5000
    // From the adopted start 4200 the 5 s end at 9200, where the autopilot fires a second time.
    EXPECT_EQ(seconds.observe(9200, 9200, false), fire);
}

TEST(LayerClock, TimingValues) {
    LayerClock clock;
    // In point 2000, end 12000, started at 1000; at now 3500 and position 4500: duration 10000,
    // elapsed 4500 - 2000 = 2500, remaining 12000 - 4500 = 7500, progress 2500 / 10000, on air
    // 3500 - 1000.
    clock.start(1000, 2000, 12000, "OnceHold", plan("Off", "End", 1), 0);
    clock.observe(3500, 4500, false);
    EXPECT_TRUE(clock.hasTimeline());
    EXPECT_EQ(clock.durationMs(), 10000);
    EXPECT_EQ(clock.elapsedMs(), 2500);
    EXPECT_EQ(clock.remainingMs(), 7500);
    EXPECT_DOUBLE_EQ(clock.progress(), 0.25);
    EXPECT_EQ(clock.onAirMs(), 2500);
    EXPECT_TRUE(clock.endChanges());
    EXPECT_EQ(clock.changeInMs(), 7500);
    // warn(s) asks whether the change comes within s seconds: 7500 ms is within 8 s but not within
    // 7 s.
    EXPECT_FALSE(clock.warn(0));
    EXPECT_FALSE(clock.warn(7));
    EXPECT_TRUE(clock.warn(8));

    // A negative seek reads back as position 0, not the in point 2000, and elapsed and progress
    // stop at 0.
    clock.seeked(-10);
    EXPECT_EQ(clock.positionMs(), 0);
    EXPECT_EQ(clock.elapsedMs(), 0);
    EXPECT_EQ(clock.progress(), 0);
    clock.setEnd(0);
    EXPECT_FALSE(clock.hasTimeline());
    EXPECT_EQ(clock.durationMs(), 0);
    EXPECT_FALSE(clock.changeInMs().has_value());
    // The second argument sets the in point too, so the duration becomes 5000 - 1000.
    clock.setEnd(5000, 1000);
    EXPECT_EQ(clock.inMs(), 1000);
    EXPECT_EQ(clock.durationMs(), 4000);

    // warn at the 10 s boundary.
    LayerClock loop;
    loop.start(0, 0, 20000, "Loop", plan("Next", "End", 1), 0);
    // The bound is inclusive: 10000 ms warns at 10 s, 10001 does not.
    loop.observe(100, 10000, false);
    EXPECT_EQ(loop.changeInMs(), 10000);
    EXPECT_TRUE(loop.warn(10));
    loop.observe(200, 9999, false);
    EXPECT_EQ(loop.changeInMs(), 10001);
    EXPECT_FALSE(loop.warn(10));
    // Position 9999 of a 20000 ms clip is far from the loop point; 19800, 200 ms before the end,
    // counts as near.
    EXPECT_TRUE(loop.nearLoopPoint() == false);
    loop.observe(300, 19800, false);
    EXPECT_TRUE(loop.nearLoopPoint());
}
