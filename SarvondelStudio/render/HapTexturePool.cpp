/*
 * Uploads Hap frame planes as block-compressed GL textures through the OpenGL 3.3 core functions
 * of the current context. kindOf maps a plane format list to a texture kind; both upload and the
 * CPU decoder use it. upload reuses or allocates ring entries with texture, copies each plane with
 * glCompressedTexSubImage2D, and ends with a fence. GPUTexture's destructor hands its names and
 * fence to the shared GpuContext rather than deleting them here.
 */
#include "SarvondelStudio/render/HapTexturePool.h"

#include "SarvondelStudio/render/GpuContext.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>

#include <cstdlib>

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
#ifndef GL_COMPRESSED_RED_RGTC1
#define GL_COMPRESSED_RED_RGTC1 0x8DBB
#endif
#ifndef GL_COMPRESSED_RGBA_BPTC_UNORM
#define GL_COMPRESSED_RGBA_BPTC_UNORM 0x8E8C
#endif

namespace dorv {

namespace {

GlFunctions *currentFunctions() {
    // Returns null when no context is current on this thread, and upload then returns null.
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context) : nullptr;
}

// The linear (non-sRGB) block format of one plane; 0 when the GPU lacks it.
GLenum glFormatOf(HapFormat format) {
    const GpuContext &gpu = GpuContext::shared();
    // Hap Q planes hold BC3 blocks, so ycocg uses DXT5 as well. BC7 depends on supportsBPTC, not
    // on supportsBC.
    switch (format) {
    case HapFormat::bc1:
        return gpu.supportsBC ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : 0;
    case HapFormat::bc3:
    case HapFormat::ycocg:
        return gpu.supportsBC ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : 0;
    case HapFormat::bc4:
        return gpu.supportsBC ? GL_COMPRESSED_RED_RGTC1 : 0;
    case HapFormat::bc7:
        return gpu.supportsBPTC ? GL_COMPRESSED_RGBA_BPTC_UNORM : 0;
    }
    return 0;
}

} // namespace

std::optional<GPUTexture::Kind> GPUTexture::kindOf(const std::vector<HapFormat> &formats) {
    // A lone BC4 plane makes no picture. The only two-plane list accepted is YCoCg followed by
    // BC4.
    if (formats.size() == 1) {
        switch (formats[0]) {
        case HapFormat::bc1:
            return Kind::rgb;
        case HapFormat::bc3:
        case HapFormat::bc7:
            return Kind::rgba;
        case HapFormat::ycocg:
            return Kind::ycocg;
        case HapFormat::bc4:
            return std::nullopt;
        }
    }
    if (formats.size() == 2 && formats[0] == HapFormat::ycocg && formats[1] == HapFormat::bc4)
        return Kind::ycocgAlpha;
    return std::nullopt;
}

GPUTexture::GPUTexture(Kind k, unsigned c, unsigned a, int w, int h)
    : kind(k), color(c), alpha(a), width(w), height(h) {}

GPUTexture::~GPUTexture() {
    std::vector<unsigned> names{color};
    if (alpha)
        names.push_back(alpha);
    GpuContext &gpu = GpuContext::shared();
    gpu.releaseTextures(std::move(names));
    gpu.releaseFence(uploadFence);
}

HapTexturePool::HapTexturePool() = default;
HapTexturePool::~HapTexturePool() = default;

bool HapTexturePool::gpuPathEnabled() {
    // Checks only supportsBC, so a BC7 frame on a GPU without BPTC still fails in texture(), and
    // upload returns null.
    static const bool enabled = GpuContext::shared().supportsBC && std::getenv("DORV_HAP_CPU") == nullptr;
    return enabled;
}

unsigned HapTexturePool::texture(HapFormat format, int width, int height) {
    GlFunctions *gl = currentFunctions();
    GLenum internal = glFormatOf(format);
    if (!gl || !internal)
        return 0;
    // Storage is rounded up to whole blocks: 1918 x 1080 allocates 1920 x 1080.
    int tw = (width + 3) / 4 * 4, th = (height + 3) / 4 * 4;
    auto bytes = GLsizei(HapFormats::textureBytes(format, tw, th));
    GLuint name = 0;
    gl->glGenTextures(1, &name);
    if (!name)
        return 0;
    // Drains earlier errors so that the check after glCompressedTexImage2D sees only this
    // allocation's.
    while (gl->glGetError() != GL_NO_ERROR) {
    }
    gl->glBindTexture(GL_TEXTURE_2D, name);
    // Keeps a single level so the texture is complete without mipmaps.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Null data allocates storage without uploading anything.
    gl->glCompressedTexImage2D(GL_TEXTURE_2D, 0, internal, tw, th, 0, bytes, nullptr);
    if (gl->glGetError() != GL_NO_ERROR) {
        gl->glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

std::shared_ptr<GPUTexture> HapTexturePool::reusable() {
    // Visits each slot once, starting after the last one handed out. An empty ring skips the loop,
    // which also avoids a modulo by zero.
    for (std::size_t attempt = 0; attempt < textures_.size(); ++attempt) {
        std::size_t index = next_;
        next_ = (index + 1) % textures_.size();
        // Only this thread makes new references (by publishing into a slot), so a count of one
        // cannot grow behind our back.
        if (textures_[index].use_count() == 1)
            return textures_[index];
    }
    return nullptr;
}

std::shared_ptr<GPUTexture> HapTexturePool::upload(const HapFrameDecoder &decoder, int width, int height) {
    const std::vector<HapFormat> &formats = decoder.formats();
    std::optional<GPUTexture::Kind> kind = GPUTexture::kindOf(formats);
    GlFunctions *gl = currentFunctions();
    if (!kind || !gl || width < 1 || height < 1)
        return nullptr;
    if (!textures_.empty()) {
        const GPUTexture &first = *textures_.front();
        // A change of kind or size drops the whole ring; textures still held elsewhere live until
        // their last holder lets go.
        if (first.kind != *kind || first.width != width || first.height != height) {
            textures_.clear();
            next_ = 0;
        }
    }
    std::shared_ptr<GPUTexture> gpu = reusable();
    if (!gpu) {
        // When all eight are busy, the caller gets null rather than an overwritten texture.
        if (textures_.size() >= maxTextures)
            return nullptr;
        unsigned color = texture(formats[0], width, height);
        if (!color)
            return nullptr;
        unsigned alpha = 0;
        if (formats.size() > 1) {
            alpha = texture(formats[1], width, height);
            if (!alpha) {
                // Without its alpha plane the colour texture is useless, so it is deleted at once.
                gl->glDeleteTextures(1, &color);
                return nullptr;
            }
        }
        gpu = std::make_shared<GPUTexture>(*kind, color, alpha, width, height);
        textures_.push_back(gpu);
    }

    int bx = (width + 3) / 4, by = (height + 3) / 4;
    // No unpack buffer is bound, so bytes.data() is read from client memory. Row length 0 and
    // alignment 1 treat the planes as tightly packed.
    gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (std::size_t plane = 0; plane < formats.size(); ++plane) {
        unsigned name = plane == 0 ? gpu->color : gpu->alpha;
        std::span<const std::uint8_t> bytes = decoder.texture(plane);
        // Counts whole blocks for the padded size; with 8-byte BC1 blocks, 1920 x 1080 gives 480 *
        // 270 * 8 = 1,036,800 bytes.
        auto need = std::size_t(HapFormats::blockBytes(formats[plane])) * std::size_t(bx) * std::size_t(by);
        if (!name || bytes.size() < need)
            return nullptr;
        gl->glBindTexture(GL_TEXTURE_2D, name);
        gl->glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, gpu->textureWidth(), gpu->textureHeight(),
                                      glFormatOf(formats[plane]), GLsizei(need), bytes.data());
    }
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    // Readers in other contexts wait on this fence before sampling; the flush sends it on its way.
    GpuContext::shared().releaseFence(gpu->uploadFence);
    gpu->uploadFence = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl->glFlush();
    return gpu;
}

} // namespace dorv
