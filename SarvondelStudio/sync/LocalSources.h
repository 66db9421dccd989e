#pragma once
// This computer's devices offered to a sync master for matching: capture devices, screens, NDI sources
// and audio inputs. Main thread.
#include "DorvCore/syncdoc/ResourceMatching.h"

#include <functional>

namespace dorv {

namespace LocalSources {
// Gathers the devices; `done` runs later on the main thread with the result.
void gather(std::function<void(LocalResources)> done);
} // namespace LocalSources

} // namespace dorv
