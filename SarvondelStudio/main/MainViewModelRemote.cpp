// The remote-control models of the controller: the HTTP/TCP control API (OSC: MainViewModelOsc.cpp).
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/main/VmixFunctions.h"
#include "SarvondelStudio/main/VmixState.h"
#include "SarvondelStudio/remote/ApiViewModel.h"
#include "SarvondelStudio/remote/OscViewModel.h"

namespace dorv {

// Creates the sync state and the API's callbacks, which read the controller each time they are
// called. Then the API and OSC models are created and both servers started.
void MainViewModel::createRemote() {
    remoteSync = std::make_shared<RemoteSyncState>();
    VmixShow show;
    show.xml = [this] { return VmixState::buildXml(*this); };
    show.tally = [this] { return VmixState::tally(*this, VmixState::compositionSnapshot(*this)); };
    // The sync state is captured by shared_ptr, so the callback keeps it alive.
    show.run = [this, sync = remoteSync](const std::string &name, const ApiQuery &params) {
        return VmixFunctions::execute(*this, name, params, *sync);
    };
    show.pushState = [this] {
        // One snapshot feeds both the tally and the activators, so both describe the same grid
        // state.
        const auto snapshot = VmixState::compositionSnapshot(*this);
        return std::make_pair(VmixState::tally(*this, snapshot), VmixState::activators(*this, snapshot));
    };
    api = std::make_shared<ApiViewModel>(std::move(show), appSettings,
                                         [](const AppSettings &settings) { SettingsService::save(settings); });
    createOsc();
    api->start();
    osc->start();
}

void MainViewModel::stopRemote() {
    // Both servers are stopped, API first and then OSC.
    if (api)
        api->stop();
    stopOsc();
}

} // namespace dorv
