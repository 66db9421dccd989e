#pragma once
// The settings of the HTTP/TCP control API behind its settings card: the switch, the ports, whether
// other computers may connect, the optional password, and one status line. Owns the host and restarts it on every
// apply. Main thread only.
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/remote/VmixApiHost.h"

#include <memory>
#include <string>

namespace dorv {

class AppSettings;

class ApiViewModel {
public:
    // Copies the stored settings; does not start the host. `save` persists the settings (none: not saved).
    ApiViewModel(VmixShow show, AppSettings &settings, std::function<void(const AppSettings &)> save,
                 VmixApiLimits limits = {});
    ~ApiViewModel();

    bool enabled() const { return enabled_; }
    // A different value applies at once.
    void setEnabled(bool on);
    int httpPort() const { return httpPort_; }
    int tcpPort() const { return tcpPort_; }
    bool listenOnNetwork() const { return listenOnNetwork_; }
    // Stored only; nothing changes until apply().
    void setHttpPort(int port) { httpPort_ = port; }
    void setTcpPort(int port) { tcpPort_ = port; }
    void setListenOnNetwork(bool on) { listenOnNetwork_ = on; }
    // Empty: no password. Stored only, like the ports.
    const std::string &password() const { return password_; }
    void setPassword(std::string password) { password_ = std::move(password); }
    const std::string &statusText() const { return statusText_; }

    // Ports limited to 1...65535 (written back), settings stored and saved, then start().
    void apply();
    // Starts or stops the host as the switch says and refreshes the status line.
    void start();
    // Closes the ports (shutdown).
    void stop();

    VmixApiHost &host() { return *host_; }

    // After any property or the status line changed.
    Signal<> changed;

private:
    void setStatus(std::string text);

    AppSettings &settings_;
    std::function<void(const AppSettings &)> save_;
    std::unique_ptr<VmixApiHost> host_;
    bool enabled_ = true;
    int httpPort_ = 8088;
    int tcpPort_ = 8099;
    bool listenOnNetwork_ = false;
    std::string password_;
    std::string statusText_ = "API desligada.";
};

} // namespace dorv
