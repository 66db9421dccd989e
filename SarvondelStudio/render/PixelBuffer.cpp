/*
 * Works out the memory layout of each supported pixel format and wraps memory laid out that way in
 * a PixelBuffer. storageBytes, create and the constructor all take plane sizes, row strides and
 * the second plane's offset from layoutOf. A pool that sizes memory with storageBytes therefore
 * agrees with the buffer later built on it. Each constructed buffer takes the next process-wide
 * serial, and its attachments live in a map guarded by the buffer's own mutex.
 */
#include "SarvondelStudio/render/PixelBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace dorv {

namespace {

constexpr int maxSide = 16384;
constexpr std::size_t rowAlignment = 64;

// Rounds up to a multiple of 64: 100 becomes 128, 64 stays 64, 0 stays 0.
std::size_t alignUp(std::size_t value) {
    return (value + rowAlignment - 1) / rowAlignment * rowAlignment;
}

// Starts at 1, so no buffer gets serial 0; fetch_add keeps serials distinct across threads.
std::atomic<std::uint64_t> nextSerial{1};

struct Layout {
    int planes = 0;
    std::array<PixelBuffer::Plane, 2> plane{};
    std::size_t offset1 = 0;
    std::size_t total = 0;
};

// Sides are clamped to 1..16384 first. For NV12 at 1921 x 1081, luma rows take alignUp(1921) =
// 1984 bytes and chroma is 961 x 541 pairs with rows of alignUp(1922) = 1984. The chroma plane
// then starts at 1984 * 1081 = 2144704, and the total is 2144704 + 1984 * 541 = 3218048. An
// unknown format leaves planes and total at 0.
Layout layoutOf(std::uint32_t format, int width, int height) {
    Layout l;
    width = std::clamp(width, 1, maxSide);
    height = std::clamp(height, 1, maxSide);
    if (format == PixelFormat::bgra) {
        l.planes = 1;
        l.plane[0] = {nullptr, width, height, alignUp(std::size_t(width) * 4)};
    } else if (format == PixelFormat::uyvy) {
        l.planes = 1;
        // Two pixels share one 4-byte group, so odd widths round up: width 3 needs 8 bytes, padded
        // to 64.
        l.plane[0] = {nullptr, width, height, alignUp(std::size_t((width + 1) / 2) * 4)};
    } else if (format == PixelFormat::nv12Video || format == PixelFormat::nv12Full) {
        l.planes = 2;
        l.plane[0] = {nullptr, width, height, alignUp(std::size_t(width))};
        int cw = (width + 1) / 2, ch = (height + 1) / 2;
        l.plane[1] = {nullptr, cw, ch, alignUp(std::size_t(cw) * 2)};
    } else {
        return l;
    }
    l.offset1 = alignUp(l.plane[0].bytesPerRow * std::size_t(l.plane[0].height));
    l.total = l.offset1 + (l.planes == 2 ? l.plane[1].bytesPerRow * std::size_t(l.plane[1].height) : 0);
    return l;
}

} // namespace

// Checked before layoutOf clamps, so an oversized side gives 0 rather than the 16384 layout; sides
// below 1 still get the size of side 1.
std::size_t PixelBuffer::storageBytes(std::uint32_t format, int width, int height) {
    if (width > maxSide || height > maxSide)
        return 0;
    return layoutOf(format, width, height).total;
}

std::shared_ptr<PixelBuffer> PixelBuffer::create(std::uint32_t format, int width, int height) {
    std::size_t bytes = storageBytes(format, width, height);
    if (bytes == 0)
        return nullptr;
    // aligned_alloc expects a size that is a multiple of the alignment.
    auto *memory = static_cast<std::uint8_t *>(std::aligned_alloc(rowAlignment, alignUp(bytes)));
    if (!memory)
        return nullptr;
    // Sides below 1 become 1 to match the clamped layout; the release closure frees the
    // aligned_alloc memory.
    return std::make_shared<PixelBuffer>(format, std::max(width, 1), std::max(height, 1), memory,
                                         [memory] { std::free(memory); });
}

PixelBuffer::PixelBuffer(std::uint32_t format, int width, int height, std::uint8_t *memory, Release release)
    : format_(format), width_(width), height_(height), serial_(nextSerial.fetch_add(1)), release_(std::move(release)) {
    Layout l = layoutOf(format, width, height);
    // An unknown format still reports one plane, with zero sizes.
    planeCount_ = std::max(l.planes, 1);
    planes_ = l.plane;
    planes_[0].data = memory;
    if (l.planes == 2)
        planes_[1].data = memory + l.offset1;
}

PixelBuffer::~PixelBuffer() {
    if (release_)
        release_();
}

void PixelBuffer::setAttachment(const std::string &key, Attachment value) {
    std::lock_guard guard(attachmentLock_);
    attachments_[key] = std::move(value);
}

void PixelBuffer::removeAttachment(const std::string &key) {
    std::lock_guard guard(attachmentLock_);
    attachments_.erase(key);
}

std::optional<PixelBuffer::Attachment> PixelBuffer::attachment(const std::string &key) const {
    std::lock_guard guard(attachmentLock_);
    auto found = attachments_.find(key);
    if (found == attachments_.end())
        return std::nullopt;
    return found->second;
}

} // namespace dorv
