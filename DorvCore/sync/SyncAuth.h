#pragma once
// The PIN proof. The PIN never travels, and nothing that travels lets anyone test PINs offline. Each side
// puts a fresh nonce and a key share in its Hello: a fresh secret's public point on P-256, blinded by a
// point derived from the PIN (one blinding point for the side that dialed, another for the side that
// accepted). From the other's share each side unblinds with its own PIN and derives a shared key; the two
// keys agree only when both PINs are the same. Each side then proves it with an HMAC-SHA256 keyed by that
// key over both nonces and both node ids, the sender's first. A listener of the whole exchange learns
// nothing about the PIN; a computer that plays one side without it tests one guess per connection, so
// which side proves first does not matter. Naming the receiver too means a proof made for one peer is
// worthless towards any other, and a proof sent back to its author never matches.
#include "DorvCore/util/Uuid.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dorv::SyncAuth {

// Fixed protocol label mixed into every derivation; every computer of this protocol uses the same.
inline constexpr std::string_view label = "DorvLnk1";

// 16 bytes from the system's secure random source in Base64: 24 characters.
std::string newNonce();
// True for a text that newNonce could have made: Base64 of exactly 16 bytes.
bool validNonce(std::string_view nonce);
// True for a text that can be a share: Base64 (44 characters) of a compressed point on the curve.
bool validShare(std::string_view share);

using Secret = std::array<unsigned char, 32>;

// One side's part of one handshake: its secret and the share its Hello carries. A copy carries the key
// derived so far; one object is not for use by two threads at once.
class Exchange {
public:
    // No share: a handshake that has not made one.
    Exchange() = default;
    // A fresh secret for `pin` (possibly empty) on the side that dialed or the one that accepted.
    Exchange(std::string_view pin, bool dialer);
    // The same from a given secret (in [1, order) as 32 big-endian bytes).
    Exchange(std::string_view pin, bool dialer, const Secret &secret);
    ~Exchange();
    Exchange(const Exchange &) = default;
    Exchange &operator=(const Exchange &) = default;

    const std::string &share() const { return share_; }
    bool dialer() const { return dialer_; }

    // The 44-character Base64 proof that `sender` sends `receiver` on this connection, keyed by what this
    // side derives from the peer's share; nothing when that share is no valid share or this exchange
    // has none. This side computes its own proof (sender = itself) and the one it expects (sender = the
    // peer) the same way. The two nonces are ordered before use, so either order gives the same.
    std::optional<std::string> proof(std::string_view peerShare, std::string_view nonceA, std::string_view nonceB,
                                     const Uuid &sender, const Uuid &receiver) const;

private:
    bool dialer_ = false;
    Secret secret_{};
    Secret blind_{}; // the PIN as a scalar
    std::string share_;
    mutable std::optional<std::pair<std::string, Secret>> derived_; // the last peer share and its key
};

// The general form of Exchange::proof: the proof of a side that sent `ownShare` and holds `secret`,
// unblinding with `pin`. Whoever plays a side without the PIN can compute no more than this for each
// guess, which is what an offline search would try.
std::optional<std::string> proofFrom(std::string_view pin, bool dialer, const Secret &secret, std::string_view ownShare,
                                     std::string_view peerShare, std::string_view nonceA, std::string_view nonceB,
                                     const Uuid &sender, const Uuid &receiver);

// Compares a received proof with the expected one in constant time.
bool matches(std::string_view expected, std::string_view received);

} // namespace dorv::SyncAuth
