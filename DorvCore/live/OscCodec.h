#pragma once
// The byte-level Open Sound Control 1.0 codec of the remote-control surface: one received datagram
// into messages, messages into a datagram. A datagram is accepted whole or not at all, and the work
// per datagram is bounded by its size, the message count and the bundle depth, so hostile input
// cannot make the decoder run long or deep. Pure functions; safe on any thread.
#include "DorvCore/live/OscMessage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace dorv::OscCodec {

// Largest datagram decoded (the smallest is 1 byte).
inline constexpr std::size_t maxPacketBytes = 65536;
// Most messages one datagram may yield.
inline constexpr std::size_t maxMessages = 256;
// Most levels of nested bundles, the outermost counting as the first.
inline constexpr int maxBundleDepth = 4;
// "#bundle" and one NUL.
inline constexpr std::array<std::uint8_t, 8> bundleTag{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};

// The messages of one datagram in the order they stand, bundles flattened depth-first (bundle time
// tags are not interpreted). Empty for an empty, oversized or in any part invalid datagram.
std::vector<OscMessage> parse(std::span<const std::uint8_t> datagram);
// The same for bytes held in a character buffer (a socket read, a QByteArray); same result.
std::vector<OscMessage> parse(std::string_view datagram);

// Exactly one message. Address and texts are written as held, without validation.
std::vector<std::uint8_t> encode(const OscMessage &message);
// One bundle with time tag 1 ("at once") holding the messages in order; no size limit.
std::vector<std::uint8_t> encodeBundle(const std::vector<OscMessage> &messages);

} // namespace dorv::OscCodec
