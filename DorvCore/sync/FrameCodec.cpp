/*
 * Builds and checks the sync frames. encode and putDataHeader write a frame's header; viewData and
 * parseData split a data payload into its offset and block. checkedLength and checkKind are the
 * checks every stream reader applies. FrameDecoder::feed buffers arriving bytes, runs those checks
 * and passes each whole frame to its handler in order, keeping an incomplete frame's start for the
 * next call.
 */
#include "DorvCore/sync/FrameCodec.h"

namespace dorv {

namespace {

// Writes the low `bytes` bytes of `value`, most significant first: 6 with 4 bytes gives 00 00 00
// 06.
void putBigEndian(std::string &out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(char((value >> shift) & 0xff));
}

std::uint64_t readBigEndian(const char *at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | std::uint8_t(at[i]);
    return value;
}

} // namespace

namespace FrameCodec {

std::string encode(std::uint8_t kind, std::string_view payload) {
    std::string frame;
    frame.reserve(payload.size() + 5);
    // The length counts the kind byte as well, so a 3-byte payload gets a length of 4.
    putBigEndian(frame, std::uint64_t(payload.size()) + 1, 4);
    frame.push_back(char(kind));
    frame.append(payload);
    return frame;
}

void putDataHeader(char *into, std::int64_t offset, std::size_t blockSize) {
    // Nine bytes for the kind byte and the 8-byte offset: a 1000-byte block gets a length field of
    // 1009 and makes a 1013-byte frame.
    const std::uint64_t length = std::uint64_t(blockSize) + 9;
    for (int i = 0; i < 4; ++i)
        into[i] = char((length >> (24 - 8 * i)) & 0xff);
    into[4] = char(kindData);
    const auto position = std::uint64_t(offset);
    for (int i = 0; i < 8; ++i)
        into[5 + i] = char((position >> (56 - 8 * i)) & 0xff);
}

std::string encodeData(std::int64_t offset, std::string_view block) {
    std::string frame(dataHeaderSize, '\0');
    putDataHeader(frame.data(), offset, block.size());
    frame.append(block);
    return frame;
}

DataView viewData(std::string_view payload) {
    if (payload.size() < 8)
        throw SyncError("Bloco de arquivo inválido.");
    std::uint64_t offset = readBigEndian(payload.data(), 8);
    // A position of 2^63 or more names no byte of any file: refused like a short block.
    if (offset >> 63)
        throw SyncError("Bloco de arquivo inválido.");
    return DataView{std::int64_t(offset), payload.substr(8)};
}

DataBlock parseData(std::string_view payload) {
    const DataView view = viewData(payload);
    return DataBlock{view.offset, std::string(view.bytes)};
}

std::uint32_t checkedLength(const char *lengthField, std::int64_t maxFrame) {
    const std::uint64_t length = readBigEndian(lengthField, 4);
    // A length of 0 would leave no room for the kind byte.
    if (length == 0 || std::int64_t(length) > maxFrame)
        throw SyncError("Quadro inválido na sincronia (" + std::to_string(length) + " bytes).");
    return std::uint32_t(length);
}

void checkKind(std::uint8_t kind) {
    if (kind != kindJson && kind != kindData)
        throw SyncError("Tipo de quadro desconhecido (" + std::to_string(kind) + ").");
}

} // namespace FrameCodec

void FrameDecoder::feed(std::string_view bytes, const Handler &handler) {
    buffer_.append(bytes);
    std::size_t at = 0;
    // Consumed frames are dropped once per call, also when the handler or a bad frame ends the call.
    struct Compact {
        std::string &buffer;
        std::size_t &at;
        ~Compact() {
            if (at > 0)
                buffer.erase(0, at);
        }
    } compact{buffer_, at};
    while (buffer_.size() - at >= 4) {
        const std::uint64_t length = FrameCodec::checkedLength(buffer_.data() + at, maxFrame);
        // The frame is still incomplete, so its kind waits to be checked until the rest arrives.
        if (buffer_.size() - at < 4 + length)
            break;
        auto kind = std::uint8_t(buffer_[at + 4]);
        FrameCodec::checkKind(kind);
        std::string payload(buffer_.data() + at + 5, std::size_t(length - 1));
        // The position moves on before the handler runs, so Compact drops this frame even if the
        // handler throws.
        at += 4 + std::size_t(length);
        handler(kind, std::move(payload));
    }
}

} // namespace dorv
