#pragma once
// What a record's header needs to declare its JSON reader and writer, without the weight of the
// JSON library: include DotNetJson.h in the .cpp that implements them.
#include <nlohmann/json_fwd.hpp>

namespace dorv {
using Json = nlohmann::ordered_json;
class JsonReader;
class JsonWriter;
struct JsonDecodeError;
template <typename E> struct DotNetEnumNames;
} // namespace dorv
