#pragma once
// The PIN proof. The PIN never travels: each side puts a fresh nonce in its Hello and then proves it
// knows the PIN with an HMAC-SHA256 keyed by SHA-256(label "|" PIN) over both nonces and both node ids,
// the sender's first. Naming the receiver too means a proof made for one peer is worthless towards any
// other, and a proof sent back to its author never matches.
#include "DorvCore/util/Uuid.h"

#include <string>
#include <string_view>

namespace dorv::SyncAuth {

// Fixed protocol label mixed into key and message; every computer of this protocol uses the same.
inline constexpr std::string_view label = "DorvLnk1";

// 16 bytes from the system's secure random source in Base64: 24 characters.
std::string newNonce();
// True for a text that newNonce could have made: Base64 of exactly 16 bytes.
bool validNonce(std::string_view nonce);

// The 44-character Base64 proof. The two nonces are ordered before use, so either order gives the same.
std::string proof(std::string_view pin, std::string_view nonceA, std::string_view nonceB, const Uuid &sender,
                  const Uuid &receiver);

// Compares a received proof with the expected one in constant time.
bool matches(std::string_view expected, std::string_view received);

} // namespace dorv::SyncAuth
