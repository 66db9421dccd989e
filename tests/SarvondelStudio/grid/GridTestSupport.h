#pragma once
// A grid project on the real controller and engine: clips of one colour made by the ffmpeg program, a grid
// of a few layers and columns, and a grid view model over a host that can pretend to follow a sync master.
#include "../main/ControllerTestSupport.h"
#include "../switcher/SwitcherTestSupport.h"

#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/main/MainGridHost.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"

#include <memory>
#include <string>
#include <vector>

namespace dorv::test {

// The controller's host, with a switch that makes this computer follow a master.
class TestGridHost final : public CompositionGridHost {
public:
    explicit TestGridHost(MainViewModel &main) : main_(main), real_(main) {}
    bool slave = false;
    int saves = 0;
    CompositionEngine &engine() const override { return real_.engine(); }
    std::vector<std::shared_ptr<MediaItemViewModel>> items() const override { return real_.items(); }
    void setStatus(const std::string &text) override { real_.setStatus(text); }
    void markDirty() override {
        ++dirtyMarks;
        real_.markDirty();
    }
    void applyRuntimePolicyToAll() override { real_.applyRuntimePolicyToAll(); }
    void itemsChanged() override { real_.itemsChanged(); }
    bool isSlaveLocked() const override { return slave; }
    AppSettings &appSettings() const override { return real_.appSettings(); }
    void saveSettings() override { ++saves; }
    double canvasWidth() const override { return real_.canvasWidth(); }
    double canvasHeight() const override { return real_.canvasHeight(); }
    void addPaths(const std::vector<std::string> &paths,
                  std::vector<std::shared_ptr<MediaItemViewModel>> &added) override {
        real_.addPaths(paths, added);
    }
    std::shared_ptr<MediaItemViewModel> addLiveInput(std::shared_ptr<MediaItem> item) override {
        return real_.addLiveInput(std::move(item));
    }
    std::shared_ptr<MediaItemViewModel> copyInputForGrid(const Uuid &id) override { return real_.copyInputForGrid(id); }
    void removeItem(const std::shared_ptr<MediaItemViewModel> &row) override { real_.removeItem(row); }
    bool confirmDiscard() override { return real_.confirmDiscard(); }
    void openProjectFile(const std::string &path) override { real_.openProjectFile(path); }
    bool auxShows(const MediaItemViewModel &row) const override { return real_.auxShows(row); }
    int dirtyMarks = 0;

private:
    MainViewModel &main_;
    MainGridHost real_;
};

// A loaded grid project: `layers` × `columns`, with the red clip in (layer 0, column 0) and the blue one
// in (layer 1, column 1) when there are two layers. Clips are 8 s long and cut without a fade.
struct GridProject {
    TempDir dir;
    SmallCanvas canvas;
    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    std::shared_ptr<CompositionSettings> grid;
    std::unique_ptr<TestGridHost> host;
    std::unique_ptr<CompositionViewModel> model;
    double now = 1000; // the view model's clock, seconds

    explicit GridProject(int layers = 2, int columns = 3) {
        freshDataFolder();
        auto project = std::make_shared<Project>();
        project->settings->output->setCanvasSize({320, 180});
        project->items.push_back(MediaItem::fromFile(colourClip(dir.path(), "red", 8).string()));
        project->items.push_back(MediaItem::fromFile(colourClip(dir.path(), "blue", 8).string()));
        grid = std::make_shared<CompositionSettings>();
        grid->enabled = true;
        for (int c = 0; c < columns; ++c)
            grid->columns.push_back(std::make_shared<CompositionColumn>());
        for (int l = 0; l < layers; ++l) {
            auto layer = std::make_shared<CompositionLayer>();
            layer->transition = "Cut";
            if (l < 2 && l < columns)
                layer->cells.push_back(std::make_shared<CompositionCell>(grid->columns[std::size_t(l)]->id,
                                                                         project->items[std::size_t(l)]->id));
            grid->layers.push_back(layer);
        }
        ProjectMode::start(*project->settings, ProjectMode::glimora);
        project->settings->composition = grid;
        vm = std::make_unique<MainViewModel>(settings);
        vm->document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
        grid = vm->composition->model();
        host = std::make_unique<TestGridHost>(*vm);
        model = std::make_unique<CompositionViewModel>(*host);
        model->clock = [this] { return now; };
        model->doubleClickInterval = [] { return 0.4; };
    }
    ~GridProject() {
        model.reset();
        vm->shutdown(nullptr);
    }

    CompositionEngine &engine() { return *vm->composition; }
    // The cell record at a model layer index and a column index of the shown tab.
    std::shared_ptr<CompositionCellViewModel> cell(int layer, int column) {
        return model->cell(grid->layers[std::size_t(layer)]->id, grid->columns[std::size_t(column)]->id);
    }
    Uuid layerId(int layer) const { return grid->layers[std::size_t(layer)]->id; }
    Uuid columnId(int column) const { return grid->columns[std::size_t(column)]->id; }
    // The engine's playing column of a layer, or none.
    std::optional<Uuid> playing(int layer) {
        auto status = engine().layerStatus(layerId(layer));
        if (!status || status->phase == LayerPhase::empty)
            return std::nullopt;
        return status->columnId;
    }
    std::string status() const { return vm->statusText(); }
};

} // namespace dorv::test
