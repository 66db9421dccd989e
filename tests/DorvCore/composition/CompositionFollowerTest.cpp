#include "DorvCore/composition/CompositionFollower.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

const auto anyItem = [](const Uuid &) { return true; };

struct Follower : ::testing::Test {
    CompositionFollower follower;
    Uuid layer = Uuid::random();
    Uuid column = Uuid::random();
    Uuid item = Uuid::random();

    LiveComposition live(std::int64_t seq, LiveLayer master) {
        LiveComposition state;
        state.seq = seq;
        state.layers = {master};
        return state;
    }
    // The master layer plays the cell at `position`, sampled at master time `sampledAt`.
    LiveLayer playing(double position, double sampledAt = 0, bool isPlaying = true) {
        LiveLayer master(layer);
        master.columnId = column;
        master.itemId = item;
        master.playing = isPlaying;
        master.positionMs = position;
        master.sampledAt = sampledAt;
        return master;
    }
    LocalLayerState local(double position, bool isPlaying = true, double loop = 0) {
        LocalLayerState state;
        state.layerId = layer;
        state.columnId = column;
        state.itemId = item;
        state.playing = isPlaying;
        state.hasTiming = true;
        state.positionMs = position;
        state.loopLengthMs = loop;
        state.ready = true;
        return state;
    }
    LocalLayerState idle() {
        LocalLayerState state;
        state.layerId = layer;
        state.ready = true;
        return state;
    }
    std::vector<FollowAction> plan(const LiveComposition &state, const LocalLayerState &here, double now,
                                   double masterNow = 0) {
        return follower.plan(state, {here}, masterNow, now, anyItem);
    }
};

} // namespace

TEST_F(Follower, ReconcilesAPausedMasterCellWithStartAndPauseAtTheExpectedPosition) {
    auto actions = plan(live(0, playing(500, 0, false)), idle(), 10000);
    std::vector<FollowAction> expected{{FollowKind::start, layer, column, 500},
                                       {FollowKind::pause, layer, column, 500}};
    EXPECT_EQ(actions, expected);
    // Reconciled at most once every two seconds.
    EXPECT_TRUE(plan(live(0, playing(500, 0, false)), idle(), 11999).empty());
    EXPECT_EQ(plan(live(0, playing(500, 0, false)), idle(), 12000).size(), 2u);
}

TEST_F(Follower, ExpectedPositionAdvancesWithTheMasterClock) {
    auto actions = plan(live(0, playing(1000, 5000)), idle(), 10000, 5250);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], (FollowAction{FollowKind::start, layer, column, 1250}));
}

TEST_F(Follower, EjectsWhatTheMasterNoLongerPlaysButNotForAnUnusableItem) {
    LiveLayer empty(layer);
    EXPECT_EQ(plan(live(0, empty), local(100), 10000),
              (std::vector<FollowAction>{{FollowKind::eject, layer, std::nullopt, 0}}));
    auto missing = follower.plan(live(0, playing(0)), {idle()}, 0, 20000, [](const Uuid &) { return false; });
    EXPECT_TRUE(missing.empty());
}

TEST_F(Follower, EventsKeepTheirLayersQuiet) {
    CompositionEventBody event;
    event.seq = 3;
    CompositionStart start(layer);
    start.columnId = column;
    start.itemId = item;
    event.starts = {start};
    follower.noteEvent(event, 10000);
    // Within the quiet time no start; the gate holds too since the event is recent, so give it time.
    EXPECT_TRUE(plan(live(3, playing(0, 0, false)), idle(), 10200).empty());
    EXPECT_FALSE(plan(live(3, playing(0, 0, false)), idle(), 10300).empty());
    follower.noteLocalChange(layer, 20000);
    follower.noteLocalChange(layer, 19000); // an earlier deadline does not shorten the quiet
    LiveLayer empty(layer);
    EXPECT_TRUE(plan(live(3, empty), local(0), 20299).empty());
}

TEST_F(Follower, SequenceGateHoldsUntilTheEventArrivesOrTheMismatchHeals) {
    EXPECT_FALSE(plan(live(5, playing(0, 0, false)), idle(), 10000).empty()); // the first state is taken
    EXPECT_EQ(follower.lastSeq(), 5);
    LiveLayer empty(layer);
    // Ahead of the last event: held, then adopted after more than 1000 ms of mismatch.
    EXPECT_TRUE(plan(live(6, empty), local(0), 13000).empty());
    EXPECT_TRUE(plan(live(6, empty), local(0), 14000).empty());
    EXPECT_FALSE(plan(live(6, empty), local(0), 14001).empty());
    EXPECT_EQ(follower.lastSeq(), 6);
    // Behind a fresh event: held while the event is younger than a second.
    CompositionEventBody event;
    event.seq = 9;
    follower.noteEvent(event, 20000);
    EXPECT_TRUE(plan(live(8, empty), local(0), 20500).empty());
    EXPECT_FALSE(plan(live(8, empty), local(0), 21000).empty());
    follower.reset();
    EXPECT_FALSE(follower.lastSeq());
    follower.adopt(2);
    EXPECT_EQ(follower.lastSeq(), 2);
}

TEST_F(Follower, AnchorsAFreshClipThenLearnsTheSeekLatencyAndRetriesOnce) {
    // The first measurement of a new local clip seeks when it is more than a frame off.
    auto anchor = plan(live(0, playing(1000)), local(1100), 10000);
    ASSERT_EQ(anchor.size(), 1u);
    EXPECT_EQ(anchor[0], (FollowAction{FollowKind::seek, layer, column, 1040}));
    EXPECT_EQ(follower.errors().at(layer), 100);
    // Before 400 ms: no re-seek (the controller is settled).
    EXPECT_TRUE(plan(live(0, playing(1000)), local(1040), 10399).empty());
    // At 400 ms a residual of +40 ms teaches 40 - 0.75 * 40 = 10 and, above 33.3 ms, re-seeks once.
    auto retry = plan(live(0, playing(1000)), local(1040), 10400);
    ASSERT_EQ(retry.size(), 1u);
    EXPECT_EQ(retry[0], (FollowAction{FollowKind::seek, layer, column, 1010}));
    EXPECT_EQ(follower.seekLatencyMs(), 10);
    follower.reset();
    EXPECT_EQ(follower.seekLatencyMs(), 10); // survives a reset
    EXPECT_EQ(follower.frameMs, 1000.0 / 30.0);
}

TEST_F(Follower, ARetriedSeekIsNotRetriedAgain) {
    plan(live(0, playing(1000)), local(1100), 10000);
    EXPECT_EQ(plan(live(0, playing(1000)), local(1040), 10400).size(), 1u);
    // Its residual still teaches (10 - 0.75 * 40, bounded at 0) but asks for no further seek.
    EXPECT_TRUE(plan(live(0, playing(1000)), local(1040), 10800).empty());
    EXPECT_EQ(follower.seekLatencyMs(), 0);
}

TEST_F(Follower, AResidualOf250MsOrMoreTeachesNothing) {
    plan(live(0, playing(1000)), local(1100), 10000);
    EXPECT_TRUE(plan(live(0, playing(1000)), local(1300), 10400).empty());
    EXPECT_EQ(follower.seekLatencyMs(), 40);
}

TEST_F(Follower, ErrorsWrapWithinTheLoop) {
    plan(live(0, playing(20)), local(9990, true, 10000), 10000);
    EXPECT_EQ(follower.errors().at(layer), -30);
    EXPECT_EQ(follower.maxAbsErrorMs(), 30);
}

TEST_F(Follower, DriftIsCorrectedFromTheMedianOnceTheControllerSettled) {
    plan(live(0, playing(1000)), local(1010), 10000); // anchor within tolerance: no seek
    double now = 10000;
    std::vector<FollowAction> actions;
    for (int i = 0; i < 20 && actions.empty(); ++i)
        actions = plan(live(0, playing(1000)), local(1100), now += 100);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], (FollowAction{FollowKind::seek, layer, column, 1040}));
    EXPECT_GE(now, 11000); // not before the controller's settle time ran out
}

TEST_F(Follower, PlayAndPauseFollowTheMasterOnTheSameCell) {
    plan(live(0, playing(1000)), local(1000), 10000);
    auto pause = plan(live(0, playing(1000, 0, false)), local(1000), 10100);
    EXPECT_EQ(pause, (std::vector<FollowAction>{{FollowKind::pause, layer, column, 1000}}));
    auto notReady = local(1000, false);
    notReady.ready = false;
    EXPECT_TRUE(plan(live(0, playing(1000)), notReady, 10200).empty());
}

TEST_F(Follower, StartsToApplySkipWhatAlreadyPlaysNearTheExpectedPosition) {
    CompositionStart start(layer);
    start.columnId = column;
    start.itemId = item;
    start.startPositionMs = 1000;
    EXPECT_TRUE(follower.isAlreadyPlaying(start, local(1230), 200));
    EXPECT_FALSE(follower.isAlreadyPlaying(start, local(1300), 200));
    EXPECT_TRUE(follower.isAlreadyPlaying(start, local(1030), -50)); // a negative lateness counts as 0
    CompositionStart eject(layer);
    EXPECT_TRUE(follower.isAlreadyPlaying(eject, idle(), 0));
    EXPECT_FALSE(follower.isAlreadyPlaying(eject, local(0), 0));
    CompositionEventBody event;
    CompositionStart elsewhere(Uuid::random());
    event.starts = {start, elsewhere};
    auto starts = follower.startsToApply(event, {local(1000)}, 0);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], elsewhere);
}
