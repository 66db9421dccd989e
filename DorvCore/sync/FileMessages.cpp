/*
 * Converts each file-connection body to and from JSON. Each fromJson builds its body in one
 * aggregate initialization, in field order, with a missing number reading as 0 and so a missing
 * "Offset" asking for the whole file; each toJson writes every field under the same keys, the
 * optional "Key" through encodeMaybe.
 */
#include "DorvCore/sync/FileMessages.h"

#include "DorvCore/json/DotNetJson.h"

namespace dorv {

FileRequestBody FileRequestBody::fromJson(const Json &value) {
    JsonReader in(value);
    return FileRequestBody{in.readString("Path"), in.optionalString("Key"), in.readInt64("Offset", 0)};
}

void FileRequestBody::toJson(JsonWriter &out) const {
    out.encode("Path", path);
    out.encodeMaybe("Key", key, true);
    out.encode("Offset", offset);
}

FileStartBody FileStartBody::fromJson(const Json &value) {
    JsonReader in(value);
    return FileStartBody{in.readString("Path"), in.readInt64("Size", 0), in.readInt64("Offset", 0)};
}

void FileStartBody::toJson(JsonWriter &out) const {
    out.encode("Path", path);
    out.encode("Size", size);
    out.encode("Offset", offset);
}

FileEndBody FileEndBody::fromJson(const Json &value) {
    JsonReader in(value);
    return FileEndBody{in.readInt64("Size", 0)};
}

void FileEndBody::toJson(JsonWriter &out) const {
    out.encode("Size", size);
}

FileErrorBody FileErrorBody::fromJson(const Json &value) {
    JsonReader in(value);
    return FileErrorBody{in.readString("Reason")};
}

void FileErrorBody::toJson(JsonWriter &out) const {
    out.encode("Reason", reason);
}

} // namespace dorv
