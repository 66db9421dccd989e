/*
 * Parses Hap frame sections and copies or Snappy-decompresses each image into a per-index buffer
 * that persists across frames. decode records or clears the expected picture size, decodeFrame
 * takes a lone image or the first two of a several-images container, and decodeImage dispatches on
 * the section's compressor. decodeChunks reads the chunk tables, checks and sizes every chunk,
 * then fills the buffer in a second pass. reserve only grows buffers, and finish appends the
 * format and records the length, so formats_ lists just the images that finished.
 */
#include "DorvCore/util/HapFrameDecoder.h"

#include "DorvCore/util/Snappy.h"

#include <cstring>

namespace dorv {

namespace HapFormats {

std::optional<HapFormat> fromRawValue(std::uint8_t rawValue) {
    switch (rawValue) {
    case 0x0B:
        return HapFormat::bc1;
    case 0x0E:
        return HapFormat::bc3;
    case 0x0F:
        return HapFormat::ycocg;
    case 0x01:
        return HapFormat::bc4;
    case 0x0C:
        return HapFormat::bc7;
    default:
        return std::nullopt;
    }
}

int blockBytes(HapFormat format) {
    return format == HapFormat::bc1 || format == HapFormat::bc4 ? 8 : 16;
}

std::int64_t textureBytes(HapFormat format, std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        return 0;
    // 1920 x 1080 in bc1 takes 480 * 270 blocks * 8 = 1,036,800 bytes; a width of 1922 rounds up
    // to 481 blocks.
    return ((width + 3) / 4) * ((height + 3) / 4) * blockBytes(format);
}

} // namespace HapFormats

namespace {

constexpr std::uint8_t severalImages = 0x0D;
constexpr std::uint8_t decodeInstructions = 0x01;
constexpr std::uint8_t chunkCompressorTable = 0x02;
constexpr std::uint8_t chunkSizeTable = 0x03;
constexpr std::uint8_t chunkOffsetTable = 0x04;

// Compressor codes sit in the high nibble of an image section's type, and format codes in the low
// nibble.
constexpr std::uint8_t compressorNone = 0xA;
constexpr std::uint8_t compressorSnappy = 0xB;
constexpr std::uint8_t compressorChunked = 0xC;

constexpr std::uint8_t chunkNone = 0x0A;
constexpr std::uint8_t chunkSnappy = 0x0B;

struct Section {
    std::uint8_t type = 0;
    std::size_t start = 0;  // the content's first byte, as an index into the bytes read
    std::size_t length = 0; // the content's length
};

// Little-endian; every caller has already checked that four bytes are there.
std::uint32_t load32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Reads the section header at `position` and, when the section fits before `end`, moves `position` past
// its content.
std::optional<Section> readSection(std::span<const std::uint8_t> bytes, std::size_t &position, std::size_t end) {
    // position <= end is tested before end - position is computed, so the subtraction cannot wrap.
    if (end > bytes.size() || position > end || end - position < 4)
        return std::nullopt;
    const std::uint8_t *p = bytes.data() + position;
    std::size_t length = std::size_t(p[0]) | std::size_t(p[1]) << 8 | std::size_t(p[2]) << 16;
    std::size_t header = 4;
    // A zero 24-bit length means the real length follows as a 32-bit field, which makes the header
    // eight bytes.
    if (length == 0) {
        if (end - position < 8)
            return std::nullopt;
        length = load32(p + 4);
        header = 8;
    }
    // Compared by subtraction, which cannot wrap here, so a huge length cannot overflow. For 06 00
    // 00 AB at position 0 with end 10: length 6, header 4, content 4..9, position 10.
    if (length > end - position - header)
        return std::nullopt;
    Section section{p[3], position + header, length};
    position = section.start + section.length;
    return section;
}

} // namespace

std::span<const std::uint8_t> HapFrameDecoder::texture(std::size_t index) const {
    // buffers_ persists across frames and may be longer than the other two vectors, so all three
    // are checked.
    if (index >= formats_.size() || index >= lengths_.size() || index >= buffers_.size())
        return {};
    return {buffers_[index].data.get(), lengths_[index]};
}

bool HapFrameDecoder::decode(std::span<const std::uint8_t> frame) {
    // Zero width and height make acceptable() check only the size limit.
    width_ = 0;
    height_ = 0;
    return decodeFrame(frame);
}

bool HapFrameDecoder::decode(std::span<const std::uint8_t> frame, int width, int height) {
    // Cleared before the size check, so a refused call leaves no formats from an earlier frame.
    formats_.clear();
    lengths_.clear();
    if (width < 1 || height < 1)
        return false;
    width_ = width;
    height_ = height;
    return decodeFrame(frame);
}

bool HapFrameDecoder::acceptable(HapFormat format, std::uint64_t length) const {
    if (length > maxImageBytes)
        return false;
    return width_ == 0 || std::int64_t(length) == HapFormats::textureBytes(format, width_, height_);
}

bool HapFrameDecoder::decodeFrame(std::span<const std::uint8_t> frame) {
    formats_.clear();
    lengths_.clear();
    std::size_t position = 0;
    const auto first = readSection(frame, position, frame.size());
    if (!first)
        return false;
    if (first->type != severalImages) {
        std::size_t imageStart = 0;
        // decodeImage reads that first section again from offset 0; any bytes after it are
        // ignored.
        return decodeImage(frame, imageStart, frame.size());
    }
    // A container of several images: exactly the first two are used.
    std::size_t inner = first->start;
    const std::size_t end = first->start + first->length;
    // A container that ends before its second image, or that holds a failing image, gives false.
    while (inner < end && formats_.size() < 2)
        if (!decodeImage(frame, inner, end))
            return false;
    return formats_.size() == 2;
}

bool HapFrameDecoder::decodeImage(std::span<const std::uint8_t> bytes, std::size_t &position, std::size_t end) {
    const auto section = readSection(bytes, position, end);
    if (!section)
        return false;
    // The low nibble gives the texture format, and the high nibble the compressor.
    const auto format = HapFormats::fromRawValue(section->type & 0x0F);
    if (!format)
        return false;
    const std::size_t index = formats_.size();
    const auto content = bytes.subspan(section->start, section->length);
    switch (section->type >> 4) {
    case compressorNone: {
        if (!acceptable(*format, content.size()))
            return false;
        std::uint8_t *out = reserve(index, content.size());
        if (!out)
            return false;
        // Skipped for an empty image, whose span need not point anywhere.
        if (!content.empty())
            std::memcpy(out, content.data(), content.size());
        finish(index, *format, content.size());
        return true;
    }
    case compressorSnappy: {
        // The declared length is checked against what the remaining bytes can expand to, and
        // against the expected texture size, before any buffer grows.
        const auto preamble = Snappy::uncompressedLength(content);
        if (!preamble || preamble->length > Snappy::maxDecodedLength(content.size() - preamble->header) ||
            !acceptable(*format, preamble->length))
            return false;
        std::uint8_t *out = reserve(index, preamble->length);
        if (!out)
            return false;
        const std::size_t length = std::size_t(preamble->length);
        if (!Snappy::decompress(content, {out, length}))
            return false;
        finish(index, *format, length);
        return true;
    }
    case compressorChunked:
        return decodeChunks(content, index, *format);
    default:
        return false;
    }
}

bool HapFrameDecoder::decodeChunks(std::span<const std::uint8_t> content, std::size_t index, HapFormat format) {
    std::size_t position = 0;
    // The content starts with a decode-instructions section that holds the tables. Chunk data
    // follows that section, and chunk offsets count from its end.
    const auto instructions = readSection(content, position, content.size());
    if (!instructions || instructions->type != decodeInstructions)
        return false;
    const std::size_t chunkBase = position;

    std::span<const std::uint8_t> compressors;
    std::span<const std::uint8_t> sizes;
    std::span<const std::uint8_t> offsets;
    bool haveOffsets = false;
    std::size_t inner = instructions->start;
    const std::size_t innerEnd = instructions->start + instructions->length;
    // Table types that are not known are skipped, and a repeated table replaces the earlier one.
    while (inner < innerEnd) {
        const auto table = readSection(content, inner, innerEnd);
        if (!table)
            return false;
        const auto body = content.subspan(table->start, table->length);
        switch (table->type) {
        case chunkCompressorTable:
            compressors = body;
            break;
        case chunkSizeTable:
            sizes = body;
            break;
        case chunkOffsetTable:
            offsets = body;
            haveOffsets = true;
            break;
        default:
            break;
        }
    }
    const std::size_t count = compressors.size();
    // Each chunk has one compressor byte and four bytes per size or offset entry, so three chunks
    // need a 3-byte compressor table and a 12-byte size table.
    if (count == 0 || sizes.size() / 4 != count || (haveOffsets && offsets.size() / 4 != count))
        return false;

    // Where chunk `i` is stored, as an index into `content`; empty when it does not lie inside it.
    std::size_t running = chunkBase;
    auto storedChunk = [&](std::size_t i) -> std::optional<std::span<const std::uint8_t>> {
        const std::uint64_t size = load32(sizes.data() + 4 * i);
        // Without an offset table the chunks lie back to back from chunkBase, with running
        // advancing past each one.
        const std::uint64_t start = haveOffsets ? std::uint64_t(chunkBase) + load32(offsets.data() + 4 * i) : running;
        if (start > content.size() || size > content.size() - start)
            return std::nullopt;
        running = std::size_t(start + size);
        return content.subspan(std::size_t(start), std::size_t(size));
    };

    // The first pass requires every chunk to lie inside content, use a known compressor and
    // declare a plausible length. It sums the decoded total before anything is allocated.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto stored = storedChunk(i);
        if (!stored)
            return false;
        if (compressors[i] == chunkNone) {
            total += stored->size();
        } else if (compressors[i] == chunkSnappy) {
            const auto preamble = Snappy::uncompressedLength(*stored);
            if (!preamble || preamble->length > Snappy::maxDecodedLength(stored->size() - preamble->header))
                return false;
            total += preamble->length;
        } else {
            return false;
        }
        // Refusing as soon as the sum passes the limit also keeps it from overflowing.
        if (total > maxImageBytes)
            return false;
    }
    if (!acceptable(format, total))
        return false;
    std::uint8_t *out = reserve(index, total);
    if (!out)
        return false;

    // The second pass walks the same positions from chunkBase. Each chunk already passed the first
    // pass, so its span and preamble are used unchecked.
    running = chunkBase;
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto stored = *storedChunk(i);
        if (compressors[i] == chunkNone) {
            if (!stored.empty())
                std::memcpy(out + written, stored.data(), stored.size());
            written += stored.size();
        } else {
            const std::size_t length = std::size_t(Snappy::uncompressedLength(stored)->length);
            if (!Snappy::decompress(stored, {out + written, length}))
                return false;
            written += length;
        }
    }
    // written equals total, since each chunk adds the length counted in the first pass.
    finish(index, format, written);
    return true;
}

std::uint8_t *HapFrameDecoder::reserve(std::size_t index, std::uint64_t length) {
    if (length > maxImageBytes)
        return nullptr;
    // Earlier buffers keep their storage while the list grows to include index.
    while (buffers_.size() <= index)
        buffers_.emplace_back();
    Buffer &buffer = buffers_[index];
    // Reallocates only when the buffer is too small, so a buffer never shrinks: a 1 MB buffer
    // reused for a 600 KB image keeps its 1 MB.
    if (buffer.capacity < length || !buffer.data) {
        // The old storage is freed before the new one is made, so both are never held at once.
        buffer.data.reset();
        buffer.capacity = 0;
        // Contents are overwritten by the decode; no need to clear them. A zero-length image still gets
        // storage so that its texture view is never a null pointer with a length.
        buffer.data = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(length));
        buffer.capacity = std::size_t(length);
    }
    return buffer.data.get();
}

void HapFrameDecoder::finish(std::size_t index, HapFormat format, std::size_t length) {
    formats_.push_back(format);
    if (lengths_.size() <= index)
        lengths_.resize(index + 1);
    lengths_[index] = length;
}

} // namespace dorv
