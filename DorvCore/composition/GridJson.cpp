#include "DorvCore/composition/GridJson.h"

#include <openssl/sha.h>

namespace dorv::GridJson {

std::optional<Uuid> referenceId(const JsonReader &reader, std::string_view key) {
    const Json *node = reader.find(key);
    if (!node || node->is_null())
        return std::nullopt;
    if (auto id = reader.uuid(key))
        return id;
    // Derived from the value's compact JSON text; a fixed prefix keeps these apart from other hashes.
    std::string text = "dorv.grid.reference:" + node->dump();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
    Uuid id;
    for (std::size_t i = 0; i < id.bytes.size(); ++i)
        id.bytes[i] = digest[i];
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x80); // version 8: derived by the application
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return id;
}

} // namespace dorv::GridJson
