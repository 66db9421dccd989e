/*
 * Keeps the API card's edited values apart from the stored settings. The constructor copies them
 * in, the port, network and password setters change only these copies, and apply() writes them
 * back, saves and restarts the host. start() stops the host when the switch is off. Otherwise it
 * starts the host and turns the outcome into the single status line. changed fires whenever a
 * value the card shows differs.
 */
#include "SarvondelStudio/remote/ApiViewModel.h"

#include "SarvondelStudio/foundation/AppSettings.h"

#include <algorithm>

namespace dorv {

namespace {

// The stored 64-bit value is only narrowed to the int range here. A stored 70000 stays 70000 until
// apply() limits it to 65535.
int storedPort(std::int64_t value) {
    return int(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

ApiViewModel::ApiViewModel(VmixShow show, AppSettings &settings, std::function<void(const AppSettings &)> save,
                           VmixApiLimits limits)
    : settings_(settings), save_(std::move(save)), host_(std::make_unique<VmixApiHost>(std::move(show), limits)) {
    httpPort_ = storedPort(settings.apiHttpPort);
    tcpPort_ = storedPort(settings.apiTcpPort);
    listenOnNetwork_ = settings.apiListenOnNetwork;
    password_ = settings.apiPassword.value_or("");
    enabled_ = settings.apiEnabled;
}

ApiViewModel::~ApiViewModel() {
    host_->stop();
}

void ApiViewModel::setEnabled(bool on) {
    if (on == enabled_)
        return;
    enabled_ = on;
    changed.emit();
    apply();
}

void ApiViewModel::apply() {
    settings_.apiEnabled = enabled_;
    // Out-of-range ports are corrected and written back. Example: a typed 0 becomes 1, and changed
    // fires so the card shows the corrected value.
    const int http = std::clamp(httpPort_, 1, 65535);
    const int tcp = std::clamp(tcpPort_, 1, 65535);
    const bool corrected = http != httpPort_ || tcp != tcpPort_;
    httpPort_ = http;
    tcpPort_ = tcp;
    settings_.apiHttpPort = http;
    settings_.apiTcpPort = tcp;
    settings_.apiListenOnNetwork = listenOnNetwork_;
    // An empty password is stored as none.
    settings_.apiPassword = password_.empty() ? std::nullopt : std::optional<std::string>(password_);
    if (save_)
        save_(settings_);
    if (corrected)
        changed.emit();
    start();
}

void ApiViewModel::start() {
    if (!enabled_) {
        host_->stop();
        setStatus("API desligada.");
        return;
    }
    host_->start(httpPort_, tcpPort_, listenOnNetwork_, password_);
    if (const auto error = host_->error()) {
        setStatus("Falha ao abrir as portas: " + *error);
        return;
    }
    std::string text = "Ouvindo em HTTP " + std::to_string(httpPort_) + " e TCP " + std::to_string(tcpPort_);
    if (!listenOnNetwork_) {
        setStatus(text + " · só neste computador");
        return;
    }
    std::string addresses;
    for (const auto &address : VmixApiHost::localAddresses())
        addresses += (addresses.empty() ? "" : ", ") + address;
    setStatus(text + " · IPs deste computador: " + (addresses.empty() ? "nenhum (sem rede)" : addresses));
}

void ApiViewModel::stop() {
    host_->stop();
}

void ApiViewModel::setStatus(std::string text) {
    if (text == statusText_)
        return;
    statusText_ = std::move(text);
    changed.emit();
}

} // namespace dorv
