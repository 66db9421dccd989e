/*
 * Decodes OSC datagrams, a single message or bundles nested up to maxBundleDepth, into a flat list
 * of messages, and encodes messages and bundles back into bytes. Decoding runs parse, element,
 * message and readString over one byte span, each bounded by a start and an end offset, reading
 * big-endian fields; an error at any level makes parse return an empty list, never a partial one.
 * Encoding writes the address and the tag string with NUL fill to 4-byte boundaries, then the
 * arguments big-endian in tag order.
 */
#include "DorvCore/live/OscCodec.h"

#include "DorvCore/wire/Utf8Scan.h"

#include <bit>
#include <cstring>
#include <optional>

namespace dorv::OscCodec {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Rounds up to a multiple of 4: 5 gives 8, 8 stays 8, 0 stays 0.
std::size_t padded(std::size_t length) {
    return (length + 3) & ~std::size_t(3);
}

// Big-endian; the caller must have checked that four bytes remain.
std::uint32_t readUInt32(Bytes bytes, std::size_t index) {
    return std::uint32_t(bytes[index]) << 24 | std::uint32_t(bytes[index + 1]) << 16 |
           std::uint32_t(bytes[index + 2]) << 8 | std::uint32_t(bytes[index + 3]);
}

std::uint64_t readUInt64(Bytes bytes, std::size_t index) {
    return std::uint64_t(readUInt32(bytes, index)) << 32 | readUInt32(bytes, index + 4);
}

// The NUL-terminated text at `index` (before `end`), repaired to valid UTF-8; advances past the text,
// its NUL and its fill, never past `end`. Nothing when no NUL comes before `end`.
std::optional<std::string> readString(Bytes bytes, std::size_t &index, std::size_t end) {
    const std::uint8_t *start = bytes.data() + index;
    const void *nul = std::memchr(start, 0, end - index);
    if (!nul)
        return std::nullopt;
    const std::size_t length = static_cast<const std::uint8_t *>(nul) - start;
    std::string text = Utf8Scan::repaired(std::string_view(reinterpret_cast<const char *>(start), length));
    // A 5-byte text plus its NUL takes padded(6) = 8 bytes; the min keeps index at end when the
    // last fill is cut short.
    index = std::min(end, index + padded(length + 1));
    return text;
}

std::optional<OscMessage> message(Bytes bytes, std::size_t first, std::size_t end) {
    if (first >= end)
        return std::nullopt;
    // The address must start with "/" or "?/"; anything else is no message.
    if (bytes[first] == '?') {
        if (first + 1 >= end || bytes[first + 1] != '/')
            return std::nullopt;
    } else if (bytes[first] != '/') {
        return std::nullopt;
    }
    std::size_t index = first;
    auto address = readString(bytes, index, end);
    if (!address)
        return std::nullopt;
    OscMessage result{std::move(*address), {}};
    // An address that fills the element ends the message with no arguments.
    if (index >= end)
        return result; // no type-tag string: a message without arguments
    auto tags = readString(bytes, index, end);
    // The tag string must start with ","; a tag string of just "," gives a message with no
    // arguments.
    if (!tags || tags->empty() || (*tags)[0] != ',')
        return std::nullopt;
    result.args.reserve(tags->size() - 1);
    for (std::size_t t = 1; t < tags->size(); ++t) {
        // Measured afresh for each tag; every case keeps index at or below end, so this never
        // wraps.
        const std::size_t remaining = end - index;
        switch ((*tags)[t]) {
        case 'i':
            if (remaining < 4)
                return std::nullopt;
            result.args.push_back(OscValue::Int(static_cast<std::int32_t>(readUInt32(bytes, index))));
            index += 4;
            break;
        case 'f':
            if (remaining < 4)
                return std::nullopt;
            result.args.push_back(OscValue::Float(std::bit_cast<float>(readUInt32(bytes, index))));
            index += 4;
            break;
        case 'h':
            if (remaining < 8)
                return std::nullopt;
            result.args.push_back(OscValue::Int64(static_cast<std::int64_t>(readUInt64(bytes, index))));
            index += 8;
            break;
        case 'd':
            if (remaining < 8)
                return std::nullopt;
            result.args.push_back(OscValue::Double(std::bit_cast<double>(readUInt64(bytes, index))));
            index += 8;
            break;
        case 's': {
            if (remaining == 0)
                return std::nullopt;
            auto text = readString(bytes, index, end);
            if (!text)
                return std::nullopt;
            result.args.push_back(OscValue::String(std::move(*text)));
            break;
        }
        case 'b': {
            if (remaining < 4)
                return std::nullopt;
            const std::uint32_t size = readUInt32(bytes, index);
            // Checked only after four bytes are known to remain, so remaining - 4 cannot wrap;
            // with 10 bytes left a size up to 6 passes.
            if (size >= 0x80000000u || size > remaining - 4)
                return std::nullopt;
            const std::uint8_t *data = bytes.data() + index + 4;
            result.args.push_back(OscValue::Blob(OscBlob(data, data + size)));
            // The fill after the blob may run past end; the min stops index there instead.
            index = std::min(end, index + 4 + padded(size));
            break;
        }
        // T, F and N take no bytes; the tag alone carries them.
        case 'T':
            result.args.push_back(OscValue::Bool(true));
            break;
        case 'F':
            result.args.push_back(OscValue::Bool(false));
            break;
        case 'N':
            result.args.push_back(OscValue::Null());
            break;
        default:
            return std::nullopt;
        }
    }
    // Unused tag-less bytes at the end do not fail the message.
    return result; // bytes after the last argument are ignored
}

bool element(Bytes bytes, std::size_t first, std::size_t end, int depth, std::vector<OscMessage> &result) {
    const std::size_t length = end - first;
    // Eight bytes equal to bundleTag mark a bundle, which needs at least 16 bytes for that tag and
    // an 8-byte time tag.
    if (length >= 8 && std::memcmp(bytes.data() + first, bundleTag.data(), 8) == 0) {
        // Depth is 0 for the datagram itself; a bundle at depth maxBundleDepth or deeper fails the
        // whole datagram.
        if (depth > maxBundleDepth - 1 || length < 16)
            return false;
        std::size_t index = first + 16; // tag and time tag; elements are delivered at once, in order
        while (index < end) {
            if (end - index < 4)
                return false;
            // Read signed, so a size with its top bit set is negative and refused with zero; a
            // size beyond what is left fails too.
            const auto size = static_cast<std::int32_t>(readUInt32(bytes, index));
            index += 4;
            if (size < 1 || std::size_t(size) > end - index)
                return false;
            // Messages of nested elements are appended to the one shared result; a failure deep
            // down fails every enclosing bundle.
            if (!element(bytes, index, index + std::size_t(size), depth + 1, result))
                return false;
            index += std::size_t(size);
        }
        return true;
    }
    // The cap counts messages across all bundles of the datagram, not per bundle.
    if (result.size() >= maxMessages)
        return false;
    auto decoded = message(bytes, first, end);
    if (!decoded)
        return false;
    result.push_back(std::move(*decoded));
    return true;
}

void writeUInt32(std::vector<std::uint8_t> &out, std::uint32_t value) {
    out.push_back(std::uint8_t(value >> 24));
    out.push_back(std::uint8_t(value >> 16));
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

void writeUInt64(std::vector<std::uint8_t> &out, std::uint64_t value) {
    writeUInt32(out, std::uint32_t(value >> 32));
    writeUInt32(out, std::uint32_t(value));
}

// The text and 1 to 4 NULs, so that its length becomes a multiple of 4.
void writeString(std::vector<std::uint8_t> &out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    // 4 - size % 4 gives 1 to 4 NULs: "/ab" gets 1, "/abc" gets 4, so a NUL always ends the text.
    out.resize(out.size() + (4 - text.size() % 4), 0);
}

void write(std::vector<std::uint8_t> &out, const OscMessage &message) {
    writeString(out, message.address);
    writeString(out, message.tags());
    for (const auto &arg : message.args) {
        const auto &payload = arg.payload();
        switch (arg.kind()) {
        case OscValue::Kind::Int:
            // Each std::get index must match the Kind's alternative in the payload variant, or
            // std::get throws bad_variant_access.
            writeUInt32(out, static_cast<std::uint32_t>(std::get<0>(payload)));
            break;
        case OscValue::Kind::Float:
            writeUInt32(out, std::bit_cast<std::uint32_t>(std::get<1>(payload)));
            break;
        case OscValue::Kind::String:
            writeString(out, std::get<2>(payload));
            break;
        case OscValue::Kind::Blob: {
            const auto &blob = std::get<3>(payload);
            writeUInt32(out, static_cast<std::uint32_t>(blob.size()));
            out.insert(out.end(), blob.begin(), blob.end());
            // Blob fill is 0 to 3 bytes, unlike strings: a 4-byte blob gets none.
            out.resize(out.size() + (padded(blob.size()) - blob.size()), 0);
            break;
        }
        case OscValue::Kind::Int64:
            writeUInt64(out, static_cast<std::uint64_t>(std::get<5>(payload)));
            break;
        case OscValue::Kind::Double:
            writeUInt64(out, std::bit_cast<std::uint64_t>(std::get<6>(payload)));
            break;
        case OscValue::Kind::Bool:
        case OscValue::Kind::Null:
            break; // carried by the tag alone
        }
    }
}

} // namespace

std::vector<OscMessage> parse(std::span<const std::uint8_t> datagram) {
    // An empty or oversized datagram gives no messages without being looked at.
    if (datagram.empty() || datagram.size() > maxPacketBytes)
        return {};
    std::vector<OscMessage> result;
    if (!element(datagram, 0, datagram.size(), 0, result))
        return {};
    return result;
}

// Reinterprets the characters as bytes; the same rules apply.
std::vector<OscMessage> parse(std::string_view datagram) {
    return parse(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(datagram.data()), datagram.size()));
}

std::vector<std::uint8_t> encode(const OscMessage &message) {
    std::vector<std::uint8_t> out;
    // Only a capacity hint; the vector still grows as needed.
    out.reserve(64);
    write(out, message);
    return out;
}

std::vector<std::uint8_t> encodeBundle(const std::vector<OscMessage> &messages) {
    std::vector<std::uint8_t> out(bundleTag.begin(), bundleTag.end());
    // The 8-byte time tag as high word 0 and low word 1; the decoder here skips time tags
    // entirely.
    writeUInt32(out, 0);
    writeUInt32(out, 1);
    for (const auto &message : messages) {
        const auto encoded = encode(message);
        // Each element is prefixed by its byte size, which is always a multiple of 4 since every
        // written field is filled to 4 bytes.
        writeUInt32(out, static_cast<std::uint32_t>(encoded.size()));
        out.insert(out.end(), encoded.begin(), encoded.end());
    }
    return out;
}

} // namespace dorv::OscCodec
