// Snappy.decompress on arbitrary blocks, checked against the reference library: both accept the same
// blocks and produce the same bytes, and nothing reads or writes outside the two buffers.
#include "DorvCore/util/Snappy.h"

#include <snappy.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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

    // A declared length of 0 is complete whatever follows; the reference refuses trailing bytes there.
    if (length == 0) {
        if (!ours)
            std::abort();
        return 0;
    }
    std::vector<std::uint8_t> reference(length + 1);
    const bool theirs =
        snappy::RawUncompress(reinterpret_cast<const char *>(data), size, reinterpret_cast<char *>(reference.data()));
    if (ours != theirs)
        std::abort();
    if (ours && std::memcmp(out.data(), reference.data(), length) != 0)
        std::abort();
    return 0;
}
