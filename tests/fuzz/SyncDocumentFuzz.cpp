// Any text read as a sync document: reading never crashes, the document writes back to a text that
// reads to the same text again, its digest is 64 hexadecimal digits, and it differs from its own copy in
// nothing.
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/DocumentPatch.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/syncdoc/SyncDocument.h"

#include <cstdlib>

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    SyncDocument doc;
    try {
        doc = SyncJson::decode<SyncDocument>(text);
    } catch (const JsonDecodeError &) {
        return 0;
    }
    const std::string written = SyncJson::string(doc);
    if (written.empty())
        std::abort();
    SyncDocument copy = SyncJson::decode<SyncDocument>(written);
    if (SyncJson::string(copy) != written)
        std::abort();
    const std::string digest = doc.contentDigest();
    if (digest.size() != 64 || digest.find_first_not_of("0123456789abcdef") != std::string::npos ||
        copy.contentDigest() != digest)
        std::abort();
    auto patch = DocumentDiffer::diff(doc, copy);
    if (!patch || !patch->isEmpty())
        std::abort();
    return 0;
}
