// The controller's sound: the mixer it feeds from the project, meters, audio devices, the test tone,
// solo monitoring and the on-air activity seen by a session bus of the test's own.
#include "ControllerTestSupport.h"
#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/audio/AudioMixer.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/audio/AudioSystem.h"
#include "SarvondelStudio/audio/BusOutput.h"
#include "SarvondelStudio/audio/InMemoryAudioBackend.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/MainAudioHost.h"
#include "SarvondelStudio/main/OnAirActivity.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/switcher/DeckAudioSource.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// A sound system with two outputs (the second the system default) and one microphone.
std::shared_ptr<InMemoryAudioBackend> installDevices() {
    // Installed globally through `AudioSystem::setBackend`. Each test here calls this before
    // building its `MainViewModel`, so the controller finds these devices. Zeta is added first,
    // yet the list expected below puts Alpha first.
    auto backend = std::make_shared<InMemoryAudioBackend>();
    backend->addOutput("out.zeta", "Zeta Speakers");
    backend->addOutput("out.alpha", "Alpha Phones");
    backend->addCapture("mic", "Desk Mic", 1, 48000);
    backend->setDefaultOutput("out.zeta");
    AudioSystem::setBackend(backend);
    return backend;
}

} // namespace

TEST(ControllerAudio, TheMixerPlaysTheProjectOnTheChosenDeviceAndItsEditsMarkTheProject) {
    freshDataFolder();
    auto backend = installDevices();
    AppSettings settings;
    MainViewModel vm(settings);
    ASSERT_TRUE(vm.audio().mixer());
    // Catalogue order; with nothing chosen the system default is taken.
    EXPECT_EQ(vm.audio().audioDevices(), (std::vector<std::string>{"Alpha Phones", "Zeta Speakers"}));
    EXPECT_EQ(vm.audio().selectedAudioDevice(), std::optional<std::string>("Zeta Speakers"));
    EXPECT_EQ(vm.audio().mixer()->settings(), vm.project()->settings->mixer);
    // QTRY polls with the event loop running for up to 5 s. The count must settle at exactly one
    // stream on the default device.
    QTRY_COMPARE_WITH_TIMEOUT(backend->playbackCount("out.zeta"), 1, 5000);
    EXPECT_FALSE(vm.audio().mixer()->inputs().empty()); // the program strip

    BusViewModel *master = vm.audio().mixer()->bus(AudioBusId::master);
    // The volume is in percent: 80 becomes 0.8 on the master bus.
    vm.audio().volume.set(80);
    EXPECT_DOUBLE_EQ(master->volume(), 0.8);
    EXPECT_TRUE(vm.isDirty());
    vm.audio().mute.set(true);
    EXPECT_TRUE(master->mute());
    vm.audio().selectedAudioDevice.set("Alpha Phones");
    EXPECT_EQ(master->outputDevice(), std::optional<std::string>("Alpha Phones"));
    EXPECT_EQ(vm.project()->settings->audio->deviceName, std::optional<std::string>("Alpha Phones"));
    // Changing the device opens one stream on Alpha and leaves none on Zeta.
    QTRY_COMPARE_WITH_TIMEOUT(backend->playbackCount("out.alpha"), 1, 5000);
    EXPECT_EQ(backend->playbackCount("out.zeta"), 0);

    // A change applied for a sync master leaves the project clean.
    vm.isDirty.set(false);
    // While `applyingSync` is set, a bus edit does not mark the project dirty.
    vm.applyingSync = true;
    master->setVolume(0.5);
    EXPECT_FALSE(vm.isDirty());
    vm.applyingSync = false;
    // The same 0.5 again marks the project dirty once sync is off, so the mark does not depend on
    // the value changing.
    master->setVolume(0.5);
    EXPECT_TRUE(vm.isDirty());

    // An opened project brings its own mixer section; the master keeps this computer's device.
    auto project = std::make_shared<Project>();
    // Its device name matches the capture device from `installDevices`, so loading it opens one
    // recording on "mic".
    AudioInputSettings mic;
    mic.name = "Desk Mic";
    mic.deviceName = "Desk Mic";
    project->settings->mixer->inputs.push_back(mic);
    vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    EXPECT_EQ(vm.audio().mixer()->settings(), project->settings->mixer);
    // Two inputs: the program strip plus this microphone.
    EXPECT_EQ(vm.audio().mixer()->inputs().size(), 2u);
    // The loaded project's master device is replaced by this computer's selection ("Alpha
    // Phones").
    EXPECT_EQ(project->settings->mixer->bus(AudioBusId::master).outputDevice, vm.audio().selectedAudioDevice());
    QTRY_COMPARE_WITH_TIMEOUT(backend->recordCount("mic"), 1, 5000);

    EXPECT_TRUE(vm.audio().playTestTone());
    EXPECT_EQ(vm.statusText(), "Toque de teste enviado para a saída MASTER (não vai para gravação nem stream).");

    // Shutdown closes every stream the controller opened: both playback and recording drop to
    // zero.
    vm.shutdown(nullptr);
    EXPECT_EQ(backend->playbackCount("out.alpha"), 0);
    EXPECT_EQ(backend->recordCount("mic"), 0);
}

TEST(ControllerAudio, AGoneDeviceGivesWayToTheDefaultThenTheFirstThenNone) {
    freshDataFolder();
    auto backend = installDevices();
    AppSettings settings;
    MainViewModel vm(settings);
    vm.audio().selectedAudioDevice.set("Alpha Phones");
    struct Step {
        const char *remove;
        std::optional<std::string> chosen;
    };
    // Alpha goes: the default (Zeta); then a new default that is not listed: the first device.
    backend->remove("out.alpha");
    vm.audio().refreshAudioDevices();
    EXPECT_EQ(vm.audio().selectedAudioDevice(), std::optional<std::string>("Zeta Speakers"));
    backend->addOutput("out.beta", "Beta Box");
    // The default now names an id that is not in the catalogue, and Zeta goes too. Beta, the only
    // device left, is taken as the first.
    backend->setDefaultOutput("out.nowhere");
    backend->remove("out.zeta");
    vm.audio().refreshAudioDevices();
    EXPECT_EQ(vm.audio().selectedAudioDevice(), std::optional<std::string>("Beta Box"));
    backend->remove("out.beta");
    vm.audio().refreshAudioDevices();
    // With no outputs at all, the selection is empty rather than a stale name.
    EXPECT_TRUE(vm.audio().audioDevices().empty());
    EXPECT_EQ(vm.audio().selectedAudioDevice(), std::nullopt);
    // `rfind(..., 0) == 0` is a prefix test: the engine text starts with "FFmpeg ".
    EXPECT_EQ(vm.audio().engineInfo().rfind("FFmpeg ", 0), 0u);
    vm.shutdown(nullptr);
}

TEST(ControllerAudio, EngineTextDropsOneLeadingN) {
    // Exactly one leading 'n' is dropped ("nn1" keeps one). An empty or null version gives "?".
    EXPECT_EQ(AudioController::engineText("n6.0"), "FFmpeg 6.0");
    EXPECT_EQ(AudioController::engineText("nn1"), "FFmpeg n1");
    EXPECT_EQ(AudioController::engineText("5.1.4"), "FFmpeg 5.1.4");
    EXPECT_EQ(AudioController::engineText(""), "FFmpeg ?");
    EXPECT_EQ(AudioController::engineText(nullptr), "FFmpeg ?");
}

TEST(ControllerAudio, MetersShowAPeakAtOnceAndFallByFourHundredthsATick) {
    struct Case {
        float measured, shown, expected;
    };
    // These cases fit the shown level = max(measured, shown − 0.04), clamped to 0…1. For example,
    // 0.9 over 1.0 gives max(0.9, 0.96) = 0.96, and 0 over 0.03 gives −0.01, clamped to 0.
    const Case cases[] = {
        {0.5f, 0.2f, 0.5f},                       // a rise shows on the same tick
        {0.0f, 1.0f, 0.96f},                      // a fall is limited
        {0.9f, 1.0f, 0.96f},                      // a small fall is limited too
        {0.98f, 1.0f, 0.98f}, {1.7f, 0.0f, 1.0f}, // clamped
        {0.0f, 0.03f, 0.0f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(AudioController::smoothedLevel(c.measured, c.shown), c.expected, 1e-6)
            << c.measured << " over " << c.shown;

    // Through the tick: an input without sound falls from a held peak; the selected level follows it.
    freshDataFolder();
    installDevices();
    TempDir dir;
    AppSettings settings;
    MainViewModel vm(settings);
    auto project = std::make_shared<Project>();
    // Made with the default spec. Each tick's measured level for this row is then zero, so only
    // the fall limit moves the meter.
    project->items.push_back(MediaItem::fromFile(MediaMaker::makeVideo(dir.path(), "quiet", {}).string()));
    vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    auto row = vm.inputs().items().front();
    vm.inputs().selectedItem.set(row);
    // A peak held at 1.0 falls 0.04 per `updateMeters`: 0.96, 0.92, 0.88.
    row->setPeak(1.0f);
    for (float expected : {0.96f, 0.92f, 0.88f}) {
        vm.audio().updateMeters();
        EXPECT_NEAR(row->peak(), expected, 1e-5);
        EXPECT_NEAR(vm.audio().selectedPeak(), expected, 1e-5);
    }
    vm.shutdown(nullptr);
}

TEST(ControllerAudio, SoloFollowsTheSelectionAndItsDeviceAndVolumeAreKept) {
    freshDataFolder();
    auto backend = installDevices();
    TempDir dir;
    AppSettings settings;
    MainViewModel vm(settings);
    MediaMaker::VideoSpec spec;
    spec.withAudio = true;
    spec.width = 160;
    spec.height = 120;
    auto project = std::make_shared<Project>();
    for (const char *name : {"a", "b"})
        project->items.push_back(MediaItem::fromFile(MediaMaker::makeVideo(dir.path(), name, spec).string()));
    vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    auto rows = vm.inputs().items();
    for (const auto &row : rows)
        row->ensureRuntime(true);
    auto deck = vm.switcher->deckAudio();

    // On with nothing selected: nothing.
    vm.inputs().selectedItem.set(nullptr);
    vm.audio().soloSelected.set(true);
    EXPECT_TRUE(deck->soloFeeds().empty());
    EXPECT_EQ(vm.audio().soloSource(), "");
    // A selection is heard from the next tick on, at the input's own volume.
    rows[1]->setVolume(0.5);
    vm.inputs().selectedItem.set(rows[1]);
    // Selecting is not enough; the tick applies the selection, so the source is checked after
    // `updateMeters`.
    vm.audio().updateMeters();
    EXPECT_EQ(vm.audio().soloSource(), rows[1]->name());
    auto feeds = deck->soloFeeds();
    ASSERT_FALSE(feeds.empty());
    // The feeds equal the runtime's own feeds at the row volume 0.5.
    EXPECT_EQ(feeds, rows[1]->runtime()->soloFeeds(0.5f));
    // A silent input gives nothing; solo off gives nothing.
    rows[1]->setVolume(0);
    vm.audio().updateMeters();
    EXPECT_TRUE(deck->soloFeeds().empty());
    rows[1]->setVolume(1);
    vm.audio().updateMeters();
    EXPECT_FALSE(deck->soloFeeds().empty());
    // Turning solo off clears the feeds and the source at once, without a tick.
    vm.audio().soloSelected.set(false);
    EXPECT_TRUE(deck->soloFeeds().empty());
    EXPECT_EQ(vm.audio().soloSource(), "");

    // The device: kept in the settings file at once; a missing one reports, none clears the report.
    vm.audio().soloOutputDevice.set("Alpha Phones");
    EXPECT_EQ(settings.soloOutputDevice, std::optional<std::string>("Alpha Phones"));
    EXPECT_EQ(SettingsService::load().soloOutputDevice, std::optional<std::string>("Alpha Phones"));
    QTRY_COMPARE_WITH_TIMEOUT(backend->playbackCount("out.alpha"), 1, 5000);
    EXPECT_EQ(vm.audio().soloError(), std::nullopt);
    // An unknown device name is reported as a solo error after the next tick.
    vm.audio().soloOutputDevice.set("Nope");
    vm.audio().updateMeters();
    EXPECT_TRUE(vm.audio().soloError().has_value());
    // No device clears the error and leaves the engine with no solo output.
    vm.audio().soloOutputDevice.set(std::nullopt);
    vm.audio().updateMeters();
    EXPECT_EQ(vm.audio().soloError(), std::nullopt);
    EXPECT_EQ(vm.audio().mixer()->engine()->soloOutput(), nullptr);

    // The volume: the mixer limits it, the settings keep it as given, written once after a run of changes.
    for (int i = 1; i <= 10; ++i)
        vm.audio().soloVolume.set(1.1 + 0.09 * i);
    EXPECT_DOUBLE_EQ(settings.soloVolume, 2.0);
    // The settings keep 2.0, while the mixer engine limits the volume to 1.5.
    EXPECT_DOUBLE_EQ(vm.audio().mixer()->engine()->soloVolume(), 1.5);
    // Right after the burst, the file still holds the earlier 1.0. The write comes later, once the
    // changes stop.
    EXPECT_DOUBLE_EQ(SettingsService::load().soloVolume, 1.0) << "written before the run of changes ended";
    QTRY_COMPARE_WITH_TIMEOUT(SettingsService::load().soloVolume, 2.0, 5000);
    vm.shutdown(nullptr);

    // The next start plays and shows the limited volume.
    AppSettings reread = SettingsService::load();
    EXPECT_DOUBLE_EQ(reread.soloVolume, 2.0);
    MainViewModel next(reread);
    EXPECT_DOUBLE_EQ(next.audio().soloVolume(), 1.5);
    EXPECT_DOUBLE_EQ(next.audio().mixer()->engine()->soloVolume(), 1.5);
    next.shutdown(nullptr);
}

namespace {

// The desktop's screen saver service as the test's private bus carries it: records what it is asked.
class FakeScreenSaver : public QDBusVirtualObject {
public:
    // Returns no introspection data. `handleMessage` below answers each call regardless.
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        // Each call is recorded as "member:arg1|arg2…", for example "Inhibit:Sarvondel Studio|"
        // followed by the reason.
        calls.push_back(message.member() + ":" + [&] {
            QStringList args;
            for (const QVariant &arg : message.arguments())
                args << arg.toString();
            return args.join("|");
        }());
        QDBusMessage reply =
            message.member() == "Inhibit" ? message.createReply(QVariant::fromValue(uint(41))) : message.createReply();
        connection.send(reply);
        // True tells Qt the message was handled, so no error reply is sent.
        return true;
    }
    QStringList calls;
};

} // namespace

TEST(ControllerAudio, OnAirInhibitsTheScreenSaverAndReleasesItWhenOffAir) {
    QProcess daemon;
    // A private session bus. With `--print-address=1` the daemon writes its address as a line on
    // standard output.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted(10000));
    QString address;
    // Output is read until a newline arrives, which means the whole address line is there.
    QTRY_VERIFY_WITH_TIMEOUT((address += QString::fromUtf8(daemon.readAllStandardOutput())).contains('\n'), 10000);
    address = address.trimmed();
    // `QDBusConnection::sessionBus` reads this variable when it first connects, so the controller
    // talks to the private bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    // A second, named connection plays the screen saver service on the same bus.
    QDBusConnection serviceBus = QDBusConnection::connectToBus(address, "screensaver-fake");
    ASSERT_TRUE(serviceBus.isConnected());
    FakeScreenSaver fake;
    ASSERT_TRUE(serviceBus.registerVirtualObject("/org/freedesktop/ScreenSaver", &fake));
    ASSERT_TRUE(serviceBus.registerService("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the session bus was opened before the test";

    freshDataFolder();
    installDevices();
    AppSettings settings;
    MainViewModel vm(settings);
    vm.audio().updateMeters();
    // With no output active, the tick leaves the on-air flag off.
    EXPECT_FALSE(vm.onAirFlag->load());
    vm.outputs().isOutputActive.set(true);
    vm.audio().updateMeters();
    EXPECT_TRUE(vm.onAirFlag->load());
    // A further tick while still on air sends no second Inhibit, so exactly one call arrives.
    vm.audio().updateMeters(); // held: not asked twice
    QTRY_COMPARE_WITH_TIMEOUT(fake.calls.size(), 1, 10000);
    EXPECT_EQ(fake.calls[0], QString("Inhibit:Sarvondel Studio|") + MainAudioHost::onAirReason);
    vm.outputs().isOutputActive.set(false);
    vm.audio().updateMeters();
    EXPECT_FALSE(vm.onAirFlag->load());
    QTRY_COMPARE_WITH_TIMEOUT(fake.calls.size(), 2, 10000);
    // Going off air releases the inhibition with the cookie from the Inhibit reply.
    EXPECT_EQ(fake.calls[1], "UnInhibit:41");
    vm.shutdown(nullptr);

    // Removes the fake service, then stops the private daemon.
    serviceBus.unregisterObject("/org/freedesktop/ScreenSaver");
    QDBusConnection::disconnectFromBus("screensaver-fake");
    daemon.kill();
    daemon.waitForFinished(5000);
}
