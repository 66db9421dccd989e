// Any body text: reading a live state either fails with the reader's error or gives a state whose
// written form reads back to the same text; the derived keys never fail.
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/live/LiveState.h"

#include <cstdlib>

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    LiveState state;
    try {
        state = DotNetJson::decodeRecord<LiveState>(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const JsonDecodeError &) {
        return 0;
    }
    const std::string text = DotNetJson::encodeRecord(state, false, true);
    const std::string again = DotNetJson::encodeRecord(DotNetJson::decodeRecord<LiveState>(text), false, true);
    if (text != again)
        std::abort();
    if (state.signature().empty())
        std::abort();
    (void)state.onAirKey();
    return 0;
}
