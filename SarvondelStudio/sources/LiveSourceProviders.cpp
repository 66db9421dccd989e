#include "SarvondelStudio/sources/LiveSourceProviders.h"

#include "SarvondelStudio/render/LayerSourceProviders.h"
#include "SarvondelStudio/sources/CaptureDeviceSource.h"
#include "SarvondelStudio/sources/ScreenCaptureSource.h"

namespace dorv::sources {

void installProviders() {
    LayerSourceProviders providers = LayerSourceProviders::current();
    providers.captureDevice = [](const std::string &source) -> std::shared_ptr<dorv::CaptureDeviceSource> {
        return CaptureDeviceSource::make(source);
    };
    providers.screenCapture = [](const std::string &source) -> std::shared_ptr<dorv::ScreenCaptureSource> {
        return ScreenCaptureSource::make(source);
    };
    LayerSourceProviders::install(std::move(providers));
}

} // namespace dorv::sources
