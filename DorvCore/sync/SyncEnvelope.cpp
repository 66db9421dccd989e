/*
 * Writes and reads sync messages as one JSON object. Encoding writes the four header fields and
 * then hands a nested Body writer to the caller. Decoding reads only the header and keeps the
 * payload text, so readBody can parse it again later when a body is wanted.
 */
#include "DorvCore/sync/SyncEnvelope.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/SyncJson.h"

namespace dorv {

std::string SyncEnvelope::encodeWith(std::string_view type, std::int64_t seq, std::int64_t term, double sentAt,
                                     const std::function<void(JsonWriter &)> &writeBody) {
    // Any std::exception thrown while writing, including one from writeBody, becomes an empty
    // string instead of escaping.
    try {
        return SyncJson::encodeObject([&](JsonWriter &out) {
            out.encode("Type", type);
            out.encode("Seq", seq);
            out.encode("Term", term);
            out.encodeDouble("SentAt", sentAt);
            JsonWriter body = out.nested("Body");
            writeBody(body);
        });
    } catch (const std::exception &) {
        return {};
    }
}

SyncEnvelope SyncEnvelope::decode(std::string_view payload) {
    SyncEnvelope envelope;
    SyncJson::decodeRoot(payload, [&](const Json &root) {
        JsonReader in(root);
        envelope.type_ = in.readString("Type");
        envelope.seq_ = in.readInt64("Seq", 0);
        envelope.term_ = in.readInt64("Term", 0);
        envelope.sentAt_ = in.readDouble("SentAt", 0);
    });
    // Stored only after decodeRoot returns, so readBody later re-parses exactly the text the
    // header came from.
    envelope.raw_ = std::string(payload);
    return envelope;
}

void SyncEnvelope::readBody(const std::function<void(const Json &)> &read) const {
    try {
        SyncJson::decodeRoot(raw_, [&](const Json &root) {
            if (!root.is_object())
                return;
            auto body = root.find("Body");
            if (body == root.end() || body->is_null())
                return;
            read(*body);
        });
    } catch (const std::exception &) {
    }
}

} // namespace dorv
