#pragma once
namespace dorv {
class LayerRegistry;
}
namespace dorv::sources {
// Registers the capture device, screen and NDI factories (and whether NDI is available) in `layers`,
// keeping the other registered factories.
void installProviders(LayerRegistry &layers);
} // namespace dorv::sources
