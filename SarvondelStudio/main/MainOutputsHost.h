#pragma once
// The main controller as the outputs controller's host, and the dialogs the outputs ask the operator
// through in the running program. Main thread only.
#include "SarvondelStudio/outputs/OutputsHost.h"

namespace dorv {

class MainViewModel;
struct OutputsAsker;

class MainOutputsHost final : public OutputsHost {
public:
    explicit MainOutputsHost(MainViewModel &main) : main_(main) {}

    std::shared_ptr<Project> project() const override;
    std::shared_ptr<SwitcherViewModel> switcher() const override;
    bool loading() const override;
    void setLoading(bool loading) override;
    void markDirty() override;
    void markDirtyUnlessLoading() override;
    std::string statusText() const override;
    void setStatusText(const std::string &text) override;
    bool isSlaveLocked() const override;
    std::vector<std::shared_ptr<MediaItemViewModel>> items() const override;
    void applyRuntimePolicyToAll() override;
    FrameRateChoice outputFrameRate() const override;
    std::string canvasLabel() const override;
    void refreshCanvasState() override;
    bool encodingOnAir() const override;
    std::shared_ptr<AdvancedOutputHost> makeAdvancedOutputHost() override;

    // The fit question, the yes/no alert and the image chooser of the running program.
    static OutputsAsker dialogs();

private:
    MainViewModel &main_;
};

} // namespace dorv
