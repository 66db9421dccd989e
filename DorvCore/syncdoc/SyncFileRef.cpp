/*
 * Reads and writes one file reference as a JSON object under fixed key names, which both computers
 * must use alike for a reference to survive the trip.
 */
#include "DorvCore/syncdoc/SyncFileRef.h"

#include "DorvCore/json/DotNetJson.h"

namespace dorv {

namespace {
namespace SyncFileRefKey {
constexpr std::string_view path = "Path";
constexpr std::string_view name = "Name";
constexpr std::string_view size = "Size";
constexpr std::string_view modifiedUtc = "ModifiedUtc";
constexpr std::string_view key = "Key";
constexpr std::string_view missing = "Missing";
} // namespace SyncFileRefKey
} // namespace

// Absent fields take defaults: size 0, no date or key, not missing, so a bare object gives a
// reference with nothing known.
SyncFileRef SyncFileRef::fromJson(const Json &value) {
    JsonReader in(value);
    SyncFileRef file;
    file.path = in.readString(SyncFileRefKey::path);
    file.name = in.readString(SyncFileRefKey::name);
    file.size = in.readInt(SyncFileRefKey::size, 0);
    file.modifiedUtc = in.date(SyncFileRefKey::modifiedUtc);
    file.key = in.optionalString(SyncFileRefKey::key);
    file.missing = in.readBool(SyncFileRefKey::missing, false);
    return file;
}

void SyncFileRef::toJson(JsonWriter &out) const {
    out.encode(SyncFileRefKey::path, path);
    out.encode(SyncFileRefKey::name, name);
    out.encode(SyncFileRefKey::size, size);
    out.encodeDate(SyncFileRefKey::modifiedUtc, modifiedUtc, true);
    out.encodeMaybe(SyncFileRefKey::key, key, true);
    out.encode(SyncFileRefKey::missing, missing);
}

} // namespace dorv
