#pragma once
#include "DorvCore/model/AudioMixerSettings.h"
#include "SarvondelStudio/audio/AudioBackend.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/UiClock.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class AudioMixer;
class AudioMixerViewModel;
class InputViewModel;
class MixerInput;
class MixerSource;

// One source channel a send may pick.
struct ChannelOption {
    int index = 0;
    std::string label;
    bool operator==(const ChannelOption &) const = default;
};

// One bus strip. Every assignment writes into the bus's settings and tells the engine, also when the value
// is unchanged; observers hear only of real changes.
class BusViewModel final : public QObject {
public:
    BusViewModel(AudioMixerViewModel *owner, AudioBusId id);

    // Binds to the bus of `settings` and copies its values in without writing back or telling anyone.
    void attach(std::shared_ptr<AudioMixerSettings> settings);

    AudioBusId id() const { return id_; }
    double volume() const { return volume_; }
    void setVolume(double volume);
    bool mute() const { return mute_; }
    void setMute(bool mute);
    const std::optional<std::string> &outputDevice() const { return outputDevice_; }
    // Blank names store no device.
    void setOutputDevice(std::optional<std::string> device);
    float peak() const { return peak_; }
    void setPeak(float peak);

public:
    // Told on the main thread after a real change.
    Signal<> volumeChanged;
    Signal<> muteChanged;
    Signal<> outputDeviceChanged;
    Signal<> peakChanged;

private:
    AudioBusSettings &bus();

    AudioMixerViewModel *owner_;
    std::shared_ptr<AudioMixerSettings> target_;
    bool loading_ = false;
    AudioBusId id_;
    double volume_ = 1.0;
    bool mute_ = false;
    std::optional<std::string> outputDevice_;
    float peak_ = 0;
};

// One send of an input to one bus, with its channel patch.
class SendViewModel final : public QObject {
public:
    SendViewModel(InputViewModel *input, AudioBusId bus, const AudioSend &send, int channels);

    AudioBusId bus() const { return bus_; }
    int channels() const { return channels_; }
    const std::vector<ChannelOption> &channelOptions() const { return channelOptions_; }
    const std::vector<ChannelOption> &rightOptions() const { return rightOptions_; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    double volume() const { return volume_; }
    void setVolume(double volume);
    int left() const { return left_; }
    void setLeft(int left);
    // -1: the left channel on both sides.
    int right() const { return right_; }
    void setRight(int right);
    // "ch 1/2", "ch 3 (mono)".
    std::string patchText() const;

public:
    // Told on the main thread after a real change.
    Signal<> enabledChanged;
    Signal<> volumeChanged;
    Signal<> leftChanged;
    Signal<> rightChanged;

private:
    void write(const std::function<void(AudioSend &)> &change);

    InputViewModel *input_;
    AudioBusId bus_;
    int channels_ = 1;
    std::vector<ChannelOption> channelOptions_;
    std::vector<ChannelOption> rightOptions_;
    bool enabled_ = false;
    double volume_ = 1.0;
    int left_ = 0;
    int right_ = 1;
};

// One input strip.
class InputViewModel final : public QObject {
public:
    InputViewModel(AudioMixerViewModel *owner, std::shared_ptr<MixerInput> runtime);

    const std::shared_ptr<MixerInput> &runtime() const { return runtime_; }
    Uuid id() const { return id_; }
    // The strip's live settings (in the owner's settings object).
    AudioInputSettings *settings();
    const std::vector<SendViewModel *> &sends() const { return sends_; }
    double volume() const { return volume_; }
    void setVolume(double volume);
    bool mute() const { return mute_; }
    void setMute(bool mute);
    float peak() const { return peak_; }
    void setPeak(float peak);
    int revision() const { return revision_; }
    std::string name();
    // "Áudio dos clipes no ar (interno)", "Loopback · 2 canais", "1 canais".
    std::string detail();
    // Trims spaces and tabs; blank does nothing.
    void rename(const std::string &name);

    // Sends write through here: into the live settings, then the engine and `changed`.
    void editSend(AudioBusId bus, const std::function<void(AudioSend &)> &change);

public:
    // Told on the main thread after a real change.
    Signal<> volumeChanged;
    Signal<> muteChanged;
    Signal<> peakChanged;
    Signal<> revisionChanged;

private:
    void edited();

    AudioMixerViewModel *owner_;
    std::shared_ptr<MixerInput> runtime_;
    Uuid id_;
    std::vector<SendViewModel *> sends_;
    double volume_ = 1.0;
    bool mute_ = false;
    float peak_ = 0;
    int revision_ = 0;
};

// The mixer as the audio views see it: owns the engine, one view model per bus and per input strip, and a
// 20 Hz meter refresh. Main thread only. Every operator edit writes into the shared settings, tells the
// engine and emits `changed`.
class AudioMixerViewModel final : public QObject {
public:
    // Starts the engine (silent until `load`).
    AudioMixerViewModel(std::shared_ptr<AudioMixerSettings> settings, std::shared_ptr<MixerSource> program,
                        std::shared_ptr<AudioBackend> backend, UiClock &clock, QObject *parent = nullptr);
    ~AudioMixerViewModel() override;

    void load(std::shared_ptr<AudioMixerSettings> settings);
    void setMasterDevice(const std::optional<std::string> &name);
    void addInput(const AudioEndpointInfo &endpoint);
    void removeInput(InputViewModel *input);
    void updateMeters();
    void dispose();

    const std::shared_ptr<AudioMixerSettings> &settings() const { return settings_; }
    const std::shared_ptr<AudioMixer> &engine() const { return engine_; }
    const std::shared_ptr<AudioBackend> &backend() const { return backend_; }
    const std::vector<BusViewModel *> &buses() const { return buses_; }
    BusViewModel *bus(AudioBusId id) const;
    const std::vector<InputViewModel *> &inputs() const { return inputs_; }

    // After an operator edit.
    Signal<> &changed() { return changed_; }

public:
    // Told on the main thread after a real change.
    Signal<> settingsChanged;
    Signal<> inputsChanged;

private:
    void rebuildInputs();

    UiClock &clock_;
    std::optional<UiClock::Token> meters_;
    std::shared_ptr<AudioMixerSettings> settings_;
    std::shared_ptr<AudioBackend> backend_;
    std::shared_ptr<AudioMixer> engine_;
    std::vector<BusViewModel *> buses_;
    std::vector<InputViewModel *> inputs_;
    Signal<> changed_;
};

} // namespace dorv
