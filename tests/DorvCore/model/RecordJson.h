#pragma once
// Small helpers for the record tests: reading a record from JSON text, writing it, and the keys it wrote.
#include "DorvCore/json/DotNetJson.h"

#include <string>
#include <string_view>
#include <vector>

namespace dorv::test {

template <typename T> T readRecord(std::string_view text) {
    return DotNetJson::decodeRecord<T>(text);
}

// The record's JSON tree, written with or without nulls.
template <typename T> Json writeRecord(const T &record, bool skipNulls) {
    return DotNetJson::parse(DotNetJson::encodeRecord(record, false, skipNulls));
}

inline std::vector<std::string> keysOf(const Json &object) {
    std::vector<std::string> keys;
    for (const auto &entry : object.items())
        keys.push_back(entry.key());
    return keys;
}

} // namespace dorv::test
