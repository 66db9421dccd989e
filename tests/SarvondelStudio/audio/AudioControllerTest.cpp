// The audio controller on its own, over a host of the test's: the master device choice and what counts
// as an operator change, solo following the selection, and the meter tick's life.
#include "SarvondelStudio/audio/AudioController.h"
#include "DorvCore/model/AudioSettings.h"
#include "SarvondelStudio/audio/AudioHost.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/UiClock.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

// Records what the controller asks; the controller makes no mixer here.
class FakeAudioHost final : public AudioHost {
public:
    AudioSettings &projectAudio() const override { return audio; }
    std::optional<std::string> defaultAudioDevice() const override { return fallback; }
    void markDirty() override { ++dirtyMarks; }
    void markDirtyUnlessLoading() override { ++dirtyMarks; }
    void setStatus(const std::string &text) override { status = text; }
    void stepInputLevels() override { ++inputSteps; }
    float selectedLevel() const override { return level; }
    SoloChoice selectionSolo() const override { return selection; }
    void setSoloFeeds(std::vector<SoloFeed> feeds) override { soloFeeds = std::move(feeds); }
    void metersTicked() override { ++ticks; }

    mutable AudioSettings audio;
    std::optional<std::string> fallback;
    SoloChoice selection;
    std::vector<SoloFeed> soloFeeds{{nullptr, 9.0f}}; // anything but what the controller hands over
    std::string status;
    float level = 0;
    int dirtyMarks = 0;
    int inputSteps = 0;
    int ticks = 0;
};

} // namespace

TEST(AudioController, ADeviceTheListCorrectsIsNoOperatorChangeButAChoiceIs) {
    FakeAudioHost host;
    AppSettings settings;
    AudioController audio(host, settings);
    host.audio.deviceName = "Placa que saiu";
    host.fallback = "Fones";

    // No output lists the project's device: the fallback is taken and written into the project, unmarked.
    audio.refreshAudioDevices();
    EXPECT_EQ(audio.selectedAudioDevice(), std::optional<std::string>("Fones"));
    EXPECT_EQ(host.audio.deviceName, std::optional<std::string>("Fones"));
    EXPECT_EQ(host.dirtyMarks, 0);
    EXPECT_EQ(audio.engineInfo().rfind("FFmpeg ", 0), 0u);

    audio.selectedAudioDevice.set("Placa USB");
    EXPECT_EQ(host.audio.deviceName, std::optional<std::string>("Placa USB"));
    EXPECT_EQ(host.dirtyMarks, 1);
    // Volume and mute reach the project's section; they are marked through the mixer, not here.
    audio.volume.set(35);
    audio.mute.set(true);
    EXPECT_EQ(host.audio.volume, 35);
    EXPECT_TRUE(host.audio.mute);
    EXPECT_EQ(host.dirtyMarks, 1);
    // Without a mixer there is no test tone and nothing is said.
    EXPECT_FALSE(audio.playTestTone());
    EXPECT_EQ(host.status, "");
}

TEST(AudioController, SoloHandsOverTheSelectionOnlyWhileOn) {
    FakeAudioHost host;
    AppSettings settings;
    AudioController audio(host, settings);
    host.selection.feeds = {{nullptr, 0.5f}};
    host.selection.name = "Câmera 1";

    audio.refreshSolo();
    EXPECT_TRUE(host.soloFeeds.empty());
    EXPECT_EQ(audio.soloSource(), "");
    audio.soloSelected.set(true);
    ASSERT_EQ(host.soloFeeds.size(), 1u);
    EXPECT_EQ(host.soloFeeds[0].second, 0.5f);
    EXPECT_EQ(audio.soloSource(), "Câmera 1");
    audio.soloSelected.set(false);
    EXPECT_TRUE(host.soloFeeds.empty());
    EXPECT_EQ(audio.soloSource(), "");
}

TEST(AudioController, TheMeterTickSmoothsTheSelectionAndEndsWithTheController) {
    FakeAudioHost host;
    AppSettings settings;
    auto audio = std::make_unique<AudioController>(host, settings);
    audio->startMeters();
    host.level = 1.0f;
    UiClock::shared().tick();
    EXPECT_EQ(host.ticks, 1);
    EXPECT_EQ(host.inputSteps, 1);
    EXPECT_FLOAT_EQ(audio->selectedPeak(), 1.0f);
    host.level = 0;
    UiClock::shared().tick();
    EXPECT_FLOAT_EQ(audio->selectedPeak(), 0.96f);

    audio.reset();
    UiClock::shared().tick();
    EXPECT_EQ(host.ticks, 2);
}
