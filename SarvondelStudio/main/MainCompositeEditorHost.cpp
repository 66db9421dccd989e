/*
 * Gives the composite input editor a host over the main view model and a file asker over the
 * application's open dialog. The host reaches the model through a QPointer, so every call after
 * the model is destroyed returns empty, false or null, or changes nothing. Settings changes are
 * saved at once; place preset changes go into the project and mark it unsaved.
 */
#include "SarvondelStudio/main/MainCompositeEditorHost.h"

#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectSettings.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/foundation/widgets/Dialogs.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/RuntimePool.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"

#include <QPointer>
#include <QStringList>

namespace dorv {

namespace {

// Forwards to the controller while it exists; answers empty once it is gone.
class MainCompositeEditorHost final : public CompositeEditorHost {
public:
    explicit MainCompositeEditorHost(MainViewModel &main) : main_(&main) {}

    std::vector<std::shared_ptr<MediaItemViewModel>> items() const override {
        return main_ ? main_->inputs().items() : std::vector<std::shared_ptr<MediaItemViewModel>>{};
    }
    bool editorCenterOrigin() const override { return main_ && main_->appSettings.editorCenterOrigin; }
    void setEditorCenterOrigin(bool on) override {
        if (!main_)
            return;
        main_->appSettings.editorCenterOrigin = on;
        // The preference is written to the settings store immediately, not with the project.
        SettingsService::save(main_->appSettings);
    }
    std::optional<std::vector<PlacePreset>> placePresets() const override {
        auto project = main_ ? main_->project() : nullptr;
        // No project and a project without presets both read as nullopt.
        return project ? project->settings->placePresets : std::nullopt;
    }
    void setPlacePresets(std::optional<std::vector<PlacePreset>> presets) override {
        auto project = main_ ? main_->project() : nullptr;
        if (!project)
            return;
        project->settings->placePresets = std::move(presets);
        // Place presets live in the project, so changing them marks the project unsaved; without a
        // project nothing changes.
        main_->markDirty();
    }
    void syncTimers() override {
        if (main_)
            main_->inputs().syncTimers();
    }
    RuntimeReaper *reaper() override {
        // Null when there is no grid engine as well as when the model is gone.
        return main_ && main_->composition ? main_->composition->pool().reaper().get() : nullptr;
    }

private:
    QPointer<MainViewModel> main_;
};

} // namespace

std::shared_ptr<CompositeEditorHost> makeCompositeEditorHost(MainViewModel &main) {
    return std::make_shared<MainCompositeEditorHost>(main);
}

CompositeEditorFileAsker compositeEditorFileAsker() {
    return [](const std::string &title, const std::vector<std::string> &extensions) -> std::optional<std::string> {
        QStringList list;
        // Extensions are passed as given; a cancelled dialog gives nullopt, and only the first
        // chosen file is used.
        for (const auto &extension : extensions)
            list << QString::fromStdString(extension);
        auto chosen = Dialogs::openFiles(QString::fromStdString(title), list, false, false);
        if (chosen.empty())
            return std::nullopt;
        return chosen.front();
    };
}

} // namespace dorv
