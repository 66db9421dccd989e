#pragma once
// The show as the remote control reaches it, read from and run on the main controller: its inputs and
// engines, the values the API's functions set, the status line and the command table. Main thread only;
// lives as long as the controller.
#include "SarvondelStudio/remote/RemoteShow.h"

namespace dorv {

class MainViewModel;

class MainRemoteShow final : public RemoteShow {
public:
    explicit MainRemoteShow(MainViewModel &main) : main_(main) {}

    std::shared_ptr<Project> project() const override;
    std::optional<std::string> projectPath() const override;
    const std::vector<std::shared_ptr<MediaItemViewModel>> &items() const override;
    SwitcherViewModel &switcher() const override;
    SwitcherControl &switcherControl() const override;
    CompositionEngine *composition() const override;
    std::shared_ptr<EncodingViewModel> encoding() const override;
    std::shared_ptr<AuxOutputViewModel> aux() const override;
    std::vector<std::shared_ptr<AuxOutputViewModel>> auxOutputs() const override;
    std::shared_ptr<TimerViewModel> activeTimer() const override;
    float programPeak() const override;
    Observable<int> &fadeMs() const override;
    Observable<int> &volume() const override;
    Observable<bool> &mute() const override;
    Observable<bool> &isOutputActive() const override;
    void setStatus(const std::string &text) override;
    void renameItem(const std::shared_ptr<MediaItemViewModel> &row, const std::string &name) override;
    std::optional<std::string> saveUnasked(const std::string &path) override;
    bool admits(std::string_view id) const override;
    void runCommand(std::string_view id, SyncEventCause cause, std::optional<TransitionKind> kind,
                    std::optional<std::int64_t> fadeMs) override;
    void later(std::function<void()> work) override;

private:
    MainViewModel &main_;
};

} // namespace dorv
