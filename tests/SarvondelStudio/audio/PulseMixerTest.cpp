#include "PulseRecording.h"
#include "PulseTestServer.h"

#include "DorvCore/model/AudioMixMath.h"
#include "SarvondelStudio/audio/AudioDeviceCatalog.h"
#include "SarvondelStudio/audio/AudioMixer.h"
#include "SarvondelStudio/audio/BusOutput.h"
#include "SarvondelStudio/audio/MixerInput.h"
#include "SarvondelStudio/audio/MixerSource.h"
#include "SarvondelStudio/audio/PulseAudioBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

namespace dorv {
namespace {

using namespace std::chrono_literals;

class ToneSource : public MixerSource {
public:
    explicit ToneSource(double hz = 1000) : hz_(hz) {}
    std::atomic<float> level{0};
    void read(float *out, int frames) override {
        for (int i = 0; i < frames; ++i) {
            const auto v = static_cast<float>(level * std::sin(phase_));
            out[2 * i] = out[2 * i + 1] = v;
            phase_ += 2 * M_PI * hz_ / 48000;
        }
    }

private:
    const double hz_;
    double phase_ = 0;
};

// How many 10 ms windows fall below `floor`: a gap in what should be a steady tone.
int quietWindows(const std::vector<float> &v, float floor) {
    const std::vector<float> peaks = windowPeaks(v);
    return static_cast<int>(std::count_if(peaks.begin(), peaks.end(), [&](float p) { return p < floor; }));
}

// The pitch as the median of the cycle lengths between rising zero crossings (placed between samples by
// linear interpolation): a loaded machine may starve a real-time stream now and then, and the few cycles
// broken by such a dropout or by a ring trimming its backlog say nothing about the pitch.
double frequencyOf(const std::vector<float> &v, int channels) {
    const auto ch = static_cast<size_t>(channels);
    std::vector<double> crossings;
    for (size_t i = 1; i < v.size() / ch; ++i) {
        const float a = v[(i - 1) * ch], b = v[i * ch];
        if (a < 0 && b >= 0)
            crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    if (crossings.size() < 3)
        return 0;
    std::vector<double> periods;
    for (size_t k = 1; k < crossings.size(); ++k)
        periods.push_back(crossings[k] - crossings[k - 1]);
    std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2), periods.end());
    return 48000.0 / periods[periods.size() / 2];
}

class PulseMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(server.failure(), "");
        backend = PulseAudioBackend::create();
        ASSERT_TRUE(backend->waitUntilReady(20));
        settings = std::make_shared<AudioMixerSettings>();
        mixer = AudioMixer::create(settings, program, backend);
        mixer->start();
    }
    void TearDown() override {
        if (mixer)
            mixer->dispose();
    }

    // A device input on `device` sending to bus A only.
    AudioInputSettings &addInput(const std::string &device, bool loopback = false) {
        AudioInputSettings in;
        in.name = device;
        in.deviceName = device;
        in.loopback = loopback;
        in.sendFor(AudioBusId::a) = AudioSend(AudioBusId::a, true, 0, loopback ? 1 : -1);
        settings->inputs.push_back(in);
        return settings->inputs.back();
    }

    test::PulseTestServer server;
    std::shared_ptr<PulseAudioBackend> backend;
    std::shared_ptr<ToneSource> program = std::make_shared<ToneSource>();
    std::shared_ptr<AudioMixerSettings> settings;
    std::shared_ptr<AudioMixer> mixer;
};

TEST_F(PulseMixerTest, CatalogueListsTheServersDevices) {
    auto outputs = AudioDeviceCatalog::list(*backend, false);
    auto captures = AudioDeviceCatalog::list(*backend, true);
    std::vector<std::string> outNames, capNames;
    for (auto &d : outputs)
        outNames.push_back(d.name);
    for (auto &d : captures)
        capNames.push_back(d.name + " · " + std::to_string(d.channels) + " ch");
    EXPECT_EQ(outNames,
              (std::vector<std::string>{"PA Bus A", "PA Master", "Sine gen", "Sine gen 44k", "Src", "Src 44k"}));
    EXPECT_EQ(capNames, (std::vector<std::string>{"Sine 440 · 1 ch", "Sine 44k · 1 ch"})); // no monitors
    auto found = AudioDeviceCatalog::find(*backend, std::string("pa bus a"), false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uid, "bus_a");
    EXPECT_FALSE(AudioDeviceCatalog::find(*backend, std::string(" PA Bus A"), false));
    EXPECT_EQ(backend->defaultOutputUid(), "master_out");
}

TEST_F(PulseMixerTest, SineInputReachesBusAOnlyAndMutes) {
    Recorder sine(*backend, "sine", 1);
    const float sinePeak = peakOf(sine.fresh(0.5));
    ASSERT_GT(sinePeak, 0.05f);

    addInput("Sine 440").volume = 0.5;
    settings->bus(AudioBusId::a).outputDevice = "PA Bus A";
    // The mixer's thread may call the tap once more after the test's own variables are gone (the mixer
    // stops with the fixture): the tap holds what it fills.
    struct Tapped {
        std::mutex lock;
        std::vector<float> samples;
    };
    auto tapped = std::make_shared<Tapped>();
    SignalToken tap = mixer->addTap(AudioBusId::a, [tapped](const float *s, int frames) {
        std::lock_guard hold(tapped->lock);
        if (tapped->samples.size() < 4800 * 2)
            tapped->samples.insert(tapped->samples.end(), s, s + 2 * frames);
    });
    mixer->reload(settings);
    Recorder busA(*backend, "bus_a.monitor");
    Recorder master(*backend, "master_out.monitor");
    ASSERT_EQ(busA.error, "");
    ASSERT_TRUE(waitUntil([&] { return peakOf(busA.fresh(0.1)) > 0.01f; }));
    auto a = busA.fresh(1.2);
    EXPECT_NEAR(20 * std::log10(peakOf(a) / (0.5f * sinePeak)), 0.0, 0.1);
    EXPECT_NEAR(frequencyOf(a, 2), 440, 1.0);
    EXPECT_EQ(peakOf(master.fresh(0.3)), 0.0f);
    // The tap gives the same mixed samples (0.1 s windows).
    auto tapWindow = [&] {
        {
            std::lock_guard hold(tapped->lock);
            tapped->samples.clear();
        }
        waitUntil([&] {
            std::lock_guard hold(tapped->lock);
            return tapped->samples.size() == 4800 * 2;
        });
        std::lock_guard hold(tapped->lock);
        return tapped->samples;
    };
    std::vector<float> window;
    ASSERT_TRUE(waitUntil([&] { return peakOf(window = tapWindow()) > 0; }));
    EXPECT_NEAR(peakOf(window), 0.5f * sinePeak, 0.002f);

    settings->inputs.back().mute = true;
    mixer->refreshRouting();
    EXPECT_TRUE(waitUntil([&] { return peakOf(busA.fresh(0.05)) == 0.0f; }));
}

TEST_F(PulseMixerTest, ProgramThroughMasterFaderAndTheTestTone) {
    program->level = 0.5f;
    settings->bus(AudioBusId::master).volume = 0.8;
    mixer->reload(settings); // master on the server's default output
    Recorder master(*backend, "master_out.monitor");
    ASSERT_TRUE(waitUntil([&] { return peakOf(master.fresh(0.1)) > 0.3f; }));
    EXPECT_NEAR(peakOf(master.fresh(0.3)), 0.4f, 0.001f);

    // The tone alone, with the master muted: one burst of about 0.063.
    program->level = 0;
    settings->bus(AudioBusId::master).mute = true;
    mixer->refreshRouting();
    ASSERT_TRUE(waitUntil([&] { return peakOf(master.fresh(0.05)) == 0.0f; }));
    master.clear();
    mixer->ping(AudioBusId::master, 0.12, 880, 0.063f);
    ASSERT_TRUE(waitUntil([&] { return master.frames() > 48000 / 2; }));
    auto got = master.samples();
    EXPECT_NEAR(peakOf(got), 0.063f, 0.002f);
    int nonZero = 0;
    for (size_t i = 0; i < got.size(); i += 2)
        nonZero += std::fabs(got[i]) > 1e-7f;
    EXPECT_NEAR(nonZero, 5760, 40);
}

TEST_F(PulseMixerTest, LoopbacksOfOtherClientsAtTheirOwnRates) {
    // "Src 44k" runs at 44.1 kHz: its monitor is a 44.1 kHz source that the input converts. Each case has a
    // pitch of its own, so that the tail of the previous case still on its way out of bus A is never taken
    // for the new input's sound. The tone comes from the server's own generator, rendered by the sink
    // itself: a player that a busy machine starves would leave gaps on the monitor that no part of this
    // mixer made, so here every gap on bus A is the mixer's.
    struct Case {
        std::string device, uid, rate;
        double hz;
    };
    for (const Case &c : {Case{"Src", "src", "48000", 1000}, Case{"Src 44k", "src44", "44100", 1500}}) {
        SCOPED_TRACE(c.device);
        std::string module;
        ASSERT_TRUE(server.pactl({"load-module", "module-sine", "sink=" + c.uid, "rate=" + c.rate,
                                  "frequency=" + std::to_string(static_cast<int>(c.hz))},
                                 &module));
        Recorder played(*backend, c.uid + ".monitor");
        const float level = typicalPeak(played.fresh(0.3));
        ASSERT_GT(level, 0.1f);

        settings->inputs.resize(1);
        addInput(c.device, true);
        settings->bus(AudioBusId::a).outputDevice = "PA Bus A";
        mixer->reload(settings);
        ASSERT_EQ(mixer->inputs().size(), 2u);
        EXPECT_EQ(mixer->inputs()[1]->error(), std::nullopt);
        Recorder busA(*backend, "bus_a.monitor");
        ASSERT_TRUE(waitUntil([&] {
            const auto w = busA.fresh(0.1);
            return peakOf(w) > 0.8f * level && std::fabs(frequencyOf(w, 2) - c.hz) < 5;
        }));
        // The gaps this mixer owns up to: captured audio that came too late, and the server finding the
        // bus's stream empty.
        auto dropouts = [&] {
            return mixer->inputs()[1]->captureUnderruns() + mixer->output(AudioBusId::a)->serverUnderflows();
        };
        const std::int64_t dropoutsBefore = dropouts();
        auto got = busA.fresh(1.2);
        const std::int64_t counted = dropouts() - dropoutsBefore;
        EXPECT_NEAR(frequencyOf(got, 2), c.hz, 1.0);
        // Once the tone is through, it stays through. Each dropout counted may cost up to 0.2 s; silence
        // nothing accounts for is a fault.
        EXPECT_LE(quietWindows(got, 0.5f * level), 3 + 20 * counted) << "dropouts " << counted;
        EXPECT_NEAR(typicalPeak(got), level, 0.01f) << "dropouts " << counted;
        ASSERT_TRUE(server.pactl({"unload-module", module.substr(0, module.find_first_of(" \n"))}));
    }
}

TEST_F(PulseMixerTest, UnpluggedSinkReportsAndComesBack) {
    program->level = 0.25f;
    addInput("Sine 440");
    settings->bus(AudioBusId::a).outputDevice = "PA Bus A";
    mixer->reload(settings);
    Recorder master(*backend, "master_out.monitor");
    ASSERT_TRUE(waitUntil([&] { return peakOf(master.fresh(0.1)) > 0.2f; }));
    std::string modules;
    ASSERT_TRUE(server.pactl({"list", "short", "modules"}, &modules));
    std::string busModule;
    for (size_t at = 0; (at = modules.find('\n', at)) != std::string::npos || busModule.empty();) {
        size_t start = modules.rfind('\n', at == std::string::npos ? modules.size() : at - 1);
        start = start == std::string::npos ? 0 : start + 1;
        const std::string line = modules.substr(start, at - start);
        if (line.find("sink_name=bus_a") != std::string::npos)
            busModule = line.substr(0, line.find('\t'));
        if (at == std::string::npos)
            break;
        ++at;
    }
    ASSERT_FALSE(busModule.empty()) << modules;
    ASSERT_TRUE(server.pactl({"unload-module", busModule}));
    EXPECT_TRUE(waitUntil([&] { return mixer->outputError(AudioBusId::a) == "Dispositivo desconectado: PA Bus A"; }));
    EXPECT_EQ(mixer->outputError(AudioBusId::master), std::nullopt);
    EXPECT_NEAR(peakOf(master.fresh(0.3)), 0.25f, 0.001f);

    ASSERT_TRUE(server.pactl({"load-module", "module-null-sink", "sink_name=bus_a", "rate=48000", "format=float32le",
                              "sink_properties='device.description=\"PA Bus A\"'"}));
    ASSERT_TRUE(waitUntil([&] { return backend->isAlive("bus_a", false); }));
    mixer->applyBusOutput(AudioBusId::a);
    EXPECT_EQ(mixer->outputError(AudioBusId::a), std::nullopt);
    Recorder busA(*backend, "bus_a.monitor");
    EXPECT_TRUE(waitUntil([&] { return peakOf(busA.fresh(0.1)) > 0.01f; }));
}

TEST_F(PulseMixerTest, ALostServerGivesErrorsAndTheMixerGoesOn) {
    addInput("Sine 440");
    mixer->reload(settings);
    // Held by the tap, which the mixer's thread may call after the test's own variables are gone.
    auto taps = std::make_shared<std::atomic<int>>(0);
    SignalToken tap = mixer->addTap(AudioBusId::master, [taps](const float *, int) { ++*taps; });
    server.kill();
    EXPECT_TRUE(waitUntil([&] { return mixer->inputs()[1]->error().has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return mixer->outputError(AudioBusId::master).has_value(); }));
    const int before = *taps;
    EXPECT_TRUE(waitUntil([&] { return *taps > before + 10; }));
    EXPECT_TRUE(AudioDeviceCatalog::list(*backend, false).empty());

    // A server that comes back (here a new one, which PULSE_SERVER now names) is connected again, and a
    // reload plays on it.
    test::PulseTestServer again;
    ASSERT_EQ(again.failure(), "");
    ASSERT_TRUE(
        waitUntil([&] { return AudioDeviceCatalog::find(*backend, std::string("PA Bus A"), false).has_value(); }));
    settings->bus(AudioBusId::a).outputDevice = "PA Bus A";
    mixer->reload(settings);
    EXPECT_EQ(mixer->outputError(AudioBusId::master), std::nullopt);
    EXPECT_EQ(mixer->inputs()[1]->error(), std::nullopt);
    Recorder busA(*backend, "bus_a.monitor");
    EXPECT_TRUE(waitUntil([&] { return peakOf(busA.fresh(0.1)) > 0.01f; }));
}

} // namespace
} // namespace dorv
