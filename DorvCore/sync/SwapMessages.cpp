/*
 * Converts the swap request, accept and decline bodies, the stream hand-over body and the farewell
 * body to and from JSON. Every body that carries a request id reads it through requestIdOf.
 * Missing fields take the fallback named at each read: term 0, an empty reason, the request phase,
 * or the unlink reason.
 */
#include "DorvCore/sync/SwapMessages.h"

#include "DorvCore/json/DotNetJson.h"

namespace dorv {

namespace {
// Draws a new id on each call, so two messages with unreadable ids do not match each other either.
Uuid requestIdOf(const JsonReader &in) {
    auto id = in.uuid("RequestId");
    return id ? *id : Uuid::random();
}
} // namespace

SwapRequestBody SwapRequestBody::fromJson(const Json &value) {
    JsonReader in(value);
    return SwapRequestBody{requestIdOf(in), in.readInt64("ProposedTerm", 0)};
}

void SwapRequestBody::toJson(JsonWriter &out) const {
    out.encodeUUID("RequestId", requestId, true);
    out.encode("ProposedTerm", proposedTerm);
}

SwapAcceptBody SwapAcceptBody::fromJson(const Json &value) {
    JsonReader in(value);
    return SwapAcceptBody{requestIdOf(in), in.readInt64("Term", 0)};
}

void SwapAcceptBody::toJson(JsonWriter &out) const {
    out.encodeUUID("RequestId", requestId, true);
    out.encode("Term", term);
}

SwapDeclineBody SwapDeclineBody::fromJson(const Json &value) {
    JsonReader in(value);
    return SwapDeclineBody{requestIdOf(in), in.readString("Reason")};
}

void SwapDeclineBody::toJson(JsonWriter &out) const {
    out.encodeUUID("RequestId", requestId, true);
    out.encode("Reason", reason);
}

StreamHandoverBody StreamHandoverBody::fromJson(const Json &value) {
    JsonReader in(value);
    StreamHandoverBody body;
    body.requestId = requestIdOf(in);
    // A missing or unknown phase reads as the opening request.
    body.phase = in.value<HandoverPhase>("Phase", HandoverPhase::request);
    // The JSON key is "Slots" while the member is named destinations; both read and write use that
    // key.
    body.destinations = in.optional<std::vector<std::int64_t>>("Slots");
    body.message = in.optionalString("Message");
    return body;
}

void StreamHandoverBody::toJson(JsonWriter &out) const {
    out.encodeUUID("RequestId", requestId, true);
    out.encodeValue("Phase", phase);
    out.encodeMaybe("Slots", destinations, true);
    out.encodeMaybe("Message", message, true);
}

ByeBody ByeBody::fromJson(const Json &value) {
    JsonReader in(value);
    // A missing or unknown reason reads as an ordinary unlink.
    return ByeBody{in.value<ByeReason>("Reason", ByeReason::unlink)};
}

void ByeBody::toJson(JsonWriter &out) const {
    out.encodeValue("Reason", reason);
}

} // namespace dorv
