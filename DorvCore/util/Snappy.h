#pragma once
#include <cstddef>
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
// block is valid and its elements, all of them read, fill `output` exactly; a block that declares 0 bytes
// is valid only when nothing follows its preamble. On false, `output` may hold a partly written block
// that the caller must not use. An `output` without storage (null data) takes only such an empty block.
bool decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

// The most bytes any block can decode to when `elementBytes` bytes follow its preamble: no element yields
// more than 64 bytes for its 3 bytes. A declared length above it can never be filled, so a caller may
// refuse it before allocating the output.
std::uint64_t maxDecodedLength(std::size_t elementBytes);

} // namespace Snappy
} // namespace dorv
