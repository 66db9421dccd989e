#pragma once
// How the sync engine reaches the application: the host applies what the master sends, publishes on
// demand, answers requests and shows the status. The engine holds its host weakly and calls every
// requirement but `post` through `post`, so each call runs later on the application's main thread, in
// the order the engine made them; the engine never waits for an answer. Answers come back through the
// engine's own operations (acceptSwap, declineSwap, streamsStopped, answerConsent, publish...).
#include "DorvCore/composition/LiveComposition.h"
#include "DorvCore/live/LiveState.h"
#include "DorvCore/live/SyncEvent.h"
#include "DorvCore/sync/DocMessages.h"
#include "DorvCore/sync/SyncVocabulary.h"
#include "DorvCore/util/Uuid.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dorv {

class ProjectionUpdate;

class SyncHost {
public:
    virtual ~SyncHost() = default;

    // Runs `work` later on the application's main thread and returns at once.
    virtual void post(std::function<void()> work) = 0;

    // This computer's role changed (or a forced or swap change kept it, or a slave was linked to its master
    // again).
    virtual void onRoleChanged(SyncRole role, RoleChangeReason reason) = 0;
    // A new status is available through the engine's `status`.
    virtual void onStatusChanged() = 0;
    // Slave: the master's project as projected onto this computer.
    virtual void applyProjection(const std::shared_ptr<ProjectionUpdate> &update) = 0;
    // Slave: follow the master's live state. At most one call is pending; it carries the newest state.
    virtual void applyLive(const LiveState &live) = 0;
    // Slave: perform the master's switcher action; `lateMs` is never negative (0 without clock samples).
    virtual void applyEvent(const SyncEvent &event, double lateMs) = 0;
    // Slave: perform the master's grid action.
    virtual void applyCompositionEvent(const CompositionEventBody &, double /*lateMs*/) {}
    // Slave: adopt the master operator's preferences.
    virtual void applyOperatorPrefs(const OperatorPrefsBody &) {}
    // Master: publish the document and the live state at once.
    virtual void publishNow() = 0;
    // Master: answer with acceptSwap or declineSwap and the same id; without an answer the slave takes
    // over after the swap time-out.
    virtual void onSwapRequested(const Uuid &requestId) = 0;
    // Stop this computer's live streams, then report them with streamsStopped and the same id.
    virtual void onStreamStopRequested(const Uuid &requestId) = 0;
    // Requester: the other computer stopped its streams; start these stream slots here.
    virtual void onStreamHandoverReady(const std::vector<int> &streamSlots) = 0;
    // Requester: the streams were not handed over; `reason` is for the operator.
    virtual void onStreamHandoverFailed(const std::string &reason) = 0;
    // Master: a computer asks to link as slave; answer with answerConsent within the consent time-out.
    virtual void onConsentRequested(const std::string &peerName, const std::string &address) = 0;
    // Something about the link the operator should see in the status line (the sync log has it too).
    virtual void onLinkWarning(const std::string & /*text*/) {}
};

namespace SyncHostCall {
// Calls `body` with the host on the host's main thread, when the host still exists both now and when the
// posted work runs; a host already gone loses the call silently.
inline void post(const std::weak_ptr<SyncHost> &weakHost, std::function<void(SyncHost &)> body) {
    auto host = weakHost.lock();
    if (!host)
        return;
    std::weak_ptr<SyncHost> later = host;
    host->post([later, body = std::move(body)] {
        if (auto alive = later.lock())
            body(*alive);
    });
}
} // namespace SyncHostCall

} // namespace dorv
