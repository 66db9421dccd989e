#pragma once
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace dorv {

class GPUTexture;
class PixelBufferPool;

// The newest picture of one producer, handed to any number of renderers without a queue. A writer
// replaces the frame; a reader copies whatever is newest; `version` counts the writes so readers
// can tell whether anything changed. Shared by reference (`std::shared_ptr<FrameSlot>`) between
// its producer and the compositors; every member is safe on any thread.
class FrameSlot {
public:
    struct Frame {
        PixelBufferRef buffer;               // the picture when it lives in CPU memory
        std::shared_ptr<GPUTexture> texture; // the picture when it lives in GPU textures (Hap)
        bool hasAlpha = false;               // the picture carries meaningful premultiplied alpha
        int width = 0;
        int height = 0;
    };

    FrameSlot();
    ~FrameSlot();
    FrameSlot(const FrameSlot &) = delete;
    FrameSlot &operator=(const FrameSlot &) = delete;

    std::int64_t version() const;
    bool hasFrame() const;
    // Size of the current frame; 0 when there is none.
    int width() const;
    int height() const;
    // A copy of the current frame; holding it keeps its buffer or texture alive after newer writes.
    std::optional<Frame> read() const;

    // Makes `buffer` the current frame with its own size. The caller writes no more into it.
    void write(PixelBufferRef buffer, bool hasAlpha);
    void write(std::shared_ptr<GPUTexture> texture);
    // Copy raw rows (`stride` bytes apart, first row first) into a pooled buffer and publish it.
    // A side below 1, or no buffer to copy into, leaves the slot as it was.
    void writeUyvy(const std::uint8_t *rows, int width, int height, std::size_t stride);
    void writeBgra(const std::uint8_t *rows, int width, int height, std::size_t stride, bool hasAlpha);

private:
    void copyAndWrite(std::uint32_t format, const std::uint8_t *rows, int width, int height, std::size_t stride,
                      bool hasAlpha);
    void store(Frame frame);

    mutable UnfairLock lock_;
    std::optional<Frame> current_;
    std::int64_t version_ = 0;
    std::map<std::uint32_t, std::unique_ptr<PixelBufferPool>> pools_;
};

} // namespace dorv
