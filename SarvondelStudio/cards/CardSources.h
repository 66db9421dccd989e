#pragma once

namespace dorv::CardSources {

// Registers the painters of slates, the still test pattern, test cards, text and timer layers and the
// shared timer hub with the layer runtimes, keeping every other registered factory. Called once at
// start-up (and by tests) on the main thread.
void install();

} // namespace dorv::CardSources
