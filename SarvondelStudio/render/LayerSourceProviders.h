#pragma once
// The live and generated sources that layer runtimes play but that other parts of the application
// build: still and slate painters, animated test cards, text and timer painters, the shared timers,
// NDI receivers, capture devices and screen capture. Each is seen here through a small interface with
// only what the layer runtime and the composite renderer use; the part that implements it registers a
// factory in the `LayerSourceProviders` of a `LayerRegistry`. A factory that is not registered means the layer gets no
// source: it publishes no picture and shows no error of its own (NDI excepted: with no runtime registered the layer
// shows the install message).
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/render/LayerVideoSource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dorv {

class CompositeLayer;
class FrameSlot;
class MediaItem;
class TimerLinks;

// An animated test card of one size with its own slot. Safe on any thread: `advance` and `dispose` each
// take the card's own lock for their whole work.
class TestCardFrames {
public:
    virtual ~TestCardFrames() = default;
    // The card's slot; the same object for the card's whole life.
    virtual std::shared_ptr<FrameSlot> slot() const = 0;
    // The card's picture size (each side at least 16).
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Redraws the moving parts for program frame `tick` at `fps` into `slot()`; nothing once disposed.
    // Called by compositors on every tick, so it must not redraw the still parts.
    virtual void advance(std::int64_t tick, double fps) = 0;
    // Stops drawing for good and drops the drawn areas; the slot keeps its last picture.
    virtual void dispose() = 0;
};

// The shared timer that a timer layer shows. Main thread.
class TimerViewModel {
public:
    virtual ~TimerViewModel() = default;
    // The root timer layer this timer belongs to.
    virtual std::shared_ptr<CompositeLayer> definition() const = 0;
};

// Renders a text or timer layer into its own slot. `render` and `dispose` run on the main thread.
class TextLayerPainter {
public:
    virtual ~TextLayerPainter() = default;
    // The slot the text is rendered into; the same object for the painter's whole life.
    virtual std::shared_ptr<FrameSlot> frame() const = 0;
    // Clears `queued`, then renders when the text or its style changed since the last render.
    virtual void render() = 0;
    // Drops the painter's subscription to its timer; it renders no more.
    virtual void dispose() = 0;

    // Set by whoever queues a render (any thread), cleared by `render`: while set, a further request
    // queues nothing, so a burst of edits renders once.
    std::atomic<bool> queued{false};
};

// The registry of shared timers. Main thread.
class TimerHub {
public:
    virtual ~TimerHub() = default;
    virtual std::vector<std::shared_ptr<TimerViewModel>> timers() const = 0;
    // The link index the hub built at its last sync; never null.
    virtual std::shared_ptr<const TimerLinks> links() const = 0;
    // Emitted on the main thread after the hub re-bound its timers to the project.
    virtual Signal<> &synced() = 0;
    // The timer of the link root of `layer`, made and registered on first use; `ownerName` names the
    // input that holds the layer.
    virtual std::shared_ptr<TimerViewModel> get(const std::shared_ptr<CompositeLayer> &layer,
                                                const std::string &ownerName) = 0;
    // Rebuilds the registry from the project's inputs in list order, keeping the timers of root layers
    // still there, then emits `synced`.
    virtual void sync(std::span<const std::shared_ptr<MediaItem>> items) = 0;
    // `edited` is called after the operator changed a timer's settings (the project changed).
    virtual void setEdited(std::function<void()> edited) = 0;
};

// Receives one NDI source on a thread of its own. Every member is safe on any thread (the receiver
// guards its state with its own lock); its signals are delivered on the main thread.
class NdiReceiver {
public:
    virtual ~NdiReceiver() = default;
    virtual std::shared_ptr<FrameSlot> frame() const = 0;
    // The operator text of the receiver's state; nil when it receives normally.
    virtual Signal<std::optional<std::string>> &statusChanged() = 0;
    virtual Signal<int, int> &sourceSize() = 0;
    virtual void setReceiveAudio(bool receive) = 0;
    virtual std::optional<std::string> status() const = 0;
    // Frames per second of what is received; 0 while unknown.
    virtual double frameRate() const = 0;
    // The sound it offers to the mixer, made by `start` when audio is received; null before. `setGain`
    // takes the feed's own lock.
    virtual std::shared_ptr<ClipAudio> audio() const = 0;
    // Starts receiving once; later calls, and calls after `dispose`, do nothing.
    virtual void start() = 0;
    // Clears the running flag and sets the disposed flag under the receiver's lock; the receive thread
    // ends by itself. Does not wait.
    virtual void dispose() = 0;
};

// A capture device. `start` opens it once; `pause`, `resume` and `seek` do nothing; `dispose` closes it.
class CaptureDeviceSource : public LiveVideoSource {
public:
    // The frame rate the device delivers, read under the source's lock; 0 while unknown.
    virtual double activeFrameRate() const = 0;
};

// A region of a screen, captured at a configured rate.
class ScreenCaptureSource : public LiveVideoSource {
public:
    virtual int fps() const = 0;
};

// The factories the application registers in its `LayerRegistry` at start-up; absent ones are empty
// functions. Each is called on the main thread.
struct LayerSourceProviders {
    // Writes the picture of a sync placeholder `source`, titled `name`, at the canvas size into `slot`
    // and returns it; null when no picture could be made.
    std::function<std::shared_ptr<FrameSlot>(const std::string &source, const std::string &name,
                                             std::shared_ptr<FrameSlot> slot)>
        slate;
    // Writes the still test pattern of the canvas size into `slot` and returns it; null on failure.
    std::function<std::shared_ptr<FrameSlot>(std::shared_ptr<FrameSlot> slot)> patternFrame;
    std::function<std::shared_ptr<TestCardFrames>(int width, int height)> testCard;
    // A painter of a text layer (no timer) or a timer layer (its timer).
    std::function<std::shared_ptr<TextLayerPainter>(std::shared_ptr<CompositeLayer> layer,
                                                    std::shared_ptr<TimerViewModel> timer)>
        textPainter;
    std::function<std::shared_ptr<TimerHub>()> timerHub;
    // Whether the NDI runtime library is loaded; not registered counts as not available.
    std::function<bool()> ndiAvailable;
    // A receiver of the named NDI source; throws std::exception with the operator's message on failure.
    std::function<std::shared_ptr<NdiReceiver>(const std::string &sourceName)> ndiReceiver;
    // A capture device for an "fmt://" address, not started.
    std::function<std::shared_ptr<CaptureDeviceSource>(const std::string &source)> captureDevice;
    // A screen source for an "fmt://gdigrab" address, not started.
    std::function<std::shared_ptr<ScreenCaptureSource>(const std::string &source)> screenCapture;
};

} // namespace dorv
