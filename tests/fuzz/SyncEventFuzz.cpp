// Any body text: reading a sync event either fails with the reader's error or gives an event whose
// written form reads back to the same text.
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/live/SyncEvent.h"

#include <cstdlib>

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    SyncEvent event;
    try {
        event = DotNetJson::decodeRecord<SyncEvent>(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const JsonDecodeError &) {
        return 0;
    }
    const std::string text = DotNetJson::encodeRecord(event, false, true);
    const std::string again = DotNetJson::encodeRecord(DotNetJson::decodeRecord<SyncEvent>(text), false, true);
    if (text != again)
        std::abort();
    (void)event.summary();
    return 0;
}
