#pragma once
// What the parts of the program share, made once by the entry and handed down to the controller, which
// hands each part what it uses: a part is then built in a test with services of the test's own.
//
// Three things every part shares are not in here, because there is one of each per process by nature: the
// GPU programs (`GpuContext::shared()`), which live in the share group of Qt's global GL context that
// every window and offscreen context of the process joins; the capture devices (`LiveSources`), which
// open once on the machine whoever asks; and the canvas size (`CompositeCanvas`), which renderers,
// decoders and new placements on any thread read under its own lock and version.
#include <memory>

namespace dorv {

class LayerRegistry;

struct StudioServices {
    // A registry of the built-in layer kinds and no providers.
    StudioServices();
    ~StudioServices();
    StudioServices(const StudioServices &);
    StudioServices &operator=(const StudioServices &);

    // What layers can play: the one registry of the program, completed at start-up by the parts that
    // provide sources. Never null.
    std::shared_ptr<LayerRegistry> layers;
};

} // namespace dorv
