#pragma once
// What this computer offers for matching the master's devices: its platform, capture devices with
// their formats, displays, the NDI sources it sees and its audio inputs. Displays are read on the main
// thread; devices are listed on a worker so slow device queries never hold up the window.
#include "DorvCore/syncdoc/ResourceMatching.h"
#include "SarvondelStudio/foundation/MonitorService.h"
#include "SarvondelStudio/sources/CaptureDevices.h"

#include <functional>
#include <string>
#include <vector>

namespace dorv::LocalSources {

// Collects afresh and returns at once; `completion` runs later on the main thread with the record (a
// completion that outlives its owner guards itself). NDI sources count as complete (`ndiReady`) only
// once 3 seconds have passed since the first call of the run. Main thread.
void gather(std::function<void(LocalResources)> completion);

// The record's parts, from the lists they are made of.
std::vector<LocalScreen> screens(const std::vector<MonitorInfo> &monitors);
std::vector<LocalCapture> captures(const std::vector<sources::CaptureDevice> &devices);
// Whether 3 seconds have passed since the first call, whose time `first` keeps (`started` false: none yet).
bool ndiReady(double nowSeconds, double &first, bool &started);

} // namespace dorv::LocalSources
