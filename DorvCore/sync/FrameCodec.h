#pragma once
// The byte framing of every sync TCP connection: a 4-byte big-endian length (kind byte plus payload),
// the kind byte, then the payload. A JSON frame carries one message envelope; a data frame carries a
// file block behind its 8-byte big-endian file offset. Pure byte handling.
#include "DorvCore/sync/SyncError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dorv {

namespace FrameCodec {
inline constexpr std::uint8_t kindJson = 1;
inline constexpr std::uint8_t kindData = 2;

// The length field and the kind byte in front of every payload.
inline constexpr std::size_t headerSize = 5;
// A data frame's header: the frame header and the 8-byte file offset.
inline constexpr std::size_t dataHeaderSize = headerSize + 8;

// One frame holding `payload` (at most 2^32 - 2 bytes).
std::string encode(std::uint8_t kind, std::string_view payload);
// Writes the dataHeaderSize bytes that go in front of a block of `blockSize` bytes at `offset`, so a
// block read into place behind them leaves as one frame without being copied.
void putDataHeader(char *into, std::int64_t offset, std::size_t blockSize);
// One data frame: `offset` (not negative) then `block` (at most 2^32 - 10 bytes).
std::string encodeData(std::int64_t offset, std::string_view block);
inline std::string encodeData(std::int64_t offset, const std::uint8_t *start, std::size_t count) {
    return encodeData(offset, std::string_view(reinterpret_cast<const char *>(start), count));
}

struct DataBlock {
    std::int64_t offset = 0;
    std::string bytes;
};
// Splits a data frame's payload; throws SyncError "Bloco de arquivo inválido." when it holds fewer than
// 8 bytes or an offset that no file position can have (top bit set).
DataBlock parseData(std::string_view payload);
// The same split without a copy: `bytes` points into `payload`.
struct DataView {
    std::int64_t offset = 0;
    std::string_view bytes;
};
DataView viewData(std::string_view payload);

// The checks every reader of a stream applies: the length field (kind byte plus payload) as soon as
// its 4 bytes are there, the kind byte once the frame is whole. Throw SyncError with the texts given
// at FrameDecoder::feed.
std::uint32_t checkedLength(const char *lengthField, std::int64_t maxFrame);
void checkKind(std::uint8_t kind);
} // namespace FrameCodec

// Cuts a received byte stream into frames. One per connection, fed by its one reading thread.
class FrameDecoder {
public:
    // 16 MiB of JSON plus room for the envelope's own keys.
    static constexpr std::int64_t defaultMaxFrame = 16 * 1024 * 1024 + 16;

    using Handler = std::function<void(std::uint8_t kind, std::string payload)>;

    // The largest length field accepted; a connection lowers it while its peer is not yet trusted.
    std::int64_t maxFrame = defaultMaxFrame;

    // Appends `bytes` and hands every completed frame to `handler`, in order, before returning. Throws
    // SyncError for a malformed frame (a length of 0 or above maxFrame as soon as the 4 length bytes are
    // there; an unknown kind once its frame is whole) and passes on what `handler` throws. A decoder that
    // threw is not fed again.
    void feed(std::string_view bytes, const Handler &handler);

    // Bytes received and not yet handed on (the start of one incomplete frame between calls).
    std::size_t buffered() const { return buffer_.size(); }

private:
    std::string buffer_;
};

} // namespace dorv
