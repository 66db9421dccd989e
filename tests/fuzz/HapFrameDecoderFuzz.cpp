// HapFrameDecoder.decode on arbitrary frames: a refusal or a consistent result, never an access outside
// the frame or the decoder's buffers. One decoder serves every input, as one serves every frame of a clip:
// its buffers keep their storage, so frames that declare huge images do not pay for a fresh allocation
// each time, and each input is decoded twice so that reuse is exercised.
#include "DorvCore/util/HapFrameDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(const dorv::HapFrameDecoder &decoder) {
    const auto &formats = decoder.formats();
    if (formats.empty() || formats.size() > 2)
        std::abort();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const auto texture = decoder.texture(i);
        if (texture.size() > dorv::HapFrameDecoder::maxImageBytes)
            std::abort();
        volatile std::uint8_t sum = 0;
        for (std::uint8_t byte : texture) // touches every byte the view claims
            sum = sum + byte;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The frame in its own allocation, so that a read past its end is caught.
    const std::vector<std::uint8_t> frame(data, data + size);
    static dorv::HapFrameDecoder decoder;
    const bool first = decoder.decode(frame);
    if (first)
        check(decoder);
    if (decoder.decode(frame) != first)
        std::abort();
    if (!first)
        return 0;
    check(decoder);

    // At a frame size, the same frame decodes exactly when every image is that size's texture: 4 pixels
    // wide and as high as the first image's blocks make it, then one block row higher.
    const std::vector<dorv::HapFormat> formats = decoder.formats();
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < formats.size(); ++i)
        lengths.push_back(decoder.texture(i).size());
    const std::size_t blocks = lengths[0] / std::size_t(dorv::HapFormats::blockBytes(formats[0]));
    if (blocks == 0 || blocks > 4096)
        return 0;
    for (int height : {int(blocks) * 4, int(blocks) * 4 + 4}) {
        bool fits = true;
        for (std::size_t i = 0; i < formats.size(); ++i)
            fits = fits && std::int64_t(lengths[i]) == dorv::HapFormats::textureBytes(formats[i], 4, height);
        if (decoder.decode(frame, 4, height) != fits)
            std::abort();
        if (fits)
            check(decoder);
    }
    return 0;
}
