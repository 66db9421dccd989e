#pragma once
// The main controller as the sync feature's host: the project, the controller's own state and the
// operations that take over a master's project (the whole project, its changes, overlay events and the
// quiet save of the master's project copy). Main thread only.
#include "SarvondelStudio/sync/SyncAppHost.h"

namespace dorv {

class MainViewModel;

class MainSyncHost final : public SyncAppHost {
public:
    explicit MainSyncHost(MainViewModel &main) : main_(main) {}

    AppSettings &appSettings() override;
    std::shared_ptr<Project> project() const override;
    SwitcherViewModel &switcher() override;
    CompositionEngine &composition() override;
    CompositionViewModel *compositionViewModel() override;
    EncodingViewModel &encoding() override;
    InputsController &inputs() override;
    OutputsController &outputs() override;
    AudioController &audio() override;

    Uuid syncDocId() const override;
    bool applyingSync() const override;
    void setApplyingSync(bool on) override;
    std::string statusText() const override;
    void setStatusText(const std::string &text) override;
    int fadeMs() const override;
    double canvasWidth() const override;
    double canvasHeight() const override;
    bool confirmDiscard() override;
    FrameRateChoice outputFrameRate() const override;
    bool showRecordWarning() const override;
    void setShowRecordWarning(bool on) override;
    std::function<bool()> onAirProvider() override;
    void syncLinkChanged() override;
    void requestAttention() override;

    void syncLoadProject(std::shared_ptr<Project> project, const Uuid &docId,
                         const std::optional<std::string> &path) override;
    void syncApply(const DocApplyPlan &plan, std::optional<std::int64_t> programPositionMs) override;
    void applyOverlay(const std::shared_ptr<MediaItemViewModel> &row, bool on, double lateMs) override;
    void syncSaveQuietly(const std::string &path) override;

    // The text of a failed quiet save, before the error's description.
    static constexpr const char *saveFailedText = "Não foi possível guardar a cópia do projeto do master: ";

private:
    MainViewModel &main_;
};

} // namespace dorv
