/*
 * Reads and writes the master audio settings under three keys; absent keys give a new record's
 * values (no device, volume 100, not muted), and volume is kept as read, outside 0 .. 100
 * included.
 */
#include "DorvCore/model/AudioSettings.h"

#include "DorvCore/json/DotNetJson.h"

#include <string_view>

namespace dorv {

namespace {
namespace AudioSettingsKey {
constexpr std::string_view deviceName = "DeviceName";
constexpr std::string_view volume = "Volume";
constexpr std::string_view mute = "Mute";
} // namespace AudioSettingsKey
} // namespace

AudioSettings AudioSettings::fromJson(const Json &value) {
    JsonReader in(value);
    AudioSettings a;
    a.deviceName = in.optionalString(AudioSettingsKey::deviceName);
    a.volume = in.readInt(AudioSettingsKey::volume, 100);
    a.mute = in.readBool(AudioSettingsKey::mute, false);
    return a;
}

void AudioSettings::toJson(JsonWriter &out) const {
    // The device name is left out or written as null, as the writer's null setting says.
    out.encodeMaybe(AudioSettingsKey::deviceName, deviceName, out.skipNulls());
    out.encode(AudioSettingsKey::volume, volume);
    out.encode(AudioSettingsKey::mute, mute);
}

} // namespace dorv
