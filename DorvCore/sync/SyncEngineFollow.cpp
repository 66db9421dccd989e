// What flows over an admitted control link: the master publishing its project, live state and events,
// the slave following them and projecting the project onto this computer, the control swap and the
// stream hand-over. Engine thread, except the public operations, which only queue work.
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/BeaconService.h"
#include "DorvCore/sync/DocumentPatch.h"
#include "DorvCore/sync/SwapMessages.h"
#include "DorvCore/sync/SyncConnection.h"
#include "DorvCore/sync/SyncEngine.h"
#include "DorvCore/sync/SyncEnvelope.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/sync/SyncListener.h"
#include "DorvCore/sync/SyncText.h"
#include "DorvCore/syncdoc/PortablePath.h"
#include "DorvCore/syncdoc/SyncProjector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace dorv {

namespace {

// Handles the traffic of an admitted control link on the engine thread; the public calls only
// queue work. As master, the publish calls stamp sequence numbers and send the document, either a
// full snapshot or a diff against lastSentDoc_, then live state, events and prefs; nothing but the
// document goes out before a first document has been sent. As slave, onFollowerMessage routes each
// message: snapshots and patches update mirror_ and call reproject, which builds the local
// projection, posts it to the host and refreshes the transfer queue, while live state, events and
// prefs are posted to the host. Swaps and stream hand-overs are tracked through request ids, terms
// and deadlines kept in engine fields.
const std::vector<std::string> &allSections() {
    static const std::vector<std::string> names{"Output",     "Aux",   "ExtraAux", "Encoding",    "Audio",
                                                "Transition", "Mixer", "GridView", "Composition", "Led3D"};
    return names;
}

bool blank(const std::string &text) {
    // True for empty text, or text made only of spaces, tabs and line ends.
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The user's videos folder as the desktop names it in user-dirs.dirs: XDG_VIDEOS_DIR="$HOME/..." or an
// absolute path; nothing when the file or the entry is missing or unusable.
std::optional<std::string> xdgVideosDir(const std::string &home) {
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only when it is absolute; otherwise home/.config is used.
    const std::string config = configHome && *configHome == '/' ? std::string(configHome) : home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_VIDEOS_DIR=";
        const auto start = line.find_first_not_of(" \t");
        // Leading blanks are skipped; lines for other keys are ignored.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value = line.substr(start + key.size());
        // The first matching line decides: a value not wrapped in double quotes gives nothing
        // rather than searching further.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            return std::nullopt;
        value = value.substr(1, value.size() - 2);
        // Only a leading $HOME is expanded: "$HOME/Films" becomes home + "/Films". Any other value
        // must already be absolute to pass the test below.
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        if (value.empty() || value.front() != '/' || value == home || value == home + "/")
            return std::nullopt; // "$HOME" alone means the desktop disabled the folder
        return value;
    }
    return std::nullopt;
}

// The user's home folder: $HOME when it is an absolute path, else the one the user database names
// (a service started without HOME); empty when neither is known, never the root.
std::string userHome() {
    const char *homeVar = std::getenv("HOME");
    // Relative values are rejected, and so is "/" alone, by requiring a second character.
    if (homeVar && homeVar[0] == '/' && homeVar[1] != '\0')
        return homeVar;
    // The 16384-byte buffer holds getpwuid_r's strings; any failure simply ends in the empty
    // result.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/' && found->pw_dir[1] != '\0')
        return found->pw_dir;
    return {};
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Publishing (master)

void SyncEngine::publishDocument(std::shared_ptr<SyncDocument> doc) {
    // A null document is ignored before anything is queued.
    if (!doc)
        return;
    enqueue([doc = std::move(doc)](SyncEngine &self) { self.doPublishDocument(doc); });
}

void SyncEngine::publishOperatorPrefs(OperatorPrefsBody prefs) {
    enqueue([prefs = std::move(prefs)](SyncEngine &self) {
        // Kept as the latest prefs even when nothing can be sent yet, so they go out after the
        // next snapshot.
        self.latestPrefs_ = prefs;
        self.sendPrefs();
    });
}

void SyncEngine::publishLive(LiveState live) {
    enqueue([live = std::move(live)](SyncEngine &self) mutable {
        // Stamped with the current sequence numbers, so currentLive can tell whether a newer event
        // came after this capture.
        live.eventSeq = self.eventSeq_;
        if (live.composition)
            live.composition->seq = self.compositionSeq_;
        // Stream owner: this node when it has live streams, the partner when the partner reported
        // streaming, otherwise none.
        if (!live.liveStreams.empty())
            live.streamOwner = self.store_->nodeId();
        else if (self.partnerStreaming_ && self.partner_)
            live.streamOwner = self.partner_->nodeId;
        else
            live.streamOwner.reset();
        self.latestLive_ = std::move(live);
        self.followedOnAir_.reset();
    });
}

void SyncEngine::publishEvent(SyncEvent event) {
    enqueue([event = std::move(event)](SyncEngine &self) mutable {
        // The sequence advances even when nothing can be sent, so later live captures stay
        // comparable.
        event.eventSeq = ++self.eventSeq_;
        if (!(event.at > 0))
            event.at = self.clock_.nowMs();
        // During a split, an operator or API action records that this side has acted since the
        // split.
        if (self.split_ && (event.cause == SyncEventCause::operator_ || event.cause == SyncEventCause::api))
            self.actedSinceSplit_ = true;
        // No event goes out before the first document, so the slave never gets events for a
        // project it has not loaded.
        if (!self.sendable() || !self.lastSentDoc_)
            return;
        self.control_->send(SyncMessageType::event, event);
        self.logLine("→ " + event.summary());
    });
}

void SyncEngine::publishCompositionEvent(CompositionEventBody event) {
    enqueue([event = std::move(event)](SyncEngine &self) mutable {
        // Composition events are numbered in their own sequence, separate from switcher events.
        event.seq = ++self.compositionSeq_;
        if (!(event.at > 0))
            event.at = self.clock_.nowMs();
        if (self.split_ && (event.cause == SyncEventCause::operator_ || event.cause == SyncEventCause::api))
            self.actedSinceSplit_ = true;
        if (!self.sendable() || !self.lastSentDoc_)
            return;
        self.control_->send(SyncMessageType::compositionEvent, event);
        self.logLine("→ " + SyncStatusText::describe(event));
    });
}

bool SyncEngine::sendable() const {
    // Sending needs the master role, an open control link and a phase other than dual master.
    return role_ == SyncRole::master && control_ && !control_->isClosed() && phase_ != SyncPhase::dualMaster;
}

void SyncEngine::doPublishDocument(const std::shared_ptr<SyncDocument> &doc) {
    latestDoc_ = doc;
    appliedDocId_ = doc->docId;
    followedDocId_.reset();
    // In a split, the first digest becomes the baseline, and any later different digest marks the
    // project as changed.
    if (split_ && role_ == SyncRole::master) {
        const std::string digest = doc->contentDigest();
        if (!splitBaseline_)
            splitBaseline_ = digest;
        else if (*splitBaseline_ != digest)
            changedSinceSplit_ = true;
    }
    // When sending is not possible, the document is only kept as latestDoc_.
    if (!sendable())
        return;
    // Same document id and no snapshot owed: only the differences from lastSentDoc_ are sent.
    if (!needSnapshot_ && lastSentDoc_ && lastSentDoc_->docId == doc->docId) {
        const auto patch = DocumentDiffer::diff(*lastSentDoc_, *doc);
        if (patch && !patch->isEmpty()) {
            // The patch's rev is written into the document, so the next diff starts from it.
            doc->rev = patch->rev;
            control_->send(SyncMessageType::docPatch, *patch);
            std::string line = "→ alteração rev " + std::to_string(patch->rev) + ": " +
                               std::to_string(patch->upsert ? patch->upsert->size() : 0) + " inputs, " +
                               std::to_string(patch->remove ? patch->remove->size() : 0) + " removidos";
            if (patch->settingsSections) {
                std::string sections;
                for (const auto &name : *patch->settingsSections)
                    sections += (sections.empty() ? "" : "/") + name;
                line += ", " + sections;
            }
            logLine(line);
        } else {
            // No change: the document keeps the last rev, so rev 7 stays 7.
            doc->rev = lastSentDoc_->rev;
        }
        lastSentDoc_ = doc;
        return;
    }
    // A snapshot always moves rev past the last one sent: 1 when nothing was sent yet, 8 after rev
    // 7.
    doc->rev = (lastSentDoc_ ? lastSentDoc_->rev : 0) + 1;
    const LiveState *live = currentLive();
    // Live state goes into the snapshot only when it is current; otherwise an empty state is sent.
    control_->send(SyncMessageType::snapshot, SnapshotBody(doc, live ? *live : LiveState()));
    logLine("→ projeto inteiro \"" + doc->name + "\" (" + std::to_string(doc->items.size()) + " inputs, " +
            std::to_string(doc->files.size()) + " arquivos) rev " + std::to_string(doc->rev));
    lastSentDoc_ = doc;
    needSnapshot_ = false;
    // Live is also sent on its own, which records lastLiveSig_ and lastLiveSentAt_ for tickLive.
    if (live)
        sendLive(*live, live->signature(), clock_.nowMs());
    // Forgetting the last sent prefs makes sendPrefs send them again after the snapshot.
    lastSentPrefs_.reset();
    sendPrefs();
}

void SyncEngine::sendPrefs() {
    if (!latestPrefs_ || !sendable() || !lastSentDoc_)
        return;
    // Prefs equal to those last sent are not sent again.
    if (lastSentPrefs_ && *lastSentPrefs_ == *latestPrefs_)
        return;
    control_->send(SyncMessageType::operatorPrefs, *latestPrefs_);
    logLine("→ preferências do operador");
    lastSentPrefs_ = latestPrefs_;
}

void SyncEngine::sendLive(const LiveState &live, const std::string &signature, double now) {
    // With no control link, only the signature and the time are recorded.
    if (control_)
        control_->send(SyncMessageType::live, live);
    lastLiveSig_ = signature;
    lastLiveSentAt_ = now;
}

const LiveState *SyncEngine::currentLive() const {
    // Captured before the last event: sent now it would take the slave back to what the event changed.
    // The next capture is current again.
    if (!latestLive_ || latestLive_->eventSeq != eventSeq_ ||
        (latestLive_->composition && latestLive_->composition->seq != compositionSeq_))
        return nullptr;
    return &*latestLive_;
}

void SyncEngine::tickLive(double now) {
    const LiveState *live = currentLive();
    // Live updates wait for a first document and for any snapshot that is still owed.
    if (role_ != SyncRole::master || !control_ || control_->isClosed() || !live || phase_ == SyncPhase::dualMaster ||
        needSnapshot_ || !lastSentDoc_)
        return;
    const std::string signature = live->signature();
    const double interval = live->composition ? t_.compositionPositionIntervalMs : t_.positionIntervalMs;
    // Sent when the signature changed, or when the interval has passed since the last send even if
    // nothing changed.
    if (signature != lastLiveSig_ || now - lastLiveSentAt_ >= interval)
        sendLive(*live, signature, now);
}

void SyncEngine::startSplit() {
    // The baseline is the current document's digest; with no document yet, the next publish sets
    // it. Both change flags start false.
    split_ = true;
    splitBaseline_ = latestDoc_ ? std::optional<std::string>(latestDoc_->contentDigest()) : std::nullopt;
    changedSinceSplit_ = false;
    actedSinceSplit_ = false;
}

// ---------------------------------------------------------------------------------------------------
// Following (slave)

void SyncEngine::postLive(const LiveState &live) {
    // A post is already waiting: its state is replaced, so the host applies only the newest one
    // and bursts are coalesced.
    if (pendingLive_) {
        std::lock_guard guard(pendingLive_->lock);
        pendingLive_->live = live;
        return;
    }
    auto holder = std::make_shared<LiveHolder>();
    holder->live = live;
    pendingLive_ = holder;
    auto host = host_.lock();
    // Without a host nothing is posted; the holder stays set, so later calls only overwrite it
    // until pendingLive_ is reset.
    if (!host)
        return;
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    std::weak_ptr<SyncHost> weakHost = host_;
    // On the host thread: copy the newest state under the lock, tell the engine this holder has
    // been used, then apply the copy.
    host->post([holder, weak, weakHost] {
        LiveState copy;
        {
            std::lock_guard guard(holder->lock);
            copy = holder->live;
        }
        if (auto engine = weak.lock())
            engine->enqueue([holder](SyncEngine &self) {
                // Cleared only if no newer holder has replaced it.
                if (self.pendingLive_ == holder)
                    self.pendingLive_.reset();
            });
        if (auto alive = weakHost.lock())
            alive->applyLive(copy);
    });
}

void SyncEngine::noteFollowedEvent(std::int64_t term, std::int64_t eventSeq, std::int64_t compositionSeq) {
    // Each master numbers its events from its own start; a new term may bring another master.
    if (term != followedTerm_) {
        // A new term restarts both counters at 0.
        followedTerm_ = term;
        followedEventSeq_ = 0;
        followedCompositionSeq_ = 0;
    }
    // max keeps the highest value seen, so a late or repeated lower number never lowers it.
    // Callers pass 0 for the counter a message does not carry.
    followedEventSeq_ = std::max(followedEventSeq_, eventSeq);
    followedCompositionSeq_ = std::max(followedCompositionSeq_, compositionSeq);
}

bool SyncEngine::predatesFollowedEvent(const LiveState &live, std::int64_t term) const {
    // Live state from another term is never treated as stale.
    if (term != followedTerm_)
        return false;
    // Stale when a later event has already arrived: with followed event 12, a live state stamped
    // 11 is dropped.
    return live.eventSeq < followedEventSeq_ || (live.composition && live.composition->seq < followedCompositionSeq_);
}

double SyncEngine::lateness(double at) const {
    // No clock samples, or a non-finite time, gives zero lateness.
    if (!clockSync_.hasSamples() || !std::isfinite(at))
        return 0;
    // The master's time estimate (local now plus offset) minus the send time; negative or
    // non-finite results become 0.
    const double late = clock_.nowMs() + clockSync_.offset() - at;
    return std::isfinite(late) && late > 0 ? late : 0;
}

void SyncEngine::onFollowerMessage(const std::shared_ptr<SyncConnection> &connection, const SyncEnvelope &envelope) {
    const std::string &type = envelope.type();
    const bool followed = type == SyncMessageType::snapshot || type == SyncMessageType::docPatch ||
                          type == SyncMessageType::live || type == SyncMessageType::event ||
                          type == SyncMessageType::compositionEvent || type == SyncMessageType::operatorPrefs;
    if (followed) {
        // Sent by a master that has since been replaced.
        if (envelope.term() < term() || role_ != SyncRole::slave)
            return;
        if (type == SyncMessageType::snapshot) {
            // A stale live state inside a snapshot is replaced by an empty one, but the document
            // is still applied.
            if (auto body = envelope.body<SnapshotBody>()) {
                if (predatesFollowedEvent(body->live, envelope.term()))
                    body->live = LiveState();
                onSnapshot(*body);
            }
        } else if (type == SyncMessageType::docPatch) {
            if (auto body = envelope.body<DocPatchBody>())
                onDocPatch(*body);
        } else if (type == SyncMessageType::live) {
            auto body = envelope.body<LiveState>();
            if (body && !predatesFollowedEvent(*body, envelope.term()))
                onLive(*body);
        } else if (type == SyncMessageType::event) {
            auto event = envelope.body<SyncEvent>();
            if (!event)
                return;
            // Recorded first, so live states captured before this event are dropped from now on.
            noteFollowedEvent(envelope.term(), event->eventSeq, 0);
            const double late = lateness(event->at);
            logLine("← " + event->summary() + " atraso=" + std::to_string(std::int64_t(late)) + "ms");
            // Forgets the queued live holder, so a later live state gets its own post instead of
            // rewriting the one queued before this event.
            pendingLive_.reset();
            postToHost([event = *event, late](SyncHost &host) { host.applyEvent(event, late); });
        } else if (type == SyncMessageType::compositionEvent) {
            auto event = envelope.body<CompositionEventBody>();
            if (!event)
                return;
            noteFollowedEvent(envelope.term(), 0, event->seq);
            const double late = lateness(event->at);
            logLine("← " + SyncStatusText::describe(*event) + " atraso=" + std::to_string(std::int64_t(late)) + "ms");
            pendingLive_.reset();
            postToHost([event = *event, late](SyncHost &host) { host.applyCompositionEvent(event, late); });
        } else {
            auto prefs = envelope.body<OperatorPrefsBody>();
            if (!prefs)
                return;
            // Prefs from a peer on another platform, compared without regard to case, lose their
            // shortcuts; with no peer info, shortcuts are dropped too.
            std::string platform = connection->peer ? connection->peer->platform : std::string();
            std::string mine = identity_.platform;
            auto lower = [](std::string text) {
                std::transform(text.begin(), text.end(), text.begin(),
                               [](unsigned char c) { return char(std::tolower(c)); });
                return text;
            };
            if (connection->peer && lower(platform) == lower(mine)) {
                logLine("← preferências do operador");
            } else {
                // Key chords do not carry over between systems.
                prefs->shortcuts.reset();
                logLine("← preferências do operador (atalhos não: o master é de outro sistema)");
            }
            postToHost([prefs = *prefs](SyncHost &host) { host.applyOperatorPrefs(prefs); });
        }
        return;
    }
    if (type == SyncMessageType::resyncRequest) {
        if (role_ != SyncRole::master)
            return;
        logLine("slave pediu o projeto inteiro de novo");
        // The next document publish is sent as a full snapshot; the host is asked to publish at
        // once.
        needSnapshot_ = true;
        postToHost([](SyncHost &host) { host.publishNow(); });
    } else if (type == SyncMessageType::slaveStatus) {
        if (role_ != SyncRole::master)
            return;
        // The status body replaces the previous one, and statusDirty_ marks it for reporting.
        slaveStatus_ = envelope.body<SlaveStatusBody>();
        statusDirty_ = true;
    } else if (type == SyncMessageType::swapRequest) {
        if (role_ != SyncRole::master)
            return;
        auto body = envelope.body<SwapRequestBody>();
        if (!body)
            return;
        logLine("o slave pediu para assumir como master");
        postToHost([id = body->requestId](SyncHost &host) { host.onSwapRequested(id); });
    } else if (type == SyncMessageType::swapAccept) {
        // Only an acceptance of this side's own pending request counts.
        if (role_ != SyncRole::slave || !swapRequest_)
            return;
        auto body = envelope.body<SwapAcceptBody>();
        // A term the protocol cannot hold makes the acceptance unusable: the deadline forces the swap.
        if (!body || !HelloBody::termAcceptable(body->term))
            return;
        swapRequest_.reset();
        // The term only moves up: it becomes the higher of the accepted term and the current one.
        termValue_.mutate([&](std::int64_t &value) { value = std::max(value, body->term); });
        setRole(SyncRole::master, RoleChangeReason::swap, SyncPhase::ready);
    } else if (type == SyncMessageType::swapDecline) {
        if (!swapRequest_)
            return;
        const auto body = envelope.body<SwapDeclineBody>();
        // A decline clears the request and returns the phase to ready, with the master's reason
        // shown.
        swapRequest_.reset();
        phase_ = SyncPhase::ready;
        message_ = "O master não passou o controle: " + (body ? body->reason : std::string());
        postStatusNow();
    } else if (type == SyncMessageType::streamHandover) {
        if (auto body = envelope.body<StreamHandoverBody>())
            onStreamHandover(*body);
    }
}

void SyncEngine::onSnapshot(const SnapshotBody &body) {
    // An equal docId means the same show is being updated; otherwise the projection is replaced
    // whole. Every item id and every settings section count as changed.
    const bool sameShow = appliedDocId_ && *appliedDocId_ == body.doc->docId;
    mirror_ = body.doc;
    mirrorLive_ = body.live;
    logLine("← projeto inteiro \"" + body.doc->name + "\" rev " + std::to_string(body.doc->rev) + " (" +
            (sameShow ? "atualizando" : "carregando") + ")");
    std::set<Uuid> ids;
    for (const auto &item : body.doc->items)
        ids.insert(item.id);
    reproject(!sameShow, std::move(ids), allSections(), true, body.live);
    // Set after reprojecting, so the sameShow test above compares with the previous document.
    appliedDocId_ = body.doc->docId;
    postLive(body.live);
}

void SyncEngine::onDocPatch(const DocPatchBody &body) {
    // A patch that does not apply to the mirror, or arrives with no mirror yet, ends in the full
    // resync request below.
    if (mirror_ && DocumentPatcher::apply(*mirror_, body)) {
        std::set<Uuid> ids;
        if (body.upsert)
            for (const auto &item : *body.upsert)
                ids.insert(item.id);
        if (body.remove)
            ids.insert(body.remove->begin(), body.remove->end());
        reproject(false, std::move(ids), body.settingsSections.value_or(std::vector<std::string>{}), true,
                  std::nullopt);
        return;
    }
    // Reports the rev held, 0 with no mirror, when asking the master for the whole project.
    const std::int64_t have = mirror_ ? mirror_->rev : 0;
    logLine("alteração fora de sequência (tenho rev " + std::to_string(have) + ", chegou base " +
            std::to_string(body.baseRev) + "): pedindo o projeto inteiro");
    if (control_)
        control_->send(SyncMessageType::resyncRequest, ResyncRequestBody{std::string(ResyncReason::revGap), have});
}

void SyncEngine::noteEventApplied(std::int64_t eventSeq, std::string onAirKey) {
    enqueue([eventSeq, key = std::move(onAirKey)](SyncEngine &self) mutable {
        // Kept only while still slave, and stamped with the followed term so lastFollowedOnAir can
        // tie it to the current master.
        if (self.role_ == SyncRole::slave)
            self.appliedEvent_ = AppliedEvent{self.followedTerm_, eventSeq, std::move(key)};
    });
}

std::optional<std::string> SyncEngine::lastFollowedOnAir() const {
    // The master's last live state, unless a switcher event came after it and the application has
    // performed the newest one: then what is on air here.
    const bool eventAfterLive = !mirrorLive_ || mirrorLive_->eventSeq < followedEventSeq_;
    // For example, with live stamped 11 and event 12 both followed and applied, the applied
    // event's key wins; if the host applied only event 11, the mirrored live key is used.
    if (eventAfterLive && appliedEvent_ && appliedEvent_->term == followedTerm_ &&
        appliedEvent_->eventSeq == followedEventSeq_)
        return appliedEvent_->onAirKey;
    return mirrorLive_ ? std::optional<std::string>(mirrorLive_->onAirKey()) : std::nullopt;
}

void SyncEngine::onLive(const LiveState &live) {
    mirrorLive_ = live;
    // Partner streaming means some node other than this one owns the streams.
    partnerStreaming_ = live.streamOwner && *live.streamOwner != store_->nodeId();
    postLive(live);
    // New live state can change the ranks, so the transfer queue is re-sorted.
    prioritizeTransfers();
}

void SyncEngine::onStreamHandover(const StreamHandoverBody &body) {
    // The slave asks for the master's streams and the master answers: a request counts only on the
    // master, an answer only on the slave.
    if ((body.phase == HandoverPhase::request) != (role_ == SyncRole::master) ||
        (body.phase != HandoverPhase::request && role_ != SyncRole::slave))
        return;
    switch (body.phase) {
    case HandoverPhase::request:
        postToHost([id = body.requestId](SyncHost &host) { host.onStreamStopRequested(id); });
        break;
    case HandoverPhase::stopped: {
        // Only the answer to this side's outstanding request counts; a late or unknown id is
        // ignored.
        if (!handoverRequest_ || *handoverRequest_ != body.requestId)
            return;
        handoverRequest_.reset();
        partnerStreaming_ = false;
        std::vector<int> slots;
        // Missing destinations give an empty slot list.
        for (const auto slot : body.destinations.value_or(std::vector<std::int64_t>{}))
            slots.push_back(int(slot));
        postToHost([slots](SyncHost &host) { host.onStreamHandoverReady(slots); });
        break;
    }
    case HandoverPhase::failed: {
        if (!handoverRequest_ || *handoverRequest_ != body.requestId)
            return;
        handoverRequest_.reset();
        const std::string text = body.message.value_or("O outro computador não parou a transmissão.");
        postToHost([text](SyncHost &host) { host.onStreamHandoverFailed(text); });
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------------
// Projection (slave)

std::string SyncEngine::defaultMediaFolder() {
    const std::string home = userHome();
    // No home means no default folder, which makes mediaFolder empty and refuses copies.
    if (home.empty())
        return {};
    // Falls back to home/Videos when user-dirs.dirs gives nothing.
    const std::string videos = xdgVideosDir(home).value_or(home + "/Videos");
    return videos + "/Sarvondel Studio/Sincronizado";
}

std::string SyncEngine::mediaFolder() const {
    const std::string base = blank(settings_->mediaFolder) ? defaultMediaFolder() : settings_->mediaFolder;
    // No folder at all: copies are refused rather than written at the root of the disk.
    if (base.empty())
        return {};
    // The project's name, made safe with a limit of 40, names a subfolder; with no mirror, a fixed
    // name is used.
    return base + "/" + PortablePath::safeName(mirror_ ? mirror_->name : std::string("Projeto"), 40);
}

void SyncEngine::reproject(bool replaceAll, std::set<Uuid> remoteChanged, std::vector<std::string> sections, bool force,
                           std::optional<LiveState> live) {
    // Nothing is projected before the first snapshot.
    if (!mirror_)
        return;
    // A projection supersedes any unsent live holder, so a later live state gets a new post.
    pendingLive_.reset();
    // Search order: the media folder first, then the configured search folders.
    std::vector<std::string> folders{mediaFolder()};
    folders.insert(folders.end(), settings_->searchFolders.begin(), settings_->searchFolders.end());
    const std::vector<ResourceBinding> bindings = partner_ ? partner_->bindings : std::vector<ResourceBinding>{};
    const auto partner = partner_;
    auto result = SyncProjector::project(
        *mirror_,
        [&](const SyncFileRef &ref) -> std::optional<std::string> {
            // A path remembered for this partner is passed to the locator along with the folders.
            std::optional<std::string> remembered;
            if (partner)
                if (auto found = partner->paths.find(ref.path); found != partner->paths.end())
                    remembered = found->second;
            return locator_.locate(ref, remembered, folders);
        },
        [&](const ResourceRef &ref) { return ResourceResolver::resolve(ref, bindings, localResources_); }, &memory_);
    projection_ = result;

    // The items' and the settings' JSON texts: equal texts mean nothing the application shows changed.
    std::string signature = "[";
    for (const auto &item : result->items)
        signature += (signature.size() > 1 ? "," : "") + SyncJson::string(SyncItem::from(*item));
    signature += "]" + SyncJson::string(*result->settings);
    // Unchanged and not forced: the host gets no update, but transfers are still refreshed.
    if (!force && signature == projectionSig_) {
        updateTransfers();
        return;
    }
    projectionSig_ = signature;

    auto update = std::make_shared<ProjectionUpdate>();
    update->replaceAll = replaceAll;
    update->docId = mirror_->docId;
    update->rev = mirror_->rev;
    update->name = mirror_->name;
    update->projection = *result;
    update->remoteChangedIds = std::move(remoteChanged);
    update->settingsSections = std::move(sections);
    update->live = std::move(live);
    // Posted before updateTransfers, which may start a copy at once.
    postToHost([update](SyncHost &host) { host.applyProjection(update); });
    updateTransfers();

    if (partner_) {
        // Projections kept in memory_ are copied to the partner record and saved about 2 s later,
        // unless a save is already scheduled.
        partner_->projections = memory_.all();
        if (saveAt_ < 0)
            saveAt_ = clock_.nowMs() + 2000;
    }
    const bool blocking =
        std::any_of(result->conflicts.begin(), result->conflicts.end(), [](const auto &c) { return c.blocking; });
    // The phase is syncing while files are pending or a blocking conflict exists, otherwise ready.
    phase_ = !result->pendingFiles.empty() || blocking ? SyncPhase::syncing : SyncPhase::ready;
    postStatusNow();
}

void SyncEngine::setLocalResources(LocalResources resources) {
    enqueue([resources = std::move(resources)](SyncEngine &self) {
        self.localResources_ = resources;
        // New local resources matter only on a slave, where they change how resources resolve.
        if (self.role_ == SyncRole::slave)
            self.reproject(false, {}, {}, false, std::nullopt);
    });
}

void SyncEngine::resolveConflict(ResourceRef ref, BindingChoice choice, std::optional<std::string> local,
                                 bool applyToAll) {
    enqueue([ref = std::move(ref), choice, local = std::move(local), applyToAll](SyncEngine &self) {
        if (!self.partner_)
            return;
        auto &bindings = self.partner_->bindings;
        const std::optional<Uuid> itemId = ref.itemId;
        // Drops earlier bindings for the same kind and remote: all of them when applying to all,
        // otherwise only the one for this item, layer and input. The new choice is then added,
        // with no item, layer or input when it applies to all.
        std::erase_if(bindings, [&](const ResourceBinding &binding) {
            if (binding.kind != ref.kind || binding.remote != ref.remote)
                return false;
            return applyToAll ||
                   (binding.itemId == itemId && binding.layerId == ref.layerId && binding.inputId == ref.inputId);
        });
        if (applyToAll)
            bindings.push_back(
                ResourceBinding::make(ref.kind, std::nullopt, std::nullopt, std::nullopt, ref.remote, local, choice));
        else
            bindings.push_back(
                ResourceBinding::make(ref.kind, itemId, ref.layerId, ref.inputId, ref.remote, local, choice));
        self.saveStore();
        self.logLine("escolha para " + ref.label + ": " + std::string(DotNetEnum::name(choice)) + " " +
                     local.value_or(std::string()));
        self.reproject(false, {}, {}, false, std::nullopt);
    });
}

void SyncEngine::updateSettings(std::shared_ptr<SyncSettings> settings) {
    if (!settings)
        return;
    enqueue([settings = std::move(settings)](SyncEngine &self) {
        // Only a change of the enabled flag starts or stops the network; other changes just
        // replace the settings.
        const bool wasEnabled = self.settings_->enabled;
        self.settings_ = settings;
        self.transferLimitMBps_.setWrapped(settings->transferLimitOnAirMBps);
        if (wasEnabled && !settings->enabled) {
            if (self.control_) {
                // Tells the partner this is an unlink, then closes after a 300 ms grace so the bye
                // can be sent first.
                self.control_->send(SyncMessageType::bye, ByeBody{ByeReason::unlink});
                self.control_->closeAfterSending("sincronia desligada", 300);
            }
            self.control_.reset();
            self.stopNetwork();
            self.setRole(SyncRole::standalone, RoleChangeReason::disconnected, SyncPhase::idle);
        } else if (!wasEnabled && settings->enabled) {
            self.startNetwork();
        }
        self.postStatusNow();
    });
}

void SyncEngine::stopNetwork() {
    if (listener_)
        listener_->dispose();
    listener_.reset();
    if (beacon_)
        beacon_->dispose();
    beacon_.reset();
    // The listening port reads as 0 once the network is stopped.
    listeningPortValue_.setWrapped(0);
}

// ---------------------------------------------------------------------------------------------------
// Control swap and stream hand-over

void SyncEngine::takeOverAsMaster() {
    enqueue([](SyncEngine &self) {
        if (self.role_ != SyncRole::slave)
            return;
        if (!self.control_ || self.control_->isClosed()) {
            // Without an open link there is nobody to ask, so this side is promoted at once.
            self.promote(RoleChangeReason::forced);
            return;
        }
        // A swap is refused while copyingMedia still reports copies.
        if (self.copyingMedia()) {
            self.logLine("assumir como master recusado: a mídia ainda está copiando");
            return;
        }
        self.swapRequest_ = Uuid::random();
        // The deadline bounds how long the request waits for the master's answer.
        self.swapDeadline_ = self.clock_.nowMs() + self.t_.swapTimeoutMs;
        self.phase_ = SyncPhase::swapping;
        // Proposes the next term, the current one plus 1.
        self.control_->send(SyncMessageType::swapRequest, SwapRequestBody{*self.swapRequest_, self.term() + 1});
        self.logLine("pedindo para assumir como master");
        self.postStatusNow();
    });
}

void SyncEngine::acceptSwap(const Uuid &requestId) {
    enqueue([requestId](SyncEngine &self) {
        if (self.role_ != SyncRole::master || !self.control_ || self.control_->isClosed())
            return;
        // The term is incremented and sent in the acceptance; the slave takes at least that term
        // when it becomes master.
        const std::int64_t newTerm = self.termValue_.mutate([](std::int64_t &value) { return ++value; });
        self.control_->send(SyncMessageType::swapAccept, SwapAcceptBody{requestId, newTerm});
        self.setRole(SyncRole::slave, RoleChangeReason::swap, SyncPhase::syncing);
        self.logLine("controle passado para " + (self.partner_ ? self.partner_->machineName : std::string()));
    });
}

void SyncEngine::declineSwap(const Uuid &requestId, const std::string &reason) {
    enqueue([requestId, reason](SyncEngine &self) {
        if (self.control_)
            self.control_->send(SyncMessageType::swapDecline, SwapDeclineBody{requestId, reason});
    });
}

void SyncEngine::forceSwap() {
    // Takes the master role without the old master's consent: bumps the term, announces a forced
    // role decision if a link exists, and owes the partner a full snapshot.
    swapRequest_.reset();
    logLine("o master não respondeu ao pedido: assumindo à força");
    const std::int64_t newTerm = termValue_.mutate([](std::int64_t &value) { return ++value; });
    if (control_)
        control_->send(SyncMessageType::roleDecision,
                       RoleDecisionBody{store_->nodeId(), partner_ ? partner_->nodeId : Uuid::random(), newTerm,
                                        RoleChangeReason::forced});
    const bool open = control_ && !control_->isClosed();
    if (open) {
        // With an open link, the next publish must be a full snapshot, so the last sent document
        // is forgotten.
        needSnapshot_ = true;
        lastSentDoc_.reset();
    }
    setRole(SyncRole::master, RoleChangeReason::forced, open ? SyncPhase::ready : SyncPhase::waitingPartner);
    if (open)
        postToHost([](SyncHost &host) { host.publishNow(); });
    postStatusNow();
}

void SyncEngine::keepThisAsMaster() {
    enqueue([](SyncEngine &self) {
        if (!self.control_ || self.control_->isClosed() || !self.control_->peer)
            return;
        // As with a forced swap, the term is bumped and announced, and a full snapshot is owed to
        // the partner.
        const std::int64_t newTerm = self.termValue_.mutate([](std::int64_t &value) { return ++value; });
        self.control_->send(SyncMessageType::roleDecision,
                            RoleDecisionBody{self.store_->nodeId(), self.control_->peer->nodeId, newTerm,
                                             RoleChangeReason::userChoice});
        self.needSnapshot_ = true;
        self.lastSentDoc_.reset();
        self.message_.reset();
        self.setRole(SyncRole::master, RoleChangeReason::userChoice, SyncPhase::ready);
        self.postToHost([](SyncHost &host) { host.publishNow(); });
        self.postStatusNow();
    });
}

void SyncEngine::requestStreamHandover() {
    enqueue([](SyncEngine &self) {
        if (!self.control_ || self.control_->isClosed()) {
            self.postToHost([](SyncHost &host) { host.onStreamHandoverFailed("Sem ligação com o outro computador."); });
            return;
        }
        // A fresh request id; onStreamHandover accepts only answers that carry it.
        self.handoverRequest_ = Uuid::random();
        self.handoverDeadline_ = self.clock_.nowMs() + self.t_.handoverTimeoutMs;
        StreamHandoverBody body;
        body.requestId = *self.handoverRequest_;
        body.phase = HandoverPhase::request;
        self.control_->send(SyncMessageType::streamHandover, body);
        self.logLine("pedindo a transmissão ao outro computador");
    });
}

void SyncEngine::streamsStopped(const Uuid &requestId, const std::vector<int> &slots) {
    enqueue([requestId, slots](SyncEngine &self) {
        if (self.control_) {
            StreamHandoverBody body;
            body.requestId = requestId;
            body.phase = HandoverPhase::stopped;
            // Slots are widened to 64-bit for the wire; the slave narrows them back to int.
            body.destinations = std::vector<std::int64_t>(slots.begin(), slots.end());
            self.control_->send(SyncMessageType::streamHandover, body);
        }
        self.logLine("transmissão passada ao outro computador (" + std::to_string(slots.size()) + " destino(s))");
    });
}

// ---------------------------------------------------------------------------------------------------
// The slave's report

SlaveStatusBody SyncEngine::buildSlaveStatus(double now) {
    SlaveStatusBody body;
    body.phase = phase_;
    body.docRev = mirror_ ? mirror_->rev : 0;
    std::int64_t copied = 0;
    bool allDone = true;
    // Totals cover every transfer: done ones count their full size as copied, the others what they
    // have received so far.
    for (const auto &entry : transfers_) {
        const std::int64_t size = entry->size.load();
        const bool done = entry->done.load();
        body.filesTotal += 1;
        body.bytesTotal += size;
        copied += done ? size : entry->received.load();
        if (!done) {
            body.filesPending += 1;
            // Pending bytes never go below 0, even if more than the listed size was received.
            body.bytesPending += std::max<std::int64_t>(0, size - entry->received.load());
            allDone = false;
        }
    }
    // The copy rate is measured here and nowhere else, so it changes once per report.
    if (copiedAt_ >= 0 && now - copiedAt_ >= 200) {
        // The rate is measured over at least 200 ms and smoothed as 30% new plus 70% old: 10 MB/s
        // measured after 20 MB/s gives 17 MB/s. The first measurement is taken as it is.
        const double rate = double(std::max<std::int64_t>(0, copied - copiedBytes_)) * 1000 / (now - copiedAt_);
        copyRate_ = copyRate_ <= 0 ? rate : 0.3 * rate + 0.7 * copyRate_;
        copiedBytes_ = copied;
        copiedAt_ = now;
    } else if (copiedAt_ < 0) {
        copiedBytes_ = copied;
        copiedAt_ = now;
    }
    // With nothing left to copy, the rate reads 0.
    if (allDone)
        copyRate_ = 0;
    body.bytesPerSec = copyRate_;
    // Only blocking conflicts are counted.
    if (projection_)
        body.conflicts = std::count_if(projection_->conflicts.begin(), projection_->conflicts.end(),
                                       [](const SyncConflict &c) { return c.blocking; });
    body.programErrorMs = slaveReport_.programErrorMs;
    body.recording = slaveReport_.recording;
    body.recordError = slaveReport_.recordError;
    body.checklist = slaveReport_.checklist;
    body.warnings = slaveReport_.warnings;
    body.compositionErrorMs = slaveReport_.compositionErrorMs;
    body.compositionFilesPending = slaveReport_.compositionFilesPending;
    return body;
}

} // namespace dorv
