/*
 * Reads, writes, orders and digests the exchanged project document. fromJson fills a default
 * document key by key. It then removes file references that have no path or a repeated path, and
 * counts them in droppedOnRead; toJson writes every key back. sortFiles keeps the file order and
 * filesSorted checks it; both compare the NFC-composed path first and the raw path second.
 * contentDigest round-trips the document through JSON into a second copy, blanks the revision,
 * files and probed facts there, and hashes that copy's compact JSON.
 */
#include "DorvCore/syncdoc/SyncDocument.h"

#include "DorvCore/json/DotNetJson.h"

#include <algorithm>
#include <openssl/sha.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unordered_map>

namespace dorv {

namespace {
namespace SyncDocumentKey {
constexpr std::string_view docId = "DocId";
constexpr std::string_view rev = "Rev";
constexpr std::string_view formatVersion = "FormatVersion";
constexpr std::string_view name = "Name";
constexpr std::string_view items = "Items";
constexpr std::string_view settings = "Settings";
constexpr std::string_view files = "Files";
} // namespace SyncDocumentKey

// Writes two lower-case digits per byte, high half first, so byte 171 gives "ab".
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
    // The digest is SHA256_DIGEST_LENGTH (32) bytes, so the text is 64 digits.
    SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
    return hex(digest, sizeof digest);
}

// The composed form of a path: byte order of UTF-8 is code point order, and canonically equivalent
// paths get one key.
std::string sortKey(const std::string &path) {
    // Pure ASCII is already composed, so ICU is skipped; on any ICU failure the raw path becomes
    // its own key.
    if (std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return path;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return path;
    // NFC gives one form to canonically equivalent texts, such as "e" followed by a combining
    // acute accent and the precomposed letter.
    icu::UnicodeString composed =
        nfc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), int32_t(path.size()))), status);
    if (U_FAILURE(status))
        return path;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::vector<std::string> sortKeys(const std::vector<SyncFileRef> &files) {
    // Keys are computed once per list, so sorting does not normalise a path at each comparison.
    std::vector<std::string> keys;
    keys.reserve(files.size());
    for (const auto &file : files)
        keys.push_back(sortKey(file.path));
    return keys;
}

bool before(const std::string &keyA, const std::string &pathA, const std::string &keyB, const std::string &pathB) {
    // Equal keys fall back to the raw text, so two equivalent spellings of one path still have a
    // fixed order.
    return keyA != keyB ? keyA < keyB : pathA < pathB;
}

// A document lists each media file once: a reference without a path names no file and is dropped, and of
// references sharing a path the later one wins (as everywhere else the list is read by path). Gives the
// number dropped.
int keepOnePerPath(std::vector<SyncFileRef> &files) {
    std::unordered_map<std::string, std::size_t> last;
    // The first pass remembers the last index of each path, and the second keeps an element only
    // at that index. For example the paths "a", "b", "a", "" keep "b" and the second "a", in that
    // order, and give 2 dropped.
    for (std::size_t i = 0; i < files.size(); ++i)
        last.insert_or_assign(files[i].path, i);
    std::vector<SyncFileRef> kept;
    kept.reserve(last.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!files[i].path.empty() && last[files[i].path] == i)
            kept.push_back(std::move(files[i]));
    const int dropped = int(files.size() - kept.size());
    files = std::move(kept);
    return dropped;
}

} // namespace

void SyncDocument::sortFiles(std::vector<SyncFileRef> &files) {
    std::vector<std::string> keys = sortKeys(files);
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Indices are sorted instead of the references, so the keys stay aligned with their files; the
    // stable sort keeps identical paths in input order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return before(keys[a], files[a].path, keys[b], files[b].path);
    });
    std::vector<SyncFileRef> sorted;
    sorted.reserve(files.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(files[i]));
    files = std::move(sorted);
}

bool SyncDocument::filesSorted(const std::vector<SyncFileRef> &files) {
    std::vector<std::string> keys = sortKeys(files);
    // Equal neighbours pass, and an empty or single-element list counts as sorted.
    for (std::size_t i = 1; i < files.size(); ++i)
        if (before(keys[i], files[i].path, keys[i - 1], files[i - 1].path))
            return false;
    return true;
}

SyncDocument SyncDocument::fromJson(const Json &value) {
    JsonReader in(value);
    SyncDocument doc;
    // A missing or unreadable id leaves the random id of the new document.
    if (auto id = in.uuid(SyncDocumentKey::docId))
        doc.docId = *id;
    doc.rev = in.readInt(SyncDocumentKey::rev, 0);
    // An absent format version reads as 1, and an absent revision (the line above) as 0.
    doc.formatVersion = in.readInt(SyncDocumentKey::formatVersion, 1);
    doc.name = in.readString(SyncDocumentKey::name);
    int dropped = 0;
    if (auto items = in.list<SyncItem>(SyncDocumentKey::items, &dropped))
        doc.items = std::move(*items);
    doc.droppedOnRead += dropped;
    if (auto files = in.list<SyncFileRef>(SyncDocumentKey::files, &dropped))
        doc.files = std::move(*files);
    doc.droppedOnRead += dropped;
    // Reading does not sort the files; it only removes duplicates and empty paths here.
    doc.droppedOnRead += keepOnePerPath(doc.files);
    // Settings that are absent or not an object leave the default settings object in place.
    if (const Json *settings = in.find(SyncDocumentKey::settings); settings && settings->is_object())
        doc.settings = std::make_shared<ProjectSettings>(ProjectSettings::fromJson(*settings));
    return doc;
}

void SyncDocument::toJson(JsonWriter &out) const {
    out.encodeUUID(SyncDocumentKey::docId, docId, false);
    out.encode(SyncDocumentKey::rev, rev);
    out.encode(SyncDocumentKey::formatVersion, formatVersion);
    out.encode(SyncDocumentKey::name, name);
    out.encodeValue(SyncDocumentKey::items, items);
    // A document without settings still writes the key, with default settings, so the key set is
    // always complete.
    if (settings)
        out.encodeValue(SyncDocumentKey::settings, *settings);
    else
        out.encodeValue(SyncDocumentKey::settings, ProjectSettings());
    out.encodeValue(SyncDocumentKey::files, files);
}

std::string SyncDocument::contentDigest() const {
    std::string text;
    try {
        // The JSON round trip gives an independent copy, because copying is deleted, so blanking
        // its fields leaves this document unchanged.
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
