#pragma once
#include "DorvCore/util/HapFrameDecoder.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace dorv {

// A Hap picture in block-compressed GPU textures: one colour plane and, for scaled YCoCg with
// alpha, a second plane. Made only by `HapTexturePool`; shared by reference between the pool's
// ring, frame slots and compositions in flight. Its texture names belong to the shared context
// group and are released when the last reference goes, from any thread.
class GPUTexture {
public:
    // Passed to the Hap shader as `hapKind`.
    enum class Kind : std::int32_t {
        rgb = 0,        // one BC1 texture, opaque
        rgba = 1,       // one BC3 or BC7 texture with straight alpha
        ycocg = 2,      // one BC3 texture of scaled YCoCg, opaque
        ycocgAlpha = 3, // scaled YCoCg plus a BC4 alpha texture
    };

    // The kind of a decoded frame's format list; empty for lists that make no picture.
    static std::optional<Kind> kindOf(const std::vector<HapFormat> &formats);

    GPUTexture(Kind kind, unsigned color, unsigned alpha, int width, int height);
    ~GPUTexture();
    GPUTexture(const GPUTexture &) = delete;
    GPUTexture &operator=(const GPUTexture &) = delete;

    const Kind kind;
    const unsigned color; // texture name of the first plane
    const unsigned alpha; // texture name of the second plane, 0 without one
    const int width;      // picture size; the textures are this rounded up to multiples of 4
    const int height;

    bool hasAlpha() const { return kind == Kind::rgba || kind == Kind::ycocgAlpha; }
    int textureWidth() const { return (width + 3) / 4 * 4; }
    int textureHeight() const { return (height + 3) / 4 * 4; }

    // The fence set after the last upload, for readers in other contexts to wait on before they
    // sample (GLsync; null before the first upload). Set by the owning pool's thread before the
    // texture is published into a slot; replaced only when nobody else holds the texture.
    void *uploadFence = nullptr;
};

} // namespace dorv
