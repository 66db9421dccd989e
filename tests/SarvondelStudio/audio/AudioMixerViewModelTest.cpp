/*
 * Tests the mixer view model over an in-memory backend: loading settings, adding and removing
 * inputs, clamping send channels and listing their options, edits written into the settings and
 * passed to the engine, and when the master device is reopened. Each test builds a VmRig, whose
 * view model starts on its own empty settings until load() switches it to the rig's. From then on,
 * edits land in rig.settings. The rig counts each emission of changed(), and meters refresh only
 * when the test ticks the rig's clock.
 */
#include "SarvondelStudio/audio/AudioMixerViewModel.h"

#include "SarvondelStudio/audio/AudioMixer.h"
#include "SarvondelStudio/audio/BusOutput.h"
#include "SarvondelStudio/audio/InMemoryAudioBackend.h"
#include "SarvondelStudio/audio/MixerInput.h"
#include "SarvondelStudio/audio/MixerSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace dorv {
namespace {

// Despite the name, the program reads a constant 0.25 on both sides; the peak checks in the edit
// test follow from this value.
class Silence : public MixerSource {
public:
    void read(float *out, int frames) override { std::fill(out, out + 2 * frames, 0.25f); }
};

struct VmRig {
    std::shared_ptr<InMemoryAudioBackend> backend = std::make_shared<InMemoryAudioBackend>();
    // A clock owned by the rig rather than the shared one, so meters update only on the ticks this
    // file makes.
    UiClock clock;
    std::shared_ptr<AudioMixerSettings> settings = std::make_shared<AudioMixerSettings>();
    std::unique_ptr<AudioMixerViewModel> vm;
    int changes = 0;
    SignalToken token;

    VmRig() {
        backend->addOutput("spk", "Speakers");
        backend->addOutput("phones", "Phones");
        backend->addCapture("mic", "Mic", 1, 48000);
        backend->addCapture("desk", "Desk", 8, 48000);
        backend->setDefaultOutput("spk");
        // The view model gets its own empty settings here; tests call load(rig.settings) so later
        // edits can be read back from the rig.
        vm = std::make_unique<AudioMixerViewModel>(std::make_shared<AudioMixerSettings>(), std::make_shared<Silence>(),
                                                   backend, clock);
        // The token keeps the subscription alive as long as the rig, so the count covers every
        // emission.
        token = vm->changed().add([this] { ++changes; });
    }
    ~VmRig() { vm->dispose(); }
};

TEST(AudioMixerViewModelTest, LoadAddRemoveAndDetails) {
    VmRig rig;
    EXPECT_TRUE(rig.vm->inputs().empty());
    rig.vm->load(rig.settings);
    ASSERT_EQ(rig.vm->inputs().size(), 1u);
    EXPECT_EQ(rig.vm->inputs()[0]->detail(), "Áudio dos clipes no ar (interno)");
    // Loading replaces the model without counting as an edit.
    EXPECT_EQ(rig.changes, 0);

    // The program strip cannot be removed.
    rig.vm->removeInput(rig.vm->inputs()[0]);
    EXPECT_EQ(rig.vm->inputs().size(), 1u);
    EXPECT_EQ(rig.changes, 0);

    // The third field separates a capture ("Mic") from an output taken as a loopback ("Phones").
    rig.vm->addInput({"Mic", "mic", true, 1, 48000});
    rig.vm->addInput({"Phones", "phones", false, 2, 48000});
    ASSERT_EQ(rig.vm->inputs().size(), 3u);
    EXPECT_EQ(rig.changes, 2);
    InputViewModel *mic = rig.vm->inputs()[1];
    EXPECT_EQ(mic->detail(), "1 canais");
    // A right channel of -1 means the left channel feeds both sides, shown as "(mono)".
    EXPECT_EQ(mic->sends()[0]->right(), -1);
    EXPECT_EQ(mic->sends()[0]->patchText(), "ch 1 (mono)");
    EXPECT_TRUE(mic->sends()[0]->enabled());
    // Every bus has a send after creation.
    EXPECT_EQ(mic->settings()->sends.size(), 4u);
    InputViewModel *loop = rig.vm->inputs()[2];
    EXPECT_TRUE(loop->settings()->loopback);
    EXPECT_EQ(loop->detail(), "Loopback · 2 canais");
    EXPECT_EQ(loop->sends()[0]->patchText(), "ch 1/2");

    rig.vm->removeInput(mic);
    ASSERT_EQ(rig.vm->inputs().size(), 2u);
    // Removal writes through to the rig's settings; the program strip stays at index 0 and Phones
    // moves up to index 1.
    EXPECT_EQ(rig.settings->inputs.size(), 2u);
    EXPECT_EQ(rig.settings->inputs[1].deviceName, "Phones");
    EXPECT_EQ(rig.changes, 3);
}

TEST(AudioMixerViewModelTest, SendChannelsAndOptions) {
    struct Case {
        int channels;
        std::int64_t storedLeft, storedRight;
        int left, right;
        size_t options;
        std::string patch;
    };
    // Stored channels are shown clamped to the device: with two channels, a stored left of 5 shows
    // as 1 ("ch 2/2", 1-based). With one channel, a stored right of 1 shows as 0 ("ch 1/1"). With
    // eight channels, 2 and -1 show as "ch 3 (mono)".
    for (const Case &c : {Case{2, 5, 1, 1, 1, 2, "ch 2/2"}, Case{1, 0, 1, 0, 0, 1, "ch 1/1"},
                          Case{8, 2, -1, 2, -1, 8, "ch 3 (mono)"}}) {
        VmRig rig;
        AudioInputSettings in;
        // A missing device reads two channels.
        in.deviceName = c.channels == 8 ? "Desk" : c.channels == 1 ? "Mic" : "Nope";
        in.sendFor(AudioBusId::master) = AudioSend(AudioBusId::master, true, c.storedLeft, c.storedRight);
        rig.settings->inputs.push_back(in);
        rig.vm->load(rig.settings);
        // Index 1 skips the program strip that load() puts first; the first send is the one
        // checked against the master send stored above.
        SendViewModel *send = rig.vm->inputs()[1]->sends()[0];
        SCOPED_TRACE(c.channels);
        EXPECT_EQ(send->left(), c.left);
        EXPECT_EQ(send->right(), c.right);
        EXPECT_EQ(send->channelOptions().size(), c.options);
        // The right-channel list holds one extra entry, the leading -1 mono choice.
        EXPECT_EQ(send->rightOptions().size(), c.options + 1);
        EXPECT_EQ(send->rightOptions()[0], (ChannelOption{-1, "= esquerdo (mono)"}));
        EXPECT_EQ(send->channelOptions().back().label, "Canal " + std::to_string(c.options));
        EXPECT_EQ(send->patchText(), c.patch);
        // The stored value stays until the operator picks another channel.
        EXPECT_EQ(rig.settings->inputs[1].sendFor(AudioBusId::master).leftChannel, c.storedLeft);
        send->setLeft(0);
        EXPECT_EQ(rig.settings->inputs[1].sendFor(AudioBusId::master).leftChannel, 0);
    }
}

TEST(AudioMixerViewModelTest, EditsWriteTellTheEngineAndEmitEvenWhenUnchanged) {
    VmRig rig;
    rig.vm->load(rig.settings);
    BusViewModel *master = rig.vm->bus(AudioBusId::master);
    int volumeChanges = 0;
    SignalToken volumeWatch = master->volumeChanged.add([&] { ++volumeChanges; });
    master->setVolume(1.0); // unchanged: written and told, observers not notified
    // Setting an unchanged value still counts as a change on the view model.
    EXPECT_EQ(rig.changes, 1);
    EXPECT_EQ(volumeChanges, 0);
    master->setVolume(0.5);
    EXPECT_EQ(rig.settings->bus(AudioBusId::master).volume, 0.5);
    EXPECT_EQ(volumeChanges, 1);
    volumeWatch.cancel();

    // Levels reach the engine: the meter tick shows the program at 0.25 through master at 0.5. The view
    // model runs its engine's own thread, so the test waits for its blocks rather than mixing beside it.
    auto meteredWithin = [&](const std::function<bool()> &shown) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            rig.clock.tick();
            if (shown())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    // Expected peak is 0.25 times 0.5, which is exactly 0.125. Peaks refresh only on a clock tick,
    // so the loop ticks before each check.
    EXPECT_TRUE(meteredWithin([&] { return master->peak() == 0.125f; })) << master->peak();
    EXPECT_FLOAT_EQ(rig.vm->inputs()[0]->peak(), 0.25f);

    InputViewModel *program = rig.vm->inputs()[0];
    program->setMute(true);
    EXPECT_TRUE(meteredWithin([&] { return rig.vm->engine()->busPeak(AudioBusId::master) == 0.0f; }));

    // Rename: trimmed of spaces and tabs; blanks do nothing.
    program->rename(" \t ");
    // A blank name leaves the revision where it was.
    EXPECT_EQ(program->revision(), 0);
    program->rename("  Clipes\t");
    EXPECT_EQ(program->revision(), 1);
    EXPECT_EQ(rig.settings->inputs[0].name, "Clipes");

    // A bus device: blanks store none; a name opens it.
    BusViewModel *a = rig.vm->bus(AudioBusId::a);
    a->setOutputDevice("   ");
    EXPECT_EQ(rig.settings->bus(AudioBusId::a).outputDevice, std::nullopt);
    a->setOutputDevice("Phones");
    // "Phones" matches the device by its display name and opens a single playback stream on uid
    // "phones".
    EXPECT_EQ(rig.backend->playbackCount("phones"), 1);
}

TEST(AudioMixerViewModelTest, MasterDeviceRetriesOnlyOnChangeOrError) {
    VmRig rig;
    rig.vm->load(rig.settings);
    // Master device changes are checked below to emit no changed() signal.
    const int changes = rig.changes;
    rig.vm->setMasterDevice("Phones");
    auto out = rig.vm->engine()->output(AudioBusId::master);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->deviceName(), "Phones");
    EXPECT_EQ(rig.vm->bus(AudioBusId::master)->outputDevice(), "Phones");
    rig.vm->setMasterDevice("PHONES");
    // The same device in other letters, still healthy, keeps the very same output object.
    EXPECT_EQ(rig.vm->engine()->output(AudioBusId::master), out);
    // Unplugged: the same name retries once it is back.
    rig.backend->remove("phones");
    rig.backend->addOutput("phones", "Phones");
    // Removing and re-adding the device leaves the old output in error until the next apply. That
    // error is what lets the same name reopen.
    EXPECT_TRUE(rig.vm->engine()->outputError(AudioBusId::master).has_value());
    rig.vm->setMasterDevice("Phones");
    EXPECT_NE(rig.vm->engine()->output(AudioBusId::master), out);
    EXPECT_EQ(rig.vm->engine()->outputError(AudioBusId::master), std::nullopt);
    // Blanks: the system default.
    rig.vm->setMasterDevice("  ");
    EXPECT_EQ(rig.settings->bus(AudioBusId::master).outputDevice, std::nullopt);
    EXPECT_EQ(rig.vm->engine()->output(AudioBusId::master)->deviceName(), BusOutput::kDefaultName);
    EXPECT_EQ(rig.changes, changes);
}

} // namespace
} // namespace dorv
