// Any datagram: the decoder must stay in bounds and within its limits, and whatever it accepts must
// survive our own encoder unchanged in shape.
#include "DorvCore/live/OscCodec.h"

#include <cstdlib>

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto messages = OscCodec::parse(std::span<const std::uint8_t>(data, size));
    if (messages.size() > OscCodec::maxMessages)
        std::abort();
    for (const auto &message : messages) {
        if (message.address.empty() || (message.address[0] != '/' && message.address.rfind("?/", 0) != 0))
            std::abort();
        const auto again = OscCodec::parse(OscCodec::encode(message));
        if (again.size() != 1 || again[0].address != message.address || again[0].tags() != message.tags())
            std::abort();
    }
    return 0;
}
