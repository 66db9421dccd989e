#pragma once
// The picture of the clip grid as its engine builds it on every grid tick: per grid layer the clip on
// air and the one fading out, with their placements and the layer's fade. The engine writes a frame into
// the switcher, whose program compositor turns it into layer groups on its own thread; the renderers it
// names are shared, never owned by the frame alone.
#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/model/InputGeometry.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace dorv {

class CompositeRenderer;

struct CompositionFrameLayer {
    Uuid layerId;
    BlendMode blend = BlendMode::alpha;
    double gain = 1;                             // 0..1, the grid layer's opacity
    std::shared_ptr<CompositeRenderer> current;  // null: nothing on air
    std::shared_ptr<CompositeRenderer> outgoing; // null: nothing fading out
    double fadeStartMs = 0;                      // monotonic ms (Clock::seconds() x 1000)
    int fadeMs = 0;                              // 0: no crossfade
    std::optional<InputGeometry> currentGeometry;
    std::optional<InputGeometry> outgoingGeometry;
};

struct CompositionFrame {
    std::int64_t generation = 0;
    double master = 1; // the grid master fader, 0..1
    std::vector<CompositionFrameLayer> layers;
};

} // namespace dorv
