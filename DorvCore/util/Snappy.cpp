#include "DorvCore/util/Snappy.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace dorv::Snappy {

namespace {

static_assert(std::endian::native == std::endian::little, "the Snappy element reader assumes a little-endian host");

inline std::uint32_t load16(const std::uint8_t *p) {
    std::uint16_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline std::uint32_t load32(const std::uint8_t *p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Copies `length` bytes from `offset` bytes back, with the result of a byte-by-byte copy (a copy whose
// offset is shorter than its length repeats the last `offset` bytes). `slack` is the room in the output
// behind the copy's end, which wide moves may overwrite; later elements write over it.
inline void copyBack(std::uint8_t *op, std::size_t offset, std::size_t length, std::size_t slack) {
    const std::uint8_t *src = op - offset;
    if (offset >= 16 && slack >= 15) {
        for (std::size_t i = 0; i < length; i += 16)
            std::memcpy(op + i, src + i, 16);
        return;
    }
    if (offset >= 8 && slack >= 7) {
        for (std::size_t i = 0; i < length; i += 8)
            std::memcpy(op + i, src + i, 8);
        return;
    }
    for (std::size_t i = 0; i < length; ++i)
        op[i] = src[i];
}

} // namespace

std::optional<Preamble> uncompressedLength(std::span<const std::uint8_t> input) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        if (i >= input.size())
            return std::nullopt;
        const std::uint8_t byte = input[i];
        value |= std::uint64_t(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0)
            return Preamble{value, int(i + 1)};
    }
    return std::nullopt;
}

bool decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    const auto preamble = uncompressedLength(input);
    if (!preamble)
        return false;
    if (output.data() == nullptr)
        return preamble->length == 0;
    if (preamble->length != output.size())
        return false;
    if (preamble->length == 0)
        return true;

    const std::uint8_t *ip = input.data() + preamble->header;
    const std::uint8_t *const ipEnd = input.data() + input.size();
    std::uint8_t *const base = output.data();
    std::uint8_t *op = base;
    std::uint8_t *const opEnd = base + output.size();

    while (ip < ipEnd) {
        const std::uint32_t tag = *ip++;
        std::size_t length;
        std::size_t offset;
        switch (tag & 3) {
        case 0: {
            length = (tag >> 2) + 1;
            if (length <= 16 && ipEnd - ip >= 16 && opEnd - op >= 16) {
                // Short literal: one 16-byte move; the surplus is overwritten by later elements.
                std::memcpy(op, ip, 16);
                ip += length;
                op += length;
                continue;
            }
            if (length > 60) {
                const std::size_t extra = length - 60; // 1 to 4 length bytes follow
                if (std::size_t(ipEnd - ip) < extra)
                    return false;
                std::size_t stored = 0;
                for (std::size_t i = 0; i < extra; ++i)
                    stored |= std::size_t(ip[i]) << (8 * i);
                ip += extra;
                length = stored + 1;
            }
            if (std::size_t(ipEnd - ip) < length || std::size_t(opEnd - op) < length)
                return false;
            std::memcpy(op, ip, length);
            ip += length;
            op += length;
            continue;
        }
        case 1:
            if (ipEnd - ip < 1)
                return false;
            length = ((tag >> 2) & 7) + 4;
            offset = ((tag >> 5) << 8) | ip[0];
            ip += 1;
            break;
        case 2:
            if (ipEnd - ip < 2)
                return false;
            length = (tag >> 2) + 1;
            offset = load16(ip);
            ip += 2;
            break;
        default:
            if (ipEnd - ip < 4)
                return false;
            length = (tag >> 2) + 1;
            offset = load32(ip);
            ip += 4;
            break;
        }
        const std::size_t written = std::size_t(op - base);
        const std::size_t room = std::size_t(opEnd - op);
        if (offset == 0 || offset > written || length > room)
            return false;
        copyBack(op, offset, length, room - length);
        op += length;
    }
    return op == opEnd;
}

} // namespace dorv::Snappy
