/*
 * Collects what this machine offers: screens, capture devices with their formats, NDI source
 * names, audio input names and the platform string. gather reads the monitors and the NDI
 * readiness on the calling thread. It then lists devices on a QThreadPool worker and posts the
 * finished LocalResources back to the application object's thread, where the completion runs.
 * ndiReady counts from the first gather of the run and reports NDI ready only 3 seconds later.
 */
#include "SarvondelStudio/sync/LocalSources.h"
#include "DorvCore/sync/SyncProtocol.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/audio/AudioDeviceCatalog.h"
#include "SarvondelStudio/audio/AudioSystem.h"
#include "SarvondelStudio/sources/NdiDiscovery.h"
#include "SarvondelStudio/sources/NdiRuntime.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <cmath>

namespace dorv::LocalSources {

namespace {

// The start of the first gather of this run; main thread only.
double firstGather = 0;
// Stays false until the first gather, when ndiReady records firstGather and sets it.
bool gathered = false;

std::int64_t truncated(double value) {
    // NaN or infinity gives 0; otherwise truncation is toward zero, so 12.7 gives 12 and -3.9
    // gives -3.
    return std::isfinite(value) ? std::int64_t(std::trunc(value)) : 0;
}

} // namespace

std::vector<LocalScreen> screens(const std::vector<MonitorInfo> &monitors) {
    std::vector<LocalScreen> result;
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        const MonitorInfo &monitor = monitors[index];
        LocalScreen screen;
        // Screens are numbered from 1 in the monitor list's order.
        screen.number = std::int64_t(index) + 1;
        screen.x = truncated(monitor.bounds.x());
        screen.y = truncated(monitor.bounds.y());
        screen.width = monitor.width;
        screen.height = monitor.height;
        result.push_back(screen);
    }
    return result;
}

std::vector<LocalCapture> captures(const std::vector<sources::CaptureDevice> &devices) {
    std::vector<LocalCapture> result;
    for (const sources::CaptureDevice &device : devices) {
        LocalCapture capture{device.friendlyName, device.defaultUrl, {}};
        for (const sources::CaptureFormat &format : device.formats)
            capture.formats.push_back({format.width, format.height, format.frameRate, format.url});
        result.push_back(std::move(capture));
    }
    return result;
}

bool ndiReady(double nowSeconds, double &first, bool &started) {
    // Only the first call records the start, so that call returns false. Example: first call at
    // 100.0, then 102.5 gives false and 103.0 gives true.
    if (!started) {
        first = nowSeconds;
        started = true;
    }
    return nowSeconds - first >= 3.0;
}

void gather(std::function<void(LocalResources)> completion) {
    // The monitors and the readiness state are read here on the calling thread; the pool task only
    // receives the results.
    std::vector<LocalScreen> displays = screens(MonitorService::getMonitors());
    bool ready = ndiReady(Clock::seconds(), firstGather, gathered);
    std::shared_ptr<AudioBackend> backend = AudioSystem::backend();
    QThreadPool::globalInstance()->start(
        [displays = std::move(displays), ready, backend, completion = std::move(completion)]() mutable {
            LocalResources resources;
            resources.platform = std::string(SyncProtocol::platformThis);
            resources.captures = captures(sources::CaptureDevices::list());
            // NDI names are listed only when the NDI runtime's functions are available; otherwise
            // the list stays empty.
            if (sources::NdiRuntime::functions())
                for (const auto &entry : sources::NdiDiscovery::snapshot(0))
                    resources.ndiSources.push_back(entry.name);
            if (backend)
                for (const AudioEndpointInfo &device : AudioDeviceCatalog::list(*backend, true))
                    resources.audioInputs.push_back(device.name);
            resources.screens = std::move(displays);
            resources.ndiReady = ready;
            // A queued call on the application object runs the completion on that object's thread,
            // not on the pool worker.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [resources = std::move(resources), completion = std::move(completion)]() mutable {
                    completion(std::move(resources));
                },
                Qt::QueuedConnection);
        });
}

} // namespace dorv::LocalSources
