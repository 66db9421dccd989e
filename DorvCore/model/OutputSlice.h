#pragma once
// One slice of an output screen: a rectangle of the program canvas and where, turned or mirrored, it is
// drawn on the screen's design area. Stored in the "Slices" lists of the output settings.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>

namespace dorv {

// Any values are accepted here; the clamping happens when a ScreenLayout is built from a slice list.
// Copies carry the same identifier.
struct OutputSlice {
    Uuid id = Uuid::random();
    std::optional<std::string> name; // the operator's label; absent when not named
    bool enabled = true;             // a disabled slice stays listed but is never drawn
    // Source rectangle in canvas pixels.
    std::int64_t inX = 0;
    std::int64_t inY = 0;
    std::int64_t inW = 0;
    std::int64_t inH = 0;
    // Destination in pixels of the screen's design area; it counts only when all four are present,
    // otherwise the slice is fitted into the design area automatically.
    std::optional<std::int64_t> outX;
    std::optional<std::int64_t> outY;
    std::optional<std::int64_t> outW;
    std::optional<std::int64_t> outH;
    std::int64_t rotation = 0; // degrees clockwise; only the nearest multiple of 90 is used
    bool flipH = false;
    bool flipV = false;

    bool hasOut() const { return outX && outY && outW && outH; }

    // Throws JsonDecodeError only when `value` is no JSON object; every key falls back on its own.
    static OutputSlice fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
