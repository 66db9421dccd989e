// Any datagram on the discovery port, read as the beacon service reads it: either refused as a whole or
// turned into a beacon and a discovered peer, and a beacon written from its own reading reads back to
// the same text.
#include "DorvCore/sync/BeaconService.h"
#include "DorvCore/sync/SyncJson.h"

#include <cstdlib>

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view datagram(reinterpret_cast<const char *>(data), size);
    BeaconBody beacon;
    try {
        beacon = SyncJson::decode<BeaconBody>(datagram);
    } catch (const std::exception &) {
        return 0;
    }
    const std::string text = SyncJson::string(beacon);
    if (text.empty())
        std::abort();
    if (SyncJson::string(SyncJson::decode<BeaconBody>(text)) != text)
        std::abort();
    const auto peer = DiscoveredPeer::from(beacon, "192.0.2.1", 1000);
    if (peer.nodeId != beacon.nodeId || peer.address != "192.0.2.1")
        std::abort();
    return 0;
}
