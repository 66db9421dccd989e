#include "SarvondelStudio/render/FrameSlot.h"

#include "SarvondelStudio/render/GPUTexture.h"
#include "SarvondelStudio/render/PixelBufferPool.h"

#include <algorithm>
#include <cstring>

namespace dorv {

namespace {

// Black from byte `from` to byte `to` of a row: transparent black for BGRA, video-range black
// (U and V 128, Y 16) for packed 4:2:2.
void fillBlack(std::uint32_t format, std::uint8_t *row, std::size_t from, std::size_t to) {
    if (format != PixelFormat::uyvy) {
        std::memset(row + from, 0, to - from);
        return;
    }
    for (std::size_t i = from; i < to; ++i)
        row[i] = i % 2 == 0 ? 128 : 16;
}

} // namespace

FrameSlot::FrameSlot() = default;
FrameSlot::~FrameSlot() = default;

std::int64_t FrameSlot::version() const {
    return lock_.withLock([&] { return version_; });
}

bool FrameSlot::hasFrame() const {
    return lock_.withLock([&] { return current_.has_value(); });
}

int FrameSlot::width() const {
    return lock_.withLock([&] { return current_ ? current_->width : 0; });
}

int FrameSlot::height() const {
    return lock_.withLock([&] { return current_ ? current_->height : 0; });
}

std::optional<FrameSlot::Frame> FrameSlot::read() const {
    return lock_.withLock([&] { return current_; });
}

void FrameSlot::store(Frame frame) {
    // The previous frame is released outside the lock: dropping the last reference to a buffer
    // returns its memory to a pool, which takes that pool's own lock.
    std::optional<Frame> previous;
    lock_.withLock([&] {
        previous = std::move(current_);
        current_ = std::move(frame);
        ++version_;
    });
}

void FrameSlot::write(PixelBufferRef buffer, bool hasAlpha) {
    if (!buffer)
        return;
    int w = buffer->width(), h = buffer->height();
    store(Frame{std::move(buffer), nullptr, hasAlpha, w, h});
}

void FrameSlot::write(std::shared_ptr<GPUTexture> texture) {
    if (!texture)
        return;
    Frame frame{nullptr, texture, texture->hasAlpha(), texture->width, texture->height};
    store(std::move(frame));
}

void FrameSlot::writeUyvy(const std::uint8_t *rows, int width, int height, std::size_t stride) {
    copyAndWrite(PixelFormat::uyvy, rows, width, height, stride, false);
}

void FrameSlot::writeBgra(const std::uint8_t *rows, int width, int height, std::size_t stride, bool hasAlpha) {
    copyAndWrite(PixelFormat::bgra, rows, width, height, stride, hasAlpha);
}

void FrameSlot::copyAndWrite(std::uint32_t format, const std::uint8_t *rows, int width, int height, std::size_t stride,
                             bool hasAlpha) {
    if (width <= 0 || height <= 0 || !rows)
        return;
    PixelBufferPool *pool = lock_.withLock([&] {
        auto &entry = pools_[format];
        if (!entry)
            entry = std::make_unique<PixelBufferPool>(format);
        return entry.get();
    });
    PixelBufferRef buffer = pool->get(width, height);
    if (!buffer)
        return;
    std::uint8_t *base = buffer->baseAddress();
    std::size_t bytesPerRow = buffer->bytesPerRow();
    std::size_t pixelBytes = format == PixelFormat::uyvy ? 2 : 4;
    std::size_t rowBytes = std::min(stride, std::size_t(width) * pixelBytes);
    std::size_t fullRow = format == PixelFormat::uyvy ? std::size_t((width + 1) / 2) * 4 : std::size_t(width) * 4;
    if (stride == bytesPerRow) {
        std::memcpy(base, rows, std::size_t(height) * stride);
    } else {
        for (int i = 0; i < height; ++i) {
            std::uint8_t *out = base + std::size_t(i) * bytesPerRow;
            std::memcpy(out, rows + std::size_t(i) * stride, rowBytes);
            // A recycled buffer still holds an older picture: rows shorter than the picture are
            // completed with black instead of showing what was there before.
            if (rowBytes < fullRow)
                fillBlack(format, out, rowBytes, fullRow);
        }
    }
    int w = buffer->width(), h = buffer->height();
    store(Frame{std::move(buffer), nullptr, hasAlpha, w, h});
}

} // namespace dorv
