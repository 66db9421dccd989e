#pragma once
// The master audio of the show: volume and mute, and an audio output device name. Values are stored as
// read; the application sets the master bus gain to volume / 100.
#include "DorvCore/json/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace dorv {

struct AudioSettings {
    std::optional<std::string> deviceName;
    std::int64_t volume = 100; // percent; not limited here
    bool mute = false;

    bool operator==(const AudioSettings &) const = default;

    // Throws JsonDecodeError only when `value` is not an object.
    static AudioSettings fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
