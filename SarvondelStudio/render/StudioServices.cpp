/*
 * Each default-built set of services makes a fresh layer registry; copies share that one registry
 * through the shared pointer.
 */
#include "SarvondelStudio/render/StudioServices.h"

#include "SarvondelStudio/render/LayerRegistry.h"

namespace dorv {

StudioServices::StudioServices() : layers(std::make_shared<LayerRegistry>()) {}
StudioServices::~StudioServices() = default;
StudioServices::StudioServices(const StudioServices &) = default;
StudioServices &StudioServices::operator=(const StudioServices &) = default;

} // namespace dorv
