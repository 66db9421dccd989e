#include "DorvCore/model/AudioSettings.h"

#include "DorvCore/json/DotNetJson.h"

#include <string_view>

namespace dorv {

namespace {
namespace K {
constexpr std::string_view deviceName = "DeviceName";
constexpr std::string_view volume = "Volume";
constexpr std::string_view mute = "Mute";
} // namespace K
} // namespace

AudioSettings AudioSettings::fromJson(const Json &value) {
    JsonReader in(value);
    AudioSettings a;
    a.deviceName = in.optionalString(K::deviceName);
    a.volume = in.readInt(K::volume, 100);
    a.mute = in.readBool(K::mute, false);
    return a;
}

void AudioSettings::toJson(JsonWriter &out) const {
    out.encodeMaybe(K::deviceName, deviceName, out.skipNulls());
    out.encode(K::volume, volume);
    out.encode(K::mute, mute);
}

} // namespace dorv
