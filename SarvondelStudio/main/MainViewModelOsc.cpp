// The OSC remote control of the controller: the adapter through which the OSC server reaches the grid,
// and the settings model that owns the server.
#include "DorvCore/composition/CompositionApiSnapshot.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/main/VmixFunctions.h"
#include "SarvondelStudio/main/VmixState.h"
#include "SarvondelStudio/remote/OscViewModel.h"

namespace dorv {

namespace {

// The controller as the OSC server sees it. Held by the server, which the controller stops before it
// goes, so the reference never outlives it in use.
class MainOscApp final : public OscApp {
public:
    explicit MainOscApp(MainViewModel &main) : main_(main) {}

    bool isSlave() const override {
        const auto &sync = main_.remoteSync;
        return sync && sync->isSlaveLocked && sync->isSlaveLocked();
    }
    CompositionControl &compositionControl() override { return *main_.composition; }
    void commitPending() override { main_.composition->commitPending(); }
    std::optional<CompositionApiSnapshot> compositionSnapshot() override {
        return VmixState::compositionSnapshot(main_);
    }

private:
    MainViewModel &main_;
};

} // namespace

void MainViewModel::createOsc() {
    osc = std::make_shared<OscViewModel>(std::make_shared<MainOscApp>(*this), appSettings,
                                         [](const AppSettings &settings) { SettingsService::save(settings); });
}

void MainViewModel::stopOsc() {
    if (osc)
        osc->stop();
}

} // namespace dorv
