// Any bytes through the JSON reader: never a crash, and whatever parses is written in both layouts as
// text that reads back to the same tree.
#include "DorvCore/json/DotNetJson.h"

#include <cstdlib>

using namespace dorv;

namespace {

void readEveryKey(const Json& object) {
    JsonReader in(object);
    for (const auto& [key, value] : object.items()) {
        in.readDouble(key, 0);
        in.readInt(key, 0);
        in.readInt64(key, 0);
        in.readBool(key, false);
        in.readString(key);
        in.uuid(key);
        in.date(key);
        in.timeSpan(key, 0);
        in.list<std::int64_t>(key);
        if (value.is_object())
            readEveryKey(value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    DotNetJson::string(text);
    DotNetDate::parse(text);
    DotNetTimeSpan::parse(text);
    Json tree;
    try {
        tree = DotNetJson::parse(text);
    } catch (const JsonDecodeError&) {
        return 0;
    }
    if (tree.is_object())
        readEveryKey(tree);
    for (bool indented : {true, false}) {
        std::string written = DotNetJson::write(tree, indented);
        if (DotNetJson::parse(written) != tree)
            std::abort();
    }
    return 0;
}
