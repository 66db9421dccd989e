#include "DorvCore/sync/FrameCodec.h"

namespace dorv {

namespace {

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
    putBigEndian(frame, std::uint64_t(payload.size()) + 1, 4);
    frame.push_back(char(kind));
    frame.append(payload);
    return frame;
}

std::string encodeData(std::int64_t offset, std::string_view block) {
    std::string frame;
    frame.reserve(block.size() + 13);
    putBigEndian(frame, std::uint64_t(block.size()) + 9, 4);
    frame.push_back(char(kindData));
    putBigEndian(frame, std::uint64_t(offset), 8);
    frame.append(block);
    return frame;
}

DataBlock parseData(std::string_view payload) {
    if (payload.size() < 8)
        throw SyncError("Bloco de arquivo inválido.");
    std::uint64_t offset = readBigEndian(payload.data(), 8);
    // A position of 2^63 or more names no byte of any file: refused like a short block.
    if (offset >> 63)
        throw SyncError("Bloco de arquivo inválido.");
    return DataBlock{std::int64_t(offset), std::string(payload.substr(8))};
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
        std::uint64_t length = readBigEndian(buffer_.data() + at, 4);
        if (length == 0 || std::int64_t(length) > maxFrame)
            throw SyncError("Quadro inválido na sincronia (" + std::to_string(length) + " bytes).");
        if (buffer_.size() - at < 4 + length)
            break;
        auto kind = std::uint8_t(buffer_[at + 4]);
        if (kind != FrameCodec::kindJson && kind != FrameCodec::kindData)
            throw SyncError("Tipo de quadro desconhecido (" + std::to_string(kind) + ").");
        std::string payload(buffer_.data() + at + 5, std::size_t(length - 1));
        at += 4 + std::size_t(length);
        handler(kind, std::move(payload));
    }
}

} // namespace dorv
