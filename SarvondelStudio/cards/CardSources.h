#pragma once

namespace dorv {
class LayerRegistry;
}

namespace dorv::CardSources {

// Registers the painters of slates, the still test pattern, test cards, text and timer layers, the shared
// timer hub and the image layers in `layers`, keeping every other registered factory. Called once at
// start-up (and by tests) on the main thread.
void install(LayerRegistry &layers);

// Registers the factory of image layers (the picture of the layer's file, decoded once) in `layers`, in
// place of any before. Part of `install`. Any thread.
void addImageLayers(LayerRegistry &layers);

} // namespace dorv::CardSources
