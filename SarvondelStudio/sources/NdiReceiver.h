#pragma once
// One NDI source, named by the operator, played as a layer. A receive thread ("NDI " + name) finds the
// source, connects a runtime receiver, captures video into the slot and audio into a feed, and when no
// video arrives tries the source's other addresses and then four receiver profiles in turn, saying what
// it does in one status text at a time and in "ndi.log". Every member is safe on any thread; signals
// arrive on the main thread and never after dispose.
#include "SarvondelStudio/render/LayerSourceProviders.h"
#include "SarvondelStudio/sources/NdiRuntime.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dorv {
class LiveAudioFeed;
}

namespace dorv::sources {

class NdiReceiver : public dorv::NdiReceiver {
public:
    // `clock` gives the monotonic seconds the receive loop's waits and thresholds are measured on (tests
    // run it faster); default the process clock. Throws NdiUnavailable without a runtime.
    explicit NdiReceiver(std::string sourceName, std::function<double()> clock = {});
    ~NdiReceiver() override;

    const std::string &sourceName() const { return sourceName_; }

    std::shared_ptr<FrameSlot> frame() const override;
    Signal<std::optional<std::string>> &statusChanged() override;
    Signal<int, int> &sourceSize() override;
    Signal<bool> &connectionChanged();
    Signal<> &frameReceived();

    void setReceiveAudio(bool receive) override;
    void setLowBandwidth(bool on);
    bool lowBandwidth() const;
    void setSingleFrame(bool on);
    bool singleFrame() const;
    void setPublishFrames(bool on);
    // Largest size kept unscaled (default: the canvas, at least 1920 x 1080).
    void setLimits(int maxWidth, int maxHeight);

    std::optional<std::string> status() const override;
    double frameRate() const override;
    std::shared_ptr<ClipAudio> audio() const override;
    std::shared_ptr<LiveAudioFeed> feed() const;
    std::optional<std::chrono::system_clock::time_point> lastFrameAt() const;
    std::int64_t framesReceived() const;
    int width() const;
    int height() const;
    bool isConnected() const;
    bool running() const;

    void start() override;
    void dispose() override;

    // "UYVY" for a four-character code; "-" for 0.
    static std::string fourCCText(std::uint32_t code);

    struct State;

private:
    std::string sourceName_;
    std::shared_ptr<State> state_;
};

} // namespace dorv::sources
