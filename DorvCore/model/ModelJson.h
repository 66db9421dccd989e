#pragma once
// Reading and writing helpers shared by the settings records of this folder and by the grid's records,
// for the keys that are not read with the tolerant readers (include in .cpp files only).
#include "DorvCore/json/DotNetJson.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace dorv::ModelJson {

// A JSON integer under `key`, else absent (a number with a fraction, a text or a boolean is absent).
inline std::optional<std::int64_t> strictInteger(const JsonReader &in, std::string_view key) {
    const Json *node = in.find(key);
    if (!node)
        return std::nullopt;
    if (node->is_number_unsigned()) {
        auto value = node->get<std::uint64_t>();
        if (value > std::uint64_t(INT64_MAX))
            return std::nullopt;
        return std::int64_t(value);
    }
    if (node->is_number_integer())
        return node->get<std::int64_t>();
    return std::nullopt;
}

// A JSON boolean under `key`, else absent.
inline std::optional<bool> strictBool(const JsonReader &in, std::string_view key) {
    const Json *node = in.find(key);
    return node && node->is_boolean() ? std::optional<bool>(node->get<bool>()) : std::nullopt;
}

// A record held by shared ownership: its object, or null / nothing when absent as the writer's option says.
template <typename T> void writeShared(JsonWriter &out, std::string_view key, const std::shared_ptr<T> &record) {
    if (record) {
        JsonWriter nested = out.nested(key);
        record->toJson(nested);
    } else if (!out.skipNulls()) {
        out.encodeNull(key);
    }
}

// The elements of a list held by shared ownership, as an array.
template <typename T>
void writeSharedList(JsonWriter &out, std::string_view key, const std::vector<std::shared_ptr<T>> &items) {
    Json &slot = out.slot(key);
    slot = Json::array();
    for (const auto &item : items) {
        Json element = Json::object();
        JsonWriter writer(element, out.skipNulls());
        item->toJson(writer);
        slot.push_back(std::move(element));
    }
}

// A record read from `key` into shared ownership, or null when the key is missing, null or not readable.
template <typename T> std::shared_ptr<T> readShared(const JsonReader &in, std::string_view key) {
    auto value = in.optional<T>(key);
    return value ? std::make_shared<T>(std::move(*value)) : nullptr;
}

// The readable elements of a list into shared ownership; absent when the key holds no array. Unreadable
// elements are skipped and added to `dropped`.
template <typename T>
std::optional<std::vector<std::shared_ptr<T>>> readSharedList(const JsonReader &in, std::string_view key,
                                                              int &dropped) {
    const Json *node = in.find(key);
    if (!node || !node->is_array())
        return std::nullopt;
    std::vector<std::shared_ptr<T>> items;
    items.reserve(node->size());
    for (const auto &element : *node) {
        try {
            items.push_back(std::make_shared<T>(T::fromJson(element)));
        } catch (const std::exception &) {
            ++dropped;
        }
    }
    return items;
}

} // namespace dorv::ModelJson
