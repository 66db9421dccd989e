#pragma once
// A sync host that ignores everything its engine tells it and runs posted work at once. Tests that only
// need an engine on the network use it as it is, or replace `post` to hold the work back.
#include "DorvCore/sync/SyncHost.h"

namespace dorv::test {

class NullSyncHost : public SyncHost {
public:
    void post(std::function<void()> work) override { work(); }
    void onRoleChanged(SyncRole, RoleChangeReason) override {}
    void onStatusChanged() override {}
    void applyProjection(const std::shared_ptr<ProjectionUpdate> &) override {}
    void applyLive(const LiveState &) override {}
    void applyEvent(const SyncEvent &, double) override {}
    void publishNow() override {}
    void onSwapRequested(const Uuid &) override {}
    void onStreamStopRequested(const Uuid &) override {}
    void onStreamHandoverReady(const std::vector<int> &) override {}
    void onStreamHandoverFailed(const std::string &) override {}
    void onConsentRequested(const std::string &, const std::string &) override {}
};

} // namespace dorv::test
