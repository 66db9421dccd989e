// NDI failover: while two computers are linked by sync and the setting is on, every NDI output of this
// computer names the same output of the partner as its failover source, so a receiver switches over by
// itself when this computer's source disappears. Also the one-second refresh of the NDI output states.
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/NdiOutputScreen.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/sources/NdiDiscovery.h"
#include "SarvondelStudio/sources/NdiRuntime.h"

#include <QTimer>

namespace dorv {

namespace {

using SourceList = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The partner's sources seen so far (no waiting); empty without the runtime. Any thread.
SourceList discoveredSources() {
    SourceList sources;
    if (!sources::NdiRuntime::functions())
        return sources;
    for (auto &entry : sources::NdiDiscovery::snapshot(0))
        sources.emplace_back(std::move(entry.name), std::move(entry.url));
    return sources;
}

bool endsWithIgnoringCase(const std::string &text, const std::string &suffix) {
    if (suffix.size() > text.size())
        return false;
    return TextTrim::sameIgnoringCase(std::string_view(text).substr(text.size() - suffix.size()), suffix);
}

// The host part of a source address: the trimmed address up to its last ":"; none for an address that is
// blank, bracketed (an IPv6 form the partner host never has) or has no host before the ":".
std::optional<std::string> hostOf(const std::optional<std::string> &address) {
    if (!address)
        return std::nullopt;
    const std::string trimmed(TextTrim::spacesAndTabs(*address));
    if (trimmed.empty() || trimmed.find('[') != std::string::npos)
        return std::nullopt;
    const auto colon = trimmed.rfind(':');
    if (colon == 0)
        return std::nullopt;
    return colon == std::string::npos ? trimmed : trimmed.substr(0, colon);
}

} // namespace

std::string OutputsController::SyncLink::partnerHost() const {
    return partnerAddress.substr(0, partnerAddress.find(':'));
}

bool OutputsController::ndiFailover() const {
    (void)ledScreenRevision();
    return appSettings_.ndiFailover;
}

void OutputsController::setNdiFailover(bool on) {
    if (on == appSettings_.ndiFailover)
        return;
    appSettings_.ndiFailover = on;
    SettingsService::save(appSettings_);
    ledScreenRevision.set(ledScreenRevision() + 1);
    failoverCountdown_ = 0;
    failoverTick();
}

std::vector<std::shared_ptr<NdiOutputScreen>> OutputsController::ndiOutputScreens() const {
    std::vector<std::shared_ptr<NdiOutputScreen>> screens;
    if (ledNdiScreen)
        screens.push_back(ledNdiScreen);
    for (const auto &output : auxOutputs())
        if (output->ndiScreen())
            screens.push_back(output->ndiScreen());
    return screens;
}

void OutputsController::outputScreensChanged() {
    if (ndiOutputScreens().empty()) {
        outputsTimer.reset();
        return;
    }
    if (!outputsTimer) {
        failoverCountdown_ = 0;
        outputsTimer = std::make_unique<QTimer>();
        outputsTimer->setInterval(1000);
        auto self = weak();
        QObject::connect(outputsTimer.get(), &QTimer::timeout, context_.get(), [self] {
            if (!self)
                return;
            self->updateOutputStatus();
            for (const auto &output : self->auxOutputs())
                if (output->screen.isNdi())
                    output->updateStatus();
            self->failoverTick();
        });
        outputsTimer->start();
    }
    failoverTick();
}

void OutputsController::failoverTick() {
    const auto screens = ndiOutputScreens();
    if (screens.empty())
        return;
    const bool applies = ndiFailover() && syncLink && syncLink->role != SyncLink::Role::standalone &&
                         syncLink->connected && !syncLink->partnerHost().empty();
    auto clearAll = [&] {
        for (const auto &screen : screens)
            screen->setFailover(std::nullopt, std::nullopt);
    };
    if (!applies) {
        failoverPartnerHost_.reset();
        clearAll();
        return;
    }
    const std::string host = syncLink->partnerHost();
    if (!TextTrim::sameIgnoringCase(host, failoverPartnerHost_.value_or(""))) {
        failoverPartnerHost_ = host;
        failoverCountdown_ = 0;
        clearAll();
    }
    if (failoverBusy_)
        return;
    if (--failoverCountdown_ >= 1)
        return;
    failoverCountdown_ = 5;
    failoverBusy_ = true;
    auto self = weak();
    auto lookup = failoverLookup ? failoverLookup : std::function<SourceList()>(discoveredSources);
    // One short look-up at a time (`failoverBusy_`); it waits for nothing, so nobody joins it.
    startThread("Dorv NDI failover", ThreadQos::utility, [self, lookup, host] {
        SourceList found = lookup();
        postToMain([self, found = std::move(found), host] {
            if (!self)
                return;
            self->failoverBusy_ = false;
            self->applyFailover(found, host);
        });
    }).detach();
}

void OutputsController::applyFailover(const SourceList &sources, const std::string &host) {
    if (!ndiFailover() || !syncLink || !syncLink->connected ||
        !TextTrim::sameIgnoringCase(failoverPartnerHost_.value_or(""), host))
        return;
    // A screen without a fitting source keeps the failover it has.
    for (const auto &screen : ndiOutputScreens())
        if (auto index = failoverChoice(sources, screen->name(), host))
            screen->setFailover(sources[*index].first, sources[*index].second);
}

std::optional<std::size_t> OutputsController::failoverChoice(const SourceList &sources, const std::string &screenName,
                                                             const std::string &host) {
    const std::string key = "(" + screenName + ")";
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto &[name, address] = sources[i];
        if (!endsWithIgnoringCase(name, key))
            continue;
        auto sourceHost = hostOf(address);
        if (sourceHost && TextTrim::sameIgnoringCase(*sourceHost, host))
            return i;
    }
    return std::nullopt;
}

void OutputsController::syncLinkChanged() {
    std::string key = "standalone|false|";
    if (syncLink) {
        const char *role = syncLink->role == SyncLink::Role::master  ? "master"
                           : syncLink->role == SyncLink::Role::slave ? "slave"
                                                                     : "standalone";
        key = std::string(role) + "|" + (syncLink->connected ? "true" : "false") + "|" + syncLink->partnerHost();
    }
    if (key == failoverLinkKey_)
        return;
    failoverLinkKey_ = key;
    failoverCountdown_ = 0;
    failoverTick();
}

} // namespace dorv
