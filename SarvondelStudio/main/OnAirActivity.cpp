/*
 * Asks the session bus's screen saver service for an inhibition, and releases it, without
 * blocking. `begin` sends Inhibit asynchronously and keeps the returned cookie only if that
 * request is still current; `end` sends UnInhibit for a kept cookie. The state sits behind a
 * shared pointer. The reply callback holds only a weak pointer and the generation number taken at
 * `begin`, so a reply that arrives after `end`, after a newer `begin`, or after the object is gone
 * is released instead of kept.
 */
#include "SarvondelStudio/main/OnAirActivity.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <cstdint>
#include <optional>

namespace dorv {

namespace {

constexpr const char *service = "org.freedesktop.ScreenSaver";
constexpr const char *path = "/org/freedesktop/ScreenSaver";
constexpr const char *interface = "org.freedesktop.ScreenSaver";

// The UnInhibit call is sent without waiting for its reply or checking it; with no bus connection
// nothing is sent.
void release(std::uint32_t cookie) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, "UnInhibit");
    call << cookie;
    bus.asyncCall(call);
}

} // namespace

struct OnAirActivity::State {
    bool held = false;
    // Raised by every begin and end, so an answer to an older request is recognised.
    std::uint64_t generation = 0;
    std::optional<std::uint32_t> cookie;
};

OnAirActivity &OnAirActivity::live() {
    static OnAirActivity activity;
    return activity;
}

OnAirActivity::OnAirActivity() : state_(std::make_shared<State>()) {}

OnAirActivity::~OnAirActivity() = default;

bool OnAirActivity::held() const {
    return state_->held;
}

void OnAirActivity::begin(const std::string &reason) {
    if (state_->held)
        return;
    // `held` is set before the bus check, so `held()` reports true, and a repeated `begin` does
    // nothing, even when no request could be sent.
    state_->held = true;
    const std::uint64_t generation = ++state_->generation;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, "Inhibit");
    call << QString(applicationName) << QString::fromStdString(reason);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    std::weak_ptr<State> weak = state_;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [weak, generation](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<std::uint32_t> reply = *w;
        w->deleteLater();
        if (reply.isError())
            return; // no screen saver service: nothing is held, quietly
        auto state = weak.lock();
        // Example: `begin` takes generation 1, `end` raises it to 2, and a new `begin` takes 3.
        // When the first answer arrives, its 1 differs from 3, so its cookie goes straight to
        // UnInhibit; only the third request's cookie can be kept.
        if (state && state->held && state->generation == generation)
            state->cookie = reply.value();
        else
            release(reply.value()); // ended while the answer was on its way
    });
}

void OnAirActivity::end() {
    if (!state_->held)
        return;
    state_->held = false;
    // Raising the number here makes any answer still on its way fail the check in the reply
    // callback.
    ++state_->generation;
    if (state_->cookie)
        release(*state_->cookie);
    state_->cookie.reset();
}

} // namespace dorv
