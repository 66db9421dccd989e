#pragma once
// One side of the handshake every control connection begins with, apart from the network and from the
// admission that follows it: the checks of the peer's Hello, when this side's PIN proof leaves and
// whether the peer's holds. Flags only ever go from false to true.
#include "DorvCore/sync/LinkMessages.h"
#include "DorvCore/sync/SyncAuth.h"
#include "DorvCore/sync/SyncVocabulary.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

struct SyncHandshake {
    bool dialer = false;
    HelloIntent localIntent = HelloIntent::rejoin;
    std::string nonce;
    SyncAuth::Exchange exchange; // this side's key share and secret
    bool helloSent = false;
    std::optional<HelloBody> peer;
    bool authOk = false; // the peer needs to prove nothing here, or has proved the PIN
    bool authSent = false;
    bool done = false; // admission ran
    bool featureRefused = false;
    bool refused = false;      // we sent Reject; the connection closes once it has left
    bool proofCounted = false; // a missing or wrong proof was counted against the peer's address
    // The peer's proof waits for its turn (the failures of the last minute are over their budget).
    std::optional<AuthBody> heldProof;
    // How a dialed peer ended a handshake without proving the PIN.
    bool peerGaveWay = false;    // it said Bye (duplicate): its own dial of this computer stays
    bool peerRefusedPin = false; // it refused this side's proof
    bool expired = false;        // this side gave up waiting for the peer's proof
    double startedAt = 0;
    std::shared_ptr<void> slot; // an accepted connection's place among those handshaking

    // A fresh handshake of a connection this side dialed or accepted: its nonce and its key share for `pin`.
    static SyncHandshake begin(bool dialer, HelloIntent intent, std::string_view pin);

    struct Refusal {
        RejectReason reason;
        std::string text;
    };
    // What this side does on the peer's Hello.
    struct HelloReply {
        std::optional<Refusal> refusal; // refuse the connection; nothing else
        bool wrongPin = false;          // the refusal counts like a wrong proof
        bool sendHello = false;         // this side's Hello leaves now
        std::optional<AuthBody> proof;  // this side's proof leaves now
    };
    // Takes the peer's Hello. A refusal for another protocol range, this computer's own node id, a term
    // out of range, or, with a PIN in play on either side, a nonce or a share that cannot be one. The
    // dialer proves at once; the side that accepted, only once the dialer has proved, unless it has no
    // PIN of its own (it then proves the empty PIN and checks nothing). A share this side cannot derive a
    // key from (one that unblinds to nothing with its PIN) is refused as a wrong PIN where this side
    // would prove at once; elsewhere the peer's proof cannot match.
    HelloReply onHello(const HelloBody &hello, const Uuid &ownId, std::string_view pin, std::string_view ownApp);

    enum class ProofCheck {
        ignored, // no Hello yet: the proof cannot be checked
        wrong,
        right, // or nothing to check: this side has no PIN
    };
    // Checks the peer's proof (a missing body counts as an empty proof) and sets authOk when it holds.
    ProofCheck onAuth(const std::optional<AuthBody> &body, const Uuid &ownId, std::string_view pin);
    // This side's proof, once: nothing when already sent, before the peer's Hello or without its share.
    std::optional<AuthBody> takeProof(const Uuid &ownId);

    // A PIN is asked for by either side.
    bool pinInPlay(std::string_view pin) const { return !pin.empty() || (peer && peer->pinRequired); }
};

} // namespace dorv
