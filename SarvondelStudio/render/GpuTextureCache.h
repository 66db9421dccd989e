#pragma once
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace dorv {

// Textures of CPU pictures for one GL context. A picture is uploaded once and found again by its
// buffer's serial while it is drawn repeatedly; textures of pictures that are gone are refilled
// with newer ones of the same size, so a stream of frames keeps a handful of textures busy instead
// of allocating one per frame. Used on its context's thread with the context current.
class GpuTextureCache {
public:
    struct Planes {
        int count = 0;
        unsigned texture[2]{0, 0};
        int width[2]{0, 0}; // texels
        int height[2]{0, 0};
    };

    explicit GpuTextureCache(GlFunctions *gl);
    // Deletes its textures; the context is current.
    ~GpuTextureCache();
    GpuTextureCache(const GpuTextureCache &) = delete;
    GpuTextureCache &operator=(const GpuTextureCache &) = delete;

    // The textures of `buffer`: BGRA as one RGBA texture, '2vuy' as one RGBA texture of pixel
    // pairs, '420v'/'420f' as an R texture of luma and an RG texture of chroma. Rows top-down.
    // Empty for other formats or when GL refuses the texture.
    std::optional<Planes> textures(const PixelBufferRef &buffer);

    // Starts a new use (a composition, a render): textures used in the current use are never
    // refilled during it.
    void beginUse();
    // Drops the textures not used since the previous flush.
    void flush();

    // For a cache whose context cannot be made current any more: its textures go to the shared
    // group for deletion and the destructor deletes nothing.
    void abandon();

    std::size_t size() const { return entries_.size(); }
    // Uploads made so far (tests and diagnostics).
    std::uint64_t uploads() const { return uploads_; }

private:
    struct Entry {
        std::uint64_t serial = 0;
        std::weak_ptr<PixelBuffer> buffer;
        std::uint32_t format = 0;
        Planes planes;
        std::uint64_t lastUse = 0;
    };

    bool upload(Entry &entry, const PixelBuffer &buffer);
    void release(Entry &entry);

    GlFunctions *gl_;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::unordered_map<std::uint64_t, Entry *> bySerial_;
    std::uint64_t use_ = 1;
    std::uint64_t lastFlushUse_ = 0;
    std::uint64_t uploads_ = 0;
    unsigned pbo_ = 0;
};

} // namespace dorv
