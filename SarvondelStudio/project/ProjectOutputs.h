#pragma once
// What the project controller reads of the outputs and asks of them when a project is opened, saved,
// rescaled or restored. The main controller implements it over the outputs controller. Main thread only;
// lives as long as the project controller.
#include "SarvondelStudio/foundation/MonitorService.h"

#include <optional>

namespace dorv {

class ProjectSettings;
struct SessionState;

class ProjectOutputs {
public:
    virtual ~ProjectOutputs() = default;

    // The LED output's monitor.
    virtual std::optional<MonitorInfo> ledMonitor() const = 0;
    virtual bool isOutputActive() const = 0;
    // The LED output is drawn through a slice layout.
    virtual bool ledHasLayout() const = 0;
    // The fit of the LED monitor to this canvas size counts as accepted.
    virtual void acceptOutputFit(int width, int height) = 0;
    // Recomputes the texts that say how the canvas fits the LED monitor.
    virtual void refreshOutputFit() = 0;
    // The aux outputs write their screens into the settings, or read them back after a rescale.
    virtual void collectAuxOutputs(ProjectSettings &settings) = 0;
    virtual void reloadAuxScreens() = 0;
    // The outputs hear that the project's output settings were replaced.
    virtual void outputSettingsChanged() = 0;
    // The output layouts, the wait screen, the status and the test cards follow the project.
    virtual void outputsFollowProject() = 0;
    virtual void rebuildOutputLayouts() = 0;
    virtual void updateWaitScreen() = 0;
    // Which outputs are on, and switching those of a record back on.
    virtual void captureOutputs(SessionState &session) const = 0;
    virtual void restoreOutputs(const SessionState &session) = 0;
    // A project just opened switches on the outputs its settings ask for.
    virtual void autoOpenOutputs() = 0;
};

} // namespace dorv
