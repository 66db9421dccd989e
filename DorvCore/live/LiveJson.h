#pragma once
// Read and write rules shared by the live records of this folder, on top of the tolerant JSON reader.
#include "DorvCore/json/JsonFwd.h"

#include <optional>
#include <string>
#include <string_view>

namespace dorv::LiveJson {

// A JSON boolean; anything else (missing, null, a number, a text) gives absent.
std::optional<bool> optionalFlag(const JsonReader &in, std::string_view key);
// Present and readable by the tolerant number rule (a number, a numeric text, "NaN", "Infinity",
// "-Infinity"); absent otherwise.
std::optional<double> optionalNumber(const JsonReader &in, std::string_view key);
// A JSON number only; anything else gives absent.
std::optional<double> optionalPlainNumber(const JsonReader &in, std::string_view key);
// Writes the value by the number rule when present; leaves the key out when absent.
void encodeOptionalDouble(JsonWriter &out, std::string_view key, const std::optional<double> &value);
// A short printable description of a raw value for error texts ("ausente" for none).
std::string describe(const Json *value);

} // namespace dorv::LiveJson
