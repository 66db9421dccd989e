// The outputs controller's life, its observers of the output settings, the monitors and the keys of
// accepted picture fits.
#include "SarvondelStudio/outputs/OutputsController.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/Project.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/NdiOutputScreen.h"
#include "SarvondelStudio/outputs/OutputsHost.h"

#include <QObject>
#include <QTimer>

#include <climits>
#include <cstdio>
#include <utility>

namespace dorv {

OutputsController::OutputsController(OutputsHost &host, AppSettings &appSettings, OutputsAsker answers)
    : asker(std::move(answers)), host_(host), appSettings_(appSettings), context_(std::make_unique<QObject>()) {
    // The three 3D preferences are loaded before any observer is installed, so loading them
    // neither writes them back to the application settings nor raises `led3DRevision`.
    preview3D.set(appSettings_.preview3D);
    program3D.set(appSettings_.program3D);
    led3DPerson.set(appSettings_.led3DPerson);
    installOutputObservers();
    installAdvancedOutputObservers();
    installSettingsObservers();
}

// The editor's host is released first. Then the canvas observer is removed and the LED sender is
// disposed. Aux outputs are shut down last.
OutputsController::~OutputsController() {
    // The editor's view of the outputs goes first.
    advancedOutputHost_.reset();
    // The program card's canvas observer and the LED's NDI sender thread end with the controller.
    if (programCardObserver_)
        CompositeCanvas::removeObserver(*programCardObserver_);
    if (ledNdiScreen)
        ledNdiScreen->dispose();
    for (const auto &output : auxOutputs())
        output->shutdown();
}

void OutputsController::shutdown() {
    shutdownAuxOutputs();
    // Each timer is stopped and then released, and a null timer is skipped, so calling `shutdown`
    // a second time does nothing to the timers.
    for (auto *timer : {&outputsTimer, &identifyTimer}) {
        if (*timer)
            (*timer)->stop();
        timer->reset();
    }
    // The program card no longer follows the canvas.
    if (programCardObserver_) {
        CompositeCanvas::removeObserver(*programCardObserver_);
        // The id is cleared after removal, so the destructor does not remove the same canvas
        // observer again.
        programCardObserver_.reset();
    }
}

void OutputsController::onAnyChange(const std::function<void()> &notice) {
    // A fold over the pack registers the same `notice` on each named observable. An observable
    // left out of the list below never triggers it.
    auto hook = [&](auto &...properties) { (properties.onNotice(notice), ...); };
    hook(identifying, programTestCard, testCardOnAir, ledScreenRevision, auxOutputs, monitors, selectedMonitor,
         outputTopmost, advancedOutputMode, autoOpenOutput, isOutputActive, outputStatusText, waitScreenMode,
         waitScreenImagePath, canvasMismatch, preview3D, program3D, led3DPerson, led3DRevision);
}

void OutputsController::installSettingsObservers() {
    // A mode change copies the mode into the project's output settings, rebuilds the wait-screen
    // layer, and then marks the project changed unless a project is being loaded.
    waitScreenMode.observe([this](WaitScreenMode) {
        project()->settings->output->waitScreen = waitScreenMode();
        updateWaitScreen();
        markDirtyUnlessLoading();
    });
    // Choosing an image through the browser marks the project, because it then sets the mode.
    waitScreenImagePath.observe([this](const std::optional<std::string> &) {
        project()->settings->output->waitScreenImagePath = waitScreenImagePath();
        updateWaitScreen();
    });
    // Per-computer preferences: the file is written with the next save of the application settings.
    preview3D.observe([this](bool) { appSettings_.preview3D = preview3D(); });
    program3D.observe([this](bool) { appSettings_.program3D = program3D(); });
    // The observer hears the previous value, so the revision rises only on a real change. Setting
    // true while already true stores the setting but leaves `led3DRevision` alone.
    led3DPerson.observe([this](bool previous) {
        appSettings_.led3DPerson = led3DPerson();
        if (previous != led3DPerson())
            led3DRevision.set(led3DRevision() + 1);
    });
}

// ---- Monitors --------------------------------------------------------------------------------------

std::optional<MonitorInfo> OutputsController::monitorFor(const std::vector<MonitorInfo> &list,
                                                         const std::optional<std::string> &deviceName) {
    // The order of preference is the named device, then the first non-primary monitor, then the
    // first of any. For example, with [primary A, B] and name "C" absent from the list, B is
    // returned. With [primary A] alone, A is returned.
    if (deviceName)
        for (const MonitorInfo &monitor : list)
            if (monitor.deviceName == *deviceName)
                return monitor;
    for (const MonitorInfo &monitor : list)
        if (!monitor.isPrimary)
            return monitor;
    if (!list.empty())
        return list.front();
    return std::nullopt;
}

void OutputsController::refreshMonitors() {
    // The preferred name is read before `monitors` is replaced. It is the current selection's
    // device, else the one stored in the project.
    std::optional<std::string> preferred = selectedMonitor() ? std::optional<std::string>(selectedMonitor()->deviceName)
                                                             : project()->settings->output->monitorDeviceName;
    monitors.set(MonitorService::getMonitors());
    const bool wasLoading = loading();
    // Loading is raised only around the re-selection and is then restored to its earlier value,
    // not to false, so a refresh during a project load leaves the load flag on.
    host_.setLoading(true);
    selectedMonitor.set(monitorFor(monitors(), preferred));
    host_.setLoading(wasLoading);
    // Each aux output re-picks by the device name of its current monitor, or with no name when it
    // has none.
    for (const auto &output : auxOutputs())
        output->reselectMonitor(output->selectedMonitor() ? std::optional(output->selectedMonitor()->deviceName)
                                                          : std::nullopt);
}

// ---- Accepted picture fits -------------------------------------------------------------------------

std::uint32_t OutputsController::layoutHash(const ScreenLayout &layout) {
    // FNV-1a over the design size and every slice, so equal layouts give equal keys in every run.
    std::uint32_t hash = 2166136261u;
    // All eight bytes of the value are fed, lowest first, with an xor followed by a multiply for
    // each byte. A value of 1 feeds the byte 1 and then seven zero bytes.
    auto feed = [&hash](std::int64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash ^= std::uint32_t((std::uint64_t(value) >> (8 * i)) & 0xFF);
            hash *= 16777619u;
        }
    };
    // An absent value is written as the 32-bit minimum, which no stored coordinate takes.
    auto feedOptional = [&](const std::optional<std::int64_t> &value) { feed(value.value_or(INT32_MIN)); };
    // The design size is fed first, then the slices in list order, so two layouts with the same
    // slices in a different order get different hashes.
    feedOptional(layout.designWidth());
    feedOptional(layout.designHeight());
    for (const auto &slice : layout.slices()) {
        feed(slice.inX);
        feed(slice.inY);
        feed(slice.inW);
        feed(slice.inH);
        feedOptional(slice.outX);
        feedOptional(slice.outY);
        feedOptional(slice.outW);
        feedOptional(slice.outH);
        feed(slice.orient);
    }
    return hash;
}

std::string OutputsController::fitKey(int width, int height, const MonitorInfo &monitor,
                                      const std::optional<ScreenLayout> &layout) {
    std::string screen =
        "@" + monitor.deviceName + ":" + std::to_string(monitor.width) + "x" + std::to_string(monitor.height);
    // Without a layout, the key is the canvas size plus the screen. A 1920 x 1080 canvas on
    // monitor "M" at 3840 x 2160 gives "1920x1080@M:3840x2160".
    if (!layout)
        return std::to_string(width) + "x" + std::to_string(height) + screen;
    // The buffer holds eight hex digits plus the terminator.
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08X", unsigned(layoutHash(*layout)));
    // With a layout, the canvas size is not part of the key. The design size stands in, falling
    // back to the monitor's size, followed by the layout hash.
    return "S" + std::to_string(layout->designWidth().value_or(monitor.width)) + "x" +
           std::to_string(layout->designHeight().value_or(monitor.height)) + "#" + hash + screen;
}

// ---- What the host gives ---------------------------------------------------------------------------

OutputsController::Weak OutputsController::weak() const {
    // The handle stays true only while `context_` lives, and `context_` is destroyed with the
    // controller.
    return Weak(context_.get(), const_cast<OutputsController *>(this));
}

// This helper and the ones below forward to the host without adding anything.
std::shared_ptr<Project> OutputsController::project() const {
    return host_.project();
}

std::shared_ptr<SwitcherViewModel> OutputsController::switcher() const {
    return host_.switcher();
}

bool OutputsController::loading() const {
    return host_.loading();
}

void OutputsController::markDirty() {
    host_.markDirty();
}

void OutputsController::markDirtyUnlessLoading() {
    host_.markDirtyUnlessLoading();
}

bool OutputsController::isSlaveLocked() const {
    return host_.isSlaveLocked();
}

void OutputsController::setStatus(const std::string &text) {
    host_.setStatusText(text);
}

std::string OutputsController::canvasLabel() const {
    return host_.canvasLabel();
}

void OutputsController::refreshCanvasState() {
    host_.refreshCanvasState();
}

} // namespace dorv
