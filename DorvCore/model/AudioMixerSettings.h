#pragma once
// The project's audio mixer settings ("Mixer"): the four buses and the input strips with their sends.
// The records hold no audio; the mixer takes value snapshots of them (mix()) for its real-time thread.
// Used on the thread that owns the project model.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/model/AudioMixMath.h"
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

// How one input strip feeds one bus.
struct AudioSend {
    AudioBusId bus = AudioBusId::master;
    bool enabled = false;
    double volume = 1;             // linear gain, limited to 0 .. 2 when applied
    std::int64_t leftChannel = 0;  // zero-based input channel for the bus's left side, stored unclamped
    std::int64_t rightChannel = 1; // for the right side; negative: the left side's channel (a mono source)

    AudioSend() = default;
    // Volume 1.0.
    AudioSend(AudioBusId bus, bool enabled, std::int64_t leftChannel, std::int64_t rightChannel)
        : bus(bus), enabled(enabled), leftChannel(leftChannel), rightChannel(rightChannel) {}

    SendMix mix() const;

    // Throws JsonDecodeError only when `value` is no JSON object.
    static AudioSend fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

// One output bus.
struct AudioBusSettings {
    AudioBusId id = AudioBusId::master;
    double volume = 1; // linear gain, limited to 0 .. 2 when applied
    bool mute = false;
    // The output device the bus plays to; absent or blank: master plays on the default output and the
    // other buses play nowhere.
    std::optional<std::string> outputDevice;

    AudioBusSettings() = default;
    explicit AudioBusSettings(AudioBusId id) : id(id) {}

    BusMix mix() const;

    static AudioBusSettings fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

// One input strip: the switcher's program sound, or an audio device.
struct AudioInputSettings {
    Uuid id = Uuid::random();
    std::string name;
    std::string deviceName; // empty for the program strip
    bool loopback = false;  // the device is an output whose sound is captured by loopback
    bool isProgram = false; // the strip carries the switcher's program audio
    double volume = 1;      // linear gain, limited to 0 .. 2 when applied
    bool mute = false;      // silences the strip on every bus
    std::vector<AudioSend> sends;

    // How many unreadable sends reading skipped; never stored.
    int droppedOnRead = 0;

    // The first send to `bus`; when there is none, a disabled one (channels 0 and 1) is appended. The
    // reference is valid until `sends` changes.
    AudioSend &sendFor(AudioBusId bus);
    InputMix mix() const;

    // A new program strip "Programa" (new identifier) with one enabled send to master.
    static AudioInputSettings program();

    static AudioInputSettings fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct AudioMixerSettings {
    std::vector<AudioBusSettings> buses = defaultBuses();
    std::vector<AudioInputSettings> inputs{AudioInputSettings::program()}; // in the order the mixer shows them

    // How many unreadable buses, strips and sends reading skipped; never stored.
    int droppedOnRead = 0;

    // The first bus with `id`; when there is none, a new one is appended. The reference is valid until
    // `buses` changes.
    AudioBusSettings &bus(AudioBusId id);
    // Appends missing buses (master, a, b, c order) and puts a program strip first when there is none;
    // that strip's identifier is the same whenever the strips present are.
    // Reading does not normalise; whoever takes a stored mixer section up does.
    void normalize();

    // New master, a, b and c buses at unity, not muted, without devices.
    static std::vector<AudioBusSettings> defaultBuses();

    static AudioMixerSettings fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
