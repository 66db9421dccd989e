/*
 * Builds the two remote-control models over the show. createRemote() wires the vMix-compatible
 * API's callbacks to VmixState and VmixFunctions over the RemoteShow and the shared sync state. It
 * then creates the OSC model with an adapter over this controller and starts both, the API first.
 * stopRemote() stops each model that exists, and both save their settings through SettingsService.
 */
#include "SarvondelStudio/remote/RemoteController.h"

#include "DorvCore/composition/CompositionApiSnapshot.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/remote/ApiViewModel.h"
#include "SarvondelStudio/remote/OscViewModel.h"
#include "SarvondelStudio/remote/RemoteShow.h"
#include "SarvondelStudio/remote/VmixFunctions.h"
#include "SarvondelStudio/remote/VmixState.h"

namespace dorv {

namespace {

// A plain function that both models take as their save callback.
void saveSettings(const AppSettings &settings) {
    SettingsService::save(settings);
}

// The show as the OSC server sees it. Held by the server, which the controller stops before it goes, so
// the reference never outlives it in use.
class ShowOscApp final : public OscApp {
public:
    explicit ShowOscApp(RemoteController &remote) : remote_(remote) {}

    // Slave only when a sync state exists, its check is set and the check reports a lock; a
    // missing check counts as not locked.
    bool isSlave() const override {
        const auto &sync = remote_.remoteSync;
        return sync && sync->isSlaveLocked && sync->isSlaveLocked();
    }
    // Each call goes through show(), so the adapter keeps no grid pointer of its own.
    CompositionControl &compositionControl() override { return *remote_.show().composition(); }
    void commitPending() override { remote_.show().composition()->commitPending(); }
    std::optional<CompositionApiSnapshot> compositionSnapshot() override {
        return VmixState::compositionSnapshot(remote_.show());
    }

private:
    RemoteController &remote_;
};

} // namespace

RemoteController::RemoteController(std::unique_ptr<RemoteShow> show, AppSettings &settings)
    : remoteSync(std::make_shared<RemoteSyncState>()), show_(std::move(show)), settings_(settings) {}

RemoteController::~RemoteController() = default;

void RemoteController::createRemote() {
    VmixShow vmix;
    RemoteShow &show = *show_;
    // The show is captured by reference and the sync state by a copied shared pointer, so a later
    // reassignment of remoteSync does not reach callbacks already handed to the API.
    vmix.xml = [&show, sync = remoteSync] { return VmixState::buildXml(show, *sync); };
    vmix.tally = [&show] { return VmixState::tally(show, VmixState::compositionSnapshot(show)); };
    vmix.run = [&show, sync = remoteSync](const std::string &name, const ApiQuery &params) {
        return VmixFunctions::execute(show, name, params, *sync);
    };
    vmix.pushState = [&show] {
        const auto snapshot = VmixState::compositionSnapshot(show);
        return std::make_pair(VmixState::tally(show, snapshot), VmixState::activators(show, snapshot));
    };
    api = std::make_shared<ApiViewModel>(std::move(vmix), settings_, saveSettings);
    // createOsc() only constructs; the socket opens in osc->start() below, after the API has
    // started.
    createOsc();
    api->start();
    osc->start();
}

void RemoteController::stopRemote() {
    // Either model may be absent when createRemote() never ran, hence the checks.
    if (api)
        api->stop();
    stopOsc();
}

void RemoteController::createOsc() {
    // The adapter holds *this by reference and the OscHost inside keeps the adapter, which is why
    // stopOsc() has to run before the controller is destroyed.
    osc = std::make_shared<OscViewModel>(std::make_shared<ShowOscApp>(*this), settings_, saveSettings);
}

void RemoteController::stopOsc() {
    if (osc)
        osc->stop();
}

} // namespace dorv
