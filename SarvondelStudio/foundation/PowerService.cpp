/*
 * Asks logind for sleep inhibitors over the system bus in two ways. PowerService::beginBase makes
 * one blocking Inhibit call and keeps the returned descriptor in a function-local static for the
 * rest of the process. SleepInhibitor makes an asynchronous call and keeps its descriptor in a
 * shared State, which its destructor clears. Both build the message with inhibitCall. logind keeps
 * an inhibitor while its descriptor stays open.
 */
#include "SarvondelStudio/foundation/PowerService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <optional>

namespace dorv {

namespace {

QDBusMessage inhibitCall(const QString &reason) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    // Inhibit takes what, who, why and mode, in that order.
    call << QString("sleep") << QString(PowerService::who) << reason << QString("block");
    return call;
}

} // namespace

namespace PowerService {

namespace {
std::optional<QDBusUnixFileDescriptor> &base() {
    static std::optional<QDBusUnixFileDescriptor> held;
    return held;
}
// Set before the call, so a failed first attempt is never retried. Later calls only report whether
// a descriptor is held.
bool asked = false;
} // namespace

bool beginBase() {
    if (asked)
        return base().has_value();
    asked = true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusReply<QDBusUnixFileDescriptor> reply =
        bus.call(inhibitCall(QString("Sarvondel Studio: vídeo e áudio ao vivo")), QDBus::Block, 2000);
    if (!reply.isValid() || !reply.value().isValid())
        return false;
    base() = reply.value(); // the inhibitor lasts while this descriptor is open
    return true;
}

bool holdsBase() {
    return base().has_value();
}

} // namespace PowerService

struct SleepInhibitor::State {
    bool released = false;
    std::optional<QDBusUnixFileDescriptor> descriptor; // the inhibitor lasts while it is open
};

SleepInhibitor::SleepInhibitor(const std::string &reason) : state_(std::make_shared<State>()) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(inhibitCall(QString::fromStdString(reason)), 5000));
    // The reply handler holds State only weakly, so a pending call does not keep it alive after
    // the inhibitor is destroyed.
    std::weak_ptr<State> weak = state_;
    // The watcher is the connection's context, so the handler goes away with the watcher.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [weak](QDBusPendingCallWatcher *call) {
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
        // The reply was already copied out, so the watcher can be deleted after this event.
        call->deleteLater();
        auto state = weak.lock();
        // Released meanwhile: the descriptor in the reply closes with it.
        if (!state || state->released || reply.isError() || !reply.value().isValid())
            return;
        state->descriptor = reply.value();
    });
}

SleepInhibitor::~SleepInhibitor() {
    state_->released = true;
    // Closing the descriptor ends the inhibitor at once.
    state_->descriptor.reset();
}

bool SleepInhibitor::held() const {
    return state_->descriptor.has_value();
}

} // namespace dorv
