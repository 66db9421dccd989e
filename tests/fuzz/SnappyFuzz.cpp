// Snappy.decompress on arbitrary blocks, checked against the reference library: both accept the same
// blocks and produce the same bytes, and nothing reads or writes outside the two buffers.
#include "DorvCore/util/Snappy.h"

#include <snappy.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Whether the elements of `block`, walked from the preamble's end, hold a literal whose 4-byte length
// field says 2^32 bytes. The reference library's 32-bit length wraps to 0 there and reads on; such a
// literal cannot fit any output, and this decoder refuses it. The one known difference.
bool holdsWrappingLiteral(const std::uint8_t *data, std::size_t size, std::size_t position) {
    while (position < size) {
        const std::uint8_t tag = data[position++];
        if ((tag & 3) != 0) {
            position += (tag & 3) == 1 ? 1 : (tag & 3) == 2 ? 2 : 4;
            continue;
        }
        std::uint64_t length = (tag >> 2) + 1;
        if (length > 60) {
            const std::size_t extra = length - 60;
            if (size - position < extra)
                return false;
            std::uint64_t stored = 0;
            for (std::size_t i = 0; i < extra; ++i)
                stored |= std::uint64_t(data[position + i]) << (8 * i);
            position += extra;
            if (extra == 4 && stored == 0xFFFFFFFF)
                return true;
            length = stored + 1;
        }
        if (size - position < length)
            return false;
        position += std::size_t(length);
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::span<const std::uint8_t> block(data, size);
    const auto preamble = dorv::Snappy::uncompressedLength(block);
    if (!preamble) {
        std::uint8_t out[1];
        if (dorv::Snappy::decompress(block, out))
            std::abort();
        return 0;
    }
    // Keep each run small; the length is the caller's to bound.
    if (preamble->length > (1u << 20))
        return 0;
    const std::size_t length = std::size_t(preamble->length);

    // Exactly sized output (its own allocation, so any overrun is caught), and one byte short.
    std::vector<std::uint8_t> out(length);
    const bool ours = dorv::Snappy::decompress(block, std::span<std::uint8_t>(out.data(), length));
    if (length > 0 && dorv::Snappy::decompress(block, std::span<std::uint8_t>(out.data(), length - 1)))
        std::abort();
    // No block decodes to more than its bytes can expand to.
    if (ours && length > dorv::Snappy::maxDecodedLength(size - std::size_t(preamble->header)))
        std::abort();
    // An output without storage takes exactly the blocks that decode to nothing.
    if (dorv::Snappy::decompress(block, std::span<std::uint8_t>()) != (ours && length == 0))
        std::abort();

    std::vector<std::uint8_t> reference(length + 1);
    const bool theirs =
        snappy::RawUncompress(reinterpret_cast<const char *>(data), size, reinterpret_cast<char *>(reference.data()));
    if (ours != theirs && !(theirs && holdsWrappingLiteral(data, size, std::size_t(preamble->header))))
        std::abort();
    if (ours && length > 0 && std::memcmp(out.data(), reference.data(), length) != 0)
        std::abort();
    return 0;
}
