#pragma once
// The remote control of the show, one of the main controller's duties: the HTTP/TCP control API and the
// OSC server with their settings models, starting them once the show exists and stopping them at
// shutdown, and what the API knows of the sync role. It reaches the show only through `RemoteShow`.
// Main thread only.
#include <memory>

namespace dorv {

class AppSettings;
class ApiViewModel;
class OscViewModel;
class RemoteShow;
struct RemoteSyncState;

class RemoteController {
public:
    // `settings` is shared with the application and outlives the controller. Starts nothing.
    RemoteController(std::unique_ptr<RemoteShow> show, AppSettings &settings);
    // Only releases what it holds: stopping is `stopRemote`'s job.
    ~RemoteController();
    RemoteController(const RemoteController &) = delete;
    RemoteController &operator=(const RemoteController &) = delete;

    // Creates the remote-control models and starts them once; stops their hosts at shutdown.
    void createRemote();
    void stopRemote();
    // OSC remote control: creates `osc` without starting it; stops its server.
    void createOsc();
    void stopOsc();

    // The show the API's functions and state document act on.
    RemoteShow &show() const { return *show_; }

    std::shared_ptr<ApiViewModel> api;
    std::shared_ptr<OscViewModel> osc;
    // What the remote API knows of the sync role; a test may set it.
    std::shared_ptr<RemoteSyncState> remoteSync;

private:
    std::unique_ptr<RemoteShow> show_;
    AppSettings &settings_;
};

} // namespace dorv
