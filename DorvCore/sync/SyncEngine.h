#pragma once
// The master/slave sync engine. All of its state belongs to one engine thread ("Dorv sync"): every public
// operation that changes state only queues work there, and a periodic tick paces pings, time-outs, the
// store's deferred save and the status. The application reads the status as a lock-protected copy and
// the partner's clock through getters that see whole values only.
#include "DorvCore/sync/ClockSync.h"
#include "DorvCore/sync/DocMessages.h"
#include "DorvCore/sync/LinkMessages.h"
#include "DorvCore/sync/RoleResolver.h"
#include "DorvCore/sync/SwapMessages.h"
#include "DorvCore/sync/SyncAcceptGuard.h"
#include "DorvCore/sync/SyncHandshake.h"
#include "DorvCore/sync/SyncHost.h"
#include "DorvCore/sync/SyncProtocol.h"
#include "DorvCore/sync/SyncSettings.h"
#include "DorvCore/sync/SyncStatus.h"
#include "DorvCore/sync/SyncStore.h"
#include "DorvCore/syncdoc/FileIndex.h"
#include "DorvCore/syncdoc/MediaLocator.h"
#include "DorvCore/syncdoc/ProjectionMemory.h"
#include "DorvCore/syncdoc/ProjectionResult.h"
#include "DorvCore/syncdoc/ResourceMatching.h"
#include "DorvCore/syncdoc/SyncDocument.h"
#include "DorvCore/util/UnfairLock.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace dorv {

class SyncConnection;
class SyncEnvelope;
class SyncListener;
class SyncThreads;
class BeaconService;

class SyncEngine : public std::enable_shared_from_this<SyncEngine> {
public:
    // Builds the engine; nothing runs until start(). The log and the clock must outlive the engine.
    static std::shared_ptr<SyncEngine> create(std::weak_ptr<SyncHost> host, std::shared_ptr<SyncSettings> settings,
                                              std::shared_ptr<SyncStore> store, SyncIdentity identity, SyncLog &log,
                                              const MonotonicClock &clock, SyncTimings timings = SyncTimings::defaults);
    ~SyncEngine();
    SyncEngine(const SyncEngine &) = delete;
    SyncEngine &operator=(const SyncEngine &) = delete;

    // Starts the engine thread. The thread keeps the engine alive until dispose().
    void start();
    // Says goodbye to the partner, saves the store and stops the engine thread and every worker thread
    // (listener, beacons, handshakes, dials, copies, file serving, connections), joining them all before
    // it returns. A second call returns at once.
    void dispose();

    SyncStatus status() const { return statusValue_.wrapped(); }
    // True when the engine is about to rejoin its remembered master at launch.
    bool willRejoinAsSlave() const;
    Uuid nodeId() const { return store_->nodeId(); }
    const OutboundMap &outboundMap() const { return memory_; }
    FileIndex &fileIndex() { return *files_; }
    const std::shared_ptr<FileIndex> &fileIndexShared() const { return files_; }
    int listeningPort() const { return listeningPortValue_.wrapped(); }

    double now() const { return clock_.nowMs(); }
    // The partner's clock now, when it has been measured; else ours.
    double masterNow() const;
    bool hasMasterClock() const;
    double masterWallOffsetMs() const;

    // Dials a computer heard on the network, or a typed address ("host" or "host:port"), to become its
    // slave; any thread.
    void connectAsSlave(const Uuid &peerId);
    void connectAsSlave(const std::string &address);

    // Ends the link at the operator's request: the partner is told, both computers become standalone and
    // no automatic rejoin follows until the operator links again; any thread.
    void disconnect();

    // The master operator's answer to a waiting link request; any thread.
    void answerConsent(bool allow);

    // The application's on-air test; set once, before start().
    void setOnAirProvider(std::function<bool()> isOnAir);
    // Stores the slave application's report for the next status message; any thread.
    void reportSlaveState(SlaveReport report);
    // The features the open project needs of a partner, announced in the Hello and the status; any thread.
    void setRequiredFeatures(std::vector<std::string> names);

    // Master: what the application publishes goes to the slave. Any thread; each call only queues work.
    // The document is held by the engine afterwards (its revision is written here): build a new one for
    // every publication and never change one once published.
    void publishDocument(std::shared_ptr<SyncDocument> doc);
    void publishOperatorPrefs(OperatorPrefsBody prefs);
    void publishLive(LiveState live);
    void publishEvent(SyncEvent event);
    void publishCompositionEvent(CompositionEventBody event);

    // Slave: what is on air here (`LiveState::onAirKey`) once the master's switcher event `eventSeq` is
    // performed. Taken over before the master's next live state arrives, the engine announces this rather
    // than the live state the event made old. Any thread.
    void noteEventApplied(std::int64_t eventSeq, std::string onAirKey);
    // Slave: this computer's devices, given every few seconds; re-projects when they change the result.
    void setLocalResources(LocalResources resources);
    // Slave: the operator's decision for one of the master's devices.
    void resolveConflict(ResourceRef ref, BindingChoice choice, std::optional<std::string> local, bool applyToAll);
    // New sync settings (an independent copy the caller no longer changes); switches the network off or on.
    void updateSettings(std::shared_ptr<SyncSettings> settings);

    // Control swap and stream hand-over; any thread.
    void takeOverAsMaster();
    void acceptSwap(const Uuid &requestId);
    void declineSwap(const Uuid &requestId, const std::string &reason);
    void keepThisAsMaster();
    void requestStreamHandover();
    void streamsStopped(const Uuid &requestId, const std::vector<int> &streamSlots);

    // Where copies of the master's media go unless the settings name a folder: the user's videos folder
    // (XDG), else $HOME/Videos, then "Sarvondel Studio/Sincronizado". The home folder is $HOME when that
    // is an absolute path, else the user database's; empty when neither names one. Any thread.
    static std::string defaultMediaFolder();
    // At most this many file connections are served at once.
    static constexpr int maxFileConnections = 2;
    // The most peers heard by beacon that are kept; a flood of forged beacons cannot grow the list further.
    static constexpr std::size_t maxPeers = 64;
    // At most this many accepted control connections handshake at once, and this many from one address;
    // the remembered partner's address has its places beyond the overall limit.
    static constexpr int maxOpenHandshakes = 16;
    static constexpr int maxOpenHandshakesPerAddress = 4;

    // The longest wait of the partner's redial after its address answered with the wrong PIN; the wait
    // doubles from twice the redial period with every such answer in a row.
    static constexpr double maxWrongPinRedialMs = 5 * 60 * 1000;

    // Test hooks.
    void partitionForTest(double ms);
    void crashForTest(bool silent);
    // The reader of the control link reads nothing while held, as when this process stands still.
    void holdReaderForTest(bool held);

private:
    struct ClockView {
        bool hasSamples = false;
        double offset = 0;
        double wallOffset = 0;
    };

    // What one control connection has exchanged so far; kept as the connection's tag.
    using Handshake = SyncHandshake;
    // Accepted control connections still handshaking, overall and per address; shared with the
    // accepting threads.
    struct HandshakeSlots {
        std::mutex mutex;
        int total = 0;
        std::map<std::string, int> perAddress;
        // The remembered partner's host address: the overall limit does not keep it out, so strangers
        // holding every place cannot keep the partner from linking again.
        std::string partnerAddress;
    };
    // A place for one more connection from `address`, given back when the result is released; null
    // when the connections handshaking are at their limit. Any thread.
    static std::shared_ptr<void> takeHandshakeSlot(const std::shared_ptr<HandshakeSlots> &slots,
                                                   const std::string &address);

    SyncEngine(std::weak_ptr<SyncHost> host, std::shared_ptr<SyncSettings> settings, std::shared_ptr<SyncStore> store,
               SyncIdentity identity, SyncLog &log, const MonotonicClock &clock, SyncTimings timings);

    // Queues work for the engine thread; dropped once disposed. Any thread.
    void enqueue(std::function<void(SyncEngine &)> work);
    void loop();
    // Runs one work item or tick; a failure is logged and the loop goes on.
    void guarded(const std::function<void()> &work);
    // Called by the loop before each piece of work: notes when this process ran again after standing
    // still.
    void noteRunning();
    void tick(double now);

    // Holds the newest live state for the one applyLive call waiting on the main thread.
    struct LiveHolder {
        UnfairLock lock;
        LiveState live;
    };

    // Engine thread only below.
    std::string tagText() const;
    void logLine(const std::string &text);
    void postToHost(std::function<void(SyncHost &)> body);
    void postStatus(double now);
    // Hands the store's text to the store writer; the write itself happens off the engine thread.
    void saveStore();
    // Waits, at most `timeoutMs`, until every text handed over is on the disk. Any thread.
    void waitStoreWritten(int timeoutMs);
    void publishClock();
    std::int64_t term() const { return termValue_.wrapped(); }
    std::string displayName() const;

    // Network: listener, beacons, dialing.
    void startNetwork();
    static void onAccept(const std::weak_ptr<SyncEngine> &weak, int fd, const std::string &address);
    void wire(const std::shared_ptr<SyncConnection> &connection, const std::shared_ptr<Handshake> &handshake);
    void onBeacon(const BeaconBody &beacon, const std::string &address);
    void sendBeacon(double now);
    void dial(const std::string &host, int port, HelloIntent intent);
    void redialPartner(double now);
    void expireHandshakes(double now);
    // The connection is no longer handshaking: out of the list, its place given back.
    void leaveHandshaking(const std::shared_ptr<SyncConnection> &connection);
    // Stops the listener, the beacons and the connections still handshaking; on the engine thread or
    // after it ended.
    void stopNetworkServices();
    // Joins the engine thread, stops the network services and, with `stopWorkers`, stops and joins the
    // worker threads too.
    void finishThread(bool onEngineThread, bool stopWorkers);

    // Handshake.
    void onMessage(const std::shared_ptr<SyncConnection> &connection, const SyncEnvelope &envelope, double receivedMs);
    void onClosed(const std::shared_ptr<SyncConnection> &connection, const std::string &reason);
    HelloBody myHello(const Handshake &handshake, SyncChannel channel) const;
    void onHello(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake, const HelloBody &hello);
    void onAuth(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake,
                const std::optional<AuthBody> &body);
    // Queues this side's proof of the PIN once the peer's Hello is known; only once.
    void sendProof(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake);
    // A wrong or missing proof from `address`; the address is refused for a while after a few.
    void countFailedProof(const std::string &address);
    // How a peer this side dialed ended without proving the PIN: with a wrong proof, a share that gives
    // no key, a refusal of this side's proof or no proof in time (`wrong`); by closing (`closed`); or by
    // giving way to its own dial of this computer (`gaveWay`).
    enum class DialProofEnd { wrong, closed, gaveWay };
    // A connection this side dialed, whose peer got this side's proof (or whose share gave no key) and
    // did not prove the PIN in turn. A wrong answer counts like a failure on an accepted connection and is
    // shown; the partner's redial backs off whatever the end.
    void dialedPeerFailedProof(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake,
                               DialProofEnd end);
    // Checks the proofs that waited for the failure budget, oldest first, while it has room.
    void checkHeldProofs(double now);
    // Tells the guard which addresses are the remembered partner's and the linked one's.
    void noteGuardAddresses();
    void onPending(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake,
                   const std::optional<PendingBody> &body);
    void onReject(const std::shared_ptr<SyncConnection> &connection, Handshake *handshake,
                  const std::optional<RejectBody> &body);
    void reject(const std::shared_ptr<SyncConnection> &connection, RejectReason reason, const std::string &text,
                bool quiet);
    bool refusedForFeatures(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake,
                            const HelloBody &hello, bool partnerMustHaveOurs, bool weMustHaveTheirs);
    bool isPartnerConnection(const SyncConnection &connection, const Handshake *handshake) const;
    // Admission: runs once both Hellos are exchanged and the proof, when one is needed, matched.
    void tryProceed(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake);
    // Two partners that redial each other at once keep the connection dialed by the lower node id, so
    // that neither takes up a link the other then drops: the higher one's own redial gives way to the
    // lower one's handshake under way, and the lower one turns the higher one's redial away while its own
    // dial runs. Only while no control link is up.
    bool givesWayToPartnerDial(const SyncConnection &connection, const Handshake &handshake) const;
    // A handshake with the partner is under way: one this side dialed (`dialedHere`) or one it accepted.
    bool partnerHandshakeRuns(bool dialedHere, const SyncConnection *except) const;
    // Ends a connection that gave way to the partner's dial, without a word of it to the operator.
    void giveWay(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake);
    void reunite(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake, const HelloBody &hello);
    // What this side claims when two partners meet. A stand-in that has changed nothing since it took
    // over claims to be the slave it was, so that it follows the master it stood in for again, whatever
    // that master did meanwhile.
    RoleView myView(const Handshake &handshake) const;
    bool standingIn() const;
    // The document and on-air key this computer announces as master (none otherwise).
    std::optional<Uuid> announcedDocId() const;
    std::optional<std::string> announcedOnAir() const;
    // Roles.
    void adoptControl(const std::shared_ptr<SyncConnection> &connection, const HelloBody &hello);
    void becomeMasterOf(const std::shared_ptr<SyncConnection> &connection, const HelloBody &hello,
                        RoleChangeReason reason);
    void onRoleDecision(const std::shared_ptr<SyncConnection> &connection, const RoleDecisionBody &body);
    // Publishes the role together with `phase`, so nobody sees the new role with the old phase.
    void setRole(SyncRole role, RoleChangeReason reason, std::optional<SyncPhase> phase = std::nullopt);
    void promote(RoleChangeReason reason);
    void unlink(const std::string &reason, const std::optional<std::string> &text);
    void onBye(const std::shared_ptr<SyncConnection> &connection, ByeReason reason);
    // Publishing (master) and following (slave).
    bool sendable() const;
    void doPublishDocument(const std::shared_ptr<SyncDocument> &doc);
    void sendPrefs();
    void sendLive(const LiveState &live, const std::string &signature, double now);
    void tickLive(double now);
    // The latest live state, unless an event was published after it was captured.
    const LiveState *currentLive() const;
    // A live state the master stamped before an event it has since sent in the same term.
    bool predatesFollowedEvent(const LiveState &live, std::int64_t term) const;
    std::optional<std::string> lastFollowedOnAir() const;
    void noteFollowedEvent(std::int64_t term, std::int64_t eventSeq, std::int64_t compositionSeq);
    void postLive(const LiveState &live);
    void onFollowerMessage(const std::shared_ptr<SyncConnection> &connection, const SyncEnvelope &envelope);
    void onSnapshot(const SnapshotBody &body);
    void onDocPatch(const DocPatchBody &body);
    void onLive(const LiveState &live);
    void onStreamHandover(const StreamHandoverBody &body);
    double lateness(double at) const;
    void startSplit();
    // Projection (slave).
    void reproject(bool replaceAll, std::set<Uuid> remoteChanged, std::vector<std::string> sections, bool force,
                   std::optional<LiveState> live);
    void stopNetwork();
    // The folder for the current master project's copies.
    std::string mediaFolder() const;
    // Media transfers.
    // Answers one file connection; `slot` is the file place taken for it (released here), or null to
    // refuse it.
    static void serveFiles(SyncThreads &threads, const std::weak_ptr<SyncEngine> &weak, int fd, const HelloBody &hello,
                           const std::string &address, std::shared_ptr<std::atomic<int>> slot);
    // serveFiles() once the socket is watched by the thread group; leaves the descriptor open.
    static void serveFilesOn(const std::weak_ptr<SyncEngine> &weak, int fd, const HelloBody &hello,
                             const std::string &address, std::shared_ptr<std::atomic<int>> slot);
    std::optional<std::string> resolveServePath(const std::string &path);
    void updateTransfers();
    void prioritizeTransfers();
    void startNextTransfer(double now);
    void onTransferDone(const std::shared_ptr<TransferInfo> &entry, const std::string &target,
                        const std::optional<std::string> &key, const std::optional<std::string> &error);
    bool copyingMedia() const;
    bool isDisposed();
    // Swap.
    void forceSwap();
    SlaveStatusBody buildSlaveStatus(double now);

    std::string pin() const { return settings_->pin; }
    void postStatusNow() {
        statusDirty_ = true;
        postStatus(clock_.nowMs());
    }

    std::weak_ptr<SyncHost> host_;
    std::shared_ptr<SyncStore> store_;
    SyncIdentity identity_;
    SyncLog &log_;
    const MonotonicClock &clock_;
    SyncTimings t_;

    std::mutex cond_;
    std::condition_variable wake_;
    std::deque<std::function<void(SyncEngine &)>> queue_;
    bool disposed_ = false;
    std::thread thread_;
    // Every other thread of the engine: joined by dispose().
    std::shared_ptr<SyncThreads> threads_;

    std::shared_ptr<FileIndex> files_ = std::make_shared<FileIndex>();
    MediaLocator locator_{files_};
    ClockSync clockSync_;
    Locked<ClockView> clockView_;
    ProjectionMemory memory_;
    std::shared_ptr<SyncSettings> settings_;
    Locked<std::function<bool()>> isOnAir_;
    std::map<Uuid, DiscoveredPeer> peers_;
    SyncRole role_ = SyncRole::standalone;
    SyncPhase phase_ = SyncPhase::idle;
    Locked<std::int64_t> termValue_;
    bool promoted_ = false;
    std::optional<double> promotedAt_;
    std::shared_ptr<SyncConnection> control_;
    std::shared_ptr<PartnerRecord> partner_;
    // "address:port" of the partner's last control link; beacons do not move it.
    std::string partnerLinkAddress_;
    double lastPingAt_ = 0;
    double linkDownSince_ = -1;
    bool rejoinSuppressed_ = false;
    std::optional<std::string> message_;
    std::optional<std::string> listenError_;
    bool partnerStreaming_ = false;
    std::vector<std::string> requiredFeatures_;
    std::optional<SlaveStatusBody> slaveStatus_;
    SlaveReport slaveReport_;
    Locked<SyncStatus> statusValue_;
    double lastStatusPostAt_ = 0;
    bool statusDirty_ = false;
    double saveAt_ = -1;
    double partitionUntil_ = -1;
    Locked<int> listeningPortValue_;

    std::unique_ptr<SyncListener> listener_;
    std::unique_ptr<BeaconService> beacon_;
    SyncAcceptGuard guard_;
    double lastBeaconAt_ = -1e12;
    double nextDialAt_ = 0;
    bool dialing_ = false;
    // When the redial of the partner now connecting began; negative when none is connecting.
    double rejoinDialAt_ = -1;
    // Shared with the dialing threads: set at dispose so a dial in progress gives up at once.
    std::shared_ptr<std::atomic<bool>> dialCancel_ = std::make_shared<std::atomic<bool>>(false);
    double redialBackoffUntil_ = -1;
    // The partner's redial wait after its address last answered with the wrong PIN; 0 when it did not.
    double wrongPinRedialMs_ = 0;
    // Link supervision: the engine's previous tick, and how long this side did not run since the link's
    // peer was last heard (at `silenceHeardAt_`).
    double lastTickAt_ = -1;
    double silenceHeardAt_ = -1;
    double ownStallMs_ = 0;
    // When the engine's loop last finished a piece of work, and when it last ran again after standing
    // still (negative: never).
    double lastRanAt_ = -1;
    double resumedAt_ = -1;
    double lastStallMs_ = 0; // how long it stood still then
    // Promoted when the master fell silent while this side stood still, or right after: a master that
    // is most likely alive, which this side only stands in for.
    bool standIn_ = false;
    // The link went down with nothing heard from the partner since this side last stood still.
    bool silentSinceStall_ = false;
    std::set<std::string> featureRefusalsLogged_;
    std::vector<std::shared_ptr<SyncConnection>> handshaking_;
    std::shared_ptr<HandshakeSlots> handshakeSlots_ = std::make_shared<HandshakeSlots>();
    std::optional<std::pair<std::shared_ptr<SyncConnection>, HelloBody>> consent_;
    double consentUntil_ = 0;
    bool split_ = false; // the link fell and each side runs on its own
    std::optional<std::string> splitBaseline_;
    bool changedSinceSplit_ = false;
    bool actedSinceSplit_ = false;

    // Publishing (master).
    std::shared_ptr<SyncDocument> latestDoc_;
    std::shared_ptr<SyncDocument> lastSentDoc_;
    bool needSnapshot_ = false;
    std::optional<Uuid> appliedDocId_;
    std::optional<LiveState> latestLive_;
    // A promoted slave has no document or live state of its own until its application publishes them:
    // until then it announces the document it followed and what was on air in it.
    std::optional<Uuid> followedDocId_;
    std::optional<std::string> followedOnAir_;
    std::string lastLiveSig_;
    double lastLiveSentAt_ = 0;
    std::int64_t eventSeq_ = 0;
    std::int64_t compositionSeq_ = 0;
    std::optional<OperatorPrefsBody> latestPrefs_;
    std::optional<OperatorPrefsBody> lastSentPrefs_;
    // Following (slave).
    std::shared_ptr<LiveHolder> pendingLive_;
    // The newest switcher and grid event numbers received, and the term they came in.
    std::int64_t followedTerm_ = -1;
    std::int64_t followedEventSeq_ = 0;
    std::int64_t followedCompositionSeq_ = 0;
    // What the application showed after performing a followed switcher event, in the term it came in.
    struct AppliedEvent {
        std::int64_t term = -1;
        std::int64_t eventSeq = 0;
        std::string onAirKey;
    };
    std::optional<AppliedEvent> appliedEvent_;
    std::shared_ptr<SyncDocument> mirror_;
    std::optional<LiveState> mirrorLive_;
    std::shared_ptr<ProjectionResult> projection_;
    std::string projectionSig_;
    LocalResources localResources_;
    double lastStatusSentAt_ = 0;
    std::int64_t copiedBytes_ = 0;
    double copiedAt_ = -1;
    double copyRate_ = 0;
    // Media transfers (slave) and serving (master).
    std::vector<std::shared_ptr<TransferInfo>> transfers_;
    std::shared_ptr<TransferInfo> activeTransfer_;
    std::map<std::string, int> transferFailures_;
    std::map<std::string, double> retryAt_;
    Locked<std::int64_t> transferLimitMBps_;
    std::shared_ptr<std::atomic<int>> fileConnections_ = std::make_shared<std::atomic<int>>(0);
    // The running copy's socket, so dispose can end a copy waiting on the network at once.
    struct CopySocket {
        std::mutex mutex;
        int fd = -1;
        bool stopped = false;
    };
    std::shared_ptr<CopySocket> copySocket_ = std::make_shared<CopySocket>();
    // The store is written on a thread of its own: the flush to the disk can wait for seconds behind a
    // media copy's own writeback, and the engine thread must go on handling events meanwhile. Only the
    // newest text waiting is written.
    struct StoreWriter {
        std::mutex mutex;
        std::condition_variable idle;
        std::optional<std::string> waiting;
        bool busy = false;
    };
    std::shared_ptr<StoreWriter> storeWriter_ = std::make_shared<StoreWriter>();
    // The role as a copy reads it between blocks, without copying the whole status each time.
    std::atomic<bool> slaveNow_{false};
    // Swap and hand-over.
    std::optional<Uuid> swapRequest_;
    double swapDeadline_ = 0;
    std::optional<Uuid> handoverRequest_;
    double handoverDeadline_ = 0;
};

} // namespace dorv
