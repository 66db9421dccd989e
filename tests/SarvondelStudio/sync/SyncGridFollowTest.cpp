// A slave's grid follows the master's: the applier carries out the follower's corrections (start, eject,
// seek, play and pause) through the grid engine, on a locked slave too, and what a peer forges changes
// nothing it should not.
#include "../grid/GridTestSupport.h"

#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/sync/SyncApplier.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dorv;
using namespace dorv::test;

namespace {

constexpr double clipMs = 8000; // the project's clips
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// The grid project on a computer that has just become the slave of "Palco".
class GridFollow : public ::testing::Test {
protected:
    void SetUp() override {
        SyncStatus status;
        status.role = SyncRole::slave;
        status.connected = true;
        status.partnerName = "Palco";
        sync().status.set(status);
        sync().onRoleChanged(SyncRole::slave, RoleChangeReason::linked);
        ASSERT_TRUE(project.vm->isSlaveLocked());
        ASSERT_TRUE(engine().isEnabled());
    }

    SyncViewModel &sync() { return project.vm->sync(); }
    SyncApplier &applier() { return sync().applier(); }
    CompositionEngine &engine() { return project.engine(); }
    Uuid item(int index) const { return project.vm->project()->items[std::size_t(index)]->id; }

    // A master layer playing (or standing paused) in a column at a position; sampled "now", so the applier
    // adds no time to it.
    LiveLayer onAir(int layer, int column, int itemIndex, double positionMs, bool playing = true) const {
        LiveLayer live(project.layerId(layer));
        live.columnId = project.columnId(column);
        live.itemId = item(itemIndex);
        live.playing = playing;
        live.positionMs = positionMs;
        return live;
    }
    LiveLayer empty(int layer) const { return LiveLayer(project.layerId(layer)); }

    static LiveState stateOf(std::vector<LiveLayer> layers) {
        LiveState state;
        state.at = 1;
        state.composition = LiveComposition();
        state.composition->layers = std::move(layers);
        return state;
    }

    // The master's live states, one per pass, until `done` holds; false at the deadline.
    bool follow(const std::function<LiveState()> &master, const std::function<bool()> &done, double seconds = 20) {
        return eventually(
            [&] {
                applier().applyLive(master());
                return done();
            },
            seconds);
    }

    const LocalLayerState &local(int layer) {
        locals_ = engine().localLayers();
        for (const auto &state : locals_)
            if (state.layerId == project.layerId(layer))
                return state;
        throw std::runtime_error("no such layer");
    }
    // The layer plays the master's cell within the follower's tolerance of the master's position.
    bool inStep(int layer, int column, double masterMs) {
        const LocalLayerState &state = local(layer);
        if (state.columnId != project.columnId(column) || !state.ready)
            return false;
        const double tolerance = std::max(applier().follower().minThresholdMs,
                                          applier().follower().thresholdFrames * applier().follower().frameMs);
        double error = std::fmod(state.positionMs - masterMs, clipMs);
        if (error > clipMs / 2)
            error -= clipMs;
        if (error < -clipMs / 2)
            error += clipMs;
        return std::abs(error) <= tolerance;
    }

    GridProject project{2, 3};

private:
    std::vector<LocalLayerState> locals_;
};

// The master's clip position, running from `startMs` at the moment of the call.
std::function<double()> masterClock(double startMs) {
    const double began = Clock::seconds() * 1000;
    return [=] { return std::fmod(startMs + Clock::seconds() * 1000 - began, clipMs); };
}

} // namespace

TEST_F(GridFollow, AMissedStartIsMadeAtTheMastersPositionPlayingOrPaused) {
    auto red = masterClock(2000);
    auto master = [&] { return stateOf({onAir(0, 0, 0, red()), onAir(1, 1, 1, 3000, false)}); };
    ASSERT_TRUE(follow(master, [&] { return inStep(0, 0, red()) && inStep(1, 1, 3000); }))
        << "layer 1 at " << local(0).positionMs << ", master at " << red() << "; layer 2 at " << local(1).positionMs;
    EXPECT_TRUE(local(0).playing);
    EXPECT_FALSE(local(1).playing) << "the start paired with a pause stands paused";
    EXPECT_TRUE(applier().following());
    EXPECT_TRUE(project.vm->isSlaveLocked()) << "the corrections passed the slave's lock";
    EXPECT_FALSE(project.vm->isDirty()) << "following changes nothing of the project";

    // The master plays its paused clip on: the slave's plays on.
    auto blue = masterClock(3000);
    ASSERT_TRUE(follow(
        [&] {
            return stateOf({onAir(0, 0, 0, red()), onAir(1, 1, 1, blue())});
        },
        [&] { return local(1).playing && inStep(1, 1, blue()); }));
}

TEST_F(GridFollow, ADriftedClipIsSoughtToTheMastersPosition) {
    ASSERT_EQ(engine().startRemote(project.layerId(0), project.columnId(0), 0, true), std::nullopt);
    ASSERT_TRUE(eventually([&] { return local(0).ready && local(0).playing; }));
    // The master is three seconds further on, however long a busy machine took to start the clip here.
    auto red = masterClock(std::fmod(local(0).positionMs + 3000, clipMs));
    ASSERT_TRUE(follow(
        [&] {
            return stateOf({onAir(0, 0, 0, red()), empty(1)});
        },
        [&] { return inStep(0, 0, red()); }))
        << "local " << local(0).positionMs << ", master " << red();
    EXPECT_LE(applier().follower().maxAbsErrorMs(), 3 * applier().follower().frameMs);
}

TEST_F(GridFollow, AnEjectOnTheMasterEjectsOnTheSlave) {
    auto red = masterClock(1000);
    ASSERT_TRUE(follow(
        [&] {
            return stateOf({onAir(0, 0, 0, red()), onAir(1, 1, 1, red())});
        },
        [&] { return project.playing(0) && project.playing(1); }));

    // The master's grid event ejecting layer 2.
    CompositionEventBody eject;
    eject.seq = 1;
    eject.action = "Eject";
    eject.starts = {CompositionStart(project.layerId(1))};
    applier().applyCompositionEvent(eject, 20);
    ASSERT_TRUE(eventually([&] { return !project.playing(1); }));
    EXPECT_EQ(project.playing(0), project.columnId(0));

    // An eject the slave missed: the master's live state shows layer 1 empty.
    ASSERT_TRUE(follow([&] { return stateOf({empty(0), empty(1)}); }, [&] { return !project.playing(0); }));
    EXPECT_EQ(local(0).columnId, std::nullopt);
}

TEST_F(GridFollow, ForgedGridStatesAndEventsChangeNothingTheyShouldNot) {
    auto red = masterClock(1000);
    auto steady = [&] { return stateOf({onAir(0, 0, 0, red()), empty(1)}); };
    ASSERT_TRUE(follow(steady, [&] { return inStep(0, 0, red()); }));

    // Unknown layers, columns and inputs: the slave's grid stays as it is.
    const Uuid stranger = Uuid::random();
    LiveLayer unknownLayer = onAir(0, 0, 0, 1000);
    unknownLayer.layerId = stranger;
    LiveLayer unknownColumn = onAir(1, 0, 0, 1000);
    unknownColumn.columnId = stranger;
    LiveLayer unknownItem = onAir(1, 1, 1, 1000);
    unknownItem.itemId = stranger;
    for (const LiveLayer &forged : {unknownLayer, unknownColumn, unknownItem}) {
        for (int pass = 0; pass < 3; ++pass)
            applier().applyLive(stateOf({onAir(0, 0, 0, red()), forged}));
        EXPECT_TRUE(eventually([&] { return engine().batchCount() == 0; }));
        EXPECT_EQ(project.playing(0), project.columnId(0));
        EXPECT_EQ(project.playing(1), std::nullopt);
    }

    // Positions that are not a number, before the clip or far beyond it land inside the clip.
    for (double position : {notANumber, -5000.0, 1e300, std::numeric_limits<double>::infinity()}) {
        LiveLayer forged = onAir(1, 1, 1, position);
        forged.sampledAt = notANumber;
        forged.startedAt = -1e300;
        forged.loops = std::numeric_limits<std::int64_t>::max();
        ASSERT_TRUE(follow(
            [&] {
                return stateOf({onAir(0, 0, 0, red()), forged});
            },
            [&] { return local(1).columnId == project.columnId(1) && local(1).ready; }))
            << position;
        EXPECT_GE(local(1).positionMs, 0) << position;
        EXPECT_LE(local(1).positionMs, clipMs) << position;
        ASSERT_EQ(engine().ejectRemote(project.layerId(1)), std::nullopt);
        ASSERT_TRUE(eventually([&] { return !project.playing(1); }));
    }

    // Forged grid events: an unknown layer, a column this grid lacks (with a real input), a position
    // that is not a number, lateness beyond any bound.
    CompositionEventBody event;
    event.seq = 7;
    event.action = "Column";
    CompositionStart ghost(stranger);
    ghost.columnId = project.columnId(1);
    ghost.itemId = item(1);
    CompositionStart elsewhere(project.layerId(1));
    elsewhere.columnId = stranger;
    elsewhere.itemId = item(1);
    event.starts = {ghost, elsewhere};
    for (double late : {notANumber, 1e308, -1e308})
        applier().applyCompositionEvent(event, late);
    EXPECT_EQ(engine().applyRemote(event, 0), std::string(CompositionText::noColumn));
    EXPECT_TRUE(eventually([&] { return engine().batchCount() == 0; }));
    EXPECT_EQ(project.playing(1), std::nullopt) << "no clip of a column this grid lacks";
    CompositionStart blue(project.layerId(1));
    blue.columnId = project.columnId(1);
    blue.itemId = item(1);
    blue.startPositionMs = notANumber;
    event.starts = {blue};
    applier().applyCompositionEvent(event, notANumber);
    ASSERT_TRUE(eventually([&] { return local(1).columnId == project.columnId(1) && local(1).ready; }));
    EXPECT_LE(local(1).positionMs, clipMs);

    // The engine's entries answer a refusal for what this grid does not have, and take positions into
    // the clip.
    EXPECT_EQ(engine().startRemote(stranger, project.columnId(0), 0, true), std::string(CompositionText::noLayer));
    EXPECT_EQ(engine().startRemote(project.layerId(0), stranger, 0, true), std::string(CompositionText::noColumn));
    EXPECT_EQ(engine().startRemote(project.layerId(1), project.columnId(2), 0, true),
              std::string(CompositionText::emptyCell));
    EXPECT_EQ(engine().ejectRemote(stranger), std::string(CompositionText::noLayer));
    EXPECT_EQ(engine().seekRemote(stranger, 0), std::string(CompositionText::noLayer));
    EXPECT_EQ(engine().setPlayingRemote(stranger, false), std::string(CompositionText::noLayer));
    for (double position : {notANumber, -1e9, 1e300}) {
        EXPECT_EQ(engine().seekRemote(project.layerId(0), position), std::nullopt);
        EXPECT_TRUE(eventually([&] {
            const double at = local(0).positionMs;
            return at >= 0 && at <= clipMs;
        })) << position;
    }
    EXPECT_EQ(project.playing(0), project.columnId(0));
    EXPECT_FALSE(project.vm->isDirty());
}

TEST_F(GridFollow, AGridEventOlderThanTheAdoptedWholeProjectNeverComesOut) {
    auto red = masterClock(1000);
    auto master = [&] { return stateOf({onAir(0, 0, 0, red()), empty(1)}); };
    ASSERT_TRUE(follow(master, [&] { return inStep(0, 0, red()); }));

    // The master's fire of layer 2 in column 2 was read before the link fell; its whole project shows layer 2
    // empty after it. Applied before the whole project, its start may still wait for its first picture when
    // the project comes, or when the link is back before it; applied after it, it is behind it. Either way
    // layer 2 stays empty.
    enum class When { before, beforeTheLinkIsBack, after };
    std::int64_t seq = 0;
    for (const When when : {When::before, When::beforeTheLinkIsBack, When::after}) {
        SCOPED_TRACE(when == When::before                ? "read before the whole project"
                     : when == When::beforeTheLinkIsBack ? "read before the link was back"
                                                         : "applied after it");
        const bool before = when != When::after;
        CompositionEventBody older;
        older.seq = seq + 4;
        older.action = "Column";
        older.columnId = project.columnId(1);
        CompositionStart blue(project.layerId(1));
        blue.columnId = project.columnId(1);
        blue.itemId = item(1);
        older.starts = {blue};
        ProjectionUpdate whole;
        whole.docId = project.vm->document().syncDocId;
        whole.name = project.vm->project()->name;
        whole.projection.items = project.vm->project()->items;
        whole.projection.settings = project.vm->project()->settings->clone();
        whole.live = master();
        whole.live->composition->seq = seq + 5;

        if (before)
            applier().applyCompositionEvent(older, 0);
        if (when == When::beforeTheLinkIsBack) {
            sync().onRoleChanged(SyncRole::slave, RoleChangeReason::rejoin);
            EXPECT_TRUE(eventually([&] { return engine().batchCount() == 0; }));
            EXPECT_FALSE(project.playing(1)) << "layer 2 shows the fallen link's column";
        }
        applier().applyProjection(whole);
        if (!before)
            applier().applyCompositionEvent(older, 0);
        EXPECT_TRUE(eventually([&] { return engine().batchCount() == 0 && !project.playing(1); }))
            << "layer 2 shows the master's older column";
        EXPECT_EQ(project.playing(0), project.columnId(0));

        // The master's next fire is applied.
        CompositionEventBody next = older;
        next.seq = seq + 6;
        applier().applyCompositionEvent(next, 0);
        EXPECT_TRUE(eventually([&] { return project.playing(1) == project.columnId(1); }));
        ASSERT_EQ(engine().ejectRemote(project.layerId(1)), std::nullopt);
        ASSERT_TRUE(eventually([&] { return !project.playing(1) && engine().batchCount() == 0; }));
        seq += 10;
    }
}
