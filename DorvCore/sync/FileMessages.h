#pragma once
// The JSON bodies of a file connection: the slave's request, and the master's start, end and error.
#include "DorvCore/json/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

struct FileRequestBody {
    std::string path;               // the master's path, exactly as its document names it
    std::optional<std::string> key; // the content key the slave expects
    std::int64_t offset = 0;        // resume from this byte
    static FileRequestBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct FileStartBody {
    std::string path;
    std::int64_t size = 0;
    std::int64_t offset = 0; // the requested offset clamped to 0...size
    static FileStartBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct FileEndBody {
    std::int64_t size = 0; // the whole file's size
    static FileEndBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct FileErrorBody {
    std::string reason;
    static constexpr std::string_view notFound = "NotFound";
    // "ReadError: " and the system's text.
    static std::string readError(const std::string &systemText) { return "ReadError: " + systemText; }
    static FileErrorBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
