#pragma once
// The master's half of sync: on every tick of the 20 Hz interface clock the live state goes to the sync
// engine; the project document goes when a change has waited at least 0.03 s and is looked at every
// 10th tick in any case, sent only when its text changed; each document publication also hands over
// the operator preferences. The sync controller owns the one publisher, starts it when this computer
// becomes master and stops it otherwise. Main thread only.
#include "DorvCore/live/LiveState.h"
#include "DorvCore/live/SyncEvent.h"
#include "DorvCore/sync/DocMessages.h"
#include "SarvondelStudio/foundation/UiClock.h"
#include "SarvondelStudio/sync/SyncFileInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dorv {

class AppSettings;
class SyncAppHost;
class SyncEngine;

class SyncPublisher {
public:
    SyncPublisher(SyncAppHost &main, std::shared_ptr<SyncEngine> engine);
    ~SyncPublisher();
    SyncPublisher(const SyncPublisher &) = delete;
    SyncPublisher &operator=(const SyncPublisher &) = delete;

    // Registers with the interface clock (once) and publishes the live state and a forced document.
    void start();
    void stop();
    bool started() const { return tick_.has_value(); }
    // Marks the project changed (started only; the first mark's time is kept).
    void noteChange();
    bool hasPendingChange() const { return dirtySince_.has_value(); }
    void publishDocument(bool force);
    // Hands an event to the engine, a pending document first; nothing while stopped.
    void publishEvent(SyncEvent event);
    void publishCompositionEvent(CompositionEventBody body);
    // The live state now, handed to the engine.
    void publishLive();
    // The clock's handler.
    void onTick();

    std::int64_t ticks() const { return ticks_; }
    SyncFileInfo &files() { return *files_; }
    // Replaceable by tests: the monotonic clock in seconds that times pending changes.
    std::function<double()> nowSeconds;

private:
    SyncAppHost &main_;
    std::shared_ptr<SyncEngine> engine_;
    std::unique_ptr<SyncFileInfo> files_;
    std::optional<UiClock::Token> tick_;
    std::int64_t ticks_ = 0;
    std::optional<double> dirtySince_;
    std::string lastDocJson_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The live state as the application shows it now; every time stamp is `now` (engine milliseconds).
namespace LiveStateBuilder {
LiveState capture(SyncAppHost &main, double now);
} // namespace LiveStateBuilder

// The five operator preferences the master's slave adopts, all present.
namespace OperatorPrefsBuilder {
OperatorPrefsBody capture(const AppSettings &settings);
} // namespace OperatorPrefsBuilder

} // namespace dorv
