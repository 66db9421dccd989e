#pragma once
// Reading and copying helpers shared by the grid records (internal to the composition folder).
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/ModelJson.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace dorv::GridJson {

// An identifier key, for references between grid records. A readable UUID gives itself; a key that is
// missing or null gives nothing; any other value (a malformed text, a number, ...) gives an identifier
// derived from the stored value, so that a column and the cells that name it by the same unreadable text
// still find each other, and find each other again on the next load.
std::optional<Uuid> referenceId(const JsonReader &reader, std::string_view key);

// The records of a list key, each held by shared ownership. `present` tells whether the key held an
// array; elements that cannot be read (no object) are skipped and counted in `dropped`.
template <typename T>
std::vector<std::shared_ptr<T>> sharedList(const JsonReader &reader, std::string_view key, bool &present,
                                           int &dropped) {
    std::vector<std::shared_ptr<T>> items;
    const Json *node = reader.find(key);
    present = node && node->is_array();
    if (!present)
        return items;
    items.reserve(node->size());
    for (const auto &element : *node) {
        if (!element.is_object()) {
            ++dropped;
            continue;
        }
        items.push_back(std::make_shared<T>(T::fromJson(element)));
    }
    return items;
}

using ModelJson::writeSharedList;

// An independent copy through the JSON form, written with nulls skipped and read back.
template <typename T> T copyOf(const T &record) {
    Json tree = Json::object();
    JsonWriter writer(tree, true);
    record.toJson(writer);
    return T::fromJson(tree);
}

} // namespace dorv::GridJson
