#pragma once
#include "DorvCore/util/UnfairLock.h"
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorv {

class ClipAudio;
class ClipAudioDecoder;
class CompositeLayer;
class FrameSlot;
class LayerVideoSource;
class NdiReceiver;
class TestCardFrames;
class TextLayerPainter;
class TimerViewModel;

// The live side of one layer of an input: the sources built for it, what the operator sees of them
// (source size, frame rate, error text) and the one slot compositors draw for it. Made, wired and
// published by the composite renderer; retired once, after which it holds no source but still answers
// `compositorFrame` with its last published slot.
//
// Threads: the observed fields, `tokens`, `sharedDecoder`, the setters, `publish` and `retire` belong to
// the main thread. The source getters, `compositorFrame` and `autoFitFlag` are safe on any thread.
class LayerRuntime {
public:
    explicit LayerRuntime(std::shared_ptr<CompositeLayer> definition);
    ~LayerRuntime();
    LayerRuntime(const LayerRuntime &) = delete;
    LayerRuntime &operator=(const LayerRuntime &) = delete;

    // Shared with the project model: edits of the layer change it in place.
    const std::shared_ptr<CompositeLayer> definition;
    // The definition's identifier.
    Uuid id() const;

    // The text shown for the layer: a failure or, for NDI, the receiver's status. Setting a different
    // value emits `errorChanged` after the change; the same value emits nothing.
    const std::optional<std::string> &error() const { return error_; }
    void setError(std::optional<std::string> error);
    Signal<> errorChanged;

    // The source picture size and frame rate (0 when unknown; files leave the rate at 0). A change of any
    // of them emits `sourceChanged`.
    int sourceWidth() const { return sourceWidth_; }
    int sourceHeight() const { return sourceHeight_; }
    double sourceFps() const { return sourceFps_; }
    void setSourceWidth(int width);
    void setSourceHeight(int height);
    void setSourceFps(double fps);
    Signal<> sourceChanged;

    // The sources. Set on the main thread while the runtime is built; `retire` clears them.
    std::shared_ptr<LayerVideoSource> decoder() const;
    void setDecoder(std::shared_ptr<LayerVideoSource> decoder);
    std::shared_ptr<NdiReceiver> ndi() const;
    void setNdi(std::shared_ptr<NdiReceiver> receiver);
    std::shared_ptr<ClipAudioDecoder> audio() const;
    void setAudio(std::shared_ptr<ClipAudioDecoder> audio);
    std::shared_ptr<TimerViewModel> timer() const;
    void setTimer(std::shared_ptr<TimerViewModel> timer);
    std::shared_ptr<TextLayerPainter> painter() const;
    void setPainter(std::shared_ptr<TextLayerPainter> painter);
    // The slot of a still image, slate, colour, pattern or test card.
    std::shared_ptr<FrameSlot> staticFrame() const;
    void setStaticFrame(std::shared_ptr<FrameSlot> slot);
    std::shared_ptr<TestCardFrames> testCard() const;
    void setTestCard(std::shared_ptr<TestCardFrames> card);
    // The sound the mixer reads for this layer: the clip audio decoder, else the NDI receiver's feed, else
    // null.
    std::shared_ptr<ClipAudio> audioObject() const;

    // `decoder` came from LiveSources and goes back there on disposal, under `sharedSource`: the text it
    // was acquired with, which stays the key even when the layer's source is edited meanwhile.
    bool sharedDecoder = false;
    std::string sharedSource;
    // The subscriptions made for this layer; cancelled by `retire`.
    std::vector<SignalToken> tokens;

    // Stores the slot to draw for the compositors: the video source's, else the NDI receiver's, else the
    // painter's, else `staticFrame`; and the test card, when there is one.
    void publish();
    // The slot to draw now; a published test card is first advanced to the program frame. Null when the
    // layer has nothing to draw. Any thread; takes two short locks in turn and allocates nothing.
    std::shared_ptr<FrameSlot> compositorFrame() const;

    // Detaches the layer at once (painter and test card disposed, tokens cancelled, sources taken out)
    // and returns the disposal that closes the detached sources: the video source (given back to
    // LiveSources when shared), then the NDI receiver, then the clip audio decoder (its thread waited for
    // at most 1 s). Run it exactly once, on any thread; until it runs the sources stay open. Later runs
    // do nothing.
    std::function<void()> retire();

    // The wrapper layer of a plain input without stored placement: drawn fitted to the canvas.
    bool autoFitFlag() const { return autoFit_.load(std::memory_order_relaxed); }
    void setAutoFitFlag(bool autoFit) { autoFit_.store(autoFit, std::memory_order_relaxed); }

private:
    std::optional<std::string> error_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    double sourceFps_ = 0;

    mutable UnfairLock sourcesLock_;
    std::shared_ptr<LayerVideoSource> decoder_;
    std::shared_ptr<NdiReceiver> ndi_;
    std::shared_ptr<ClipAudioDecoder> audio_;
    std::shared_ptr<TimerViewModel> timer_;
    std::shared_ptr<TextLayerPainter> painter_;
    std::shared_ptr<FrameSlot> staticFrame_;
    std::shared_ptr<TestCardFrames> testCard_;

    // The slot and the video source it belongs to: holding the source keeps it alive while its slot is
    // drawn.
    mutable Locked<std::pair<std::shared_ptr<FrameSlot>, std::shared_ptr<LayerVideoSource>>> published_;
    Locked<std::shared_ptr<TestCardFrames>> publishedCard_;
    std::atomic<bool> autoFit_{false};
};

} // namespace dorv
