#pragma once
// The project controller's view of the outputs: the LED monitor and its fit to the canvas, the aux
// outputs' screens, and which outputs are on, over the main controller's outputs controller. Main
// thread only; lives as long as the main controller.
#include "SarvondelStudio/project/ProjectOutputs.h"

namespace dorv {

class MainViewModel;

class MainProjectOutputs final : public ProjectOutputs {
public:
    explicit MainProjectOutputs(MainViewModel &main) : main_(main) {}

    std::optional<MonitorInfo> ledMonitor() const override;
    bool isOutputActive() const override;
    bool ledHasLayout() const override;
    void acceptOutputFit(int width, int height) override;
    void refreshOutputFit() override;
    void collectAuxOutputs(ProjectSettings &settings) override;
    void reloadAuxScreens() override;
    void outputSettingsChanged() override;
    void outputsFollowProject() override;
    void rebuildOutputLayouts() override;
    void updateWaitScreen() override;
    void captureOutputs(SessionState &session) const override;
    void restoreOutputs(const SessionState &session) override;
    void autoOpenOutputs() override;

private:
    MainViewModel &main_;
};

} // namespace dorv
