#pragma once
// The settings of the OSC server behind its settings card: the switch, the UDP port, the host and port
// that receive the grid's state without asking, and a status line refreshed every second while the
// server runs. Owns the server and restarts it on every apply. Main thread only.
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/remote/OscHost.h"

#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace dorv {

class AppSettings;

class OscViewModel {
public:
    // Copies the stored settings; does not start the server. `save` persists the settings (none: not
    // saved); `log` as for OscHost.
    OscViewModel(std::shared_ptr<OscApp> app, AppSettings &settings, std::function<void(const AppSettings &)> save,
                 std::function<void(const std::string &)> log = {}, OscLimits limits = {});
    ~OscViewModel();

    bool enabled() const { return enabled_; }
    // A different value applies at once.
    void setEnabled(bool on);
    int port() const { return port_; }
    const std::string &feedbackHost() const { return feedbackHost_; }
    int feedbackPort() const { return feedbackPort_; }
    // Stored only; nothing changes until apply().
    void setPort(int port) { port_ = port; }
    void setFeedbackHost(std::string host) { feedbackHost_ = std::move(host); }
    void setFeedbackPort(int port) { feedbackPort_ = port; }
    const std::string &statusText() const { return statusText_; }

    // Ports limited to 1...65535 (written back), host trimmed, settings stored and saved, then start().
    void apply();
    // Starts or stops the server as the switch says and refreshes the status line.
    void start();
    // Stops the status timer and the server (shutdown).
    void stop();
    // Reads the server's status into the status line now (the timer does it every second).
    void refreshStatus();

    OscHost &host() { return *host_; }
    bool statusTimerRunning() const;

    // The status line for a server status at `now` (Clock::seconds()).
    static std::string describe(const OscStatus &status, double now);
    // An interval as "N s", "N min" or "N h", whole units, rounded down.
    static std::string ago(double seconds);

    // After any property or the status line changed.
    Signal<> changed;

private:
    void setStatusTimer(bool running);
    void setStatus(std::string text);

    AppSettings &settings_;
    std::function<void(const AppSettings &)> save_;
    std::unique_ptr<OscHost> host_;
    std::unique_ptr<QTimer> statusTimer_;
    bool enabled_ = false;
    int port_ = 7000;
    std::string feedbackHost_;
    int feedbackPort_ = 7001;
    std::string statusText_ = "OSC desligado.";
};

} // namespace dorv
