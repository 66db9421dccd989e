#include "DorvCore/util/Snappy.h"

#include <algorithm>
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

// Decodes elements one at a time, checking each against the ends of both buffers, until the input ends
// or the output reaches `opStop`. False on an element outside the format.
bool decodeCarefully(const std::uint8_t *&ipRef, const std::uint8_t *ipEnd, std::uint8_t *&opRef, std::uint8_t *base,
                     std::uint8_t *opEnd, const std::uint8_t *opStop) {
    const std::uint8_t *ip = ipRef;
    std::uint8_t *op = opRef;
    bool valid = true;
    while (ip < ipEnd && op < opStop) {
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
                if (std::size_t(ipEnd - ip) < extra) {
                    valid = false;
                    break;
                }
                std::size_t stored = 0;
                for (std::size_t i = 0; i < extra; ++i)
                    stored |= std::size_t(ip[i]) << (8 * i);
                ip += extra;
                length = stored + 1;
            }
            if (std::size_t(ipEnd - ip) < length || std::size_t(opEnd - op) < length) {
                valid = false;
                break;
            }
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
            if (std::size_t(ipEnd - ip) < operandBytes) {
                valid = false;
                break;
            }
            offset = entry & 0x700;
            for (std::size_t i = 0; i < operandBytes; ++i)
                offset += std::size_t(ip[i]) << (8 * i);
        }
        ip += operandBytes;
        const std::size_t written = std::size_t(op - base);
        const std::size_t room = std::size_t(opEnd - op);
        // offset - 1 wraps around for an offset of 0.
        if (offset - 1 >= written || length > room) {
            valid = false;
            break;
        }
        copyBack(op, offset, length, room - length);
        op += length;
    }
    ipRef = ip;
    opRef = op;
    return valid;
}

// The fast loop below runs while every element, whatever its kind, has room: its tag, up to 4 operand
// bytes or a literal of up to 60 bytes read as 64 behind the tag, and up to 64 + 15 bytes of output
// written. It starts once 16 bytes are written.
constexpr std::ptrdiff_t inputMargin = 1 + 64;
constexpr std::ptrdiff_t outputMargin = 64 + 16;
constexpr std::size_t fastStart = 16;

// What the fast loop needs of each tag. `offsetBase` is added to the masked operand bytes: a copy's
// high offset bits; for a literal, a stand-in offset of 16 that passes the copy check; for a literal
// whose length follows in further bytes, 0, which fails it and takes the slower way.
struct Element {
    std::uint32_t operandMask;
    std::uint16_t offsetBase;
    std::uint8_t length; // bytes produced
};

constexpr std::array<Element, 256> makeElementTable() {
    std::array<Element, 256> table{};
    for (unsigned tag = 0; tag < 256; ++tag) {
        if ((tag & 3) == 0) {
            const unsigned length = (tag >> 2) + 1;
            if (length <= 60)
                table[tag] = {0, 16, std::uint8_t(length)};
        } else {
            const std::uint32_t copy = copyTable[tag];
            const unsigned operandBytes = copy >> 11;
            table[tag] = {operandMask[operandBytes], std::uint16_t(copy & 0x700), std::uint8_t(copy & 0xFF)};
        }
    }
    return table;
}
constexpr auto elementTable = makeElementTable();

// Masks of the low `n` bytes of a word (n from 0 to 7), and multipliers that repeat a pattern of `d`
// bytes (1 to 7) across a word: the shifted copies never overlap, so the product carries nothing.
constexpr std::array<std::uint64_t, 8> makeLowBytes() {
    std::array<std::uint64_t, 8> table{};
    for (unsigned n = 0; n < 8; ++n)
        table[n] = (std::uint64_t(1) << (8 * n)) - 1;
    return table;
}
constexpr auto lowBytes = makeLowBytes();
constexpr std::array<std::uint64_t, 8> makeSpread() {
    std::array<std::uint64_t, 8> table{};
    for (unsigned d = 1; d < 8; ++d)
        for (unsigned at = 0; at < 8; at += d)
            table[d] |= std::uint64_t(1) << (8 * at);
    return table;
}
constexpr auto spread = makeSpread();

// 64 bytes, all read before any is written. Callers never overlap the bytes read with the bytes that
// must come out right (a copy that overlaps itself goes to the pattern writers).
inline void move64(std::uint8_t *to, const std::uint8_t *from) {
    std::uint8_t value[64];
    std::memcpy(value, from, sizeof value);
    std::memcpy(to, value, sizeof value);
}

inline std::uint64_t load64(const std::uint8_t *p) {
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline void store64(std::uint8_t *p, std::uint64_t value) {
    std::memcpy(p, &value, sizeof value);
}

// Writes `length` bytes (at most 64, with 16 bytes of room after them) at `op`, repeating the `d` bytes
// before it (d from 1 to 15). The 16 bytes of the pattern from its start are built in two words, and
// stored again at every multiple of `d` that keeps them whole, so no store waits on a load of the
// bytes just written.
inline void repeatPattern(std::uint8_t *op, std::size_t d, std::size_t length) {
    std::uint64_t low, high;
    if (d < 8) {
        const std::uint64_t pattern = load64(op - d) & lowBytes[d];
        const unsigned shift = 8 * unsigned(8 % d); // where the pattern stands at byte 8
        const std::uint64_t turned = ((pattern >> shift) | (pattern << (8 * d - shift))) & lowBytes[d];
        low = pattern * spread[d];
        high = turned * spread[d];
    } else {
        low = load64(op - d);
        high = (load64(op - d + 8) & lowBytes[d - 8]) | (low << (8 * (d - 8)));
    }
    const std::size_t step = 16 / d * d;
    for (std::size_t at = 0; at < length; at += step) {
        store64(op + at, low);
        store64(op + at + 8, high);
    }
}

// Writes `length` bytes (at most 64, with 16 bytes of room after them) at `op`, repeating the `d` bytes
// before it, for d from 16 to 63. A plain forward copy would read bytes that its own earlier stores
// have just written and wait for each of them; here every load is taken from before `op`: each period
// of `d` bytes is written from its 16-byte pieces and the 16 bytes that end it, all read up front.
inline void repeatWide(std::uint8_t *op, std::size_t d, std::size_t length) {
    if (d % 16 == 0) {
        // Whole 16-byte pieces, as a texture of 16-byte blocks repeats: 64 bytes in four stores.
        std::uint8_t first[16], second[16], third[16];
        std::memcpy(first, op - d, 16);
        if (d == 16) {
            for (std::size_t at = 0; at < 64; at += 16)
                std::memcpy(op + at, first, 16);
            return;
        }
        std::memcpy(second, op - d + 16, 16);
        if (d == 32) {
            for (std::size_t at = 0; at < 64; at += 32) {
                std::memcpy(op + at, first, 16);
                std::memcpy(op + at + 16, second, 16);
            }
            return;
        }
        std::memcpy(third, op - d + 32, 16);
        std::memcpy(op, first, 16);
        std::memcpy(op + 16, second, 16);
        std::memcpy(op + 32, third, 16);
        std::memcpy(op + 48, first, 16);
        return;
    }
    std::uint8_t piece[4][16], tail[16];
    const std::size_t pieces = d / 16;
    for (std::size_t j = 0; j < pieces; ++j)
        std::memcpy(piece[j], op - d + 16 * j, 16);
    std::memcpy(tail, op - 16, 16);
    for (std::size_t start = 0; start < length; start += d) {
        for (std::size_t j = 0; j < pieces && start + 16 * j < length; ++j)
            std::memcpy(op + start + 16 * j, piece[j], 16);
        if (start + d - 16 < length)
            std::memcpy(op + start + d - 16, tail, 16);
    }
}

// Decodes elements for as long as the margins above hold, from at least `fastStart` bytes written, and
// leaves `ip` and `op` at the first element it did not decode. False on an element outside the format.
//
// Each element's address depends on the one before, so that chain sets the pace: the next tag is taken
// from the 8 bytes already read when it lies among them (after every copy and after short literals),
// and the input taken is worked out from the tag without a table, so no load waits on another.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Made twice, for processors with AVX2 (32-byte moves) and for any other; picked once at load time.
__attribute__((target_clones("avx2", "default")))
#endif
bool decodeWithMargins(const std::uint8_t *&ipRef, const std::uint8_t *ipEnd, std::uint8_t *&opRef, std::uint8_t *base,
                       std::uint8_t *opEnd) {
    if (ipEnd - ipRef < inputMargin || opEnd - opRef < outputMargin)
        return true;
    const std::uint8_t *ip = ipRef;
    std::uint8_t *op = opRef;
    const std::uint8_t *const ipLast = ipEnd - inputMargin;
    const std::uint8_t *const opLast = opEnd - outputMargin;
    bool valid = true;
    std::uint64_t bytes = load64(ip); // the element's tag and the 7 bytes after it
    std::uint32_t tag = std::uint32_t(bytes) & 0xFF;
    for (;;) {
        const Element element = elementTable[tag];
        const std::size_t offset = (std::uint32_t(bytes >> 8) & element.operandMask) + element.offsetBase;
        const std::size_t kind = tag & 3;
        // A literal takes its tag and its bytes; a copy its tag and 1, 2 or 4 operand bytes.
        const std::size_t literalMask = std::size_t(0) - std::size_t(kind == 0);
        const std::size_t taken = ((0x5320u >> (4 * kind)) & 0xF) + ((std::size_t(tag >> 2) + 2) & literalMask);
        // One test for a copy from outside the output, a copy with an offset below 16 and a literal
        // with further length bytes: with 16 or more bytes written, an offset from 16 to `written`
        // passes, and anything else wraps around or lies above.
        if (offset - fastStart > std::size_t(op - base) - fastStart) [[unlikely]] {
            if (kind == 0) {
                const std::size_t extra = (tag >> 2) - 59; // 1 to 4 length bytes follow
                const std::size_t length = (load64(ip + 1) & lowBytes[extra]) + 1;
                ip += 1 + extra;
                if (std::size_t(ipEnd - ip) < length || std::size_t(opEnd - op) < length) {
                    valid = false;
                    break;
                }
                std::memcpy(op, ip, length);
                ip += length;
                op += length;
            } else {
                if (offset - 1 >= std::size_t(op - base)) {
                    valid = false;
                    break;
                }
                repeatPattern(op, offset, element.length);
                ip += taken;
                op += element.length;
            }
            if (ip > ipLast || op > opLast)
                break;
            bytes = load64(ip);
            tag = std::uint32_t(bytes) & 0xFF;
            continue;
        }
        // A copy that overlaps itself by 16 to 63 bytes repeats a pattern; a wide forward copy of it
        // would stall on its own stores.
        if ((offset < element.length) & (kind != 0)) [[unlikely]]
            repeatWide(op, offset, element.length);
        else
            move64(op, kind == 0 ? ip + 1 : op - offset);
        op += element.length;
        const std::uint64_t previous = bytes;
        ip += taken;
        if (ip > ipLast || op > opLast)
            break;
        bytes = load64(ip);
        if (taken < 8) [[likely]]
            tag = std::uint32_t(previous >> (8 * taken)) & 0xFF;
        else
            tag = std::uint32_t(bytes) & 0xFF;
    }
    ipRef = ip;
    opRef = op;
    return valid;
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

    // The first bytes with every check, the bulk with the margins, the last elements with every check.
    if (!decodeCarefully(ip, ipEnd, op, base, opEnd, base + std::min(fastStart, output.size())))
        return false;
    if (!decodeWithMargins(ip, ipEnd, op, base, opEnd))
        return false;
    if (!decodeCarefully(ip, ipEnd, op, base, opEnd, opEnd))
        return false;
    return ip == ipEnd && op == opEnd;
}

} // namespace dorv::Snappy
