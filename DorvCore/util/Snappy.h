#pragma once
#include <cstdint>
#include <optional>
#include <span>

namespace dorv {

// Decoder of one raw Snappy block: a length preamble followed by literal and copy elements, with no
// framing and no checksums. It never allocates and never throws; anything outside the format, or
// anything that would read or write outside the two buffers, is a refusal. Safe on any thread.
namespace Snappy {

struct Preamble {
    std::uint64_t length = 0; // the declared uncompressed length; up to 2^35 - 1, the caller bounds it
    int header = 0;           // bytes taken by the preamble, 1 to 5
};

// Reads the preamble (little-endian base-128, at most 5 bytes). Empty when the input is empty, ends
// inside the preamble, or its fifth byte still says that another byte follows.
std::optional<Preamble> uncompressedLength(std::span<const std::uint8_t> input);

// Decodes the whole block into `output`, whose size must equal the declared length. True only when the
// block is valid and fills `output` exactly. On false, `output` may hold a partly written block that the
// caller must not use. An `output` without storage (null data) succeeds exactly when the declared length
// is 0.
bool decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

} // namespace Snappy
} // namespace dorv
