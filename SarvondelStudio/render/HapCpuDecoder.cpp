/*
 * Decompresses BC1, BC3, BC4 and BC7 blocks into RGBA bytes, and whole Hap frames into
 * premultiplied BGRA pictures. The frame path checks the format list and plane sizes in decode,
 * fills a Job, and calls decodeRow for each row of 4 x 4 blocks. decodeRow picks a row routine by
 * texture kind; that routine reads the block palettes directly and writes clipped tiles of 32-bit
 * words into the PixelBuffer. Large frames split their block rows among a process-wide RowWorkers
 * pool, whose run takes one caller at a time and returns only after every helper has stopped
 * touching the Job.
 */
#include "SarvondelStudio/render/HapCpuDecoder.h"

#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/render/GPUTexture.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace dorv::HapCpuDecoder {

namespace {

// Little-endian loads, since block fields are stored low byte first.
inline std::uint16_t load16(const std::uint8_t *p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
inline std::uint32_t load32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
// Reads six bytes, low first, into the low 48 bits; these are the sixteen 3-bit indices of a BC4
// block.
inline std::uint64_t load48(const std::uint8_t *p) {
    std::uint64_t v = 0;
    for (int i = 5; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

struct Colour {
    int r, g, b;
};

// Widens 5-6-5 fields to 8 bits by copying the top bits into the freed low bits, so full scale
// stays full: r = 31 gives 248 | 7 = 255, and r = 16 gives 128 | 4 = 132.
inline Colour expand565(std::uint16_t c) {
    int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// The four RGBA colours of a BC1 colour block, packed as R, G, B, A bytes in memory order.
inline void bc1Palette(const std::uint8_t *block, bool alwaysFour, std::uint32_t palette[4]) {
    std::uint16_t c0 = load16(block), c1 = load16(block + 2);
    Colour a = expand565(c0), b = expand565(c1);
    auto pack = [](int r, int g, int b, int alpha) {
        return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) | (std::uint32_t(alpha) << 24);
    };
    palette[0] = pack(a.r, a.g, a.b, 255);
    palette[1] = pack(b.r, b.g, b.b, 255);
    // alwaysFour is set for BC3 colour halves, which ignore the endpoint order. For BC1, c0 <= c1
    // selects three colours plus a zero word, which is transparent black.
    if (alwaysFour || c0 > c1) {
        palette[2] = pack((2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255);
        palette[3] = pack((a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255);
    } else {
        palette[2] = pack((a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255);
        palette[3] = 0;
    }
}

// The eight values of a BC4 block (also the alpha half of BC3).
inline void bc4Palette(const std::uint8_t *block, std::uint8_t v[8]) {
    int a0 = block[0], a1 = block[1];
    v[0] = std::uint8_t(a0);
    v[1] = std::uint8_t(a1);
    // When a0 > a1 there are six interpolated steps between the endpoints; otherwise there are
    // four, and the last two slots hold explicit 0 and 255.
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i)
            v[i + 1] = std::uint8_t(((7 - i) * a0 + i * a1) / 7);
    } else {
        for (int i = 1; i < 5; ++i)
            v[i + 1] = std::uint8_t(((5 - i) * a0 + i * a1) / 5);
        v[6] = 0;
        v[7] = 255;
    }
}

// ---- BC7 -------------------------------------------------------------------------------------

// Which subset each texel belongs to, two bits a texel from texel 0 up, for the 64 partitions of
// two and of three subsets.
constexpr std::uint32_t partitions2[64] = {
    0x50505050, 0x40404040, 0x54545454, 0x54505040, 0x50404000, 0x55545450, 0x55545040, 0x54504000,
    0x50400000, 0x55555450, 0x55544000, 0x54400000, 0x55555440, 0x55550000, 0x55555500, 0x55000000,
    0x55150100, 0x00004054, 0x15010000, 0x00405054, 0x00004050, 0x15050100, 0x05010000, 0x40505054,
    0x00404050, 0x05010100, 0x14141414, 0x05141450, 0x01155440, 0x00555500, 0x15014054, 0x05414150,
    0x44444444, 0x55005500, 0x11441144, 0x05055050, 0x05500550, 0x11114444, 0x41144114, 0x44111144,
    0x15055054, 0x01055040, 0x05041050, 0x05455150, 0x14414114, 0x50050550, 0x41411414, 0x00141400,
    0x00041504, 0x00105410, 0x10541000, 0x04150400, 0x50410514, 0x41051450, 0x05415014, 0x14054150,
    0x41050514, 0x41505014, 0x40011554, 0x54150140, 0x50505500, 0x00555050, 0x15151010, 0x54540404};
constexpr std::uint32_t partitions3[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050,
    0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090, 0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250,
    0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200,
    0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424, 0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50,
    0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580, 0xAA141414, 0x96960000,
    0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000, 0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254};
// The anchor texel of the second subset (two subsets), and of the second and third (three), one
// hexadecimal digit per partition.
constexpr const char *anchors2 = "FFFFFFFFFFFFFFFFF282288F28228822FF6828FF28222FF66268FF22FFFFF22F";
constexpr const char *anchors3b = "33FF83FF88666533338F336A588685FF8F356A8FF3F5FFFF3F55585A5A8DFC33";
constexpr const char *anchors3c = "F883FF38FFFFFFF8F8F3F8F83F6AFFA8F3FAA89A6F8F3668F3FFFFFFFFFF3FF8";

// Accepts only '0'-'9' and upper-case 'A'-'F'; 'F' gives texel 15.
inline int hexDigit(char c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Per-mode field widths in bits, indexed by BC7 mode number. A zero width means the field is
// absent, and BitReader::read(0) returns 0 for it.
struct Bc7Mode {
    int subsets, partitionBits, rotationBits, selectionBits, colourBits, alphaBits, endpointPBits, sharedPBits,
        indexBits, index2Bits;
};
constexpr Bc7Mode bc7Modes[8] = {{3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
                                 {3, 6, 0, 0, 5, 0, 0, 0, 2, 0}, {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
                                 {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
                                 {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0}};

// Interpolation weights out of 64 for 2-, 3- and 4-bit indices; weightsFor falls back to the 4-bit
// table for any other width.
constexpr int weights2[4] = {0, 21, 43, 64};
constexpr int weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr int weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

inline const int *weightsFor(int bits) {
    return bits == 2 ? weights2 : bits == 3 ? weights3 : weights4;
}

// Reads a 128-bit block as one little-endian number from bit 0 upward: bytes 0-7 form lo_ and
// bytes 8-15 form hi_.
class BitReader {
public:
    explicit BitReader(const std::uint8_t *block) : lo_(0), hi_(0) {
        for (int i = 7; i >= 0; --i) {
            lo_ = (lo_ << 8) | block[i];
            hi_ = (hi_ << 8) | block[i + 8];
        }
    }
    // A field that crosses bit 64 takes its low part from lo_ and the rest from hi_ shifted up.
    // The final mask keeps just `bits` bits.
    int read(int bits) {
        if (bits == 0)
            return 0;
        std::uint64_t value;
        if (position_ >= 64)
            value = hi_ >> (position_ - 64);
        else if (position_ + bits <= 64)
            value = lo_ >> position_;
        else
            value = (lo_ >> position_) | (hi_ << (64 - position_));
        position_ += bits;
        return int(value & ((std::uint64_t(1) << bits) - 1));
    }

private:
    std::uint64_t lo_, hi_;
    int position_ = 0;
};

// Blends two 8-bit endpoints with a weight from 0 to 64, with rounding: e0 = 0, e1 = 255 and
// weight 21 give (21 * 255 + 32) >> 6 = 84.
inline int interpolate(int e0, int e1, int weight) {
    return ((64 - weight) * e0 + weight * e1 + 32) >> 6;
}

} // namespace

void decodeBC1(const std::uint8_t *block, Rgba16 out) {
    std::uint32_t palette[4];
    bc1Palette(block, false, palette);
    std::uint32_t indices = load32(block + 4);
    for (int i = 0; i < 16; ++i)
        std::memcpy(out + 4 * i, &palette[(indices >> (2 * i)) & 3], 4);
}

void decodeBC4(const std::uint8_t *block, std::uint8_t out[16]) {
    std::uint8_t v[8];
    bc4Palette(block, v);
    std::uint64_t indices = load48(block + 2);
    for (int i = 0; i < 16; ++i)
        out[i] = v[(indices >> (3 * i)) & 7];
}

void decodeBC3(const std::uint8_t *block, Rgba16 out) {
    std::uint32_t palette[4];
    bc1Palette(block + 8, true, palette);
    std::uint32_t indices = load32(block + 12);
    std::uint8_t alpha[16];
    decodeBC4(block, alpha);
    for (int i = 0; i < 16; ++i) {
        std::memcpy(out + 4 * i, &palette[(indices >> (2 * i)) & 3], 4);
        out[4 * i + 3] = alpha[i];
    }
}

void decodeBC7(const std::uint8_t *block, Rgba16 out) {
    // The mode is the index of the lowest set bit of byte 0. A zero byte leaves mode 8, a reserved
    // block that is written as transparent black.
    int mode = 0;
    while (mode < 8 && !(block[0] & (1 << mode)))
        ++mode;
    if (mode == 8) {
        std::memset(out, 0, 64);
        return;
    }
    const Bc7Mode &m = bc7Modes[mode];
    BitReader bits(block);
    // Skips the mode prefix: mode zero bits followed by the one bit that ends them.
    bits.read(mode + 1);
    int partition = bits.read(m.partitionBits);
    int rotation = bits.read(m.rotationBits);
    int selection = bits.read(m.selectionBits);

    // endpoint[subset * 2 + end][channel], channel 3 is alpha.
    int endpoint[6][4] = {};
    int ends = m.subsets * 2;
    // Endpoints are stored channel-major: every red value of every end, then all greens, then all
    // blues, then alphas. Modes without alpha get 255, which the widening loop leaves alone and
    // interpolate keeps at 255.
    for (int channel = 0; channel < 3; ++channel)
        for (int e = 0; e < ends; ++e)
            endpoint[e][channel] = bits.read(m.colourBits);
    for (int e = 0; e < ends; ++e)
        endpoint[e][3] = m.alphaBits ? bits.read(m.alphaBits) : 255;

    int colourBits = m.colourBits, alphaBits = m.alphaBits;
    // P-bits come either one per endpoint or one per subset, shared by both its ends. Each becomes
    // the new low bit of every channel, so precision grows by one bit.
    if (m.endpointPBits || m.sharedPBits) {
        int p[6];
        if (m.endpointPBits) {
            for (int e = 0; e < ends; ++e)
                p[e] = bits.read(1);
        } else {
            for (int s = 0; s < m.subsets; ++s)
                p[2 * s] = p[2 * s + 1] = bits.read(1);
        }
        for (int e = 0; e < ends; ++e) {
            for (int channel = 0; channel < 3; ++channel)
                endpoint[e][channel] = (endpoint[e][channel] << 1) | p[e];
            if (m.alphaBits)
                endpoint[e][3] = (endpoint[e][3] << 1) | p[e];
        }
        ++colourBits;
        if (alphaBits)
            ++alphaBits;
    }
    // Widen to 8 bits by repeating the top bits below.
    for (int e = 0; e < ends; ++e) {
        // Example with 5 bits (mode 4 colour): 22 becomes 22 << 3 = 176, then 176 | (176 >> 5) =
        // 181. At 8 bits the shift is zero and v >> 8 adds nothing.
        for (int channel = 0; channel < 3; ++channel) {
            int v = endpoint[e][channel] << (8 - colourBits);
            endpoint[e][channel] = v | (v >> colourBits);
        }
        if (alphaBits) {
            int v = endpoint[e][3] << (8 - alphaBits);
            endpoint[e][3] = v | (v >> alphaBits);
        }
    }

    // With one subset the map is 0, so every texel falls in subset 0.
    std::uint32_t subsetMap = m.subsets == 2 ? partitions2[partition] : m.subsets == 3 ? partitions3[partition] : 0;
    // An anchor texel stores its index one bit shorter, because its top bit is implied zero. Texel
    // 0 anchors the first subset in every mode.
    auto isAnchor = [&](int texel) {
        if (texel == 0)
            return true;
        if (m.subsets == 2)
            return texel == hexDigit(anchors2[partition]);
        if (m.subsets == 3)
            return texel == hexDigit(anchors3b[partition]) || texel == hexDigit(anchors3c[partition]);
        return false;
    };
    int primary[16], secondary[16] = {};
    for (int i = 0; i < 16; ++i)
        primary[i] = bits.read(isAnchor(i) ? m.indexBits - 1 : m.indexBits);
    // Only modes 4 and 5 have a second index set, and both have one subset, so texel 0 is its only
    // anchor.
    if (m.index2Bits)
        for (int i = 0; i < 16; ++i)
            secondary[i] = bits.read(i == 0 ? m.index2Bits - 1 : m.index2Bits);

    const int *primaryWeights = weightsFor(m.indexBits);
    const int *secondaryWeights = m.index2Bits ? weightsFor(m.index2Bits) : primaryWeights;
    for (int i = 0; i < 16; ++i) {
        int subset = int((subsetMap >> (2 * i)) & 3);
        const int *e0 = endpoint[2 * subset];
        const int *e1 = endpoint[2 * subset + 1];
        int colourWeight, alphaWeight;
        // Without a second index set, one weight serves both colour and alpha. With one, the
        // selection bit decides which set drives colour and which drives alpha.
        if (m.index2Bits == 0) {
            colourWeight = alphaWeight = primaryWeights[primary[i]];
        } else if (selection) {
            colourWeight = secondaryWeights[secondary[i]];
            alphaWeight = primaryWeights[primary[i]];
        } else {
            colourWeight = primaryWeights[primary[i]];
            alphaWeight = secondaryWeights[secondary[i]];
        }
        int c[4] = {interpolate(e0[0], e1[0], colourWeight), interpolate(e0[1], e1[1], colourWeight),
                    interpolate(e0[2], e1[2], colourWeight), interpolate(e0[3], e1[3], alphaWeight)};
        // A nonzero rotation swaps alpha with red, green or blue (rotation 1, 2 or 3) after
        // interpolation.
        if (rotation)
            std::swap(c[3], c[rotation - 1]);
        for (int k = 0; k < 4; ++k)
            out[4 * i + k] = std::uint8_t(c[k]);
    }
}

namespace {

// Computes a rounded c * a / 255 without a division: c = 255 and a = 128 give x = 32768, then
// (32768 + 128) >> 8 = 128.
inline std::uint8_t premultiply(int c, int a) {
    int x = c * a + 128;
    return std::uint8_t((x + (x >> 8)) >> 8);
}

inline int clampByte(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Puts B in the low byte and A in the high byte; in memory on a little-endian host the order is B,
// G, R, A.
inline std::uint32_t bgraWord(int b, int g, int r, int a) {
    return std::uint32_t(b) | (std::uint32_t(g) << 8) | (std::uint32_t(r) << 16) | (std::uint32_t(a) << 24);
}

// 8 / (b + 8) in 16.16 fixed point: the inverse of the YCoCg scale stored in blue.
struct ScaleTable {
    std::array<int, 256> inverse{};
    // Rounds to nearest: b = 0 gives 65536 (1.0) and b = 8 gives 32768 (0.5).
    ScaleTable() {
        for (int b = 0; b < 256; ++b)
            inverse[std::size_t(b)] = (8 * 65536 + (b + 8) / 2) / (b + 8);
    }
};
// Built once at static initialisation and only read afterwards, so worker threads share it without
// a lock.
const ScaleTable scaleTable;

// Describes one frame decode: kind picks the row routine, colour points at the first plane's
// blocks, and alpha at the second plane's (null for one plane). blocksX is blocks per row, rounded
// up, and into receives the pixels.
struct Job {
    GPUTexture::Kind kind;
    HapFormat colourFormat;
    const std::uint8_t *colour;
    const std::uint8_t *alpha;
    int width, height;
    int blocksX;
    PixelBuffer *into;
};

// The 4 x 4 pixels of block (bx, by) that lie inside the picture, as output row pointers.
struct Tile {
    std::uint32_t *rows[4];
    int rowCount, columns;
};

// Clips at the right and bottom edges: with width 10 and bx = 2, columns is min(4, 10 - 8) = 2.
// Row pointers past rowCount are left unset and never read.
inline Tile tileAt(const Job &job, int bx, int by) {
    Tile t;
    t.rowCount = std::min(4, job.height - by * 4);
    t.columns = std::min(4, job.width - bx * 4);
    for (int y = 0; y < t.rowCount; ++y)
        t.rows[y] = reinterpret_cast<std::uint32_t *>(job.into->baseAddress() +
                                                      std::size_t(by * 4 + y) * job.into->bytesPerRow()) +
                    bx * 4;
    return t;
}

// Hap: opaque BC1, the palette written straight into the picture.
void rowsRgb(const Job &job, int by) {
    for (int bx = 0; bx < job.blocksX; ++bx) {
        // Blocks are stored row-major, 8 bytes each for BC1.
        const std::uint8_t *block = job.colour + (std::size_t(by) * std::size_t(job.blocksX) + std::size_t(bx)) * 8;
        std::uint32_t rgba[4], palette[4];
        bc1Palette(block, false, rgba);
        // Reorders the RGBA palette into BGRA words with alpha forced to 255, so a three-colour
        // block's transparent entry comes out black and opaque.
        for (int i = 0; i < 4; ++i)
            palette[i] = bgraWord((rgba[i] >> 16) & 255, (rgba[i] >> 8) & 255, rgba[i] & 255, 255);
        std::uint32_t indices = load32(block + 4);
        Tile t = tileAt(job, bx, by);
        for (int y = 0; y < t.rowCount; ++y)
            for (int x = 0; x < t.columns; ++x)
                t.rows[y][x] = palette[(indices >> (2 * (4 * y + x))) & 3];
    }
}

// Hap Alpha (BC3) and Hap R (BC7): straight alpha, premultiplied on the way out. BC3 blocks are read
// straight from their two palettes; opaque pixels skip the multiplication.
void rowsRgba(const Job &job, int by) {
    // BC7 has no separate palettes, so each block is fully decoded into pixels first and then
    // premultiplied.
    if (job.colourFormat == HapFormat::bc7) {
        Rgba16 pixels;
        for (int bx = 0; bx < job.blocksX; ++bx) {
            decodeBC7(job.colour + (std::size_t(by) * std::size_t(job.blocksX) + std::size_t(bx)) * 16, pixels);
            Tile t = tileAt(job, bx, by);
            for (int y = 0; y < t.rowCount; ++y)
                for (int x = 0; x < t.columns; ++x) {
                    const std::uint8_t *p = pixels + 16 * y + 4 * x;
                    int a = p[3];
                    t.rows[y][x] = a == 255
                                       ? bgraWord(p[2], p[1], p[0], 255)
                                       : bgraWord(premultiply(p[2], a), premultiply(p[1], a), premultiply(p[0], a), a);
                }
        }
        return;
    }
    for (int bx = 0; bx < job.blocksX; ++bx) {
        // A BC3 block holds the alpha half in bytes 0-7 and the colour half in bytes 8-15.
        const std::uint8_t *block = job.colour + (std::size_t(by) * std::size_t(job.blocksX) + std::size_t(bx)) * 16;
        std::uint8_t alpha[8];
        bc4Palette(block, alpha);
        std::uint64_t alphaIndices = load48(block + 2);
        std::uint32_t rgba[4];
        bc1Palette(block + 8, true, rgba);
        std::uint32_t colourIndices = load32(block + 12);
        Tile t = tileAt(job, bx, by);
        for (int y = 0; y < t.rowCount; ++y)
            for (int x = 0; x < t.columns; ++x) {
                int i = 4 * y + x;
                std::uint32_t c = rgba[(colourIndices >> (2 * i)) & 3];
                int a = alpha[(alphaIndices >> (3 * i)) & 7];
                int r = int(c & 255), g = int((c >> 8) & 255), b = int((c >> 16) & 255);
                t.rows[y][x] = a == 255 ? bgraWord(b, g, r, 255)
                                        : bgraWord(premultiply(b, a), premultiply(g, a), premultiply(r, a), a);
            }
    }
}

// Hap Q (and Hap Q Alpha): scaled YCoCg in BC3 blocks, Y in the alpha half. The chroma offsets of
// the four palette colours are worked out once per block; each pixel adds its own Y.
void rowsYCoCg(const Job &job, int by, bool withAlpha) {
    for (int bx = 0; bx < job.blocksX; ++bx) {
        std::size_t index = std::size_t(by) * std::size_t(job.blocksX) + std::size_t(bx);
        const std::uint8_t *block = job.colour + index * 16;
        std::uint8_t luma[8];
        bc4Palette(block, luma);
        std::uint64_t lumaIndices = load48(block + 2);
        std::uint32_t rgba[4];
        bc1Palette(block + 8, true, rgba);
        int dr[4], dg[4], db[4];
        // For each palette colour, Co and Cg are centred on 128 and blue holds the scale. The
        // offsets are R = Y + Co - Cg, G = Y + Cg and B = Y - Co - Cg, each multiplied by the
        // fixed-point inverse scale and rounded.
        for (int i = 0; i < 4; ++i) {
            int co = int(rgba[i] & 255) - 128, cg = int((rgba[i] >> 8) & 255) - 128;
            int inv = scaleTable.inverse[(rgba[i] >> 16) & 255];
            dr[i] = ((co - cg) * inv + 32768) >> 16;
            dg[i] = (cg * inv + 32768) >> 16;
            db[i] = (-(co + cg) * inv + 32768) >> 16;
        }
        std::uint32_t colourIndices = load32(block + 12);
        std::uint8_t alpha[16];
        // The alpha plane is BC4, 8 bytes a block, at the same block index as the colour.
        if (withAlpha)
            decodeBC4(job.alpha + index * 8, alpha);
        Tile t = tileAt(job, bx, by);
        for (int y = 0; y < t.rowCount; ++y)
            for (int x = 0; x < t.columns; ++x) {
                int i = 4 * y + x;
                int c = (colourIndices >> (2 * i)) & 3;
                int l = luma[(lumaIndices >> (3 * i)) & 7];
                // Clamped because luma plus a chroma offset can fall outside 0-255.
                int r = clampByte(l + dr[c]), g = clampByte(l + dg[c]), b = clampByte(l + db[c]);
                if (withAlpha && alpha[i] != 255) {
                    int a = alpha[i];
                    t.rows[y][x] = bgraWord(premultiply(b, a), premultiply(g, a), premultiply(r, a), a);
                } else {
                    t.rows[y][x] = bgraWord(b, g, r, 255);
                }
            }
    }
}

// Decodes one row of blocks. Different rows write disjoint output rows, so separate threads can
// take separate rows.
void decodeRow(const Job &job, int by) {
    switch (job.kind) {
    case GPUTexture::Kind::rgb:
        rowsRgb(job, by);
        break;
    case GPUTexture::Kind::rgba:
        rowsRgba(job, by);
        break;
    case GPUTexture::Kind::ycocg:
        rowsYCoCg(job, by, false);
        break;
    case GPUTexture::Kind::ycocgAlpha:
        rowsYCoCg(job, by, true);
        break;
    }
}

// Worker threads shared by every decoding call of the process, made on first use. A call hands out
// rows of blocks in small batches; the calling thread works along and returns when every row is
// done. Several callers at once take turns.
class RowWorkers {
public:
    static RowWorkers &shared() {
        // Starts one thread fewer than the hardware reports, since the caller works too. A report
        // of 0 or 1 leaves no helpers, and the caller decodes alone.
        static RowWorkers workers(int(std::max(1u, std::thread::hardware_concurrency())) - 1);
        return workers;
    }

    // callLock_ lets only one call at a time own job_ and the counters. Each new generation lets
    // at most `helpers` waiting threads join. The final wait also needs busy_ at zero because job
    // is the caller's object, so no helper may still hold its pointer after run returns.
    void run(const Job &job, int rows, int threads) {
        std::lock_guard turn(callLock_);
        int helpers = std::min(threads - 1, int(threads_.size()));
        {
            std::lock_guard guard(lock_);
            job_ = &job;
            rows_ = rows;
            nextRow_ = 0;
            pending_ = rows;
            invited_ = helpers;
            ++generation_;
        }
        wake_.notify_all();
        work();
        std::unique_lock guard(lock_);
        done_.wait(guard, [&] { return pending_ == 0 && busy_ == 0; });
        job_ = nullptr;
    }

    ~RowWorkers() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto &t : threads_)
            t.join();
    }

private:
    explicit RowWorkers(int count) {
        for (int i = 0; i < count; ++i)
            threads_.push_back(startThread("Dorv Hap decode", ThreadQos::userInteractive, [this] { loop(); }));
    }

    // Rows claimed per visit to the lock; 68 block rows (a 272-pixel-high frame) make 17 batches.
    static constexpr int batch = 4;

    // Takes batches of rows until none is left.
    void work() {
        for (;;) {
            int first;
            const Job *job;
            {
                std::lock_guard guard(lock_);
                // Returns once every row is claimed, not yet decoded; run waits on pending_ for
                // the decoding to finish.
                if (!job_ || nextRow_ >= rows_)
                    return;
                first = nextRow_;
                nextRow_ = std::min(rows_, nextRow_ + batch);
                job = job_;
            }
            int end = std::min(rows_, first + batch);
            for (int row = first; row < end; ++row)
                decodeRow(*job, row);
            std::lock_guard guard(lock_);
            // Rows are counted only after they are decoded, so pending_ reaching zero means every
            // pixel has been written.
            pending_ -= end - first;
            if (pending_ == 0)
                done_.notify_all();
        }
    }

    void loop() {
        // seen holds the last generation joined, so a worker never joins the same call twice. Once
        // invited_ is used up, later wakers go back to waiting.
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [&] { return stopping_ || (generation_ != seen && invited_ > 0); });
                if (stopping_)
                    return;
                seen = generation_;
                --invited_;
                ++busy_;
            }
            work();
            std::lock_guard guard(lock_);
            // run also waits on busy_, so each helper reports when it leaves.
            --busy_;
            done_.notify_all();
        }
    }

    std::mutex callLock_;
    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::vector<Thread> threads_;
    const Job *job_ = nullptr;
    int rows_ = 0, nextRow_ = 0, pending_ = 0, invited_ = 0, busy_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

} // namespace

bool decode(const HapFrameDecoder &decoder, int width, int height, PixelBuffer &into, bool &hasAlpha, int threads) {
    const std::vector<HapFormat> &formats = decoder.formats();
    auto kind = GPUTexture::kindOf(formats);
    // Everything is checked before any write: the format list must map to a kind, and the BGRA
    // buffer and every plane must be large enough. hasAlpha is left untouched on failure.
    if (!kind || width < 1 || height < 1 || into.format() != PixelFormat::bgra || into.width() < width ||
        into.height() < height)
        return false;
    for (std::size_t plane = 0; plane < formats.size(); ++plane)
        if (std::int64_t(decoder.texture(plane).size()) < HapFormats::textureBytes(formats[plane], width, height))
            return false;
    Job job{*kind, formats[0], decoder.texture(0).data(), formats.size() > 1 ? decoder.texture(1).data() : nullptr,
            width, height,     (width + 3) / 4,           &into};
    hasAlpha = *kind == GPUTexture::Kind::rgba || *kind == GPUTexture::Kind::ycocgAlpha;
    int blockRows = (height + 3) / 4;
    // With fewer than 16 block rows (60 pixels high gives 15), or with one thread, the caller
    // decodes alone and the pool is never created.
    if (threads <= 1 || blockRows < 16) {
        for (int row = 0; row < blockRows; ++row)
            decodeRow(job, row);
        return true;
    }
    RowWorkers::shared().run(job, blockRows, threads);
    return true;
}

} // namespace dorv::HapCpuDecoder
