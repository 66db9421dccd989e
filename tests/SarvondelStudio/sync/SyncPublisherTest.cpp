// The master's publisher: the live state it captures, the preferences it sends, when it looks at the
// document, and the media file keys that travel with it.
#include "../main/ControllerTestSupport.h"
#include "core/TempDir.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/sync/SyncEngine.h"
#include "DorvCore/sync/SyncStore.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/sync/SyncFileInfo.h"
#include "SarvondelStudio/sync/SyncPublisher.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

using namespace dorv;
using namespace dorv::test;

namespace {

// Fixture with one AppSettings per test, which the tests build view models from or change
// directly.
class Publisher : public ::testing::Test {
protected:
    void SetUp() override { freshDataFolder(); }

    // An engine that is never started: what is handed to it only waits in its queue.
    static std::shared_ptr<SyncEngine> idleEngine() {
        return SyncEngine::create({}, std::make_shared<SyncSettings>(), std::make_shared<SyncStore>(std::nullopt),
                                  SyncIdentity("teste", "1.0"), NullSyncLog::shared(), SystemMonotonicClock::shared());
    }

    // Passed by reference to MainViewModel and read by OperatorPrefsBuilder::capture.
    AppSettings settings;
};

} // namespace

// Only the two volume cases bound the rest tolerance around 1.0: a difference of 0.00005 still
// counts as rest, while 0.0002 either way does not.
TEST_F(Publisher, LiveStateListsOnlyInputsAwayFromRest) {
    MainViewModel vm(settings);
    struct Case {
        const char *name;
        std::function<void(MediaItemViewModel &)> set;
        bool listed;
    };
    const std::vector<Case> cases{
        {"em repouso", [](MediaItemViewModel &) {}, false},
        {"volume 1.00005", [](MediaItemViewModel &row) { row.setVolume(1.00005); }, false},
        {"volume 1.0002", [](MediaItemViewModel &row) { row.setVolume(1.0002); }, true},
        {"volume 0.9998", [](MediaItemViewModel &row) { row.setVolume(0.9998); }, true},
        {"mudo", [](MediaItemViewModel &row) { row.setMuted(true); }, true},
        {"áudio", [](MediaItemViewModel &row) { row.setAudioOn(true); }, true},
    };
    std::vector<std::shared_ptr<MediaItemViewModel>> rows;
    for (const Case &c : cases) {
        // Each case gets its own solid-colour live input. Its id links the row to the captured
        // LiveInput.
        auto row = vm.inputs().addLiveInput(MediaItem::fromSolidColor("#FF2040A0", c.name), false);
        c.set(*row);
        rows.push_back(row);
    }
    // The time passed in, 1234, stamps both the state and the program's sample.
    const LiveState live = LiveStateBuilder::capture(vm.sync().host(), 1234);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const bool listed = std::any_of(live.inputs.begin(), live.inputs.end(),
                                        [&](const LiveInput &input) { return input.itemId == rows[i]->id(); });
        // The case name labels any mismatch.
        EXPECT_EQ(listed, cases[i].listed) << cases[i].name;
    }
    EXPECT_EQ(live.at, 1234);
    EXPECT_TRUE(live.program.idle);
    EXPECT_FALSE(live.program.itemId) << "an idle program names no input";
    EXPECT_EQ(live.program.sampledAt, 1234);
    EXPECT_FALSE(live.extraAuxActive) << "no extra output on: absent, not empty";
    EXPECT_FALSE(live.programTestCard) << "no test card: absent, not false";
    // The view model is shut down before it is destroyed at the end of the scope.
    vm.shutdown(nullptr);
}

TEST_F(Publisher, PreferencesAreAllPresent) {
    settings.showRecordWarning = false;
    settings.compositionCellSize = "G";
    // With no shortcuts set, the preferences still carry an empty map rather than leaving it
    // absent.
    settings.shortcuts.reset();
    const OperatorPrefsBody prefs = OperatorPrefsBuilder::capture(settings);
    EXPECT_EQ(prefs.showRecordWarning, false);
    EXPECT_EQ(prefs.checkForUpdates, settings.checkForUpdates);
    EXPECT_EQ(prefs.compositionClickFires, settings.compositionClickFires);
    EXPECT_EQ(prefs.compositionCellSize, std::optional<std::string>("G"));
    EXPECT_EQ(prefs.shortcuts, (std::map<std::string, std::string>())) << "no shortcuts: an empty map";
}

// Timeline: marks at 100 and 100.005 keep the first time. A tick at 100.010 is 10 ms in, under 30,
// so the change stays pending. A tick at 100.060 is 60 ms in and publishes it, into the idle
// engine's queue.
TEST_F(Publisher, AChangeWaitsThirtyMillisecondsAndOnlyWhileStarted) {
    MainViewModel vm(settings);
    SyncPublisher publisher(vm.sync().host(), idleEngine());
    double now = 100;
    // The publisher's clock is replaced so time moves only when the test says.
    publisher.nowSeconds = [&] { return now; };
    publisher.noteChange();
    // noteChange before start() records nothing.
    EXPECT_FALSE(publisher.hasPendingChange()) << "a stopped publisher marks nothing";

    publisher.start();
    // Calling start twice leaves the publisher started.
    publisher.start();
    EXPECT_TRUE(publisher.started());
    publisher.noteChange();
    now += 0.005;
    publisher.noteChange(); // the first mark's time is kept
    now += 0.005;
    publisher.onTick();
    EXPECT_TRUE(publisher.hasPendingChange()) << "10 ms after the change: not yet";
    now += 0.05;
    publisher.onTick();
    EXPECT_FALSE(publisher.hasPendingChange()) << "the next tick publishes it";

    publisher.noteChange();
    // A change noted just before stop() is dropped rather than published.
    publisher.stop();
    EXPECT_FALSE(publisher.started());
    EXPECT_FALSE(publisher.hasPendingChange()) << "stopping forgets the pending change";
    vm.shutdown(nullptr);
}

TEST_F(Publisher, FileKeysAreComputedOnceInTheBackground) {
    TempDir dir;
    const auto path = dir.file("clipe.mov");
    { std::ofstream(path) << std::string(5 << 20, 'x'); }
    auto index = std::make_shared<FileIndex>();
    SyncFileInfo files(index);
    int arrived = 0;
    // keyArrived counts finished key jobs; it fires from the event loop that qWaitFor runs.
    files.keyArrived = [&] { ++arrived; };

    EXPECT_FALSE(files.info("slate://copying/abc")) << "a placeholder";
    EXPECT_FALSE(files.info(dir.path().string())) << "a folder";
    EXPECT_FALSE(files.info((dir.path() / "nada.mov").string())) << "nothing there";

    auto first = files.info(path.string());
    ASSERT_TRUE(first);
    // The size is known at once, but the key only exists after the background job.
    EXPECT_FALSE(first->key) << "the first document goes without the key";
    EXPECT_FALSE(first->missing);
    EXPECT_EQ(first->size, 5 << 20);
    EXPECT_FALSE(files.info(path.string())->key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived > 0; }, 20000));
    // An extra 50 ms lets a second, duplicate job show up if one had been started.
    QTest::qWait(50);
    // Both info calls came before the key was ready, yet only one arrival is seen.
    EXPECT_EQ(arrived, 1) << "two asks before the key is ready make one job";
    auto keyed = files.info(path.string());
    ASSERT_TRUE(keyed && keyed->key);
    EXPECT_FALSE(keyed->key->empty());
    // Once the key has arrived, the path is no longer being computed.
    EXPECT_FALSE(files.computing(path.string()));
}
