#pragma once

namespace dorv::CardSources {

// Registers the painters of slates, the still test pattern, test cards, text and timer layers, the shared
// timer hub and the image layers with the layer runtimes, keeping every other registered factory. Called
// once at start-up (and by tests) on the main thread.
void install();

// Registers the factory of image layers (the picture of the layer's file, decoded once) with the layer
// kinds, in place of any before. Part of `install`. Any thread.
void addImageLayers();

} // namespace dorv::CardSources
