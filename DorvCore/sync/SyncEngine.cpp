#include "DorvCore/sync/SyncEngine.h"

#include "DorvCore/sync/BeaconService.h"
#include "DorvCore/sync/LinkMessages.h"
#include "DorvCore/sync/SwapMessages.h"
#include "DorvCore/sync/SyncConnection.h"
#include "DorvCore/sync/SyncEnvelope.h"
#include "DorvCore/sync/SyncListener.h"
#include "DorvCore/sync/SyncSocket.h"
#include "DorvCore/sync/SyncText.h"
#include "DorvCore/sync/SyncThreads.h"
#include "DorvCore/util/TextTrim.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sys/socket.h>
#include <system_error>

namespace dorv {

namespace {

// How long dispose() waits for the goodbye and the store save.
constexpr auto goodbyeWait = std::chrono::milliseconds(1500);
constexpr int byeFlushMs = 500;
// How long closing waits for the store's last text to reach the disk.
constexpr int storeWriteWaitMs = 1000;
// Flags raised without an immediate publication reach the host at most this often.
constexpr double statusMinIntervalMs = 150;
// A tick this much later than the one before it finds the engine stood still in between.
constexpr double ownStallThresholdMs = 250;

// Case-insensitive order of peer names; letters beyond ASCII compare by their bytes.
bool namesAscending(const std::string &a, const std::string &b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

std::shared_ptr<SyncEngine> SyncEngine::create(std::weak_ptr<SyncHost> host, std::shared_ptr<SyncSettings> settings,
                                               std::shared_ptr<SyncStore> store, SyncIdentity identity, SyncLog &log,
                                               const MonotonicClock &clock, SyncTimings timings) {
    return std::shared_ptr<SyncEngine>(new SyncEngine(std::move(host), std::move(settings), std::move(store),
                                                      std::move(identity), log, clock, timings));
}

SyncEngine::SyncEngine(std::weak_ptr<SyncHost> host, std::shared_ptr<SyncSettings> settings,
                       std::shared_ptr<SyncStore> store, SyncIdentity identity, SyncLog &log,
                       const MonotonicClock &clock, SyncTimings timings)
    : host_(std::move(host)), store_(std::move(store)), identity_(std::move(identity)), log_(log), clock_(clock),
      t_(timings), threads_(std::make_shared<SyncThreads>()), settings_(std::move(settings)) {
    if (!store_)
        store_ = std::make_shared<SyncStore>(std::nullopt);
    if (!settings_)
        settings_ = std::make_shared<SyncSettings>();
    isOnAir_.setWrapped([] { return false; });
    transferLimitMBps_.setWrapped(settings_->transferLimitOnAirMBps);
    files_->load(store_->data().files);
    if (const auto last = store_->data().lastPartnerId) {
        partner_ = store_->find(*last);
        if (partner_) {
            partnerLinkAddress_ = partner_->lastAddress;
            termValue_.setWrapped(partner_->term);
            memory_.load(partner_->projections);
        }
    }
}

SyncEngine::~SyncEngine() {
    if (thread_.joinable()) {
        // The thread's body may hold the last reference and end up here on the engine thread itself,
        // which then ends right after.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    // Workers left running by a crash simulated for a test, or by an engine never disposed.
    dialCancel_->store(true);
    threads_->join();
}

void SyncEngine::start() {
    if (thread_.joinable())
        return;
    enqueue([](SyncEngine &engine) { engine.startNetwork(); });
    std::weak_ptr<SyncEngine> weak = shared_from_this();
    thread_ = std::thread([weak] {
        nameSyncThread("Dorv sync");
        if (auto engine = weak.lock())
            engine->loop();
    });
}

void SyncEngine::enqueue(std::function<void(SyncEngine &)> work) {
    std::lock_guard guard(cond_);
    if (disposed_)
        return;
    queue_.push_back(std::move(work));
    wake_.notify_all();
}

void SyncEngine::loop() {
    double nextTick = clock_.nowMs();
    std::unique_lock lock(cond_);
    for (;;) {
        while (queue_.empty()) {
            if (disposed_)
                return;
            const double now = clock_.nowMs();
            if (now >= nextTick)
                break;
            const double waitMs = std::max(nextTick - now, 1.0);
            wake_.wait_for(lock, std::chrono::duration<double, std::milli>(waitMs));
        }
        if (disposed_)
            return;
        if (!queue_.empty()) {
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            noteRunning();
            guarded([&] { work(*this); });
            noteRunning();
            lastRanAt_ = clock_.nowMs();
            lock.lock();
            continue;
        }
        lock.unlock();
        const double now = clock_.nowMs();
        if (now >= nextTick) {
            noteRunning();
            guarded([&] { tick(now); });
            noteRunning();
            nextTick = now + t_.tickMs;
            lastRanAt_ = clock_.nowMs();
        }
        lock.lock();
    }
}

void SyncEngine::noteRunning() {
    // The loop never waits longer than a tick: a longer gap since it last ran is time this process
    // stood still, when nothing the partner sent could be heard. Called before and after each piece of
    // work: a process stopped in the middle of one stood still too.
    const double now = clock_.nowMs();
    if (lastRanAt_ < 0 || now - lastRanAt_ <= t_.tickMs + ownStallThresholdMs)
        return;
    const double stood = now - lastRanAt_ - t_.tickMs;
    lastRanAt_ = now;
    resumedAt_ = now;
    lastStallMs_ = stood;
    // A link already down counts its time without this stretch: the partner gets its whole time-out
    // after this side runs again.
    if (!control_ && linkDownSince_ >= 0)
        linkDownSince_ = std::min(now, linkDownSince_ + stood);
}

void SyncEngine::guarded(const std::function<void()> &work) {
    // One piece of work that fails (a thread or memory not to be had, a peer's input nobody foresaw)
    // costs that piece only: the loop goes on with the next.
    try {
        work();
    } catch (const std::exception &error) {
        logLine(std::string("falha interna na sincronia: ") + error.what());
    } catch (...) {
        logLine("falha interna na sincronia");
    }
}

void SyncEngine::tick(double now) {
    if (beacon_ && now - lastBeaconAt_ >= t_.beaconIntervalMs)
        sendBeacon(now);

    // Peers heard by beacon are forgotten only after six expiry periods of silence.
    const double peerLimit = 6 * t_.peerExpiryMs;
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (now - it->second.lastSeen > peerLimit) {
            it = peers_.erase(it);
            statusDirty_ = true;
        } else {
            ++it;
        }
    }

    if (control_ && !control_->isClosed()) {
        if (now - lastPingAt_ >= t_.pingIntervalMs) {
            control_->send(SyncMessageType::ping, PingBody{now});
            lastPingAt_ = now;
        }
        // Silence is time this side ran without hearing the partner. A tick that comes this late means
        // the engine itself stood still (a loaded or suspended process), and the partner cannot be blamed
        // for that time; what it sent meanwhile may still wait unread, which is no silence either.
        const double heard = control_->lastHeard();
        if (heard != silenceHeardAt_) {
            silenceHeardAt_ = heard;
            ownStallMs_ = 0;
        }
        if (lastTickAt_ >= 0 && now - lastTickAt_ > ownStallThresholdMs)
            ownStallMs_ += now - lastTickAt_ - t_.tickMs;
        const double silence = now - heard - ownStallMs_;
        if (silence > t_.linkTimeoutMs && !control_->inputWaiting()) {
            logLine("sem resposta de " + (partner_ ? partner_->machineName : std::string()) + " há " +
                    std::to_string(std::int64_t(now - heard)) + " ms");
            control_->close("sem resposta");
        }
    }
    lastTickAt_ = now;
    noteGuardAddresses();
    checkHeldProofs(now);

    if (!control_) {
        // A slave whose master fell silent takes over once the link time-out has passed since it was last
        // heard, however late the close was noticed.
        if (role_ == SyncRole::slave && linkDownSince_ >= 0 && now - linkDownSince_ >= t_.linkTimeoutMs)
            promote(RoleChangeReason::failover);
        if (!control_)
            redialPartner(now);
    }
    tickLive(now);
    if (role_ == SyncRole::slave && control_ && !control_->isClosed() && now - lastStatusSentAt_ >= t_.slaveStatusMs) {
        control_->send(SyncMessageType::slaveStatus, buildSlaveStatus(now));
        lastStatusSentAt_ = now;
        statusDirty_ = true;
    }
    if (role_ == SyncRole::slave)
        startNextTransfer(now);
    if (swapRequest_ && swapDeadline_ < now)
        forceSwap();
    if (handoverRequest_ && handoverDeadline_ < now) {
        handoverRequest_.reset();
        postToHost([](SyncHost &host) {
            host.onStreamHandoverFailed("O outro computador não respondeu: a transmissão não foi iniciada aqui.");
        });
    }
    if (consent_ && consentUntil_ < now) {
        auto waiting = consent_->first;
        consent_.reset();
        reject(waiting, RejectReason::declined, "Ninguém respondeu no master.", false);
        postStatusNow();
    }
    expireHandshakes(now);

    if (saveAt_ >= 0 && saveAt_ <= now)
        saveStore();

    if (statusDirty_ && now - lastStatusPostAt_ >= statusMinIntervalMs)
        postStatus(now);
}

void SyncEngine::dispose() {
    {
        std::lock_guard guard(cond_);
        if (disposed_)
            return;
    }
    const bool onEngineThread = thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
    if (thread_.joinable() && !onEngineThread) {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        enqueue([done](SyncEngine &engine) {
            if (engine.control_ && !engine.control_->isClosed()) {
                engine.control_->send(SyncMessageType::bye, ByeBody{ByeReason::appClosing});
                engine.control_->flush(byeFlushMs);
                engine.control_->close("app fechado");
            }
            engine.saveStore();
            engine.waitStoreWritten(storeWriteWaitMs);
            done->set_value();
        });
        finished.wait_for(goodbyeWait);
    } else if (!thread_.joinable()) {
        // Never started: nothing runs, but what the store holds is still worth keeping.
        saveStore();
        waitStoreWritten(storeWriteWaitMs);
    }
    {
        std::lock_guard guard(cond_);
        disposed_ = true;
        wake_.notify_all();
    }
    finishThread(onEngineThread, true);
}

void SyncEngine::finishThread(bool onEngineThread, bool stopWorkers) {
    dialCancel_->store(true);
    {
        std::lock_guard guard(copySocket_->mutex);
        copySocket_->stopped = true;
        if (copySocket_->fd >= 0)
            ::shutdown(copySocket_->fd, SHUT_RDWR);
    }
    if (thread_.joinable() && !onEngineThread)
        thread_.join();
    if (stopWorkers)
        threads_->stop();
    stopNetworkServices();
    // Each worker has been told (its socket shut down, the cancel raised, the stop flag it polls): a
    // dial still looking a name up is the one wait that runs its own course.
    if (stopWorkers)
        threads_->join();
}

void SyncEngine::crashForTest(bool silent) {
    auto handed = std::make_shared<std::promise<std::shared_ptr<SyncConnection>>>();
    auto connection = handed->get_future();
    enqueue([handed](SyncEngine &engine) { handed->set_value(engine.control_); });
    std::shared_ptr<SyncConnection> control;
    if (connection.wait_for(std::chrono::seconds(1)) == std::future_status::ready)
        control = connection.get();
    {
        std::lock_guard guard(cond_);
        disposed_ = true;
        wake_.notify_all();
    }
    if (control) {
        if (silent)
            control->muted.store(true);
        else
            control->close("crash");
    }
    // A silent crash keeps the link's socket open and mute, as a hung computer does: its threads are
    // stopped with the engine itself.
    finishThread(thread_.joinable() && thread_.get_id() == std::this_thread::get_id(), !silent);
}

void SyncEngine::stopNetworkServices() {
    // Their own threads end and close their sockets.
    if (listener_)
        listener_->dispose();
    if (beacon_)
        beacon_->dispose();
    // The engine's lists belong to its thread, which has ended here or is the caller.
    for (const auto &connection : handshaking_)
        connection->close("app fechado");
    handshaking_.clear();
}

void SyncEngine::holdReaderForTest(bool held) {
    enqueue([held](SyncEngine &engine) {
        if (engine.control_)
            engine.control_->held.store(held);
    });
}

void SyncEngine::partitionForTest(double ms) {
    enqueue([ms](SyncEngine &engine) {
        engine.partitionUntil_ = engine.clock_.nowMs() + ms;
        if (engine.control_)
            engine.control_->close("partição de teste");
    });
}

bool SyncEngine::willRejoinAsSlave() const {
    if (!settings_->enabled || !settings_->autoRejoin || !partner_)
        return false;
    const auto last = store_->data().lastPartnerId;
    return last && partner_->lastRole == SyncRole::slave;
}

double SyncEngine::masterNow() const {
    const ClockView view = clockView_.wrapped();
    const double now = clock_.nowMs();
    return view.hasSamples ? now + view.offset : now;
}

bool SyncEngine::hasMasterClock() const {
    return clockView_.wrapped().hasSamples;
}

double SyncEngine::masterWallOffsetMs() const {
    const ClockView view = clockView_.wrapped();
    return view.hasSamples ? view.wallOffset : 0;
}

void SyncEngine::publishClock() {
    clockView_.setWrapped(ClockView{clockSync_.hasSamples(), clockSync_.offset(), clockSync_.wallOffset()});
}

void SyncEngine::setOnAirProvider(std::function<bool()> isOnAir) {
    isOnAir_.setWrapped(isOnAir ? std::move(isOnAir) : [] { return false; });
}

void SyncEngine::reportSlaveState(SlaveReport report) {
    enqueue([report = std::move(report)](SyncEngine &engine) { engine.slaveReport_ = report; });
}

void SyncEngine::setRequiredFeatures(std::vector<std::string> names) {
    enqueue([names = std::move(names)](SyncEngine &engine) {
        if (engine.requiredFeatures_ == names)
            return;
        engine.requiredFeatures_ = names;
        engine.postStatusNow();
    });
}

std::string SyncEngine::tagText() const {
    return "[" + SyncText::role(role_) + " t" + std::to_string(term()) + "]";
}

void SyncEngine::logLine(const std::string &text) {
    // Names and texts of other computers travel in these lines: no control character may forge a line.
    log_.write(SyncText::forLog(tagText() + " " + text));
}

void SyncEngine::postToHost(std::function<void(SyncHost &)> body) {
    SyncHostCall::post(host_, std::move(body));
}

std::string SyncEngine::displayName() const {
    const std::string own = std::string(TextTrim::ascii(settings_->machineName, TextTrim::asciiBlanksAndBreaks));
    return own.empty() ? identity_.machineName : own;
}

void SyncEngine::saveStore() {
    saveAt_ = -1;
    store_->data().files = files_->entries();
    if (partner_)
        partner_->projections = memory_.all();
    auto bytes = store_->encode();
    if (!bytes)
        return;
    const auto writer = storeWriter_;
    std::lock_guard guard(writer->mutex);
    writer->waiting = std::move(*bytes);
    if (writer->busy)
        return; // the running writer takes it next
    writer->busy = true;
    auto drain = [writer, store = store_] {
        std::unique_lock lock(writer->mutex);
        while (writer->waiting) {
            const std::string text = std::move(*writer->waiting);
            writer->waiting.reset();
            lock.unlock();
            store->write(text);
            lock.lock();
        }
        writer->busy = false;
        writer->idle.notify_all();
    };
    if (!threads_->start("Dorv sync save", drain)) {
        // No thread to be had: written here, late rather than never.
        const std::string text = std::move(*writer->waiting);
        writer->waiting.reset();
        writer->busy = false;
        store_->write(text);
    }
}

void SyncEngine::waitStoreWritten(int timeoutMs) {
    const auto writer = storeWriter_;
    std::unique_lock lock(writer->mutex);
    writer->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return !writer->busy && !writer->waiting; });
}

void SyncEngine::postStatus(double now) {
    statusDirty_ = false;
    lastStatusPostAt_ = now;

    SyncStatus status;
    status.role = role_;
    status.phase = phase_;
    status.term = term();
    status.promoted = promoted_;
    status.promotedAt = promotedAt_;
    status.nodeId = store_->nodeId();
    status.machineName = displayName();
    status.localAddresses = SyncSocket::localAddresses();
    status.port = listeningPort();
    if (partner_)
        status.partnerId = partner_->nodeId;

    const HelloBody *hello = control_ && control_->peer ? &*control_->peer : nullptr;
    status.partnerName = hello ? hello->machineName : partner_ ? partner_->machineName : std::string();
    status.partnerAddress = control_ ? control_->remoteAddress() : partner_ ? partner_->lastAddress : std::string();
    status.partnerPlatform = hello ? hello->platform : partner_ ? partner_->platform : std::string();
    status.partnerApp = hello ? hello->app : std::string();
    status.connected = control_ && !control_->isClosed();
    status.rttMs = clockSync_.rtt();
    status.clockQuality = clockSync_.quality();

    for (const auto &[id, peer] : peers_)
        status.peers.push_back(peer);
    std::stable_sort(status.peers.begin(), status.peers.end(), [](const DiscoveredPeer &a, const DiscoveredPeer &b) {
        return namesAscending(a.machineName, b.machineName);
    });

    if (consent_)
        status.consentPeer = consent_->second.machineName;
    status.message = message_;
    status.slave = slaveStatus_;
    status.partnerStreaming = partnerStreaming_;
    status.listenError = listenError_;
    if (beacon_)
        status.discoveryError = beacon_->error();
    status.autoRejoinPending = !control_ && partner_ && !rejoinSuppressed_ && settings_->autoRejoin &&
                               store_->data().lastPartnerId == partner_->nodeId;
    if (status.connected && hello) {
        status.partnerFeatures = hello->features;
        status.partnerLegacy = !hello->features.has_value();
    }
    status.requiredFeatures = requiredFeatures_;
    for (const auto &entry : transfers_) {
        status.transfers.push_back(entry->copy());
        status.filesTotal += 1;
        if (!entry->done.load()) {
            status.filesPending += 1;
            status.bytesPending += std::max<std::int64_t>(0, entry->size.load() - entry->received.load());
        }
    }
    status.bytesPerSec = copyRate_;
    status.copyingMedia = role_ == SyncRole::slave && copyingMedia();
    if (projection_) {
        status.conflicts = projection_->conflicts;
        status.itemStates = projection_->itemStates;
    }

    statusValue_.setWrapped(std::move(status));
    postToHost([](SyncHost &host) { host.onStatusChanged(); });
}

} // namespace dorv
