/*
 * Converts the mixer records to and from JSON and into the value snapshots the real-time mixer
 * takes, and keeps the bus list and program strip complete. mix() copies each record field by
 * field into its snapshot. bus() and sendFor() return the first match or append one, and
 * normalize() calls bus() for every bus id before adding a program strip when there is none.
 * Reading keeps each readable element and adds up how many were skipped at every level into the
 * mixer's droppedOnRead.
 */
#include "DorvCore/model/AudioMixerSettings.h"

#include "DorvCore/json/DotNetJson.h"

#include <algorithm>

namespace dorv {
namespace {

namespace AudioMixerSettingsKey {
// AudioMixerSettings
constexpr std::string_view buses = "Buses";
constexpr std::string_view inputs = "Inputs";
// AudioBusSettings
constexpr std::string_view id = "Id";
constexpr std::string_view volume = "Volume";
constexpr std::string_view mute = "Mute";
constexpr std::string_view outputDevice = "OutputDevice";
// AudioSend
constexpr std::string_view bus = "Bus";
constexpr std::string_view enabled = "Enabled";
constexpr std::string_view leftChannel = "LeftChannel";
constexpr std::string_view rightChannel = "RightChannel";
// AudioInputSettings (also "Id", "Volume" and "Mute")
constexpr std::string_view name = "Name";
constexpr std::string_view deviceName = "DeviceName";
constexpr std::string_view loopback = "Loopback";
constexpr std::string_view isProgram = "IsProgram";
constexpr std::string_view sends = "Sends";
} // namespace AudioMixerSettingsKey

} // namespace

// ---- AudioSend ----

SendMix AudioSend::mix() const {
    // The braces follow SendMix's member order (bus, enabled, volume, left, right), so reordering
    // either struct silently swaps values.
    return SendMix{bus, enabled, volume, leftChannel, rightChannel};
}

AudioSend AudioSend::fromJson(const Json &value) {
    JsonReader in(value);
    AudioSend send;
    // Each absent key falls back to the value a default AudioSend holds, so a send written without
    // a key reads back like a new one.
    send.bus = in.value<AudioBusId>(AudioMixerSettingsKey::bus, AudioBusId::master);
    send.enabled = in.readBool(AudioMixerSettingsKey::enabled, false);
    send.volume = in.readDouble(AudioMixerSettingsKey::volume, 1.0);
    send.leftChannel = in.readInt(AudioMixerSettingsKey::leftChannel, 0);
    send.rightChannel = in.readInt(AudioMixerSettingsKey::rightChannel, 1);
    return send;
}

void AudioSend::toJson(JsonWriter &out) const {
    out.encodeValue(AudioMixerSettingsKey::bus, bus);
    out.encode(AudioMixerSettingsKey::enabled, enabled);
    out.encodeDouble(AudioMixerSettingsKey::volume, volume);
    out.encode(AudioMixerSettingsKey::leftChannel, leftChannel);
    out.encode(AudioMixerSettingsKey::rightChannel, rightChannel);
}

// ---- AudioBusSettings ----

BusMix AudioBusSettings::mix() const {
    return BusMix{volume, mute};
}

AudioBusSettings AudioBusSettings::fromJson(const Json &value) {
    JsonReader in(value);
    AudioBusSettings bus;
    bus.id = in.value<AudioBusId>(AudioMixerSettingsKey::id, AudioBusId::master);
    bus.volume = in.readDouble(AudioMixerSettingsKey::volume, 1.0);
    bus.mute = in.readBool(AudioMixerSettingsKey::mute, false);
    // An absent device stays absent; on writing, encodeMaybe is told whether the writer skips
    // nulls.
    bus.outputDevice = in.optionalString(AudioMixerSettingsKey::outputDevice);
    return bus;
}

void AudioBusSettings::toJson(JsonWriter &out) const {
    out.encodeValue(AudioMixerSettingsKey::id, id);
    out.encodeDouble(AudioMixerSettingsKey::volume, volume);
    out.encode(AudioMixerSettingsKey::mute, mute);
    out.encodeMaybe(AudioMixerSettingsKey::outputDevice, outputDevice, out.skipNulls());
}

// ---- AudioInputSettings ----

AudioSend &AudioInputSettings::sendFor(AudioBusId bus) {
    // Only the first send to a bus is found; later duplicates are kept but never returned.
    auto found = std::find_if(sends.begin(), sends.end(), [&](const AudioSend &send) { return send.bus == bus; });
    if (found != sends.end())
        return *found;
    // The appended send is disabled, takes channels 0 and 1 and volume 1; appending can reallocate
    // `sends`, so earlier references from this method become invalid.
    return sends.emplace_back(bus, false, 0, 1);
}

InputMix AudioInputSettings::mix() const {
    // Disabled sends are copied too, in the strip's order; the mixing arithmetic skips them
    // itself.
    InputMix snapshot{volume, mute, {}};
    snapshot.sends.reserve(sends.size());
    for (const AudioSend &send : sends)
        snapshot.sends.push_back(send.mix());
    return snapshot;
}

AudioInputSettings AudioInputSettings::program() {
    AudioInputSettings strip;
    strip.name = "Programa";
    strip.loopback = true;
    strip.isProgram = true;
    // The strip's identifier comes from its member initializer (Uuid::random), so each call gives
    // a different one; normalize() replaces it with a fixed one.
    strip.sends.emplace_back(AudioBusId::master, true, 0, 1);
    return strip;
}

AudioInputSettings AudioInputSettings::fromJson(const Json &value) {
    JsonReader in(value);
    AudioInputSettings strip;
    // Without a readable id the strip keeps the random identifier it was built with.
    if (auto id = in.uuid(AudioMixerSettingsKey::id))
        strip.id = *id;
    strip.name = in.readString(AudioMixerSettingsKey::name);
    strip.deviceName = in.readString(AudioMixerSettingsKey::deviceName);
    strip.loopback = in.readBool(AudioMixerSettingsKey::loopback, false);
    strip.isProgram = in.readBool(AudioMixerSettingsKey::isProgram, false);
    strip.volume = in.readDouble(AudioMixerSettingsKey::volume, 1.0);
    strip.mute = in.readBool(AudioMixerSettingsKey::mute, false);
    // One unreadable send is skipped; the others stay.
    strip.sends =
        in.list<AudioSend>(AudioMixerSettingsKey::sends, &strip.droppedOnRead).value_or(std::vector<AudioSend>{});
    return strip;
}

void AudioInputSettings::toJson(JsonWriter &out) const {
    // The strip's droppedOnRead is not written.
    out.encodeUUID(AudioMixerSettingsKey::id, id, out.skipNulls());
    out.encode(AudioMixerSettingsKey::name, name);
    out.encode(AudioMixerSettingsKey::deviceName, deviceName);
    out.encode(AudioMixerSettingsKey::loopback, loopback);
    out.encode(AudioMixerSettingsKey::isProgram, isProgram);
    out.encodeDouble(AudioMixerSettingsKey::volume, volume);
    out.encode(AudioMixerSettingsKey::mute, mute);
    out.encodeValue(AudioMixerSettingsKey::sends, sends);
}

// ---- AudioMixerSettings ----

AudioBusSettings &AudioMixerSettings::bus(AudioBusId id) {
    // First match only, as in sendFor; an added bus has unity volume, no mute and no device.
    auto found = std::find_if(buses.begin(), buses.end(), [&](const AudioBusSettings &bus) { return bus.id == id; });
    if (found != buses.end())
        return *found;
    return buses.emplace_back(id);
}

void AudioMixerSettings::normalize() {
    // Called only for its side effect: missing buses are appended in allCases order after the
    // existing ones, which keep their places.
    for (AudioBusId id : allCases<AudioBusId>())
        bus(id);
    bool hasProgram =
        std::any_of(inputs.begin(), inputs.end(), [](const AudioInputSettings &strip) { return strip.isProgram; });
    // Any program strip, even several, leaves the inputs untouched.
    if (hasProgram)
        return;
    // The added strip's identifier depends on nothing but the strips already there, so normalising two
    // copies of one mixer gives equal mixers: an undo snapshot of an unchanged project stays equal, and
    // every computer that normalises a shared mixer names the strip alike.
    // A fixed identifier, counted up past any strip that already has it.
    AudioInputSettings program = AudioInputSettings::program();
    const auto taken = [&](const Uuid &id) {
        return std::any_of(inputs.begin(), inputs.end(),
                           [&](const AudioInputSettings &strip) { return strip.id == id; });
    };
    // Bounded: each pass that finds the id taken matches a different strip, so at most
    // inputs.size() + 1 passes run.
    for (std::uint64_t n = 0;; ++n) {
        // The whole id is reassigned each pass before its last eight bytes are written.
        program.id = Uuid{{0x5a, 0x0e, 0x41, 0x2c, 0x8f, 0x3b, 0x4d, 0x61}};
        for (int i = 0; i < 8; ++i)
            program.id.bytes[std::size_t(8 + i)] = std::uint8_t(n >> (8 * i));
        if (!taken(program.id))
            break;
    }
    // Inserted at the front so the program strip is the first strip the mixer shows.
    inputs.insert(inputs.begin(), std::move(program));
}

std::vector<AudioBusSettings> AudioMixerSettings::defaultBuses() {
    std::vector<AudioBusSettings> list;
    // One bus per case, in allCases order, each built with unity volume and no device.
    for (AudioBusId id : allCases<AudioBusId>())
        list.emplace_back(id);
    return list;
}

AudioMixerSettings AudioMixerSettings::fromJson(const Json &value) {
    JsonReader in(value);
    AudioMixerSettings mixer;
    // Unreadable elements are skipped and the readable ones kept, so one damaged strip does not cost the
    // operator every other strip; normalize() restores what is missing.
    int dropped = 0;
    // When no list is produced, the member initializers' four buses (or one program strip, for
    // inputs) stay.
    if (auto buses = in.list<AudioBusSettings>(AudioMixerSettingsKey::buses, &dropped))
        mixer.buses = std::move(*buses);
    mixer.droppedOnRead += dropped;
    if (auto inputs = in.list<AudioInputSettings>(AudioMixerSettingsKey::inputs, &dropped)) {
        mixer.inputs = std::move(*inputs);
        // Sends skipped inside each readable strip count toward the mixer's total as well.
        for (const AudioInputSettings &strip : mixer.inputs)
            mixer.droppedOnRead += strip.droppedOnRead;
    }
    mixer.droppedOnRead += dropped;
    return mixer;
}

void AudioMixerSettings::toJson(JsonWriter &out) const {
    out.encodeValue(AudioMixerSettingsKey::buses, buses);
    out.encodeValue(AudioMixerSettingsKey::inputs, inputs);
}

} // namespace dorv
