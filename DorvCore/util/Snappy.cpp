#include "DorvCore/util/Snappy.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace dorv::Snappy {

namespace {

static_assert(std::endian::native == std::endian::little, "the Snappy element reader assumes a little-endian host");

inline std::uint32_t load32(const std::uint8_t *p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline void move8(std::uint8_t *to, const std::uint8_t *from) {
    std::uint64_t value;
    std::memcpy(&value, from, sizeof value);
    std::memcpy(to, &value, sizeof value);
}

// For each tag of a copy element (tag & 3 != 0): bits 0-7 the copy's length, bits 8-10 the high bits of
// a 1-byte offset, bits 11-13 the number of operand bytes.
constexpr std::array<std::uint16_t, 256> makeCopyTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned tag = 0; tag < 256; ++tag) {
        switch (tag & 3) {
        case 1:
            table[tag] = std::uint16_t((((tag >> 2) & 7) + 4) | ((tag >> 5) << 8) | (1 << 11));
            break;
        case 2:
            table[tag] = std::uint16_t(((tag >> 2) + 1) | (2 << 11));
            break;
        case 3:
            table[tag] = std::uint16_t(((tag >> 2) + 1) | (4 << 11));
            break;
        default:
            break;
        }
    }
    return table;
}
constexpr auto copyTable = makeCopyTable();
constexpr std::uint32_t operandMask[5] = {0, 0xFF, 0xFFFF, 0, 0xFFFFFFFF};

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
    if (slack >= 7) {
        std::uint8_t *const end = op + length;
        if (offset < 8) {
            // Widen the repeating pattern until it spans 8 bytes: each 8-byte move makes the bytes in
            // front of it correct up to the distance it was taken from, so the distance doubles.
            while (op - src < 8) {
                move8(op, src);
                op += op - src;
                if (op >= end)
                    return;
            }
        }
        while (op < end) {
            move8(op, src);
            op += 8;
            src += 8;
        }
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

std::uint64_t maxDecodedLength(std::size_t elementBytes) {
    // A copy with a 2-byte offset gives 64 bytes for 3; two bytes left over hold at most a copy with a
    // 1-byte offset (11 bytes); one byte left over holds no whole element.
    const std::uint64_t n = elementBytes;
    return n / 3 * 64 + (n % 3 == 2 ? 11 : 0);
}

bool decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    const auto preamble = uncompressedLength(input);
    if (!preamble)
        return false;
    // An empty block is the preamble alone: elements after it would write past the declared length.
    const bool empty = preamble->length == 0 && input.size() == std::size_t(preamble->header);
    if (output.data() == nullptr)
        return empty;
    if (preamble->length != output.size())
        return false;
    if (preamble->length == 0)
        return empty;

    const std::uint8_t *ip = input.data() + preamble->header;
    const std::uint8_t *const ipEnd = input.data() + input.size();
    std::uint8_t *const base = output.data();
    std::uint8_t *op = base;
    std::uint8_t *const opEnd = base + output.size();

    while (ip < ipEnd) {
        const std::uint32_t tag = *ip++;
        std::size_t length;
        if ((tag & 3) == 0) {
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
        const std::uint32_t entry = copyTable[tag];
        const std::size_t operandBytes = entry >> 11;
        length = entry & 0xFF;
        std::size_t offset;
        if (ipEnd - ip >= 4) {
            offset = (load32(ip) & operandMask[operandBytes]) + (entry & 0x700);
        } else {
            if (std::size_t(ipEnd - ip) < operandBytes)
                return false;
            offset = entry & 0x700;
            for (std::size_t i = 0; i < operandBytes; ++i)
                offset += std::size_t(ip[i]) << (8 * i);
        }
        ip += operandBytes;
        const std::size_t written = std::size_t(op - base);
        const std::size_t room = std::size_t(opEnd - op);
        // offset - 1 wraps around for an offset of 0.
        if (offset - 1 >= written || length > room)
            return false;
        copyBack(op, offset, length, room - length);
        op += length;
    }
    return op == opEnd;
}

} // namespace dorv::Snappy
