#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace dorv {

// Texture formats of Hap frames; the raw value is the format code stored in the frame.
enum class HapFormat : std::uint8_t {
    bc1 = 0x0B,   // RGB, BC1 (DXT1) blocks
    bc3 = 0x0E,   // RGBA, BC3 (DXT5) blocks
    ycocg = 0x0F, // scaled YCoCg colour in BC3 (DXT5) blocks
    bc4 = 0x01,   // single channel (alpha), BC4 (RGTC1) blocks
    bc7 = 0x0C,   // RGBA, BC7 (BPTC) blocks
};

namespace HapFormats {
// The format whose code equals `rawValue`, or empty.
std::optional<HapFormat> fromRawValue(std::uint8_t rawValue);
inline std::uint8_t rawValue(HapFormat format) {
    return static_cast<std::uint8_t>(format);
}
// Bytes of one 4 x 4 block: 8 for bc1 and bc4, 16 for the others.
int blockBytes(HapFormat format);
// Bytes of a texture of `width` x `height` pixels: whole blocks in both directions. Negative sizes count
// as 0.
std::int64_t textureBytes(HapFormat format, std::int64_t width, std::int64_t height);
} // namespace HapFormats

// Turns one Hap frame (a demuxed packet) into one or two textures of raw block-compressed data, ready for
// upload: it removes the second-stage compression (none, Snappy or chunked) and checks the structure,
// nothing more. One decoder per decoding thread, reused for every frame of a clip: its buffers keep
// their storage and only grow, so frames after the largest one allocate nothing. Not thread-safe.
class HapFrameDecoder {
public:
    // The most one image may decode to; a frame that needs more is refused.
    static constexpr std::size_t maxImageBytes = 0x20000000;

    HapFrameDecoder() = default;
    HapFrameDecoder(const HapFrameDecoder &) = delete;
    HapFrameDecoder &operator=(const HapFrameDecoder &) = delete;

    // Decodes one frame; true when `formats()` and `texture()` now describe it. Only the frame's first
    // section is read. After false, what `formats()` and the textures hold is not to be used. A Snappy
    // block that declares more than its bytes can expand to is refused before its image is allocated.
    bool decode(std::span<const std::uint8_t> frame);
    // The same for a frame of a stream whose pictures are `width` x `height` pixels: every image must
    // decode to exactly `HapFormats::textureBytes` of its format at that size, and one that declares
    // another length is refused before its buffer grows. Sizes below 1 are refused.
    bool decode(std::span<const std::uint8_t> frame, int width, int height);

    // The formats of the images of the last decoded frame, in frame order.
    const std::vector<HapFormat> &formats() const { return formats_; }

    // The decoded bytes of image `index` (< formats().size()) of the last frame decoded with true. Valid
    // until the next `decode` on this decoder or its destruction. An index out of range gives an empty view.
    // Callers that decoded without the frame size compare its length with `HapFormats::textureBytes` at
    // the stream's size before using it.
    std::span<const std::uint8_t> texture(std::size_t index) const;

private:
    struct Buffer {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t capacity = 0;
    };

    bool decodeFrame(std::span<const std::uint8_t> frame);
    bool decodeImage(std::span<const std::uint8_t> bytes, std::size_t &position, std::size_t end);
    // Whether an image of `format` may decode to `length` bytes: within the limit, and the texture's
    // exact size when the frame size is known.
    bool acceptable(HapFormat format, std::uint64_t length) const;
    bool decodeChunks(std::span<const std::uint8_t> content, std::size_t index, HapFormat format);
    std::uint8_t *reserve(std::size_t index, std::uint64_t length);
    void finish(std::size_t index, HapFormat format, std::size_t length);

    std::vector<HapFormat> formats_;
    std::vector<Buffer> buffers_;
    std::vector<std::size_t> lengths_;
    int width_ = 0; // the frame size of the current decode; 0 when the caller did not give it
    int height_ = 0;
};

} // namespace dorv
