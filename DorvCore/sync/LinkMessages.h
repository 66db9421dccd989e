#pragma once
// The bodies of the messages that set up and keep a link: Hello (first on every connection), the PIN
// proof, the answers that hold or refuse a link, the master's role decision, and the ping and pong that
// keep the link alive and measure the clocks. Written key by key in a fixed order; read tolerantly (a
// missing or mistyped field takes its reading default).
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/sync/SyncVocabulary.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

struct HelloBody {
    std::int64_t protocol = 1;
    std::int64_t minProtocol = 1;
    std::string app;
    std::string platform;
    Uuid nodeId = Uuid::random();
    std::string machineName;
    std::int64_t port = 0;
    SyncChannel channel = SyncChannel::control;
    HelloIntent intent = HelloIntent::rejoin;
    SyncRole role = SyncRole::standalone;
    std::int64_t term = 0;
    std::optional<Uuid> partnerId;
    bool promoted = false;
    SyncRole lastRole = SyncRole::standalone;
    std::optional<Uuid> docId;
    bool changed = false;
    std::optional<std::string> onAir;
    std::string nonce; // 16 random bytes in Base64, fresh per connection
    bool pinRequired = false;
    std::int64_t utcOffsetMinutes = 0;
    std::string project;
    std::optional<std::vector<std::string>> features;
    std::optional<std::vector<std::string>> requires_; // "Requires"
    // This side's key share for the PIN proof (see SyncAuth), after the keys above so that a reader that
    // knows only those reads them as before.
    std::optional<std::string> pinShare;
    // On a file connection: the slave checks the master's PIN proof too, which the master sends after its
    // own check of the slave's. Written only when set, so that masters that do not know it see the Hello
    // they always saw.
    bool wantsProof = false;

    bool operator==(const HelloBody &) const = default;

    // A missing "Protocol" or "MinProtocol" reads as 0 (refused as incompatible), a missing "NodeId" as a
    // new random id that matches no partner.
    static HelloBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;

    // Within our protocol range: "Protocol" not below our oldest, "MinProtocol" not above ours.
    bool compatible() const;
    // A term a peer may announce: not negative and far from the 64-bit edge, so raising it cannot overflow.
    static bool termAcceptable(std::int64_t term);
};

struct AuthBody {
    std::string proof;
    bool operator==(const AuthBody &) const = default;
    static AuthBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct PendingBody {
    std::string reason;  // "AwaitingConsent"
    std::string message; // shown to the waiting side's operator
    bool operator==(const PendingBody &) const = default;
    static PendingBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct RejectBody {
    RejectReason reason = RejectReason::declined;
    std::string message;
    bool operator==(const RejectBody &) const = default;
    static RejectBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;

    static constexpr std::string_view pinMismatchText = "Senha da sincronia diferente nos dois computadores.";
    static constexpr std::string_view consentTimeoutText = "Ninguém respondeu no master.";
    static constexpr std::string_view notPartnerText = "Sem ligação ativa com este computador.";
    // The refusal text for incompatible versions, naming both sides' application versions.
    static std::string protocolMismatchText(const std::string &ownApp, const std::string &otherApp);
};

struct RoleDecisionBody {
    Uuid masterId = Uuid::random();
    Uuid slaveId = Uuid::random();
    std::int64_t term = 0;
    RoleChangeReason reason = RoleChangeReason::linked;
    bool operator==(const RoleDecisionBody &) const = default;
    static RoleDecisionBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct PingBody {
    double t1 = 0; // the sender's clock when sending, ms
    static PingBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct PongBody {
    double t1 = 0;              // the ping's T1
    double t2 = 0;              // the answering side's clock when the ping's bytes arrived
    double t3 = 0;              // the answering side's clock when the pong was made
    std::int64_t wallUtcMs = 0; // the answering side's wall clock, ms since 1970 UTC
    static PongBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
    // A peer may send "NaN" or "Infinity"; such a pong measures nothing.
    bool finite() const;
};

// Round trip, clock offset and wall-clock offset of one pong read at `receivedMs` (our clock) when our
// wall clock read `ownWallMs`.
struct PongMeasure {
    double roundTripMs = 0;
    double offsetMs = 0;
    double wallOffsetMs = 0;
    static PongMeasure of(const PongBody &pong, double receivedMs, double ownWallMs);
};

} // namespace dorv
