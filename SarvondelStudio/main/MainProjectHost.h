#pragma once
// What the project controller reads of the main controller and asks of it: the input rows and their
// runtimes, the outputs (through `MainProjectOutputs`) and the show settings the other features hold;
// and the dialogs through which the running program asks the operator. Main thread only; lives as long
// as the main controller.
#include "SarvondelStudio/main/MainProjectOutputs.h"
#include "SarvondelStudio/project/ProjectHost.h"

namespace dorv {

class MainViewModel;
class ProjectController;
struct ProjectAsker;

class MainProjectHost final : public ProjectHost {
public:
    explicit MainProjectHost(MainViewModel &main) : main_(main) {}

    Rows rows() const override;
    void setRows(Rows rows) override;
    std::shared_ptr<MediaItemViewModel> makeRow(std::shared_ptr<MediaItem> item) const override;
    std::shared_ptr<MediaItemViewModel> rowOf(const Uuid &id) const override;
    std::shared_ptr<MediaItemViewModel> selectedItem() const override;
    void select(const std::shared_ptr<MediaItemViewModel> &row) override;
    void clearSelectionQuietly() override;
    void clearInputs() override;
    std::unordered_set<Uuid> policyCellIds() const override;
    void setPolicyGrid(std::optional<std::shared_ptr<CompositionSettings>> grid) override;
    void applyRuntimePolicy(MediaItemViewModel &row, const std::unordered_set<Uuid> *cells) override;
    void applyRuntimePolicyToAll() override;
    void attachTokensOnly(const std::shared_ptr<MediaItemViewModel> &row) override;
    void detach(const std::shared_ptr<MediaItemViewModel> &row) override;
    void probeInput(const std::shared_ptr<MediaItemViewModel> &row) override;
    void rebuildRuntime(const std::shared_ptr<MediaItemViewModel> &row, bool play) override;
    void removeFromComposition(const Uuid &id) override;
    void itemsChanged() override;
    void syncTimers() override;
    void refreshOverlays() override;
    void placeLayers(MediaItemViewModel &row) override;
    void applyClip(MediaItemViewModel &row) override;

    ProjectOutputs &outputs() override { return outputs_; }

    void loadShowSettings(const ProjectSettings &settings, bool local) override;
    void assignShowSettings(const ProjectSettings &settings) override;
    void collectShowSettings(ProjectSettings &settings) const override;
    std::optional<std::string> selectedAudioDevice() const override;

    void markDirty() override;
    bool isSlaveLocked() const override;
    std::string slaveRefusal() const override;
    std::optional<std::string> openProjectQuestion(const ProjectSettings &settings) const override;
    std::optional<std::string> refusePartnerFeature(std::string_view feature) const override;

    // Creates the main controller's project controller over this host, asking through modal dialogs.
    static void create(MainViewModel &main, std::unique_ptr<ProjectHost> &host,
                       std::unique_ptr<ProjectController> &document);
    // The modal alerts, file choosers and the canvas question of the running program.
    static ProjectAsker dialogAsker();

private:
    MainViewModel &main_;
    MainProjectOutputs outputs_{main_};
};

} // namespace dorv
