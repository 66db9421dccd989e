#include "DorvCore/sync/SyncHandshake.h"

namespace dorv {

namespace {
const std::string wrongPinText = "Senha da sincronia diferente nos dois computadores.";
}

SyncHandshake SyncHandshake::begin(bool dialer, HelloIntent intent, std::string_view pin) {
    SyncHandshake handshake;
    handshake.dialer = dialer;
    handshake.localIntent = intent;
    handshake.nonce = SyncAuth::newNonce();
    handshake.exchange = SyncAuth::Exchange(pin, dialer);
    return handshake;
}

SyncHandshake::HelloReply SyncHandshake::onHello(const HelloBody &hello, const Uuid &ownId, std::string_view pin,
                                                 std::string_view ownApp) {
    peer = hello;
    HelloReply reply;
    if (!hello.compatible()) {
        reply.refusal =
            Refusal{RejectReason::protocolMismatch, RejectBody::protocolMismatchText(std::string(ownApp), hello.app)};
        return reply;
    }
    // Our own Hello sent back to us, or a term that raising could overflow: nobody to link with.
    if (hello.nodeId == ownId || !HelloBody::termAcceptable(hello.term)) {
        reply.refusal = Refusal{RejectReason::protocolMismatch, "Apresentação inválida."};
        return reply;
    }
    const bool withPin = pinInPlay(pin);
    if (withPin && (!SyncAuth::validNonce(hello.nonce) || hello.nonce == nonce || !hello.pinShare ||
                    !SyncAuth::validShare(*hello.pinShare) || *hello.pinShare == exchange.share())) {
        reply.refusal = Refusal{RejectReason::pinMismatch, wrongPinText};
        return reply;
    }
    // The side that accepted proves the PIN once the dialer has. The proofs reveal nothing of the PIN
    // either way (see SyncAuth); the order keeps a computer that dials from finding out anything about
    // this one's PIN before it has shown it knows it, and lets this side decide on the link first.
    // Without a PIN here there is nothing to hide (the proof is of the empty PIN) and nothing to check.
    if (withPin && (dialer || pin.empty()) && !authSent) {
        reply.proof = takeProof(ownId);
        // A share built from the PIN alone unblinds to nothing: no key, hence no proof. Left silent, that
        // would tell its sender that its guess was right without any key exchange of its own.
        if (!reply.proof) {
            reply.refusal = Refusal{RejectReason::pinMismatch, wrongPinText};
            reply.wrongPin = true;
            return reply;
        }
    }
    if (!helloSent) {
        reply.sendHello = true;
        helloSent = true;
    }
    if (!withPin || pin.empty())
        authOk = true;
    return reply;
}

SyncHandshake::ProofCheck SyncHandshake::onAuth(const std::optional<AuthBody> &body, const Uuid &ownId,
                                                std::string_view pin) {
    if (pin.empty()) {
        authOk = true;
        return ProofCheck::right;
    }
    if (!peer)
        return ProofCheck::ignored; // a proof before the Hello cannot be checked, and replaying one must not count
    const auto expected =
        peer->pinShare ? exchange.proof(*peer->pinShare, nonce, peer->nonce, peer->nodeId, ownId) : std::nullopt;
    if (!expected || !SyncAuth::matches(*expected, body ? body->proof : std::string()))
        return ProofCheck::wrong;
    authOk = true;
    return ProofCheck::right;
}

std::optional<AuthBody> SyncHandshake::takeProof(const Uuid &ownId) {
    if (authSent || !peer || !peer->pinShare)
        return std::nullopt;
    auto proof = exchange.proof(*peer->pinShare, nonce, peer->nonce, ownId, peer->nodeId);
    if (!proof)
        return std::nullopt;
    authSent = true;
    return AuthBody{*proof};
}

} // namespace dorv
