// Any byte stream on a control or file connection, cut into chunks at the positions the first bytes
// name: the decoder either refuses it with a sync error or hands over frames whose envelopes and bodies
// read without crashing, and every body read back from its own text gives the same text again.
#include "DorvCore/sync/DocMessages.h"
#include "DorvCore/sync/FileMessages.h"
#include "DorvCore/sync/FrameCodec.h"
#include "DorvCore/sync/LinkMessages.h"
#include "DorvCore/sync/SlaveStatus.h"
#include "DorvCore/sync/SwapMessages.h"
#include "DorvCore/sync/SyncEnvelope.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/sync/SyncProtocol.h"

#include <cstdlib>

using namespace dorv;

namespace {

// A body written, read back and written again must not change; fields that read as fresh random ids
// are written from the first reading, so they are stable too.
template <typename T> void roundTrip(const SyncEnvelope &envelope) {
    auto body = envelope.body<T>();
    if (!body)
        return;
    const std::string text = SyncJson::string(*body);
    if (text.empty())
        std::abort();
    const std::string again = SyncJson::string(SyncJson::decode<T>(text));
    if (text != again)
        std::abort();
}

void readEnvelope(const std::string &payload) {
    SyncEnvelope envelope;
    try {
        envelope = SyncEnvelope::decode(payload);
    } catch (const std::exception &) {
        return;
    }
    roundTrip<HelloBody>(envelope);
    roundTrip<AuthBody>(envelope);
    roundTrip<PendingBody>(envelope);
    roundTrip<RejectBody>(envelope);
    roundTrip<RoleDecisionBody>(envelope);
    roundTrip<PongBody>(envelope);
    roundTrip<SlaveStatusBody>(envelope);
    roundTrip<SwapRequestBody>(envelope);
    roundTrip<SwapAcceptBody>(envelope);
    roundTrip<SwapDeclineBody>(envelope);
    roundTrip<StreamHandoverBody>(envelope);
    roundTrip<ByeBody>(envelope);
    roundTrip<FileRequestBody>(envelope);
    roundTrip<FileStartBody>(envelope);
    roundTrip<FileEndBody>(envelope);
    roundTrip<FileErrorBody>(envelope);
    roundTrip<ResyncRequestBody>(envelope);
    roundTrip<OperatorPrefsBody>(envelope);
    if (auto ping = envelope.body<PingBody>())
        (void)PongMeasure::of(PongBody{ping->t1, ping->t1, ping->t1, 0}, 0, 0);
    (void)HelloBody::termAcceptable(envelope.term());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    std::string_view stream(reinterpret_cast<const char *>(data + 1), size - 1);
    FrameDecoder decoder;
    decoder.maxFrame = SyncProtocol::maxHandshakeFrame;
    try {
        for (std::size_t at = 0; at < stream.size(); at += chunk)
            decoder.feed(stream.substr(at, chunk), [&](std::uint8_t kind, std::string payload) {
                if (kind == FrameCodec::kindJson) {
                    readEnvelope(payload);
                } else {
                    try {
                        auto block = FrameCodec::parseData(payload);
                        if (block.offset < 0 || FrameCodec::encodeData(block.offset, block.bytes).substr(5) != payload)
                            std::abort();
                    } catch (const SyncError &) {
                    }
                }
            });
    } catch (const SyncError &) {
    }
    if (decoder.buffered() >= std::size_t(4 + decoder.maxFrame))
        std::abort();
    return 0;
}
