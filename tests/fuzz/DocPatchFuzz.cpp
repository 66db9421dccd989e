// Any patch body applied to a held copy of a small show: the body reads without crashing and writes
// back to the same text, and the patch either applies or leaves the copy exactly as it was. The first
// byte chooses whether the patch is pointed at the held copy's identity and revision, so most inputs
// reach the patcher itself.
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/DocMessages.h"
#include "DorvCore/sync/DocumentPatch.h"
#include "DorvCore/sync/SyncJson.h"

#include <cstdlib>

using namespace dorv;

namespace {

const std::string &heldText() {
    static const std::string text = [] {
        SyncDocument doc;
        doc.docId = *Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
        doc.rev = 7;
        doc.name = "Culto";
        for (int i = 0; i < 4; ++i) {
            SyncItem item;
            item.id = *Uuid::parse("00000000-0000-4000-8000-00000000000" + std::to_string(i));
            item.name = "item " + std::to_string(i);
            item.path = "/m/" + std::to_string(i) + ".mov";
            doc.items.push_back(item);
            doc.files.push_back(SyncFileRef{item.path, std::to_string(i) + ".mov", 10, {}, {}, false});
        }
        return SyncJson::encode(doc);
    }();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    const bool aimed = data[0] & 1;
    std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    DocPatchBody patch;
    try {
        patch = SyncJson::decode<DocPatchBody>(text);
    } catch (const JsonDecodeError &) {
        return 0;
    }
    const std::string written = SyncJson::string(patch);
    if (written.empty() || SyncJson::string(SyncJson::decode<DocPatchBody>(written)) != written)
        std::abort();

    SyncDocument held = SyncJson::decode<SyncDocument>(heldText());
    if (aimed) {
        patch.docId = held.docId;
        patch.baseRev = held.rev;
    }
    const bool applied = DocumentPatcher::apply(held, patch);
    const std::string after = SyncJson::string(held);
    if (after.empty())
        std::abort();
    if (!applied && after != heldText())
        std::abort();
    if (applied && held.rev != patch.rev)
        std::abort();
    // The patched copy is a document like any other: it reads back to the same text.
    if (SyncJson::string(SyncJson::decode<SyncDocument>(after)) != after)
        std::abort();
    return 0;
}
