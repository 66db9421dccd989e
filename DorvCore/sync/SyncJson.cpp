/*
 * Builds compact .NET-style JSON text by letting a callback fill an empty object, and parses text
 * strictly before handing its root to a reading callback.
 */
#include "DorvCore/sync/SyncJson.h"

#include "DorvCore/json/DotNetJson.h"

namespace dorv::SyncJson {

std::string encodeObject(const std::function<void(JsonWriter &)> &write) {
    Json root = Json::object();
    JsonWriter out(root, true);
    write(out);
    return DotNetJson::write(root, false);
}

void decodeRoot(std::string_view bytes, const std::function<void(const Json &)> &read) {
    const Json root = DotNetJson::parse(bytes);
    read(root);
}

} // namespace dorv::SyncJson
