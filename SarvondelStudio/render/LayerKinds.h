#pragma once
// The sources of a layer runtime, one factory per layer kind. The composite renderer looks the kind up in
// its `LayerRegistry` instead of switching over it, so a part that plays a new kind of layer (or plays one
// differently) registers its factory there and touches nothing else.
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/ModelEnums.h"
#include "SarvondelStudio/render/LayerSourceProviders.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace dorv {

class ClipAudioDecoder;
class FrameSlot;
class LayerRuntime;
class LayerVideoDecoder;
class LayerVideoSource;

// What a factory gets from the renderer for one new runtime. Main thread, for the factory's call only.
struct LayerBuild {
    std::shared_ptr<LayerRuntime> runtime; // the runtime to give its sources
    std::shared_ptr<CompositeLayer> layer; // its definition
    LayerData data;                        // a snapshot of the definition
    LayerSourceProviders providers;        // the providers registered at the time
    CompositeCanvas::Size canvas;          // the canvas size at the time
    std::string ownerName;                 // the name of the input that holds the layer
    bool loop = false;                     // the layer's or the renderer's loop flag
    float audioGain = 0;                   // the gain a new sound starts with
    // The renderer's reactions; each holds the renderer and the runtime weakly.
    std::function<void()> onVideoEnd;
    std::function<void()> onAudioEnd;
    // Follows a video source's size reports and failures on the runtime.
    std::function<void(const std::shared_ptr<LayerVideoSource> &)> hookVideo;
    // Makes the renderer follow the shared timers' re-binding.
    std::function<void()> hookTimers;

    // The sound of the layer's source, set on the runtime, its end reported to `onAudioEnd`.
    std::shared_ptr<ClipAudioDecoder> makeAudio() const;
    // The video decoder of the layer's source, set on the runtime and hooked (its end is not).
    std::shared_ptr<LayerVideoDecoder> makeVideoDecoder() const;
};

// Gives the runtime in `build` the sources of its kind; errors are set on the runtime. Main thread.
using LayerFactory = std::function<void(LayerBuild &build)>;

namespace LayerKinds {

// The factories of the kinds the renderer plays by itself; a `LayerRegistry` starts with them.
std::map<LayerSourceKind, LayerFactory> builtIn();

// The handler of a source's size reports: the layer takes the new size, then the rate `rate` reads
// (none: the layer's rate is left as it is). Holds the layer weakly.
std::function<void(int, int)> sizeReporter(std::weak_ptr<LayerRuntime> runtime,
                                           std::function<std::optional<double>()> rate);

// Writes the colour of `text` into `slot`; unparsable text is opaque black. False when no buffer could
// be made (the slot then keeps what it had).
bool writeColour(FrameSlot &slot, const std::string &text);

} // namespace LayerKinds

} // namespace dorv
