/*
 * Each message body is read from a Json value through a JsonReader and written field by field to a
 * JsonWriter. Every scalar read names its own fallback, and optional fields stay empty when their
 * key is absent, so reading back what toJson wrote gives the same value. Two more helpers sit
 * beside the converters: a range check on the peer's protocol and term, and the arithmetic that
 * turns one pong into round-trip and clock-offset figures.
 */
#include "DorvCore/sync/LinkMessages.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/SyncProtocol.h"

#include <algorithm>
#include <cmath>

namespace dorv {

namespace {

// Reads an enum by its JSON name; the fallback is named at each call so every enum field states
// its own default.
template <typename E> E enumOr(const JsonReader &in, std::string_view key, E fallback) {
    return in.value<E>(key, fallback);
}

// Returns an empty optional when the key is absent, which keeps "no list sent" apart from an empty
// list.
std::optional<std::vector<std::string>> stringList(const JsonReader &in, std::string_view key) {
    return in.optional<std::vector<std::string>>(key);
}

} // namespace

HelloBody HelloBody::fromJson(const Json &value) {
    JsonReader in(value);
    HelloBody hello;
    hello.protocol = in.readInt("Protocol", 0);
    hello.minProtocol = in.readInt("MinProtocol", 0);
    hello.app = in.readString("App");
    hello.platform = in.readString("Platform");
    // Only a readable id is copied in; otherwise the member initializer's Uuid::random() stays, a
    // fresh one on each parse.
    if (auto id = in.uuid("NodeId"))
        hello.nodeId = *id;
    hello.machineName = in.readString("MachineName");
    hello.port = in.readInt("Port", 0);
    hello.channel = enumOr(in, "Channel", SyncChannel::control);
    hello.intent = enumOr(in, "Intent", HelloIntent::rejoin);
    hello.role = enumOr(in, "Role", SyncRole::standalone);
    hello.term = in.readInt64("Term", 0);
    hello.partnerId = in.uuid("PartnerId");
    hello.promoted = in.readBool("Promoted", false);
    hello.lastRole = enumOr(in, "LastRole", SyncRole::standalone);
    hello.docId = in.uuid("DocId");
    hello.changed = in.readBool("Changed", false);
    hello.onAir = in.optionalString("OnAir");
    hello.nonce = in.readString("Nonce");
    hello.pinRequired = in.readBool("PinRequired", false);
    hello.utcOffsetMinutes = in.readInt("UtcOffsetMinutes", 0);
    hello.project = in.readString("Project");
    hello.features = stringList(in, "Features");
    // The member carries a trailing underscore, but the key on the wire is "Requires".
    hello.requires_ = stringList(in, "Requires");
    hello.pinShare = in.optionalString("PinShare");
    hello.wantsProof = in.readBool("WantsProof", false);
    return hello;
}

void HelloBody::toJson(JsonWriter &out) const {
    out.encode("Protocol", protocol);
    out.encode("MinProtocol", minProtocol);
    out.encode("App", app);
    out.encode("Platform", platform);
    out.encodeUUID("NodeId", nodeId, true);
    out.encode("MachineName", machineName);
    out.encode("Port", port);
    out.encodeValue("Channel", channel);
    out.encodeValue("Intent", intent);
    out.encodeValue("Role", role);
    out.encode("Term", term);
    out.encodeUUID("PartnerId", partnerId, true);
    out.encode("Promoted", promoted);
    out.encodeValue("LastRole", lastRole);
    out.encodeUUID("DocId", docId, true);
    out.encode("Changed", changed);
    out.encodeMaybe("OnAir", onAir, true);
    out.encode("Nonce", nonce);
    out.encode("PinRequired", pinRequired);
    out.encode("UtcOffsetMinutes", utcOffsetMinutes);
    out.encode("Project", project);
    out.encodeMaybe("Features", features, true);
    out.encodeMaybe("Requires", requires_, true);
    out.encodeMaybe("PinShare", pinShare, true);
    if (wantsProof)
        out.encode("WantsProof", true);
}

// Two-sided check: for example, with our version 3 and oldest version 2, a peer sending Protocol 2
// and MinProtocol 1 passes, Protocol 1 fails (too old), and MinProtocol 4 fails (it needs a newer
// one than ours).
bool HelloBody::compatible() const {
    return protocol >= SyncProtocol::minVersion && minProtocol <= SyncProtocol::version;
}

// The bound is 2^62. A term of 2^62 − 1 passes and 2^62 fails, which leaves about half the int64
// range above any accepted term. Negative terms such as −1 fail.
bool HelloBody::termAcceptable(std::int64_t term) {
    return term >= 0 && term < (std::int64_t(1) << 62);
}

AuthBody AuthBody::fromJson(const Json &value) {
    JsonReader in(value);
    return AuthBody{in.readString("Proof")};
}

void AuthBody::toJson(JsonWriter &out) const {
    out.encode("Proof", proof);
}

PendingBody PendingBody::fromJson(const Json &value) {
    JsonReader in(value);
    return PendingBody{in.readString("Reason"), in.readString("Message")};
}

void PendingBody::toJson(JsonWriter &out) const {
    out.encode("Reason", reason);
    out.encode("Message", message);
}

RejectBody RejectBody::fromJson(const Json &value) {
    JsonReader in(value);
    return RejectBody{enumOr(in, "Reason", RejectReason::declined), in.readString("Message")};
}

void RejectBody::toJson(JsonWriter &out) const {
    out.encodeValue("Reason", reason);
    out.encode("Message", message);
}

std::string RejectBody::protocolMismatchText(const std::string &ownApp, const std::string &otherApp) {
    return "Versões incompatíveis: atualize os dois computadores para a mesma versão do Sarvondel Studio (este: " +
           ownApp + ", outro: " + otherApp + ").";
}

RoleDecisionBody RoleDecisionBody::fromJson(const Json &value) {
    JsonReader in(value);
    RoleDecisionBody decision;
    // As with NodeId in Hello, a missing master or slave id keeps the random default and so names
    // no real computer.
    if (auto id = in.uuid("MasterId"))
        decision.masterId = *id;
    if (auto id = in.uuid("SlaveId"))
        decision.slaveId = *id;
    decision.term = in.readInt64("Term", 0);
    // A missing or unknown reason reads as `linked`.
    decision.reason = enumOr(in, "Reason", RoleChangeReason::linked);
    return decision;
}

void RoleDecisionBody::toJson(JsonWriter &out) const {
    out.encodeUUID("MasterId", masterId, true);
    out.encodeUUID("SlaveId", slaveId, true);
    out.encode("Term", term);
    out.encodeValue("Reason", reason);
}

PingBody PingBody::fromJson(const Json &value) {
    JsonReader in(value);
    return PingBody{in.readDouble("T1", 0)};
}

void PingBody::toJson(JsonWriter &out) const {
    out.encodeDouble("T1", t1);
}

PongBody PongBody::fromJson(const Json &value) {
    JsonReader in(value);
    PongBody pong;
    pong.t1 = in.readDouble("T1", 0);
    pong.t2 = in.readDouble("T2", 0);
    pong.t3 = in.readDouble("T3", 0);
    pong.wallUtcMs = in.readInt64("WallUtcMs", 0);
    return pong;
}

void PongBody::toJson(JsonWriter &out) const {
    out.encodeDouble("T1", t1);
    out.encodeDouble("T2", t2);
    out.encodeDouble("T3", t3);
    out.encode("WallUtcMs", wallUtcMs);
}

// A single NaN or infinity among the three stamps would carry into every figure that
// PongMeasure::of derives.
bool PongBody::finite() const {
    return std::isfinite(t1) && std::isfinite(t2) && std::isfinite(t3);
}

// Round trip is the time elapsed on our clock minus the time the peer held the ping. With t1=100,
// t2=1050, t3=1055 and receivedMs=120, roundTripMs=(120−100)−(1055−1050)=15 and
// offsetMs=(950+935)/2=942.5, a positive value meaning the peer's clock is ahead. If the peer's
// hold is longer than our measured time, the result is clamped to 0.
PongMeasure PongMeasure::of(const PongBody &pong, double receivedMs, double ownWallMs) {
    PongMeasure measure;
    measure.roundTripMs = std::max(0.0, (receivedMs - pong.t1) - (pong.t3 - pong.t2));
    measure.offsetMs = ((pong.t2 - pong.t1) + (pong.t3 - receivedMs)) / 2;
    // Estimates the peer's wall clock at the moment we received the pong (its reading plus half
    // the trip) and subtracts ours. With roundTripMs 15, ownWallMs 5000 and wallUtcMs 4990, the
    // result is 7.5−5000+4990=−2.5, so the peer is 2.5 ms behind.
    measure.wallOffsetMs = measure.roundTripMs / 2 - ownWallMs + double(pong.wallUtcMs);
    return measure;
}

} // namespace dorv
