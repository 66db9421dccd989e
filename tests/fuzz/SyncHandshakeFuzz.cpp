// The handshake of a control connection, driven in memory: one side as the engine runs it (a PIN or
// none, dialing or accepting) against a script of what arrives. The script mixes raw bytes cut into frames
// as a connection cuts them, Hellos and proofs of an honest peer that runs the same handshake (with the
// same PIN, another one or none), altered copies of its Hello, reflected and forged proofs, and the
// delivery of our own messages to the honest peer. Whatever arrives, nothing crashes and:
//  - a side with a PIN is satisfied only by a proof from a peer that has the same PIN;
//  - each side sends at most one Hello and one proof, the proof only after a usable Hello of the peer,
//    and the side that accepted, when it has a PIN, only after the dialer has proved it;
//  - two sides that share a PIN and saw each other's real Hellos accept each other's proofs, and a side
//    with another PIN refuses them;
//  - a side that proves at once (the dialer, or a side without a PIN) answers every usable Hello with its
//    proof or a refusal, never with silence (a share made of a PIN's blinding alone gives no key);
//  - after a refusal the connection is over: nothing more is handled.
//
// Input: a first byte for the set-up (bit 0: a PIN here; bit 1: this side dials; bits 2-3: the honest
// peer's PIN), then steps, each a byte choosing what happens next and the bytes it takes.
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/FrameCodec.h"
#include "DorvCore/sync/LinkMessages.h"
#include "DorvCore/sync/SyncEnvelope.h"
#include "DorvCore/sync/SyncHandshake.h"
#include "DorvCore/sync/SyncProtocol.h"
#include "DorvCore/sync/SyncVocabulary.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

using namespace dorv;

namespace {

struct Message {
    std::string type;
    std::string payload; // the encoded envelope
};

[[noreturn]] void fault() {
    std::abort();
}

// The exchanges are made once for each PIN and side, and the nonces once for each side: what the
// machine does never depends on their being fresh, and the key exchange is the slow part of a run. The
// exchanges of a set-up are kept from run to run with the key they derived from the honest peer's share.
SyncAuth::Exchange &exchangeFor(std::uint8_t setup, bool ours, const std::string &pin, bool dialer) {
    static std::map<std::pair<std::uint8_t, bool>, SyncAuth::Exchange> made;
    auto found = made.find({setup, ours});
    if (found == made.end())
        found = made.emplace(std::make_pair(setup, ours), SyncAuth::Exchange(pin, dialer)).first;
    return found->second;
}

const std::string &nonceFor(bool dialer) {
    static const std::string dialerNonce = SyncAuth::newNonce(), acceptorNonce = SyncAuth::newNonce();
    return dialer ? dialerNonce : acceptorNonce;
}

// One side of the connection, handling messages as the engine's dispatcher does.
struct Side {
    Side(std::string pinText, bool dialing, Uuid id, const SyncAuth::Exchange &exchange)
        : pin(std::move(pinText)), ownId(id) {
        handshake.dialer = dialing;
        handshake.localIntent = dialing ? HelloIntent::linkAsSlave : HelloIntent::rejoin;
        handshake.nonce = nonceFor(dialing);
        handshake.exchange = exchange;
    }

    HelloBody hello() const {
        HelloBody body;
        body.app = "1.0";
        body.platform = "Linux";
        body.nodeId = ownId;
        body.machineName = handshake.dialer ? "Dialer" : "Acceptor";
        body.intent = handshake.localIntent;
        body.nonce = handshake.nonce;
        body.pinRequired = !pin.empty();
        body.pinShare = handshake.exchange.share();
        return body;
    }

    template <typename T> void send(std::string_view type, const T &body) {
        outbox.push_back(Message{std::string(type), SyncEnvelope::encode(type, ++seq, 0, 0, body)});
        if (type == SyncMessageType::hello && ++hellosSent > 1)
            fault();
        if (type == SyncMessageType::auth) {
            if (++proofsSent > 1 || !handshake.peer || !handshake.peer->pinShare ||
                !SyncAuth::validShare(*handshake.peer->pinShare))
                fault();
            // The side that accepted proves a PIN of its own only to a dialer that has proved it.
            if (!handshake.dialer && !pin.empty() && !handshake.authOk)
                fault();
            provedTo = handshake.peer; // a later Hello changes the peer held, not the proof sent
        }
    }

    void start() {
        if (handshake.dialer) {
            send(SyncMessageType::hello, hello());
            handshake.helloSent = true;
        }
    }

    // The dispatcher's handshake part; false once the connection is over.
    bool handle(const SyncEnvelope &envelope) {
        if (closed)
            fault();
        if (envelope.type() == SyncMessageType::hello) {
            const auto body = envelope.body<HelloBody>();
            if (!body)
                return true;
            const auto reply = handshake.onHello(*body, ownId, pin, "1.0");
            if (reply.refusal)
                return close();
            if (reply.sendHello)
                send(SyncMessageType::hello, hello());
            if (reply.proof)
                send(SyncMessageType::auth, *reply.proof);
        } else if (envelope.type() == SyncMessageType::auth) {
            lastProof = envelope.body<AuthBody>();
            switch (handshake.onAuth(lastProof, ownId, pin)) {
            case SyncHandshake::ProofCheck::ignored:
                break;
            case SyncHandshake::ProofCheck::wrong:
                return close();
            case SyncHandshake::ProofCheck::right:
                if (!pin.empty())
                    if (auto proof = handshake.takeProof(ownId))
                        send(SyncMessageType::auth, *proof);
                break;
            }
        }
        return true;
    }

    bool close() {
        closed = true;
        return false;
    }

    std::string pin;
    Uuid ownId;
    SyncHandshake handshake;
    std::deque<Message> outbox;
    std::optional<AuthBody> lastProof;
    std::optional<HelloBody> provedTo; // the peer's Hello our proof was made for
    std::int64_t seq = 0;
    int hellosSent = 0;
    int proofsSent = 0;
    bool closed = false;
};

class Script {
public:
    Script(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string bytes(std::size_t count) {
        count = std::min(count, size_ - std::min(at_, size_));
        std::string text(reinterpret_cast<const char *>(data_ + at_), count);
        at_ += count;
        return text;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

const Uuid ourId = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid peerId = *Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    Script script(data, size);
    const std::uint8_t setup = script.byte();
    static const std::string peerPins[] = {"2468", "1357", "", "2468"};
    const std::string ourPin = setup & 1 ? "2468" : "", peerPin = peerPins[(setup >> 2) & 3];
    const bool weDial = (setup & 2) != 0;
    SyncAuth::Exchange &ourExchange = exchangeFor(setup & 15, true, ourPin, weDial);
    SyncAuth::Exchange &peerExchange = exchangeFor(setup & 15, false, peerPin, !weDial);
    Side us(ourPin, weDial, ourId, ourExchange);
    Side peer(peerPin, !weDial, peerId, peerExchange);
    us.start();
    peer.start();
    const HelloBody honestHello = peer.hello();
    bool honestProofArrived = false;
    FrameDecoder decoder;
    decoder.maxFrame = SyncProtocol::maxHandshakeFrame;

    // Hands one envelope to our side as its connection would: false once the connection is over.
    auto arrive = [&](const std::string &payload) {
        SyncEnvelope envelope;
        try {
            envelope = SyncEnvelope::decode(payload);
        } catch (const std::exception &) {
            return us.close(); // a bad envelope ends the connection
        }
        return us.handle(envelope);
    };
    auto hello = [&](const HelloBody &body) {
        return arrive(SyncEnvelope::encode(SyncMessageType::hello, 1, 0, 0, body));
    };

    while (!script.done() && !us.closed) {
        switch (script.byte() % 6) {
        case 0: { // raw bytes, cut into frames
            const std::size_t high = script.byte();
            const std::size_t length = high << 4 | std::size_t(script.byte() >> 4);
            const std::string bytes = script.bytes(length);
            try {
                decoder.feed(bytes, [&](std::uint8_t kind, std::string payload) {
                    if (!us.closed && kind == FrameCodec::kindJson)
                        arrive(payload);
                });
            } catch (const std::exception &) {
                us.close();
            }
            break;
        }
        case 1: // the honest peer's next message reaches us
            if (!peer.outbox.empty()) {
                const Message next = std::move(peer.outbox.front());
                peer.outbox.pop_front();
                if (next.type == SyncMessageType::auth)
                    honestProofArrived = true;
                arrive(next.payload);
            }
            break;
        case 2: // our next message reaches the honest peer
            if (!us.outbox.empty() && !peer.closed) {
                const Message next = std::move(us.outbox.front());
                us.outbox.pop_front();
                const SyncEnvelope envelope = SyncEnvelope::decode(next.payload);
                const bool sawOurHello = peer.handshake.peer.has_value();
                const bool wasOk = peer.handshake.authOk;
                peer.handle(envelope);
                // Our proof, made against the honest Hello, is accepted exactly when the PINs agree.
                if (next.type == SyncMessageType::auth && sawOurHello && !peer.pin.empty() && !wasOk &&
                    us.provedTo == honestHello && peer.handshake.authOk != (peer.pin == us.pin))
                    fault();
            }
            break;
        case 3: { // an altered copy of the honest Hello
            HelloBody altered = honestHello;
            const std::uint8_t how = script.byte();
            const std::string text = script.bytes(script.byte() % 64);
            switch (how % 8) {
            case 0:
                altered.nonce = how & 8 ? us.handshake.nonce : text;
                break;
            case 1:
                altered.pinShare = how & 8 ? us.handshake.exchange.share() : text;
                break;
            case 2:
                altered.pinShare.reset();
                break;
            case 3:
                altered.pinShare = how & 32
                                       ? SyncAuth::Exchange(how & 8 ? "2468" : "", how & 16, SyncAuth::Secret{}).share()
                                       : SyncAuth::Exchange(how & 8 ? "2468" : text, how & 16).share();
                break;
            case 4:
                altered.nodeId = how & 8 ? ourId : Uuid::random();
                break;
            case 5:
                altered.protocol = how >> 3;
                altered.minProtocol = how >> 5;
                break;
            case 6:
                altered.term = how & 8 ? -1 : std::int64_t(1) << 62;
                break;
            case 7:
                altered.pinRequired = !altered.pinRequired;
                break;
            }
            hello(altered);
            break;
        }
        case 4: { // a proof from nowhere: our own sent back, the honest peer's last, or bytes
            const std::uint8_t how = script.byte();
            AuthBody forged;
            if (how % 3 == 0 && !us.outbox.empty() && us.outbox.back().type == SyncMessageType::auth)
                forged = *SyncEnvelope::decode(us.outbox.back().payload).body<AuthBody>();
            else if (how % 3 == 1 && us.lastProof)
                forged = *us.lastProof;
            else
                forged.proof = script.bytes(script.byte() % 64);
            arrive(SyncEnvelope::encode(SyncMessageType::auth, 2, 0, 0, forged));
            break;
        }
        case 5: // an Auth without a body
            arrive(R"({"Type":"Auth","Seq":3,"Term":0,"SentAt":0})");
            break;
        }
        // A side with a PIN is satisfied only by the honest peer's proof of the same PIN.
        if (!us.pin.empty() && us.handshake.authOk && !(honestProofArrived && peer.pin == us.pin))
            fault();
        if (!us.closed && us.handshake.peer && us.handshake.pinInPlay(us.pin) &&
            (us.handshake.dialer || us.pin.empty()) && us.proofsSent == 0)
            fault();
    }
    if (us.handshake.peer && *us.handshake.peer == honestHello)
        ourExchange = us.handshake.exchange;
    peerExchange = peer.handshake.exchange;
    return 0;
}
