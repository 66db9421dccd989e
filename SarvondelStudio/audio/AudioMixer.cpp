/*
 * Runs the real-time mixer: a dedicated thread calls mixOne once per 10 ms block, paced by loop
 * and waitForBlock, and drops blocks when it falls too far behind. Control calls such as reload,
 * refreshRouting, applyBusOutput, ping and addTap build new Routing, output, ping or tap state
 * outside the lock, then publish it in a short locked swap. Each block copies those pointers under
 * the lock and then reads inputs, writes device rings and calls taps without holding it. Routing
 * and tap lists are copy-on-write, so a block in flight keeps a consistent snapshot while the main
 * thread replaces them.
 */
#include "SarvondelStudio/audio/AudioMixer.h"

#include "DorvCore/util/Clock.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/audio/AudioThreadPriority.h"
#include "SarvondelStudio/audio/BusOutput.h"
#include "SarvondelStudio/audio/MixerInput.h"
#include "SarvondelStudio/audio/MixerSource.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>
#include <time.h>

namespace dorv {

namespace {
constexpr int kBusCount = 4;
// Example: if the clock says 70 blocks are due but none has been mixed, 20 are counted as skipped
// and the loop mixes the last 50 back to back.
constexpr std::int64_t kMaxBehind = 50; // blocks the clock may fall behind before it drops blocks
constexpr double kRampFrames = 384;     // test tone fade in and out (8 ms)

// Order used wherever every bus is visited; the array index of each entry comes from busIndex, not
// from this position.
constexpr std::array<AudioBusId, 4> kBuses{AudioBusId::master, AudioBusId::a, AudioBusId::b, AudioBusId::c};

// Maps a bus to its slot in buses_, outputs_ and peaks_ by the enum's underlying value; callers
// that take outside input check the 0..3 range themselves.
int busIndex(AudioBusId bus) {
    return static_cast<int>(bus);
}

// Byte-wise comparison through std::tolower, so only single-byte case differences are ignored;
// strings of different length never match.
bool sameIgnoringCase(const std::string &a, const std::string &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

std::shared_ptr<AudioMixer> AudioMixer::create(std::shared_ptr<AudioMixerSettings> settings,
                                               std::shared_ptr<MixerSource> program,
                                               std::shared_ptr<AudioBackend> backend, Options options) {
    // The constructor is private so every mixer is shared-owned, which start and addTap need for
    // shared_from_this and weak_from_this.
    std::shared_ptr<AudioMixer> mixer(
        new AudioMixer(std::move(settings), std::move(program), std::move(backend), std::move(options)));
    // Fills the bus mixes from the settings before any block runs; inputs and device outputs
    // appear only after reload or applyBusOutput.
    mixer->refreshRouting();
    return mixer;
}

AudioMixer::AudioMixer(std::shared_ptr<AudioMixerSettings> settings, std::shared_ptr<MixerSource> program,
                       std::shared_ptr<AudioBackend> backend, Options options)
    : routing_(std::make_shared<Routing>()), taps_(std::make_shared<std::vector<TapEntry>>()),
      scratch_(static_cast<size_t>(kMaxInputChannels * kBlockFrames), 0.0f), pingBuf_(2 * kBlockFrames, 0.0f),
      soloBuf_(2 * kBlockFrames, 0.0f), settings_(std::move(settings)), program_(std::move(program)),
      backend_(std::move(backend)), options_(std::move(options)) {
    for (auto &b : buses_)
        b.assign(2 * kBlockFrames, 0.0f);
}

AudioMixer::~AudioMixer() {
    // Detaches instead of joining, so destruction never waits for the mixer thread.
    running_ = false;
    if (thread_.joinable())
        thread_.detach();
}

double AudioMixer::now() const {
    return options_.clock ? options_.clock() : Clock::seconds();
}

void AudioMixer::start() {
    // A second start is a no-op; the flag is set before the thread exists so loop sees it true on
    // entry.
    if (running_.exchange(true))
        return;
    std::shared_ptr<AudioMixer> self = shared_from_this();
    // The lambda holds a strong reference, so the mixer outlives its running loop even after every
    // other owner lets go.
    thread_ = startThread("Dorv mixer", ThreadQos::userInteractive, [self] { self->loop(); });
}

void AudioMixer::waitForBlock(double due) const {
    if (options_.clock) {
        // An injected clock may stand still or jump: look at it again shortly.
        std::this_thread::sleep_for(std::chrono::microseconds(2000));
        return;
    }
    // One sleep on the monotonic clock to the block's due time (a microsecond past it, so that the
    // elapsed time read on waking counts the block as due).
    const double at = due + 1e-6;
    timespec until{};
    until.tv_sec = static_cast<time_t>(at);
    // Example: at = 12.3456 gives tv_sec 12 and tv_nsec 345600000.
    until.tv_nsec = static_cast<long>((at - static_cast<double>(until.tv_sec)) * 1e9);
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

// Block n is due at startTime + n/100 s, since 480 frames at 48 kHz is 10 ms; the loop sleeps only
// while the elapsed block count is below n and otherwise mixes immediately to catch up.
void AudioMixer::loop() {
    raiseAudioThread(kMixerThreadPriority);
    const double startTime = now();
    std::int64_t n = 0;
    while (running_) {
        // Truncation means block n becomes due only once the full n*10 ms has passed; block 0 is
        // mixed at once.
        auto target = static_cast<std::int64_t>((now() - startTime) * 100);
        while (target < n) {
            waitForBlock(startTime + static_cast<double>(n) / 100);
            // Checked after each sleep so dispose stops the loop within one wait.
            if (!running_)
                return;
            target = static_cast<std::int64_t>((now() - startTime) * 100);
        }
        if (target - n > kMaxBehind) {
            // Dropped blocks are counted so tap feeders can insert the same amount of silence.
            skippedBlocks_ += (target - kMaxBehind) - n;
            n = target - kMaxBehind;
        }
        mixOne();
        ++n;
    }
}

void AudioMixer::dispose() {
    running_ = false;
    // Waits up to 0.2 s for the thread to leave its loop before detaching it.
    if (thread_.joinable() && !thread_.joinFor(0.2))
        thread_.detach(); // it finishes its block on its own; everything it reads is shared-owned
    thread_ = Thread();
    std::vector<std::shared_ptr<MixerInput>> inputs;
    std::vector<std::shared_ptr<BusOutput>> outputs;
    // Replaces routing with an empty input list but keeps the bus mixes, and empties every output
    // slot, so any later block mixes nothing and writes nowhere.
    lock_.withLock([&] {
        inputs = routing_->inputs;
        auto next = std::make_shared<Routing>();
        next->busMixes = routing_->busMixes;
        routing_ = next;
        outputs.push_back(std::exchange(soloOutput_, nullptr));
        for (auto &o : outputs_)
            outputs.push_back(std::exchange(o, nullptr));
    });
    // Inputs and outputs are disposed after the lock is released, so device calls never run under
    // it.
    for (auto &input : inputs)
        input->dispose();
    for (auto &output : outputs)
        if (output)
            output->dispose();
}

void AudioMixer::refreshRouting() {
    // Snapshot taken first so the slower settings lookup below runs without the lock.
    const std::shared_ptr<const Routing> before = lock_.withLock([&] { return routing_; });
    std::vector<InputMix> mixes;
    for (const auto &input : before->inputs) {
        // The live settings of the strip, found by its identity; a strip no longer there keeps its own.
        const AudioInputSettings *live = nullptr;
        // Matches by id; if several settings share an id, the last one wins.
        for (const AudioInputSettings &s : settings_->inputs)
            if (s.id == input->settings().id)
                live = &s;
        mixes.push_back(live ? live->mix() : input->settings().mix());
    }
    std::array<BusMix, 4> busMixes{};
    for (AudioBusId id : kBuses)
        busMixes[static_cast<size_t>(busIndex(id))] = settings_->bus(id).mix();
    // Bus mixes always apply; input mixes apply only if no reload swapped the input list
    // meanwhile, because inputMixes must line up index for index with inputs.
    lock_.withLock([&] {
        auto next = std::make_shared<Routing>(*routing_);
        next->busMixes = busMixes;
        if (routing_->inputs == before->inputs)
            next->inputMixes = std::move(mixes);
        routing_ = next;
    });
}

void AudioMixer::reload(std::shared_ptr<AudioMixerSettings> settings) {
    settings_ = std::move(settings);
    std::vector<std::shared_ptr<MixerInput>> inputs;
    // The program strip reads from the shared program source; every other strip opens a device
    // through the backend.
    for (const AudioInputSettings &s : settings_->inputs) {
        if (s.isProgram)
            inputs.push_back(std::make_shared<MixerInput>(s, program_));
        else
            inputs.push_back(std::make_shared<MixerInput>(backend_, s));
    }
    // Inputs are started before they are published, so the first block that sees them can read
    // them.
    for (auto &input : inputs)
        input->start();
    std::vector<InputMix> mixes;
    for (auto &input : inputs)
        mixes.push_back(input->settings().mix());
    std::vector<std::shared_ptr<MixerInput>> old;
    // The old list is taken out under the lock and disposed afterwards; a block still holding the
    // previous Routing keeps those inputs alive.
    lock_.withLock([&] {
        auto next = std::make_shared<Routing>(*routing_);
        old = std::move(next->inputs);
        next->inputs = inputs;
        next->inputMixes = std::move(mixes);
        routing_ = next;
    });
    for (auto &input : old)
        input->dispose();
    // Replaces the initial per-strip mixes with the live settings and refreshes the bus mixes; bus
    // outputs are then reapplied against the new settings.
    refreshRouting();
    for (AudioBusId id : kBuses)
        applyBusOutput(id);
}

// Keeps the current output when the wanted device matches its name case-insensitively and it
// reports no error; otherwise closes it and, if a name is wanted, opens a fresh one.
void AudioMixer::replaceOutput(std::shared_ptr<BusOutput> &slot, const std::optional<std::string> &wanted) {
    std::shared_ptr<BusOutput> current = lock_.withLock([&] { return slot; });
    if (current) {
        if (wanted && sameIgnoringCase(*wanted, current->deviceName()) && !current->error())
            return;
        // The slot is emptied before dispose so the mixer thread stops picking up an output that
        // is being closed.
        lock_.withLock([&] { slot = nullptr; });
        current->dispose();
    }
    if (!wanted)
        return;
    auto output = std::make_shared<BusOutput>(backend_, *wanted);
    lock_.withLock([&] { slot = output; });
}

void AudioMixer::applyBusOutput(AudioBusId bus) {
    const int index = busIndex(bus);
    if (index < 0 || index >= kBusCount)
        return;
    const std::optional<std::string> &device = settings_->bus(bus).outputDevice;
    std::optional<std::string> wanted;
    // A missing or whitespace-only device closes the bus output, except master, which falls back
    // to the default device.
    if (device && !TextTrim::ascii(*device, TextTrim::asciiWhitespace).empty())
        wanted = *device;
    else if (bus == AudioBusId::master)
        wanted = BusOutput::kDefaultName;
    replaceOutput(outputs_[static_cast<size_t>(index)], wanted);
    // Any output change can create or clear a loopback that feeds the mixer into itself.
    checkLoopbacks();
}

void AudioMixer::setSoloOutput(const std::optional<std::string> &name) {
    std::optional<std::string> wanted;
    // The trimmed name is stored, so padded names still match the kept output.
    if (name && !TextTrim::ascii(*name, TextTrim::asciiWhitespace).empty())
        wanted = std::string(TextTrim::ascii(*name, TextTrim::asciiWhitespace));
    replaceOutput(soloOutput_, wanted);
    checkLoopbacks();
}

// A monitor carries everything played on its output, this mixer's own sound included: a loopback of an
// output that a bus or the solo plays on would feed the mixer back into itself, so it reads silence.
void AudioMixer::checkLoopbacks() {
    std::vector<std::shared_ptr<MixerInput>> inputs;
    std::vector<std::shared_ptr<BusOutput>> outputs;
    lock_.withLock([&] {
        inputs = routing_->inputs;
        outputs.assign(outputs_.begin(), outputs_.end());
        outputs.push_back(soloOutput_);
    });
    std::string defaultUid;
    bool defaultKnown = false;
    for (auto &input : inputs) {
        // Only loopback inputs that know the uid of the output they capture are checked.
        if (!input->isLoopback() || input->loopbackOutputUid().empty())
            continue;
        std::optional<std::string> refusal;
        for (auto &output : outputs) {
            if (!output || !output->isOpen())
                continue;
            std::string uid = output->deviceUid();
            // An output opened by the default name is compared by the backend's current default
            // uid, fetched at most once per call.
            if (output->deviceName() == BusOutput::kDefaultName) {
                if (!defaultKnown) {
                    defaultUid = backend_->defaultOutputUid();
                    defaultKnown = true;
                }
                uid = defaultUid;
            }
            if (uid == input->loopbackOutputUid())
                refusal = "Loopback indisponível: o próprio mixer toca em " + input->deviceName() + ".";
        }
        // Called for every checked input, so a refusal is cleared once no open output matches.
        input->setLoopbackRefusal(refusal);
    }
}

std::optional<std::string> AudioMixer::outputError(AudioBusId bus) const {
    std::shared_ptr<BusOutput> out = output(bus);
    return out ? out->error() : std::nullopt;
}

std::shared_ptr<BusOutput> AudioMixer::output(AudioBusId bus) const {
    const int index = busIndex(bus);
    if (index < 0 || index >= kBusCount)
        return nullptr;
    return lock_.withLock([&] { return outputs_[static_cast<size_t>(index)]; });
}

std::shared_ptr<BusOutput> AudioMixer::soloOutput() const {
    return lock_.withLock([&] { return soloOutput_; });
}

float AudioMixer::busPeak(AudioBusId bus) const {
    const int index = busIndex(bus);
    if (index < 0 || index >= kBusCount)
        return 0;
    return lock_.withLock([&] { return peaks_[static_cast<size_t>(index)]; });
}

void AudioMixer::setSoloVolume(double volume) {
    // Example: 2.0 becomes 1.5, -1 becomes 0.
    const double v = std::isnan(volume) ? 1.0 : std::clamp(volume, 0.0, 1.5);
    lock_.withLock([&] { soloVolume_ = v; });
}

double AudioMixer::soloVolume() const {
    return lock_.withLock([&] { return soloVolume_; });
}

float AudioMixer::soloPeak() const {
    return lock_.withLock([&] { return soloPeakValue_; });
}

std::optional<std::string> AudioMixer::soloOutputError() const {
    std::shared_ptr<BusOutput> out = soloOutput();
    return out ? out->error() : std::nullopt;
}

void AudioMixer::ping(AudioBusId bus, double seconds, double hz, float level) {
    // Duration becomes frames at 48 kHz; non-finite durations fall back to 480 frames (10 ms).
    double frames = seconds * 48000;
    if (!std::isfinite(frames))
        frames = 480;
    // Clamped to 60 s and raised to at least one block; example: 0.002 s gives 96 frames, stored
    // as 480.
    const auto total = std::max<std::int64_t>(480, static_cast<std::int64_t>(std::clamp(frames, 0.0, 48000.0 * 60)));
    lock_.withLock([&] {
        pingBus_ = busIndex(bus);
        pingFramesLeft_ = pingFramesTotal_ = total;
        pingPhase_ = 0;
        // A non-finite frequency gives 0 Hz, so sin stays at phase 0 and the tone is silent.
        pingHz_ = std::isfinite(hz) ? hz : 0;
        pingLevel_ = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 0.5f);
        // Bumping the generation makes a block that read the previous tone discard its progress
        // instead of overwriting the new one.
        ++pingGeneration_;
    });
}

// Returns the bus block unchanged unless the tone is armed on this bus; otherwise returns a copy
// with the tone added, so the bus buffer that meters and taps read never contains it.
const float *AudioMixer::withPing(int bus, const float *block, int frames) {
    std::int64_t left = 0, total = 0, generation = 0;
    double hz = 0, phase = 0;
    float level = 0;
    const bool armed = lock_.withLock([&] {
        if (pingBus_ != bus || pingFramesLeft_ <= 0)
            return false;
        left = pingFramesLeft_;
        total = pingFramesTotal_;
        hz = pingHz_;
        level = pingLevel_;
        phase = pingPhase_;
        generation = pingGeneration_;
        return true;
    });
    if (!armed)
        return block;
    std::copy(block, block + 2 * frames, pingBuf_.begin());
    // Only the frames still owed get tone; the rest of the copy is the plain bus signal.
    const std::int64_t m = std::min<std::int64_t>(left, frames);
    const std::int64_t played = total - left;
    const double step = hz * 2 * std::numbers::pi / 48000.0;
    for (std::int64_t k = 0; k < m; ++k) {
        // The envelope is the distance to the nearer end of the tone over 384 frames, capped at 1;
        // example: a 480-frame tone at k = 240 gets min(240, 240)/384 = 0.625, and starts and ends
        // at 0.
        const double envelope = std::min(static_cast<double>(std::min(left - k, played + k)) / kRampFrames, 1.0);
        const auto value = static_cast<float>(level * std::sin(phase) * envelope);
        pingBuf_[static_cast<size_t>(2 * k)] += value;
        pingBuf_[static_cast<size_t>(2 * k + 1)] += value;
        phase += step;
    }
    // Progress is written back only if ping was not called in the meantime; when the tone runs out
    // the bus is disarmed.
    lock_.withLock([&] {
        if (pingGeneration_ != generation)
            return;
        pingFramesLeft_ -= m;
        pingPhase_ = phase;
        if (pingFramesLeft_ <= 0)
            pingBus_ = -1;
    });
    return pingBuf_.data();
}

void AudioMixer::mixOne() {
    // Bus buffers are cleared every block because accumulateAll adds into them.
    for (auto &b : buses_)
        std::fill(b.begin(), b.end(), 0.0f);
    std::shared_ptr<const Routing> routing;
    std::array<std::shared_ptr<BusOutput>, 4> outputs;
    std::shared_ptr<const std::vector<TapEntry>> taps;
    std::shared_ptr<BusOutput> solo;
    double soloVolume = 1;
    lock_.withLock([&] {
        routing = routing_;
        outputs = outputs_;
        taps = taps_;
        solo = soloOutput_;
        soloVolume = soloVolume_;
    });

    std::array<float *, 4> busPtrs{buses_[0].data(), buses_[1].data(), buses_[2].data(), buses_[3].data()};
    // The inputs are read side by side into the scratch space and mixed into the buses in one pass; when
    // the space is full, what it holds is mixed first. The buses take the inputs in their order either way.
    const size_t count = std::min(routing->inputs.size(), routing->inputMixes.size());
    std::array<AudioMixMath::MixSource, 16> group;
    size_t grouped = 0, used = 0;
    auto mixGroup = [&] {
        AudioMixMath::accumulateAll(std::span(group.data(), grouped), kBlockFrames, busPtrs);
        grouped = used = 0;
    };
    for (size_t i = 0; i < count; ++i) {
        MixerInput &input = *routing->inputs[i];
        const int channels = input.channels();
        // Inputs reporting no channels or more than scratch allows for one input are skipped for
        // this block.
        if (channels < 1 || channels > kMaxInputChannels)
            continue;
        const size_t samples = static_cast<size_t>(channels * kBlockFrames);
        if (grouped == group.size() || used + samples > scratch_.size())
            mixGroup();
        float *block = scratch_.data() + used;
        input.read(block, kBlockFrames);
        group[grouped++] = AudioMixMath::MixSource{block, channels, &routing->inputMixes[i]};
        used += samples;
    }
    if (grouped > 0)
        mixGroup();

    for (int b = 0; b < kBusCount; ++b) {
        // finish applies the bus mix and returns its peak; the result is stored unshared until
        // published below.
        blockPeaks_[static_cast<size_t>(b)] = AudioMixMath::finish(busPtrs[static_cast<size_t>(b)], kBlockFrames,
                                                                   routing->busMixes[static_cast<size_t>(b)]);
        if (const auto &out = outputs[static_cast<size_t>(b)]) {
            const float *block = withPing(b, busPtrs[static_cast<size_t>(b)], kBlockFrames);
            // A bus whose output has not opened still meters and feeds taps, only its device write
            // is skipped.
            if (out->isOpen())
                out->ring()->write(block, kBlockFrames);
        }
    }

    // takeSolo is called every block whether or not a solo output exists.
    const bool hasSolo = program_ && program_->takeSolo(soloBuf_.data(), kBlockFrames);
    float soloPeak = 0;
    if (solo) {
        // Without solo audio this block the solo device gets silence rather than a stale buffer.
        if (!hasSolo)
            std::fill(soloBuf_.begin(), soloBuf_.end(), 0.0f);
        // Solo peak stays 0 when no solo output is set.
        soloPeak = AudioMixMath::finish(soloBuf_.data(), kBlockFrames, BusMix{soloVolume, false});
        if (solo->isOpen())
            solo->ring()->write(soloBuf_.data(), kBlockFrames);
    }

    lock_.withLock([&] {
        peaks_ = blockPeaks_;
        soloPeakValue_ = soloPeak;
    });
    // Taps run after the lock is released and see the post-fader bus, never the test tone.
    for (const TapEntry &tap : *taps)
        tap.fn(buses_[static_cast<size_t>(tap.bus)].data(), kBlockFrames);
}

SignalToken AudioMixer::addTap(AudioBusId bus, TapFn fn) {
    // An out-of-range bus is clamped into 0..3 instead of being refused.
    const int index = std::clamp(busIndex(bus), 0, kBusCount - 1);
    const std::int64_t id = lock_.withLock([&] {
        const std::int64_t tapId = ++nextTapId_;
        // Copy-on-write, so a block iterating its snapshot of the list is never disturbed.
        auto next = std::make_shared<std::vector<TapEntry>>(*taps_);
        next->push_back(TapEntry{tapId, index, std::move(fn)});
        taps_ = next;
        return tapId;
    });
    std::weak_ptr<AudioMixer> weak = weak_from_this();
    // The token holds only a weak reference; cancelling it after the mixer is gone does nothing.
    return SignalToken([weak, id] {
        if (auto self = weak.lock())
            self->removeTap(id);
    });
}

void AudioMixer::removeTap(std::int64_t id) {
    lock_.withLock([&] {
        auto next = std::make_shared<std::vector<TapEntry>>(*taps_);
        // An unknown id leaves the list unchanged apart from being copied.
        std::erase_if(*next, [&](const TapEntry &t) { return t.id == id; });
        taps_ = next;
    });
}

std::int64_t AudioMixer::skippedBlocks() const {
    return skippedBlocks_;
}

std::vector<std::shared_ptr<MixerInput>> AudioMixer::inputs() const {
    return lock_.withLock([&] { return routing_->inputs; });
}

} // namespace dorv
