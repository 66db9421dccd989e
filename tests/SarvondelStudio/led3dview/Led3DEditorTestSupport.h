#pragma once
// The LED screens editor over the real controller: a project canvas of 1920 × 1080, screens put into the
// project as an operator's earlier session left them, and the stored section read back.
#include "tests/SarvondelStudio/main/ControllerTestSupport.h"

#include "DorvCore/led3d/Led3DSettings.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/Project.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/led3dview/Led3DEditorModel.h"
#include "SarvondelStudio/main/MainLed3DEditorHost.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dorv::test {

class Led3DEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        freshDataFolder();
        CompositeCanvas::set(1920, 1080);
        vm = std::make_unique<MainViewModel>(settings);
    }
    void TearDown() override { vm.reset(); }

    std::shared_ptr<Led3DEditorModel> openModel(Led3DEditorAsker asker = {}) {
        return std::make_shared<Led3DEditorModel>(makeLed3DEditorHost(*vm), std::move(asker));
    }
    // The project's screens as stored (the project's own objects).
    std::vector<std::shared_ptr<Led3DScreen>> stored() const {
        auto section = vm->project()->settings->led3D;
        return section && section->screens ? *section->screens : std::vector<std::shared_ptr<Led3DScreen>>{};
    }
    // Puts screens into the project as if an earlier session had stored them.
    void storeScreens(std::vector<std::shared_ptr<Led3DScreen>> screens) {
        auto section = std::make_shared<Led3DSettings>();
        section->screens = std::move(screens);
        vm->outputs().setLed3D(section);
    }
    static std::shared_ptr<Led3DScreen> screen(const std::string &name, std::int64_t columns, double x = 0) {
        auto s = std::make_shared<Led3DScreen>();
        s->name = name;
        s->columns = columns;
        s->x = x;
        return s;
    }
    int revision() const { return vm->outputs().led3DRevision(); }

    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
};

} // namespace dorv::test
