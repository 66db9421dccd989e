#pragma once
#include "SarvondelStudio/render/LayerVideoSource.h"
#include "SarvondelStudio/render/SourceUrl.h"

#include <memory>
#include <string>

namespace dorv {

namespace FFmpeg {
class Worker;
}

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

    struct Core; // the state the decode thread shares; it may outlive this object by up to the join time

private:
    std::shared_ptr<Core> core_;
    std::unique_ptr<FFmpeg::Worker> worker_;
};

} // namespace dorv
