#pragma once
namespace dorv::sources {
// Registers the capture device, screen and NDI factories (and whether NDI is available) with the layer
// runtimes, keeping the other registered factories.
void installProviders();
} // namespace dorv::sources
