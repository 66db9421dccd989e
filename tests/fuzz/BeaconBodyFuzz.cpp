// Any datagram: reading it as a beacon either fails with the reader's error or gives a beacon whose
// written form reads back to the same text.
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/BeaconService.h"
#include "DorvCore/sync/SyncJson.h"

#include <cstdlib>

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    BeaconBody beacon;
    try {
        beacon = SyncJson::decode<BeaconBody>(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const std::exception &) {
        return 0;
    }
    const std::string text = SyncJson::string(beacon);
    if (text.empty() || SyncJson::string(SyncJson::decode<BeaconBody>(text)) != text)
        std::abort();
    (void)DiscoveredPeer::from(beacon, "192.168.0.2", 1);
    return 0;
}
