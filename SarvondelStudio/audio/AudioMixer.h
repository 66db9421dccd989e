#pragma once
#include "DorvCore/model/AudioMixMath.h"
#include "DorvCore/model/AudioMixerSettings.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/audio/AudioBackend.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/Thread.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class BusOutput;
class MixerInput;
class MixerSource;

// A source of post-fader bus audio for the recording and streaming feeders.
class BusTapSource {
public:
    using TapFn = std::function<void(const float *samples, int frames)>;
    virtual ~BusTapSource() = default;
    // `fn` is then called on the mixer thread once per block with that bus's block (interleaved stereo,
    // valid during the call only); cancelling the token unregisters it. Any thread.
    virtual SignalToken addTap(AudioBusId bus, TapFn fn) = 0;
    // Blocks the mixer has dropped since it was created; feeders insert silence for them.
    virtual std::int64_t skippedBlocks() const = 0;
};

// The real-time audio engine: a thread that every 10 ms mixes one block of 48 kHz stereo from every input
// into the master bus and buses A, B and C through their sends, applies the bus faders, meters, plays each
// bus on its device, feeds the taps, plays the pre-listen (solo) block on the solo output, and adds the
// test tone to one bus's device output only (never to taps or meters). The thread sleeps on the monotonic
// clock until each block is due and runs real-time scheduled where the system allows.
//
// Public operations run on the main thread unless noted; the lock is held only for short copies, never
// around device calls, input reads or tap callbacks. Inputs, outputs and rings are shared-owned, so a
// block still running from its snapshot never touches anything freed.
class AudioMixer : public BusTapSource, public std::enable_shared_from_this<AudioMixer> {
public:
    static constexpr int kBlockFrames = 480;
    static constexpr int kMaxInputChannels = 64;

    struct Options {
        // Monotonic seconds for the block clock; tests inject one.
        std::function<double()> clock;
    };

    static std::shared_ptr<AudioMixer> create(std::shared_ptr<AudioMixerSettings> settings,
                                              std::shared_ptr<MixerSource> program,
                                              std::shared_ptr<AudioBackend> backend, Options options = {});
    ~AudioMixer() override;
    AudioMixer(const AudioMixer &) = delete;
    AudioMixer &operator=(const AudioMixer &) = delete;

    void start();
    // Stops the thread (waiting at most 200 ms) and releases every input and output.
    void dispose();

    // Adopts the settings object and rebuilds every input and bus output.
    void reload(std::shared_ptr<AudioMixerSettings> settings);
    // Recomputes the level, mute, send and channel snapshots from the live settings.
    void refreshRouting();
    // Opens, keeps, replaces or closes the bus's device output after its setting.
    void applyBusOutput(AudioBusId bus);
    std::optional<std::string> outputError(AudioBusId bus) const;
    float busPeak(AudioBusId bus) const;

    void setSoloOutput(const std::optional<std::string> &name);
    // NaN gives 1.0; otherwise limited to 0 .. 1.5.
    void setSoloVolume(double volume);
    double soloVolume() const;
    float soloPeak() const;
    std::optional<std::string> soloOutputError() const;

    // Arms the test tone on one bus's device output.
    void ping(AudioBusId bus, double seconds, double hz, float level);

    SignalToken addTap(AudioBusId bus, TapFn fn) override;
    std::int64_t skippedBlocks() const override;

    const std::shared_ptr<AudioMixerSettings> &settings() const { return settings_; }
    std::vector<std::shared_ptr<MixerInput>> inputs() const;
    // The output object of a bus or of the solo (tests and displays).
    std::shared_ptr<BusOutput> output(AudioBusId bus) const;
    std::shared_ptr<BusOutput> soloOutput() const;

    // Mixes one block now, on the calling thread (the mixer thread's body; tests call it directly).
    void mixOne();

private:
    struct Routing {
        std::vector<std::shared_ptr<MixerInput>> inputs;
        std::vector<InputMix> inputMixes;
        std::array<BusMix, 4> busMixes{};
    };
    struct TapEntry {
        std::int64_t id;
        int bus;
        TapFn fn;
    };

    AudioMixer(std::shared_ptr<AudioMixerSettings> settings, std::shared_ptr<MixerSource> program,
               std::shared_ptr<AudioBackend> backend, Options options);
    void loop();
    // Mixer thread: returns at the monotonic time `due` (seconds), or after a short wait with an injected
    // clock.
    void waitForBlock(double due) const;
    const float *withPing(int bus, const float *block, int frames);
    void removeTap(std::int64_t id);
    void replaceOutput(std::shared_ptr<BusOutput> &slot, const std::optional<std::string> &wanted);
    void checkLoopbacks();
    double now() const;

    mutable UnfairLock lock_;
    std::shared_ptr<const Routing> routing_;            // (lock)
    std::array<std::shared_ptr<BusOutput>, 4> outputs_; // (lock)
    std::shared_ptr<const std::vector<TapEntry>> taps_; // (lock)
    std::int64_t nextTapId_ = 0;                        // (lock)
    std::array<float, 4> peaks_{};                      // (lock)
    int pingBus_ = -1;                                  // (lock)
    std::int64_t pingFramesLeft_ = 0;                   // (lock)
    std::int64_t pingFramesTotal_ = 0;                  // (lock)
    double pingPhase_ = 0;                              // (lock)
    double pingHz_ = 0;                                 // (lock)
    float pingLevel_ = 0;                               // (lock)
    std::int64_t pingGeneration_ = 0;                   // (lock)
    std::shared_ptr<BusOutput> soloOutput_;             // (lock)
    double soloVolume_ = 1.0;                           // (lock)
    float soloPeakValue_ = 0;                           // (lock)

    // Mixer thread.
    std::array<std::vector<float>, 4> buses_;
    std::vector<float> scratch_;
    std::vector<float> pingBuf_;
    std::vector<float> soloBuf_;
    std::array<float, 4> blockPeaks_{};

    std::atomic<bool> running_{false};
    std::atomic<std::int64_t> skippedBlocks_{0};
    Thread thread_;
    std::shared_ptr<AudioMixerSettings> settings_;
    const std::shared_ptr<MixerSource> program_;
    const std::shared_ptr<AudioBackend> backend_;
    const Options options_;
};

} // namespace dorv
