/*
 * Keeps the OSC settings card's values and turns them into runs of the owned OscHost. The
 * constructor copies the stored settings, and the setters only store. apply() clamps the ports,
 * writes and saves the settings, then calls start(), which stops or starts the host. While the
 * host runs, a one-second Qt timer calls refreshStatus(), which renders the host's status through
 * describe() and ago() and emits changed only when the text differs. stop() drops the timer before
 * stopping the host, and the destructor calls it.
 */
#include "SarvondelStudio/remote/OscViewModel.h"

#include "DorvCore/util/Clock.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/foundation/AppSettings.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dorv {

namespace {

// Settings hold 64-bit ports, and clamping to the int range keeps the narrowing defined:
// 5000000000 becomes 2147483647, which apply() later pulls down to 65535.
int storedPort(std::int64_t value) {
    return int(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

OscViewModel::OscViewModel(std::shared_ptr<OscApp> app, AppSettings &settings,
                           std::function<void(const AppSettings &)> save, std::function<void(const std::string &)> log,
                           OscLimits limits)
    : settings_(settings), save_(std::move(save)),
      host_(std::make_unique<OscHost>(std::move(app), std::move(log), limits)) {
    // Values are copied unchecked here; the range check happens only in apply().
    port_ = storedPort(settings.oscPort);
    feedbackHost_ = settings.oscFeedbackHost.value_or("");
    feedbackPort_ = storedPort(settings.oscFeedbackPort);
    enabled_ = settings.oscEnabled;
}

OscViewModel::~OscViewModel() {
    stop();
}

void OscViewModel::setEnabled(bool on) {
    // An unchanged switch does nothing, so there is no save and no restart of the server.
    if (on == enabled_)
        return;
    enabled_ = on;
    changed.emit();
    // Switching runs the whole apply(), so port and host edits not yet applied are also saved and
    // used.
    apply();
}

void OscViewModel::apply() {
    // Out-of-range ports are pulled into 1...65535 (0 becomes 1, 70000 becomes 65535), and the
    // corrected values are written back into the fields the card shows.
    const int port = std::clamp(port_, 1, 65535);
    const int feedbackPort = std::clamp(feedbackPort_, 1, 65535);
    const bool corrected = port != port_ || feedbackPort != feedbackPort_;
    port_ = port;
    feedbackPort_ = feedbackPort;
    const std::string host(TextTrim::whitespace(feedbackHost_));
    settings_.oscEnabled = enabled_;
    settings_.oscPort = port;
    // A host that trims to nothing is stored as absent rather than as an empty string.
    settings_.oscFeedbackHost = host.empty() ? std::nullopt : std::optional<std::string>(host);
    settings_.oscFeedbackPort = feedbackPort;
    if (save_)
        save_(settings_);
    // changed fires here only when clamping altered a port; start() signals status-line changes
    // through setStatus().
    if (corrected)
        changed.emit();
    start();
}

void OscViewModel::start() {
    // When disabled, the host is stopped, the timer dropped and the off text set directly, without
    // asking the host for its status.
    if (!enabled_) {
        host_->stop();
        setStatusTimer(false);
        setStatus("OSC desligado.");
        return;
    }
    const std::string host(TextTrim::whitespace(feedbackHost_));
    host_->start(port_, host.empty() ? std::nullopt : std::optional<std::string>(host), feedbackPort_);
    // The timer runs only if listening succeeded; a failed start still gets one refresh below,
    // which shows the error.
    setStatusTimer(host_->isRunning());
    refreshStatus();
}

void OscViewModel::stop() {
    setStatusTimer(false);
    host_->stop();
}

bool OscViewModel::statusTimerRunning() const {
    return statusTimer_ && statusTimer_->isActive();
}

void OscViewModel::setStatusTimer(bool running) {
    // Resetting the unique_ptr destroys the QTimer, which stops it and drops its connection.
    if (!running) {
        statusTimer_.reset();
        return;
    }
    // Already running: a second timer would double the refreshes.
    if (statusTimer_)
        return;
    statusTimer_ = std::make_unique<QTimer>();
    statusTimer_->setInterval(1000);
    // The lambda captures this; the timer is owned by this object and destroyed in stop() or with
    // it.
    QObject::connect(statusTimer_.get(), &QTimer::timeout, [this] { refreshStatus(); });
    statusTimer_->start();
}

void OscViewModel::refreshStatus() {
    setStatus(enabled_ ? describe(host_->status(), Clock::seconds()) : std::string("OSC desligado."));
}

void OscViewModel::setStatus(std::string text) {
    // Equal text emits nothing, so the once-a-second refresh only signals real changes.
    if (text == statusText_)
        return;
    statusText_ = std::move(text);
    changed.emit();
}

std::string OscViewModel::describe(const OscStatus &status, double now) {
    // Not running and without an error gives the plain off text; with an error, the text names the
    // port and the failure.
    if (!status.running) {
        if (!status.error)
            return "OSC desligado.";
        return "Falha ao abrir a porta UDP " + std::to_string(status.port) + ": " + *status.error +
               " (outro programa já usa essa porta?)";
    }
    std::string text = "Ouvindo em UDP " + std::to_string(status.port) + " · " + std::to_string(status.destinations) +
                       " " + (status.destinations == 1 ? "destino" : "destinos") + " de retorno";
    if (status.feedbackError)
        text += " · " + *status.feedbackError;
    if (status.lastAddress) {
        text += " · última: " + *status.lastAddress + " há " + ago(now - status.lastAt);
        if (status.lastResult)
            text += " (" + *status.lastResult + ")";
    }
    return text;
}

std::string OscViewModel::ago(double seconds) {
    // Non-finite intervals count as 0, negatives clamp to 0, and the upper clamp keeps the int64
    // cast in range. For example, 125.7 floors to 125 and shows as 2 min, and 7300 shows as 2 h.
    if (!std::isfinite(seconds))
        seconds = 0;
    const auto s = std::int64_t(std::floor(std::clamp(seconds, 0.0, 1e12)));
    if (s <= 59)
        return std::to_string(s) + " s";
    if (s <= 3599)
        return std::to_string(s / 60) + " min";
    return std::to_string(s / 3600) + " h";
}

} // namespace dorv
