/*
 * Adapts the main controller to the LED screen editor. It reads the open project's LED 3D
 * settings, writes changes through the outputs controller, and exposes the canvas size and the
 * revision signal editors can watch. The class is private to this file, so `makeLed3DEditorHost`
 * is the only way to obtain one.
 */
#include "SarvondelStudio/main/MainLed3DEditorHost.h"

#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectSettings.h"
#include "SarvondelStudio/led3dview/Led3DEditorHost.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"

namespace dorv {

namespace {

class MainLed3DEditorHost final : public Led3DEditorHost {
public:
    explicit MainLed3DEditorHost(MainViewModel &main) : main_(main) {}

    // Reads through the project and its settings without a check, so an open project with settings
    // must exist when the editor asks.
    std::shared_ptr<Led3DSettings> led3D() const override { return main_.project()->settings->led3D; }
    void setLed3D(const std::shared_ptr<Led3DSettings> &settings) override { main_.outputs().setLed3D(settings); }
    double canvasWidth() const override { return main_.document().canvasWidth(); }
    double canvasHeight() const override { return main_.document().canvasHeight(); }
    // Returns the outputs controller's signal itself by reference, so connections made by the
    // editor attach directly to it.
    Signal<> &led3DRevisionChanged() override { return main_.outputs().led3DRevision.changed; }

private:
    MainViewModel &main_;
};

} // namespace

std::shared_ptr<Led3DEditorHost> makeLed3DEditorHost(MainViewModel &main) {
    return std::make_shared<MainLed3DEditorHost>(main);
}

} // namespace dorv
