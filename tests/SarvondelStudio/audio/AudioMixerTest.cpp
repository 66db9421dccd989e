#include "SarvondelStudio/audio/AudioMixer.h"

#include "DorvCore/model/AudioMixMath.h"
#include "SarvondelStudio/audio/BusOutput.h"
#include "SarvondelStudio/audio/InMemoryAudioBackend.h"
#include "SarvondelStudio/audio/MixerInput.h"
#include "SarvondelStudio/audio/MixerSource.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace dorv {
namespace {

// Program sound: a constant on both sides, and optionally a constant solo block.
class ConstantSource : public MixerSource {
public:
    std::atomic<float> value{0.5f};
    std::atomic<float> solo{-1};
    std::atomic<int> soloTaken{0};
    void read(float *out, int frames) override { std::fill(out, out + 2 * frames, value.load()); }
    bool takeSolo(float *dst, int frames) override {
        ++soloTaken;
        if (solo < 0)
            return false;
        std::fill(dst, dst + 2 * frames, solo.load());
        return true;
    }
};

struct Rig {
    std::shared_ptr<InMemoryAudioBackend> backend = std::make_shared<InMemoryAudioBackend>();
    std::shared_ptr<ConstantSource> program = std::make_shared<ConstantSource>();
    std::shared_ptr<AudioMixerSettings> settings = std::make_shared<AudioMixerSettings>();
    std::shared_ptr<AudioMixer> mixer;

    Rig() {
        backend->addOutput("sink_default", "Speakers");
        backend->addOutput("sink_a", "PA Bus A");
        backend->addOutput("sink_phones", "Phones");
        backend->setDefaultOutput("sink_default");
        mixer = AudioMixer::create(settings, program, backend);
    }
    ~Rig() { mixer->dispose(); }

    // Mixes `blocks` blocks and pulls as much from an output; returns the last pulled block.
    std::vector<float> run(const std::string &uid, int blocks) {
        std::vector<float> last;
        for (int i = 0; i < blocks; ++i) {
            mixer->mixOne();
            if (auto got = backend->pull(uid, 480))
                last = *got;
        }
        return last;
    }
    static float peakOf(const std::vector<float> &v) {
        return AudioMixMath::peak(v.data(), static_cast<std::int64_t>(v.size()));
    }
};

TEST(AudioMixerTest, ProgramThroughMasterFaderToTheDefaultOutputAndTaps) {
    Rig rig;
    std::vector<float> tapped;
    int tapCalls = 0;
    SignalToken tap = rig.mixer->addTap(AudioBusId::master, [&](const float *s, int frames) {
        tapped.assign(s, s + 2 * frames);
        ++tapCalls;
    });
    // Before the first reload: silent blocks, no device, taps still called.
    rig.mixer->mixOne();
    EXPECT_EQ(tapCalls, 1);
    EXPECT_EQ(Rig::peakOf(tapped), 0.0f);
    EXPECT_EQ(rig.backend->playbackCount(""), 0);

    rig.settings->bus(AudioBusId::master).volume = 0.8;
    rig.mixer->reload(rig.settings);
    EXPECT_EQ(rig.backend->playbackCount("sink_default"), 1);
    auto out = rig.run("", 10);
    EXPECT_NEAR(Rig::peakOf(out), 0.4f, 1e-6);
    EXPECT_NEAR(Rig::peakOf(tapped), 0.4f, 1e-6);
    EXPECT_NEAR(rig.mixer->busPeak(AudioBusId::master), 0.4f, 1e-6);
    EXPECT_EQ(rig.mixer->busPeak(AudioBusId::a), 0.0f);
    EXPECT_EQ(rig.mixer->outputError(AudioBusId::master), std::nullopt);

    // A cancelled tap is not called again.
    tap.cancel();
    rig.run("", 2);
    EXPECT_EQ(tapCalls, 11);
}

TEST(AudioMixerTest, TestToneReachesOnlyTheDeviceAlsoWhenMuted) {
    Rig rig;
    rig.settings->bus(AudioBusId::master).mute = true;
    rig.program->value = 0;
    rig.mixer->reload(rig.settings);
    float tapPeak = 0;
    SignalToken tap = rig.mixer->addTap(AudioBusId::master, [&](const float *s, int frames) {
        tapPeak = std::max(tapPeak, AudioMixMath::peak(s, 2 * frames));
    });
    rig.mixer->ping(AudioBusId::master, 0.12, 880, 0.063f);
    // Collect everything the device plays after priming: the ring holds 1920 frames before it plays.
    std::vector<float> played;
    for (int i = 0; i < 40; ++i) {
        rig.mixer->mixOne();
        auto got = rig.backend->pull("", 480);
        played.insert(played.end(), got->begin(), got->end());
    }
    int nonZeroFrames = 0;
    for (size_t i = 0; i < played.size(); i += 2)
        if (played[i] != 0.0f)
            ++nonZeroFrames;
    EXPECT_NEAR(nonZeroFrames, 5760, 4); // a few samples of the sine are exact zeros
    EXPECT_NEAR(Rig::peakOf(played), 0.063f, 0.001f);
    EXPECT_EQ(tapPeak, 0.0f);
    EXPECT_EQ(rig.mixer->busPeak(AudioBusId::master), 0.0f);

    // Fades in over 384 frames: the first played tone frames are quiet.
    size_t first = 0;
    while (played[first] == 0.0f)
        ++first;
    EXPECT_LT(std::fabs(played[first + 2 * 10]), 0.063f * 11 / 384 + 1e-4);
}

TEST(AudioMixerTest, ToneWaitsForAnOutputAndShortLevelsAreLimited) {
    struct Case {
        double seconds;
        float level;
        int frames;
        float peak;
    };
    for (const Case &c : {Case{0.001, 0.9f, 480, 0.5f}, Case{0.12, -1.0f, 0, 0.0f}}) {
        Rig rig;
        rig.program->value = 0;
        rig.settings->bus(AudioBusId::a).outputDevice = "PA Bus A";
        rig.mixer->ping(AudioBusId::a, c.seconds, 880, c.level);
        // Bus A has no output yet: the tone waits.
        for (int i = 0; i < 5; ++i)
            rig.mixer->mixOne();
        rig.mixer->reload(rig.settings);
        std::vector<float> played;
        for (int i = 0; i < 20; ++i) {
            rig.mixer->mixOne();
            auto got = rig.backend->pull("sink_a", 480);
            played.insert(played.end(), got->begin(), got->end());
        }
        int nonZero = 0;
        for (size_t i = 0; i < played.size(); i += 2)
            nonZero += played[i] != 0.0f;
        EXPECT_NEAR(nonZero, c.frames, 2) << c.seconds;
        EXPECT_LE(Rig::peakOf(played), c.peak + 1e-6f) << c.seconds;
    }
}

TEST(AudioMixerTest, SoloVolumeLimitsAndSoloBlock) {
    Rig rig;
    struct Case {
        double in, stored;
    };
    for (const Case &c : {Case{std::nan(""), 1.0}, Case{2.0, 1.5}, Case{-1, 0}, Case{0.7, 0.7}}) {
        rig.mixer->setSoloVolume(c.in);
        EXPECT_EQ(rig.mixer->soloVolume(), c.stored) << c.in;
    }
    // Without a solo output the deck's solo block is still taken every block, and the solo peak is 0.
    rig.program->solo = 0.4f;
    rig.mixer->mixOne();
    EXPECT_EQ(rig.program->soloTaken, 1);
    EXPECT_EQ(rig.mixer->soloPeak(), 0.0f);

    rig.mixer->setSoloVolume(1.5);
    rig.mixer->setSoloOutput("  phones \n");
    ASSERT_TRUE(rig.mixer->soloOutput());
    auto out = rig.run("sink_phones", 10);
    EXPECT_NEAR(Rig::peakOf(out), 0.6f, 1e-6);
    EXPECT_NEAR(rig.mixer->soloPeak(), 0.6f, 1e-6);
    // The same device in other letters and healthy: kept.
    auto before = rig.mixer->soloOutput();
    rig.mixer->setSoloOutput("PHONES");
    EXPECT_EQ(rig.mixer->soloOutput(), before);
    rig.mixer->setSoloOutput("");
    EXPECT_FALSE(rig.mixer->soloOutput());
    EXPECT_EQ(rig.backend->playbackCount("sink_phones"), 0);
}

TEST(AudioMixerTest, BusOutputsOpenKeepReplaceAndReportDevices) {
    Rig rig;
    rig.settings->bus(AudioBusId::a).outputDevice = "pa bus a";
    rig.settings->bus(AudioBusId::b).outputDevice = "Nope";
    rig.settings->bus(AudioBusId::c).outputDevice = "  ";
    rig.mixer->reload(rig.settings);
    EXPECT_EQ(rig.mixer->outputError(AudioBusId::a), std::nullopt);
    EXPECT_EQ(rig.mixer->outputError(AudioBusId::b), "Dispositivo não encontrado: Nope");
    EXPECT_FALSE(rig.mixer->output(AudioBusId::c));
    ASSERT_TRUE(rig.mixer->output(AudioBusId::master));
    EXPECT_EQ(rig.mixer->output(AudioBusId::master)->deviceName(), BusOutput::kDefaultName);

    // Unchanged and healthy: the same object stays.
    auto a = rig.mixer->output(AudioBusId::a);
    rig.mixer->applyBusOutput(AudioBusId::a);
    EXPECT_EQ(rig.mixer->output(AudioBusId::a), a);

    // Unplugged: disconnected, and the next apply reopens once it is back.
    rig.backend->remove("sink_a");
    EXPECT_EQ(rig.mixer->outputError(AudioBusId::a), "Dispositivo desconectado: pa bus a");
    EXPECT_EQ(rig.mixer->outputError(AudioBusId::master), std::nullopt);
    rig.backend->addOutput("sink_a", "PA Bus A");
    rig.mixer->applyBusOutput(AudioBusId::a);
    EXPECT_NE(rig.mixer->output(AudioBusId::a), a);
    EXPECT_EQ(rig.mixer->outputError(AudioBusId::a), std::nullopt);
    EXPECT_EQ(rig.backend->playbackCount("sink_a"), 1);

    // A failed step shows its text; the output is installed with it and replaced on the next apply.
    rig.backend->failNextOpen("sink_phones", "pa_stream_connect_playback", -3);
    rig.settings->bus(AudioBusId::a).outputDevice = "Phones";
    rig.mixer->applyBusOutput(AudioBusId::a);
    EXPECT_EQ(rig.mixer->outputError(AudioBusId::a), "Falha ao abrir Phones: pa_stream_connect_playback (-3).");
    rig.mixer->applyBusOutput(AudioBusId::a);
    EXPECT_EQ(rig.mixer->outputError(AudioBusId::a), std::nullopt);
    EXPECT_EQ(rig.backend->playbackCount("sink_a"), 0);
}

TEST(AudioMixerTest, CaptureInputsSendsMissingDevicesAndLoopbacks) {
    Rig rig;
    rig.backend->addCapture("mic", "Mic 1", 1, 48000);
    rig.backend->addOutput("sink_src", "Src");
    rig.program->value = 0;
    AudioInputSettings mic;
    mic.name = "Mic";
    mic.deviceName = "Mic 1";
    mic.sendFor(AudioBusId::a) = AudioSend(AudioBusId::a, true, 0, -1);
    mic.sendFor(AudioBusId::a).volume = 0.5;
    AudioInputSettings missing;
    missing.deviceName = "Nope";
    missing.sendFor(AudioBusId::a) = AudioSend(AudioBusId::a, true, 0, 1);
    AudioInputSettings loop;
    loop.deviceName = "Src";
    loop.loopback = true;
    loop.sendFor(AudioBusId::a) = AudioSend(AudioBusId::a, true, 0, 1);
    AudioInputSettings ownLoop = loop;
    ownLoop.id = Uuid::random();
    ownLoop.deviceName = "Speakers"; // master plays there
    rig.settings->inputs.push_back(mic);
    rig.settings->inputs.push_back(missing);
    rig.settings->inputs.push_back(loop);
    rig.settings->inputs.push_back(ownLoop);
    rig.settings->bus(AudioBusId::a).outputDevice = "PA Bus A";
    rig.mixer->reload(rig.settings);

    auto inputs = rig.mixer->inputs();
    ASSERT_EQ(inputs.size(), 5u);
    EXPECT_TRUE(inputs[0]->isProgram());
    EXPECT_EQ(inputs[0]->channels(), 2);
    EXPECT_EQ(inputs[1]->channels(), 1);
    EXPECT_EQ(inputs[1]->error(), std::nullopt);
    EXPECT_EQ(inputs[2]->error(), "Dispositivo não encontrado: Nope");
    EXPECT_EQ(inputs[2]->channels(), 2);
    EXPECT_EQ(inputs[3]->error(), std::nullopt);
    EXPECT_EQ(inputs[4]->error(), "Loopback indisponível: o próprio mixer toca em Speakers.");
    EXPECT_EQ(rig.backend->recordCount("mic"), 1);

    // The mic (mono on both sides at 0.5) and a tone another client plays on "Src" reach bus A.
    std::vector<float> micChunk(480, 0.6f);
    std::vector<float> srcChunk(960, 0.1f);
    std::vector<float> last;
    for (int i = 0; i < 30; ++i) {
        rig.backend->push("mic", micChunk.data(), 480);
        rig.backend->push("sink_src.monitor", srcChunk.data(), 480);
        rig.mixer->mixOne();
        last = *rig.backend->pull("sink_a", 480);
        rig.backend->pull("", 480);
    }
    EXPECT_NEAR(last[0], 0.3f + 0.1f, 1e-6);
    EXPECT_NEAR(last[1], 0.3f + 0.1f, 1e-6);
    EXPECT_NEAR(inputs[1]->peak(), 0.6f, 1e-6);

    // Muting the mic takes effect on the next block after refreshRouting.
    rig.settings->inputs[1].mute = true;
    rig.mixer->refreshRouting();
    rig.backend->push("mic", micChunk.data(), 480);
    rig.backend->push("sink_src.monitor", srcChunk.data(), 480);
    rig.mixer->mixOne();
    EXPECT_NEAR(rig.mixer->busPeak(AudioBusId::a), 0.1f, 1e-6);

    // A removed capture: its error, others flow. A reload replaces every input and stops the old captures.
    rig.backend->remove("mic");
    EXPECT_EQ(inputs[1]->error(), "Dispositivo desconectado: Mic 1");
    rig.backend->addCapture("mic", "Mic 1", 1, 48000);
    rig.mixer->reload(rig.settings);
    EXPECT_EQ(rig.backend->recordCount("mic"), 1);
    EXPECT_NE(rig.mixer->inputs()[1], inputs[1]);
}

TEST(AudioMixerTest, RefreshRoutingNeverStoresMixesForOtherInputs) {
    Rig rig;
    rig.mixer->reload(rig.settings);
    // A reload with a second program strip; then a refresh reads the new settings for the new inputs.
    AudioInputSettings second = AudioInputSettings::program();
    second.volume = 0.5;
    auto next = std::make_shared<AudioMixerSettings>(*rig.settings);
    next->inputs.push_back(second);
    rig.mixer->reload(next);
    rig.mixer->refreshRouting();
    auto out = rig.run("", 10);
    EXPECT_NEAR(Rig::peakOf(out), 0.5f + 0.25f, 1e-6);
}

TEST(AudioMixerTest, BlockClockDropsBlocksAfterAStall) {
    std::atomic<double> now{10.0};
    auto backend = std::make_shared<InMemoryAudioBackend>();
    auto settings = std::make_shared<AudioMixerSettings>();
    std::atomic<int> blocks{0};
    auto mixer =
        AudioMixer::create(settings, std::make_shared<ConstantSource>(), backend, {[&] { return now.load(); }});
    SignalToken tap = mixer->addTap(AudioBusId::master, [&](const float *, int) { ++blocks; });
    mixer->start();
    auto waitFor = [&](auto condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };
    // At the start time block 0 is due; then the clock stands still and the mixer waits.
    ASSERT_TRUE(waitFor([&] { return blocks >= 1; }));
    EXPECT_EQ(blocks, 1);
    // A stall of 2 s past the next block's due time: blocks 1 to 201 are due, 150 are dropped and the last
    // 51 produced back to back.
    now = now + 2.015;
    ASSERT_TRUE(waitFor([&] { return blocks >= 52; }));
    EXPECT_EQ(mixer->skippedBlocks(), 150);
    mixer->dispose();
    EXPECT_LE(blocks, 52);
}

// The scheduling policy of this process's thread with the kernel name `name`; -1 when there is none.
int policyOfThread(const std::string &name) {
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line == name)
            return ::sched_getscheduler(std::stoi(entry.path().filename().string())) & ~SCHED_RESET_ON_FORK;
    }
    return -1;
}

// Takes the right to change scheduling out of the calling thread's effective set; threads it starts
// inherit that.
bool dropSchedulingRight() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(AudioMixerTest, MixerThreadRunsRealTimeWhereAllowedAndMixesWithoutIt) {
    for (bool withRight : {true, false}) {
        SCOPED_TRACE(withRight ? "with the right" : "without the right");
        bool allowed = false;
        int policy = -1;
        int blocksSeen = 0;
        std::thread([&] {
            if (!withRight) {
                ASSERT_TRUE(dropSchedulingRight());
            }
            // Whether a thread started from here may run real-time at all.
            std::thread([&] {
                sched_param param{};
                param.sched_priority = 1;
                allowed = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
            }).join();
            Rig rig;
            // Held by the tap: the mixer, which stops with the rig, outlives what is declared after it.
            auto blocks = std::make_shared<std::atomic<int>>(0);
            SignalToken tap = rig.mixer->addTap(AudioBusId::master, [blocks](const float *, int) { ++*blocks; });
            rig.mixer->start();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (*blocks < 5 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            policy = policyOfThread("Dorv mixer");
            blocksSeen = *blocks;
        }).join();
        EXPECT_GE(blocksSeen, 5);
        // Without the right (unless the system grants real-time to every thread) the mixer keeps ordinary
        // scheduling, quietly, and mixes all the same.
        EXPECT_EQ(policy, allowed ? SCHED_FIFO : SCHED_OTHER);
    }
}

} // namespace
} // namespace dorv
