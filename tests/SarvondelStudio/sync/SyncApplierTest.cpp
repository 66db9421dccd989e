// The slave's applier: the master's project (replacement, baseline, local copy), its events' bookkeeping,
// the program position it knows, the inputs it may play, its decks and its preferences.
#include "../main/ControllerTestSupport.h"
#include "core/TempDir.h"

#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectSettings.h"
#include "DorvCore/sync/SyncStatus.h"
#include "DorvCore/wire/TextBounds.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/sync/SyncApplier.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

using namespace dorv;
using namespace dorv::test;

namespace {

class Applier : public ::testing::Test {
protected:
    void SetUp() override { freshDataFolder(); }

    // Fills only the document id, name and items; every other field of the update, including its
    // live state, keeps its default.
    static ProjectionUpdate update(const Uuid &docId, const std::string &name,
                                   std::vector<std::shared_ptr<MediaItem>> items) {
        ProjectionUpdate u;
        u.docId = docId;
        u.name = name;
        u.projection.items = std::move(items);
        return u;
    }

    // The live state gets at = 1 and a program deck built from the arguments; its event sequence
    // stays at the default unless a test sets it.
    static LiveState programOn(const std::optional<Uuid> &item, bool idle, bool playing, double positionMs) {
        LiveState live;
        live.at = 1;
        live.program.itemId = item;
        live.program.idle = idle;
        live.program.playing = playing;
        live.program.positionMs = positionMs;
        return live;
    }

    // A slave following the master's project "Culto" of two colours, "Azul" (`first`) and "Vermelho".
    struct TwoColourSlave {
        // dir is declared before vm and applier, so it already exists when the body points the
        // media folder into it; applier must stay declared after vm, as it binds to vm's sync
        // controller.
        explicit TwoColourSlave(AppSettings &settings) : vm(settings), applier(vm.sync().applier()) {
            vm.sync().settings()->mediaFolder = dir.path().string();
        }
        void follow() {
            // Resetting first clears any baseline, so the first projection is taken as a whole
            // project.
            applier.reset();
            applier.applyProjection(update(
                docId, "Culto",
                {MediaItem::fromSolidColor("#FF2040A0", "Azul"), MediaItem::fromSolidColor("#FFA02040", "Vermelho")}));
            // An ASSERT here only leaves follow(), which is why callers wrap it in
            // ASSERT_NO_FATAL_FAILURE.
            ASSERT_EQ(vm.inputs().items().size(), 2u);
            first = vm.inputs().items()[0];
            second = vm.inputs().items()[1];
        }
        // Tests unpack this struct with a structured binding in declaration order, so adding or
        // reordering members breaks them.
        TempDir dir;
        MainViewModel vm;
        SyncApplier &applier;
        const Uuid docId = Uuid::random();
        std::shared_ptr<MediaItemViewModel> first, second;
    };

    AppSettings settings;
};

} // namespace

// The first projection replaces the project and schedules its local copy; after a reset the open
// project of the same id is the baseline, so a rename changes it in place.
TEST_F(Applier, AnotherDocumentReplacesTheProjectAndTheSameOneOnlyItsDifferences) {
    TempDir dir;
    MainViewModel vm(settings);
    vm.sync().settings()->mediaFolder = dir.path().string();
    SyncApplier &applier = vm.sync().applier();
    const Uuid docId = Uuid::random();

    applier.reset();
    applier.applyProjection(update(docId, "Culto", {MediaItem::fromSolidColor("#FF2040A0", "Azul")}));
    EXPECT_EQ(vm.document().syncDocId, docId) << "no baseline and another document: the whole project";
    EXPECT_EQ(vm.project()->name, "Culto");
    ASSERT_EQ(vm.inputs().items().size(), 1u);
    // The copy path is the media folder, then a folder named after the project, then the project
    // file, here Culto/Culto.dorv.
    EXPECT_EQ(vm.projectPath(), std::optional<std::string>((dir.path() / "Culto" / "Culto.dorv").string()));
    EXPECT_TRUE(applier.savePending());

    // Same document after a reset: the open project is the baseline and a rename is applied in place.
    auto kept = vm.inputs().items()[0];
    applier.reset();
    // The open project's own item is sent back unchanged, so only the name differs from the
    // baseline.
    auto same = update(docId, "Culto da noite", {vm.project()->items[0]});
    applier.applyProjection(same);
    EXPECT_EQ(vm.project()->name, "Culto da noite");
    ASSERT_EQ(vm.inputs().items().size(), 1u);
    EXPECT_EQ(vm.inputs().items()[0], kept) << "an unchanged input keeps its row";

    // stop() writes the pending copy at once, into a folder of the project's safe name.
    applier.stop();
    EXPECT_FALSE(applier.savePending());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Culto da noite" / "Culto da noite.dorv"));
    vm.shutdown(nullptr);
}

// A 1 MiB name and a 200 KiB text must come out cut to TextBounds::nameChars and
// TextBounds::textBytes, in items, layers and composition columns alike.
TEST_F(Applier, AMastersNamesAndTextsAreCutToWhatAPeerMaySet) {
    TempDir dir;
    MainViewModel vm(settings);
    vm.sync().settings()->mediaFolder = dir.path().string();
    SyncApplier &applier = vm.sync().applier();
    const std::string huge(1 << 20, 'n');
    const std::string longText(200 * 1024, 't');
    auto composite = MediaItem::fromComposite(huge);
    composite->layers.push_back(std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = LayerSourceKind::text;
        d.name = huge;
        d.source = longText;
    }));
    auto colour = MediaItem::fromSolidColor("#FF2040A0", "Azul");
    auto grid = std::make_shared<CompositionSettings>();
    grid->columns.push_back(std::make_shared<CompositionColumn>());
    grid->columns[0]->name = huge;
    auto sent = update(Uuid::random(), "Culto", {composite, colour});
    // The composition grid rides in the projection's settings, so its column names go through the
    // same bounds as the items.
    sent.projection.settings->composition = grid;
    applier.applyProjection(sent);

    ASSERT_EQ(vm.project()->items.size(), 2u);
    const auto &shown = *vm.project()->items[0];
    EXPECT_EQ(shown.name, std::string(TextBounds::nameChars, 'n'));
    ASSERT_EQ(shown.layers.size(), 1u);
    const LayerData layer = shown.layers[0]->snapshot();
    EXPECT_EQ(layer.name, std::string(TextBounds::nameChars, 'n'));
    EXPECT_EQ(layer.source, std::string(TextBounds::textBytes, 't'));
    // Pointer equality shows an item within the bounds is kept as the same object, not copied.
    EXPECT_EQ(vm.project()->items[1], colour) << "a record within the bounds is taken as it came";
    ASSERT_TRUE(vm.project()->settings->composition);
    ASSERT_EQ(vm.project()->settings->composition->columns.size(), 1u);
    EXPECT_EQ(vm.project()->settings->composition->columns[0]->name, std::string(TextBounds::nameChars, 'n'));
    // What the sync engine still holds is not changed under it.
    EXPECT_EQ(composite->name, huge);
    EXPECT_EQ(composite->layers[0]->get(&LayerData::source), longText);
    EXPECT_EQ(grid->columns[0]->name, huge);
    // stop() writes any pending copy, so a copy-writing failure would show up here rather than
    // after the test.
    applier.stop();
    vm.shutdown(nullptr);
}

// With an empty project name the media folder stays empty after stop(): no folder and no file are
// made.
TEST_F(Applier, NoCopyIsWrittenWithoutAProjectName) {
    TempDir dir;
    MainViewModel vm(settings);
    vm.sync().settings()->mediaFolder = dir.path().string();
    SyncApplier &applier = vm.sync().applier();
    applier.applyProjection(update(Uuid::random(), "", {MediaItem::fromSolidColor("#FF2040A0", "Azul")}));
    applier.stop();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    vm.shutdown(nullptr);
}

// Sequences 5 then 3 leave 5, and a later take with sequence 6 raises it even though its input is
// unknown here.
TEST_F(Applier, EventsRaiseTheSequenceNeverLowerIt) {
    MainViewModel vm(settings);
    SyncApplier &applier = vm.sync().applier();
    SyncEvent loop(SyncEventKind::loop);
    loop.loop = true;
    for (std::int64_t seq : {5, 3}) {
        loop.eventSeq = seq;
        // A negative lateness is accepted; only the sequence bookkeeping is checked.
        applier.applyEvent(loop, -20);
    }
    EXPECT_EQ(applier.lastEventSeq(), 5) << "an older event never lowers the sequence";
    SyncEvent take(SyncEventKind::take);
    take.itemId = Uuid::random();
    take.eventSeq = 6;
    applier.applyEvent(take, 9000); // an input this computer lacks: logged, nothing else
    EXPECT_EQ(applier.lastEventSeq(), 6);
    // The take named an item not in this project, so the program deck stays idle.
    EXPECT_TRUE(vm.switcher->isProgramIdle());
    vm.shutdown(nullptr);
}

// Cases: an idle program or one with no item gives no position; paused at 1500.7 gives 1500;
// playing at 2500 gives 2500; a negative -40 is clamped to 0.
TEST_F(Applier, TheMastersProgramPosition) {
    MainViewModel vm(settings);
    SyncApplier &applier = vm.sync().applier();
    EXPECT_EQ(applier.masterProgramPositionMs(), std::nullopt) << "no live state yet";
    const Uuid item = Uuid::random();
    struct Case {
        LiveState live;
        std::optional<std::int64_t> expected;
    };
    // Without an engine the master's clock reads 0: no elapsed time is added to a playing deck.
    for (const Case &c : {Case{programOn(item, true, true, 900), std::nullopt},
                          Case{programOn(std::nullopt, false, true, 900), std::nullopt},
                          Case{programOn(item, false, false, 1500.7), 1500},
                          Case{programOn(item, false, true, 2500), 2500}, Case{programOn(item, false, true, -40), 0}}) {
        applier.applyLive(c.live);
        EXPECT_EQ(applier.masterProgramPositionMs(), c.expected) << c.live.program.positionMs;
    }
    vm.shutdown(nullptr);
}

TEST_F(Applier, InputsStillCopyingAreNotUsable) {
    MainViewModel vm(settings);
    SyncApplier &applier = vm.sync().applier();
    auto plain = MediaItem::fromSolidColor("#FF2040A0", "Azul");
    auto copying = MediaItem::fromFile("slate://copying/abc");
    auto composite = MediaItem::fromSolidColor("#FF000000", "Composto");
    // The item is made composite by hand so only its layer source carries the copying mark.
    composite->kind = MediaKind::composite;
    composite->layers.push_back(std::make_shared<CompositeLayer>([](LayerData &d) { d.source = "slate://copying/x"; }));
    EXPECT_FALSE(SyncApplier::isStillCopying(*plain));
    EXPECT_TRUE(SyncApplier::isStillCopying(*copying));
    EXPECT_TRUE(SyncApplier::isStillCopying(*composite)) << "a layer still copying counts, whatever the path";

    auto row = vm.inputs().addLiveInput(plain, false);
    EXPECT_TRUE(applier.itemUsable(row->id()));
    // An id not in the project is never usable.
    EXPECT_FALSE(applier.itemUsable(Uuid::random()));
    vm.shutdown(nullptr);
}

// The first live state sets the known sequence to 0; a later state announcing sequence 4 holds the
// decks until sequence 0 comes again.
TEST_F(Applier, DecksWaitForAnnouncedEventsThenFollowTheProgram) {
    MainViewModel vm(settings);
    SyncApplier &applier = vm.sync().applier();
    auto row = vm.inputs().addLiveInput(MediaItem::fromSolidColor("#FF2040A0", "Azul"), false);
    applier.reset();
    LiveState live = programOn(row->id(), false, true, 0);
    live.eventSeq = 0;
    applier.applyLive(live); // the first state sets the known sequence
    // Taking the program is not immediate, so the test waits up to 5 s for the deck to leave idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.switcher->isProgramIdle(); }, 5000));
    EXPECT_EQ(vm.switcher->program()->item(), row);

    // The master announces an event this computer has not applied: the decks stay as they are.
    live = programOn(std::nullopt, true, false, 0);
    live.eventSeq = 4;
    applier.applyLive(live);
    EXPECT_FALSE(vm.switcher->isProgramIdle());
    live.eventSeq = 0;
    applier.applyLive(live);
    EXPECT_TRUE(vm.switcher->isProgramIdle()) << "an idle master program stops this one";
    vm.shutdown(nullptr);
}

// After cut 3, a whole project arrives whose live state stands at sequence 5; adopting it must
// drop the wait for 4 and 5 so the program moves to the second input.
TEST_F(Applier, AWholeProjectEndsTheWaitForEventsLostBeforeIt) {
    // The master's cuts 4 and 5 never arrived (the link fell); its whole project comes again with the
    // live state after them, or with none and the live state follows.
    for (const bool withLive : {true, false}) {
        SCOPED_TRACE(withLive ? "the live state in the project" : "the live state after it");
        TwoColourSlave slave(settings);
        ASSERT_NO_FATAL_FAILURE(slave.follow());
        auto &[dir, vm, applier, docId, first, second] = slave;
        LiveState live = programOn(first->id(), false, true, 0);
        live.eventSeq = 3;
        applier.applyLive(live);
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.switcher->program()->item() == first; }, 5000));

        live = programOn(second->id(), false, true, 0);
        live.eventSeq = 5;
        // The open project's own items are sent again, so only the live state differs.
        auto again = update(docId, "Culto", {vm.project()->items[0], vm.project()->items[1]});
        again.live = withLive ? live : LiveState();
        applier.applyProjection(again);
        applier.applyLive(live);
        EXPECT_TRUE(QTest::qWaitFor([&] { return vm.switcher->program()->item() == second; }, 5000))
            << "the program still waits for events that will never come";
        vm.shutdown(nullptr);
    }
}

// After adopting a whole project at sequence 5, a take with sequence 4 must be ignored while one
// with sequence 6 is applied.
TEST_F(Applier, ATakeOlderThanTheAdoptedWholeProjectIsNotApplied) {
    // The master's cut 4 was read before the link fell and arrives after its whole project, whose live
    // state (in it, or the one after it) stands after cut 5.
    for (const bool withLive : {true, false}) {
        SCOPED_TRACE(withLive ? "the live state in the project" : "the live state after it");
        TwoColourSlave slave(settings);
        ASSERT_NO_FATAL_FAILURE(slave.follow());
        auto &[dir, vm, applier, docId, first, second] = slave;

        LiveState live = programOn(second->id(), false, true, 0);
        live.eventSeq = 5;
        auto whole = update(docId, "Culto", {vm.project()->items[0], vm.project()->items[1]});
        whole.live = withLive ? live : LiveState();
        applier.applyProjection(whole);
        applier.applyLive(live);
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.switcher->program()->item() == second; }, 5000));

        SyncEvent take;
        take.kind = SyncEventKind::take;
        take.itemId = first->id();
        take.effect = TakeEffect::cut;
        take.eventSeq = 4;
        applier.applyEvent(take, 0);
        // The live state is applied again so a wrongly taken cut would be corrected only if the
        // deck followed it; staying on second shows the cut itself was refused.
        applier.applyLive(live);
        EXPECT_TRUE(vm.switcher->program()->item() == second) << "the older cut was applied";

        // The master's next cut is.
        take.eventSeq = 6;
        applier.applyEvent(take, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return vm.switcher->program()->item() == first; }, 5000));
        vm.shutdown(nullptr);
    }
}

// Prefs that match the current values, with no shortcuts field, must leave the stored shortcuts as
// they were.
TEST_F(Applier, PreferencesTakeOnlyWhatDiffers) {
    MainViewModel vm(settings);
    SyncApplier &applier = vm.sync().applier();
    // Shortcuts are set after the view model exists, directly in the shared settings it reads.
    settings.shortcuts = std::map<std::string, std::string>{{"take", "Ctrl+T"}};
    OperatorPrefsBody same;
    same.showRecordWarning = vm.document().show.showRecordWarning();
    same.checkForUpdates = settings.checkForUpdates;
    applier.applyOperatorPrefs(same);
    EXPECT_EQ(settings.shortcuts, (std::map<std::string, std::string>{{"take", "Ctrl+T"}}));

    OperatorPrefsBody prefs;
    prefs.showRecordWarning = !vm.document().show.showRecordWarning();
    prefs.checkForUpdates = !settings.checkForUpdates;
    prefs.shortcuts = std::map<std::string, std::string>();
    // The sent values are kept before the call so the expectations compare against what was sent.
    const bool warning = *prefs.showRecordWarning;
    const bool updates = *prefs.checkForUpdates;
    applier.applyOperatorPrefs(prefs);
    EXPECT_EQ(vm.document().show.showRecordWarning(), warning);
    // The record warning is changed both in the show and in the stored settings.
    EXPECT_EQ(settings.showRecordWarning, warning);
    EXPECT_EQ(settings.checkForUpdates, updates);
    EXPECT_FALSE(settings.shortcuts) << "an empty map removes the stored shortcuts";
    vm.shutdown(nullptr);
}
