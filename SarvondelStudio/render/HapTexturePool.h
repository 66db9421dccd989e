#pragma once
#include "DorvCore/util/HapFrameDecoder.h"
#include "SarvondelStudio/render/GPUTexture.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace dorv {

// Puts decoded Hap frames into block-compressed GPU textures without decompressing pixels: a ring
// of at most eight reusable textures per decoder output. A texture is written again only when the
// ring holds the only reference to it, so a picture that a slot or a composition still holds is
// never overwritten. Used only on its decoder's thread, with a context of the shared group current.
class HapTexturePool {
public:
    static constexpr std::size_t maxTextures = 8;

    HapTexturePool();
    ~HapTexturePool();
    HapTexturePool(const HapTexturePool &) = delete;
    HapTexturePool &operator=(const HapTexturePool &) = delete;

    // A texture holding the frame `decoder` decoded last (its `decode` returned true); `width` and
    // `height` are the video's coded size. Null for a format list without a kind, formats the GPU
    // lacks, a ring whose eight textures are all busy, an allocation failure or a plane shorter
    // than the picture needs.
    std::shared_ptr<GPUTexture> upload(const HapFrameDecoder &decoder, int width, int height);

    // Textures in the ring now.
    std::size_t size() const { return textures_.size(); }

    // Whether Hap frames go to GPU textures in this process: the GPU takes BC1/BC3/BC4 textures
    // and the environment has no `DORV_HAP_CPU` (its presence alone, whatever its value, turns the
    // GPU path off). Decided once, on first use.
    static bool gpuPathEnabled();

private:
    std::shared_ptr<GPUTexture> reusable();
    static unsigned texture(HapFormat format, int width, int height);

    std::vector<std::shared_ptr<GPUTexture>> textures_;
    std::size_t next_ = 0;
};

} // namespace dorv
