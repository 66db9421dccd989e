#include "DorvCore/syncdoc/SyncFileRef.h"

#include "DorvCore/json/DotNetJson.h"

namespace dorv {

namespace {
namespace Key {
constexpr std::string_view path = "Path";
constexpr std::string_view name = "Name";
constexpr std::string_view size = "Size";
constexpr std::string_view modifiedUtc = "ModifiedUtc";
constexpr std::string_view key = "Key";
constexpr std::string_view missing = "Missing";
} // namespace Key
} // namespace

SyncFileRef SyncFileRef::fromJson(const Json &value) {
    JsonReader in(value);
    SyncFileRef file;
    file.path = in.readString(Key::path);
    file.name = in.readString(Key::name);
    file.size = in.readInt(Key::size, 0);
    file.modifiedUtc = in.date(Key::modifiedUtc);
    file.key = in.optionalString(Key::key);
    file.missing = in.readBool(Key::missing, false);
    return file;
}

void SyncFileRef::toJson(JsonWriter &out) const {
    out.encode(Key::path, path);
    out.encode(Key::name, name);
    out.encode(Key::size, size);
    out.encodeDate(Key::modifiedUtc, modifiedUtc, true);
    out.encodeMaybe(Key::key, key, true);
    out.encode(Key::missing, missing);
}

} // namespace dorv
