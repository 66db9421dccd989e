#include "DorvCore/syncdoc/SyncDocument.h"

#include "DorvCore/projectfile/DotNetJson.h"

#include <openssl/sha.h>

namespace dorv {

namespace {
namespace Key {
constexpr std::string_view docId = "DocId";
constexpr std::string_view rev = "Rev";
constexpr std::string_view formatVersion = "FormatVersion";
constexpr std::string_view name = "Name";
constexpr std::string_view items = "Items";
constexpr std::string_view settings = "Settings";
constexpr std::string_view files = "Files";
} // namespace Key

std::string hex(const unsigned char *bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::string sha256Hex(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
    return hex(digest, sizeof digest);
}

} // namespace

SyncDocument SyncDocument::fromJson(const Json &value) {
    JsonReader in(value);
    SyncDocument doc;
    if (auto id = in.uuid(Key::docId))
        doc.docId = *id;
    doc.rev = in.readInt(Key::rev, 0);
    doc.formatVersion = in.readInt(Key::formatVersion, 1);
    doc.name = in.readString(Key::name);
    int dropped = 0;
    if (auto items = in.list<SyncItem>(Key::items, &dropped))
        doc.items = std::move(*items);
    doc.droppedOnRead += dropped;
    if (auto files = in.list<SyncFileRef>(Key::files, &dropped))
        doc.files = std::move(*files);
    doc.droppedOnRead += dropped;
    if (const Json *settings = in.find(Key::settings); settings && settings->is_object())
        doc.settings = std::make_shared<ProjectSettings>(ProjectSettings::fromJson(*settings));
    return doc;
}

void SyncDocument::toJson(JsonWriter &out) const {
    out.encodeUUID(Key::docId, docId, false);
    out.encode(Key::rev, rev);
    out.encode(Key::formatVersion, formatVersion);
    out.encode(Key::name, name);
    out.encodeValue(Key::items, items);
    if (settings)
        out.encodeValue(Key::settings, *settings);
    else
        out.encodeValue(Key::settings, ProjectSettings());
    out.encodeValue(Key::files, files);
}

std::string SyncDocument::contentDigest() const {
    std::string text;
    try {
        SyncDocument copy = DotNetJson::decodeRecord<SyncDocument>(DotNetJson::encodeRecord(*this, false, true));
        copy.rev = 0;
        copy.files.clear();
        for (auto &item : copy.items) {
            item.duration = 0;
            item.sizeBytes = 0;
            item.width = 0;
            item.height = 0;
            item.fps = 0;
            item.codec.clear();
        }
        text = DotNetJson::encodeRecord(copy, false, true);
    } catch (const std::exception &) {
        // Cannot happen for a document this system wrote; the digest is then that of no bytes.
        text.clear();
    }
    return sha256Hex(text);
}

} // namespace dorv
