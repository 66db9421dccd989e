/*
 * Registers one provider callback in the layer registry that sets the capture device, screen
 * capture, NDI availability and NDI receiver factories to this module's implementations.
 */
#include "SarvondelStudio/sources/LiveSourceProviders.h"

#include "SarvondelStudio/render/LayerRegistry.h"
#include "SarvondelStudio/sources/CaptureDeviceSource.h"
#include "SarvondelStudio/sources/NdiReceiver.h"
#include "SarvondelStudio/sources/ScreenCaptureSource.h"

namespace dorv::sources {

void installProviders(LayerRegistry &layers) {
    layers.provide([](LayerSourceProviders &providers) {
        // Each factory call builds a new source from the source text.
        providers.captureDevice = [](const std::string &source) -> std::shared_ptr<dorv::CaptureDeviceSource> {
            return CaptureDeviceSource::make(source);
        };
        providers.screenCapture = [](const std::string &source) -> std::shared_ptr<dorv::ScreenCaptureSource> {
            return ScreenCaptureSource::make(source);
        };
        // Asked at each call, not once when the providers are installed.
        providers.ndiAvailable = [] { return NdiRuntime::functions().has_value(); };
        providers.ndiReceiver = [](const std::string &name) -> std::shared_ptr<dorv::NdiReceiver> {
            return std::make_shared<NdiReceiver>(name);
        };
    });
}

} // namespace dorv::sources
