#pragma once
// Layer registries for tests that play layers as the program does.
#include "SarvondelStudio/cards/CardSources.h"
#include "SarvondelStudio/render/LayerRegistry.h"
#include "SarvondelStudio/render/StudioServices.h"

#include <memory>

namespace dorv::test {

// The built-in kinds, image layers and the cards' painters and timer hub, as the program registers them;
// no live sources.
inline std::shared_ptr<LayerRegistry> programLayers() {
    auto layers = std::make_shared<LayerRegistry>();
    CardSources::install(*layers);
    return layers;
}

// Services whose registry is `programLayers()`.
inline StudioServices programServices() {
    StudioServices services;
    CardSources::install(*services.layers);
    return services;
}

} // namespace dorv::test
