#pragma once
#include "SarvondelStudio/render/LayerVideoSource.h"
#include "SarvondelStudio/render/PixelBuffer.h"
#include "SarvondelStudio/render/SourceUrl.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct AVFrame;

namespace dorv {

namespace FFmpeg {
class Worker;
}

class GPUTexture;

// The per-picture work of a decode thread, without any pacing: a decoded frame (software, or
// hardware after its transfer to memory) becomes a BGRA picture no wider than `maxWidth` in a pooled
// buffer, and a Hap packet becomes GPU textures or a BGRA picture decoded on the CPU; either is then
// written into the slot. It keeps what is reused from picture to picture (the scaler, the buffer
// pool, the Hap parser and texture ring), so there is one per run of a decode thread, used on that
// thread only. Benchmarks drive the same object unpaced.
class LayerPictureWriter {
public:
    struct Picture {
        PixelBufferRef buffer;
        bool hasAlpha = false;
        bool hardware = false;
    };
    // What became of a Hap frame handed to the GPU path.
    enum class HapUpload { written, dropped, unavailable };

    LayerPictureWriter(std::shared_ptr<FrameSlot> slot, int maxWidth);
    ~LayerPictureWriter();
    LayerPictureWriter(const LayerPictureWriter &) = delete;
    LayerPictureWriter &operator=(const LayerPictureWriter &) = delete;

    // `frame` in BGRA, scaled to at most `maxWidth` with even sides, straight alpha premultiplied.
    // Empty when the picture is to be dropped: a degenerate size, no scaler, no buffer, a failed
    // transfer or scale.
    std::optional<Picture> convert(AVFrame *frame);

    // Makes `picture` the slot's current frame.
    void write(Picture picture);

    // Parses one Hap packet for a `width` x `height` stream and checks that every plane holds exactly
    // the blocks the picture needs. False: the packet is for libav's decoder.
    bool unpackHap(const std::uint8_t *data, std::size_t size, int width, int height);

    // The GPU path of unpacked Hap frames: makes this thread's context of the shared group and the
    // texture ring. False when no context can be made current.
    bool startHapTextures();
    // Uploads the frame unpacked last and writes the texture into the slot. `dropped`: the ring is
    // busy (the previous picture stays); `unavailable`: the GPU path cannot take it at all.
    HapUpload uploadHap(int width, int height);
    // Leaves the GPU path: releases the ring with this thread's context current.
    void stopHapTextures();

    // The decoder holds its picture for a while (paused, or waiting at the end): buffers kept for the
    // next pictures are freed; the published one stays in the slot.
    void rest();

    // The CPU path: the frame unpacked last, decoded into a pooled BGRA picture (premultiplied).
    // Empty when its format list makes no picture, or when it is wider than `maxWidth` (such
    // pictures are scaled, which only libav's decoder output goes through).
    std::optional<Picture> decodeHapOnCpu(int width, int height);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Plays the picture of one layer from a file, a network stream or a device on a thread of its own,
// publishing only the newest picture into its slot and sleeping until each picture is due on the
// layer's clock. Nothing is queued: a picture that comes too late is dropped.
class LayerVideoDecoder : public LayerVideoSource {
public:
    // `maxWidth` below 1 means the larger of 1920 and the composite canvas width.
    LayerVideoDecoder(const std::string &source, bool loop, int maxWidth);
    ~LayerVideoDecoder() override;

    std::shared_ptr<FrameSlot> frame() const override;
    bool hasVideoStream() const override;
    double durationSeconds() const override;
    double positionSeconds() const override;
    bool loop() const override;
    void setLoop(bool loop) override;
    void setExternalClock(std::function<double()> clock) override;
    Signal<> &ended() override;
    Signal<std::string> &failed() override;
    Signal<int, int> &sourceSize() override;
    void start() override;
    void pause() override;
    void resume() override;
    void seek(double seconds) override;
    void dispose() override;

    const SourceUrl &source() const;
    int maxWidth() const;
    // Whether the last published picture came from the hardware decoder or the Hap GPU path.
    bool hardware() const;

    struct DecodeThread; // the state the decode thread shares; it may outlive this object by up to the join time

private:
    std::shared_ptr<DecodeThread> core_;
    std::unique_ptr<FFmpeg::Worker> worker_;
};

} // namespace dorv
