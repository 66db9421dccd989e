#pragma once
// The JSON operations of all sync records: the .NET-style writer in its compact form with absent
// optional fields left out, and the strict reader (the texts "NaN", "Infinity", "-Infinity" read as
// the non-finite doubles; keys matched exactly). Records have the fromJson/toJson shape of DotNetJson.
#include "DorvCore/json/JsonFwd.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dorv::SyncJson {

// Writes the object that `write` fills; throws what `write` throws.
std::string encodeObject(const std::function<void(JsonWriter &)> &write);
// Parses `bytes` strictly and hands the root to `read`; throws JsonDecodeError for text that is not
// JSON and passes on what `read` throws.
void decodeRoot(std::string_view bytes, const std::function<void(const Json &)> &read);

template <typename T> std::string encode(const T &value) {
    return encodeObject([&](JsonWriter &out) { value.toJson(out); });
}

template <typename T> T decode(std::string_view bytes) {
    std::optional<T> result;
    decodeRoot(bytes, [&](const Json &root) { result.emplace(T::fromJson(root)); });
    return std::move(*result);
}

// The encoded text, or the empty text when writing fails.
template <typename T> std::string string(const T &value) {
    try {
        return encode(value);
    } catch (const std::exception &) {
        return {};
    }
}

// A deep copy through the JSON form; the value itself when either step fails.
template <typename T> T clone(const T &value) {
    try {
        return decode<T>(encode(value));
    } catch (const std::exception &) {
        return value;
    }
}

} // namespace dorv::SyncJson
