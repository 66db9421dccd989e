/*
 * Keeps one GL texture set per CPU picture for a single context: `textures` finds a picture's
 * planes by its buffer's serial, or else refills a free entry of the same format and size, or else
 * allocates new textures, then uploads the pixels. `beginUse` advances the use counter that stamps
 * each entry's `lastUse`, and `flush` drops the entries not stamped since the previous flush.
 * `bySerial_` indexes the entries owned by `entries_`, so the two are changed together. Uploads go
 * through one pixel buffer object that every plane shares, unless the shared context reports a
 * software renderer.
 */
#include "SarvondelStudio/render/GpuTextureCache.h"

#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <cstring>

namespace dorv {

namespace {

// GL internal format, client format and bytes per texel of one plane; the texel size turns a row's
// byte stride into the texel row length of the upload.
struct PlaneFormat {
    GLenum internal;
    GLenum format;
    int bytesPerTexel;
};

// How each plane of a format goes into a texture; count 0 for formats that cannot.
int planeFormats(std::uint32_t format, PlaneFormat out[2]) {
    if (format == PixelFormat::bgra) {
        // Uploaded byte for byte as RGBA (no conversion on the way in); the texture swaps red and
        // blue back when it is sampled.
        out[0] = {GL_RGBA8, GL_RGBA, 4};
        return 1;
    }
    // A texel holds one pixel pair (U Y0 V Y1), so the texture is half the picture's width.
    if (format == PixelFormat::uyvy) {
        out[0] = {GL_RGBA8, GL_RGBA, 4};
        return 1;
    }
    // Luma as one byte per texel, interleaved chroma as two.
    if (format == PixelFormat::nv12Video || format == PixelFormat::nv12Full) {
        out[0] = {GL_R8, GL_RED, 1};
        out[1] = {GL_RG8, GL_RG, 2};
        return 2;
    }
    return 0;
}

GpuTextureCache::Planes planeSizes(const PixelBuffer &buffer) {
    GpuTextureCache::Planes planes;
    if (buffer.format() == PixelFormat::uyvy) {
        planes.count = 1;
        // Rounds up, so an odd width keeps its last pixel: 1921 pixels give 961 texels.
        planes.width[0] = (buffer.width() + 1) / 2;
        planes.height[0] = buffer.height();
        return planes;
    }
    planes.count = buffer.planeCount();
    for (int i = 0; i < planes.count; ++i) {
        planes.width[i] = buffer.plane(i).width;
        planes.height[i] = buffer.plane(i).height;
    }
    return planes;
}

} // namespace

GpuTextureCache::GpuTextureCache(GlFunctions *gl) : gl_(gl) {}

// Runs with the context current; after `abandon` both the list and `pbo_` are empty, so nothing is
// deleted here.
GpuTextureCache::~GpuTextureCache() {
    for (auto &entry : entries_)
        release(*entry);
    if (pbo_)
        gl_->glDeleteBuffers(1, &pbo_);
}

// Hands the names to the shared group's deferred deletion, which another context of the group can
// carry out.
void GpuTextureCache::abandon() {
    std::vector<unsigned> names;
    for (auto &entry : entries_)
        for (int i = 0; i < entry->planes.count; ++i)
            if (entry->planes.texture[i])
                names.push_back(entry->planes.texture[i]);
    entries_.clear();
    bySerial_.clear();
    GpuContext::shared().releaseTextures(std::move(names));
    if (pbo_)
        GpuContext::shared().releaseBuffers({pbo_});
    pbo_ = 0;
}

void GpuTextureCache::release(Entry &entry) {
    for (int i = 0; i < entry.planes.count; ++i)
        if (entry.planes.texture[i])
            gl_->glDeleteTextures(1, &entry.planes.texture[i]);
    // Leaves count 0, so a second release of the same entry deletes nothing.
    entry.planes = Planes{};
}

void GpuTextureCache::beginUse() {
    ++use_;
}

void GpuTextureCache::flush() {
    std::uint64_t since = lastFlushUse_;
    lastFlushUse_ = use_;
    // Stale means not used since the previous flush: with flushes at use 3 and then at use 5, an
    // entry last drawn in use 3 goes and one drawn in use 4 stays.
    auto stale = [&](const std::unique_ptr<Entry> &entry) { return entry->lastUse <= since; };
    for (auto &entry : entries_)
        if (stale(entry)) {
            bySerial_.erase(entry->serial);
            release(*entry);
        }
    // The loop above has already emptied these entries' textures; this removes them and frees the
    // entries.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), stale), entries_.end());
}

std::optional<GpuTextureCache::Planes> GpuTextureCache::textures(const PixelBufferRef &buffer) {
    if (!buffer)
        return std::nullopt;
    if (auto found = bySerial_.find(buffer->serial()); found != bySerial_.end()) {
        // Marks it used now, so no other picture refills it during this use.
        found->second->lastUse = use_;
        return found->second->planes;
    }
    PlaneFormat formats[2];
    if (planeFormats(buffer->format(), formats) == 0)
        return std::nullopt;
    Planes wanted = planeSizes(*buffer);

    // Refill a texture of a picture that is gone, or one not drawn in this or the previous use,
    // when its size and format fit; otherwise make new textures.
    Entry *entry = nullptr;
    for (auto &candidate : entries_) {
        // Only plane 0 is compared, so entries of a different format are skipped first.
        if (candidate->lastUse >= use_ || candidate->format != buffer->format())
            continue;
        if (candidate->planes.width[0] != wanted.width[0] || candidate->planes.height[0] != wanted.height[0])
            continue;
        // A picture that is still alive keeps its texture while drawn in this or the previous use:
        // at use 5 a live entry last used at 4 is skipped, one used at 3 can be taken.
        if (!candidate->buffer.expired() && candidate->lastUse + 1 >= use_)
            continue;
        // Among the candidates, the least recently used is refilled.
        if (!entry || candidate->lastUse < entry->lastUse)
            entry = candidate.get();
    }
    if (entry) {
        // The old picture loses its lookup; if it is drawn again it is uploaded anew.
        bySerial_.erase(entry->serial);
    } else {
        entries_.push_back(std::make_unique<Entry>());
        entry = entries_.back().get();
        entry->format = buffer->format();
        entry->planes = wanted;
        for (int i = 0; i < wanted.count; ++i) {
            GLuint name = 0;
            gl_->glGenTextures(1, &name);
            gl_->glBindTexture(GL_TEXTURE_2D, name);
            gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            if (buffer->format() == PixelFormat::bgra) {
                gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
                gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
            }
            // Drains earlier errors, so the check after the allocation sees only its own.
            while (gl_->glGetError() != GL_NO_ERROR) {
            }
            gl_->glTexImage2D(GL_TEXTURE_2D, 0, GLint(formats[i].internal), wanted.width[i], wanted.height[i], 0,
                              formats[i].format, GL_UNSIGNED_BYTE, nullptr);
            entry->planes.texture[i] = name;
            if (gl_->glGetError() != GL_NO_ERROR) {
                release(*entry);
                // The failed entry is the last one pushed, so popping it leaves the others
                // untouched.
                entries_.pop_back();
                return std::nullopt;
            }
        }
    }
    entry->serial = buffer->serial();
    entry->buffer = buffer;
    entry->lastUse = use_;
    bySerial_[entry->serial] = entry;
    if (!upload(*entry, *buffer)) {
        // The entry stays with serial 0 and no picture, so a later call can refill it.
        bySerial_.erase(entry->serial);
        entry->serial = 0;
        entry->buffer.reset();
        return std::nullopt;
    }
    return entry->planes;
}

bool GpuTextureCache::upload(Entry &entry, const PixelBuffer &buffer) {
    PlaneFormat formats[2];
    planeFormats(buffer.format(), formats);
    bool streamed = !GpuContext::shared().softwareRenderer;
    // Rows are packed without padding, so rows whose length is not a multiple of 4 bytes are read
    // correctly.
    gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < entry.planes.count; ++i) {
        std::size_t rowBytes = buffer.bytesPerRow(i);
        std::size_t bytes = rowBytes * std::size_t(entry.planes.height[i]);
        // Row length in texels of the source stride: 7680 bytes per BGRA row give 1920.
        gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(rowBytes / std::size_t(formats[i].bytesPerTexel)));
        gl_->glBindTexture(GL_TEXTURE_2D, entry.planes.texture[i]);
        const void *source = buffer.baseAddress(i);
        if (streamed) {
            // Through a pixel buffer object: the copy into driver memory is ours, and the driver
            // moves it to the GPU without stalling this thread.
            if (!pbo_)
                gl_->glGenBuffers(1, &pbo_);
            gl_->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo_);
            // Reallocating with no data detaches the store from any upload still pending on the
            // GPU.
            gl_->glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
            void *mapped = gl_->glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, GLsizeiptr(bytes),
                                                 GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
            if (mapped) {
                std::memcpy(mapped, source, bytes);
                gl_->glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
                // With a pixel buffer bound, a null pointer means offset 0 in that buffer.
                source = nullptr;
            } else {
                // If mapping fails, the upload reads the picture's own memory.
                gl_->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            }
        }
        gl_->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, entry.planes.width[i], entry.planes.height[i], formats[i].format,
                             GL_UNSIGNED_BYTE, source);
        gl_->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    // Puts back the GL defaults so that later uploads in this context are not affected.
    gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    ++uploads_;
    return true;
}

} // namespace dorv
