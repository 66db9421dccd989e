// The engine's network presence (listener, beacons, dialing) and the handshake every control connection
// begins with. Engine thread, except onAccept, which runs on the accepted connection's own thread and
// reaches the engine only by queueing work.
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/BeaconService.h"
#include "DorvCore/sync/FrameCodec.h"
#include "DorvCore/sync/SwapMessages.h"
#include "DorvCore/sync/SyncConnection.h"
#include "DorvCore/sync/SyncEngine.h"
#include "DorvCore/sync/SyncEnvelope.h"
#include "DorvCore/sync/SyncError.h"
#include "DorvCore/sync/SyncFeatures.h"
#include "DorvCore/sync/SyncListener.h"
#include "DorvCore/sync/SyncSocket.h"
#include "DorvCore/sync/SyncText.h"
#include "DorvCore/sync/SyncThreads.h"
#include "DorvCore/util/TextTrim.h"

#include <chrono>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace dorv {

namespace {

std::optional<int> decimalPort(const std::string &text) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return std::stoi(text);
}

std::string joined(const std::vector<std::string> &names) {
    std::string text;
    for (const auto &name : names)
        text += (text.empty() ? "" : ",") + name;
    return text;
}

std::int64_t utcOffsetMinutes() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::int64_t(local.tm_gmtoff) / 60;
}

// The host part of "host:port".
std::string hostOf(const std::string &address) {
    const auto colon = address.rfind(':');
    return colon == std::string::npos ? address : address.substr(0, colon);
}

void closeDescriptor(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

} // namespace

void SyncEngine::startNetwork() {
    if (!settings_->enabled) {
        statusDirty_ = true;
        return;
    }
    noteGuardAddresses();
    auto listener = std::make_unique<SyncListener>(settings_->port, threads_);
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    listener->setAdmit([weak](const std::string &address) {
        auto engine = weak.lock();
        return engine && engine->guard_.admits(address, engine->clock_.nowMs());
    });
    // The remembered partner is kept out only by the limit of its own address.
    const auto handshakeSlots = handshakeSlots_;
    listener->setFavored([handshakeSlots](const std::string &address) {
        std::lock_guard lock(handshakeSlots->mutex);
        return !handshakeSlots->partnerAddress.empty() && address == handshakeSlots->partnerAddress;
    });
    listener->setOnAccept([weak](int fd, const std::string &address) { onAccept(weak, fd, address); });
    try {
        listener->start();
        listeningPortValue_.setWrapped(listener->port());
        listener_ = std::move(listener);
        listenError_.reset();
    } catch (const SyncError &error) {
        listenError_ = "A porta TCP " + std::to_string(settings_->port) + " da sincronia está ocupada (" +
                       error.message() + "). Outro Sarvondel Studio aberto neste computador?";
        logLine(*listenError_);
    }
    beacon_ = std::make_unique<BeaconService>(settings_->discoveryPort, log_);
    beacon_->onBeacon = [weak](const BeaconBody &body, const std::string &address) {
        if (auto engine = weak.lock())
            engine->enqueue([body, address](SyncEngine &self) { self.onBeacon(body, address); });
    };
    beacon_->start();
    logLine("sincronia ligada: " + displayName() + " (" + identity_.platform + " " + identity_.app + "), porta " +
            std::to_string(listeningPort()));
    postStatusNow();
}

void SyncEngine::onAccept(const std::weak_ptr<SyncEngine> &weak, int fd, const std::string &peerAddress) {
    auto engine = weak.lock();
    if (!engine) {
        closeDescriptor(fd);
        return;
    }
    const MonotonicClock &clock = engine->clock_;
    const int timeoutMs = int(engine->t_.helloTimeoutMs);
    const auto handshakeSlots = engine->handshakeSlots_;
    // This thread is one of the group's, which the engine joins before it goes.
    SyncThreads &threads = *engine->threads_;
    std::weak_ptr<SyncEngine> later = weak;
    engine.reset(); // the engine may go while this thread waits for the peer

    // The first frame, read here under the small limit of an unknown peer; the frames that came with it
    // are handed on to the connection.
    FrameDecoder decoder;
    decoder.maxFrame = SyncProtocol::maxHandshakeFrame;
    std::vector<SyncConnection::Frame> frames;
    std::string failure;
    const double deadline = clock.nowMs() + timeoutMs;
    std::vector<char> buffer(64 * 1024);
    try {
        // A stopping engine shuts the socket down: the wait ends at once.
        std::optional<SyncThreads::Watch> watch(std::in_place, threads, fd);
        while (frames.empty()) {
            const double left = deadline - clock.nowMs();
            if (left <= 0)
                throw SyncError("Sem resposta do outro computador.");
            const long got = SyncSocket::receive(fd, buffer.data(), buffer.size(), std::max(1, int(left)));
            if (got == 0)
                throw SyncError("Conexão encerrada pelo outro computador.");
            if (got == -2)
                throw SyncError("Conexão perdida.");
            if (got > 0)
                decoder.feed(
                    std::string_view(buffer.data(), std::size_t(got)),
                    [&](std::uint8_t kind, std::string payload) { frames.emplace_back(kind, std::move(payload)); });
        }
        watch.reset();
        if (frames.front().first != FrameCodec::kindJson)
            throw SyncError("Esperava uma mensagem.");
        const SyncEnvelope first = SyncEnvelope::decode(frames.front().second);
        auto hello = first.type() == SyncMessageType::hello ? first.body<HelloBody>() : std::nullopt;
        if (hello && hello->channel == SyncChannel::files && frames.size() == 1) {
            // A copy may take minutes: with one of the few file places free it runs on a thread of its
            // own, so it holds none of the listener's handshake places; without one it is refused here.
            // The partner proves itself first either way.
            auto slots = [&]() -> std::shared_ptr<std::atomic<int>> {
                auto alive = later.lock();
                return alive ? alive->fileConnections_ : nullptr;
            }();
            const std::string address = SyncSocket::remoteAddress(fd);
            // No thread to be had: refused below like a connection over the limit.
            if (slots && slots->fetch_add(1) < maxFileConnections &&
                threads.start("Dorv sync files", [&threads, later, fd, hello = *hello, address, slots] {
                    serveFiles(threads, later, fd, hello, address, slots);
                }))
                return;
            if (slots)
                slots->fetch_sub(1);
            serveFiles(threads, later, fd, *hello, address, nullptr);
            return;
        }
        if (!hello || hello->channel != SyncChannel::control) {
            closeDescriptor(fd);
            const std::string type = first.type();
            if (auto alive = later.lock())
                alive->enqueue(
                    [type](SyncEngine &self) { self.logLine("conexão recebida sem apresentação (" + type + ")"); });
            return;
        }
        auto alive = later.lock();
        if (!alive) {
            closeDescriptor(fd);
            return;
        }
        // Every connection still handshaking holds two threads until it is admitted or times out: only a
        // few at once, and fewer from one address, get that far; the rest are closed unanswered.
        auto slot = takeHandshakeSlot(handshakeSlots, peerAddress);
        if (!slot) {
            closeDescriptor(fd);
            return;
        }
        auto connection = SyncConnection::create(fd, alive->clock_);
        connection->setMaxFrame(SyncProtocol::maxHandshakeFrame);
        std::vector<SyncConnection::Frame> pending(frames.begin() + 1, frames.end());
        alive->enqueue([connection, pending = std::move(pending), hello = *hello, slot](SyncEngine &self) mutable {
            if (self.clock_.nowMs() < self.partitionUntil_) {
                // As if the network were down: the peer hears nothing at all.
                connection->close("partição de teste");
                return;
            }
            auto handshake = std::make_shared<Handshake>(Handshake::begin(false, HelloIntent::rejoin, self.pin()));
            handshake->slot = std::move(slot);
            handshake->startedAt = self.clock_.nowMs();
            self.wire(connection, handshake);
            connection->start(*self.threads_, std::move(pending));
            if (!connection->isClosed())
                self.onHello(connection, *handshake, hello);
        });
        return;
    } catch (const std::exception &error) {
        failure = error.what();
    }
    closeDescriptor(fd);
    if (auto alive = later.lock())
        alive->enqueue([failure](SyncEngine &self) { self.logLine("conexão recebida sem apresentação: " + failure); });
}

void SyncEngine::wire(const std::shared_ptr<SyncConnection> &connection, const std::shared_ptr<Handshake> &handshake) {
    connection->tag = handshake;
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    std::weak_ptr<SyncConnection> weakConnection = connection;
    connection->term = [weak] {
        auto engine = weak.lock();
        return engine ? engine->term() : std::int64_t(0);
    };
    connection->onMessage = [weak, weakConnection](SyncConnection &from, const SyncEnvelope &envelope,
                                                   double receivedMs) {
        auto engine = weak.lock();
        if (!engine) {
            from.handled(envelope.raw().size());
            return;
        }
        engine->enqueue([weakConnection, envelope, receivedMs](SyncEngine &self) {
            if (auto alive = weakConnection.lock()) {
                self.onMessage(alive, envelope, receivedMs);
                alive->handled(envelope.raw().size());
            }
        });
    };
    // A peer that sends faster than this thread handles is paused, not buffered without end.
    connection->limitWaiting();
    // The queued work holds the connection: once closed, nothing else may (a handshake that expired has
    // left the list already), and its end must still be counted.
    connection->onClosed = [weak](SyncConnection &closed, const std::string &reason) {
        auto engine = weak.lock();
        auto alive = closed.weak_from_this().lock();
        if (engine && alive)
            engine->enqueue([alive, reason](SyncEngine &self) { self.onClosed(alive, reason); });
    };
    handshaking_.push_back(connection);
}

void SyncEngine::onBeacon(const BeaconBody &beacon, const std::string &address) {
    if (beacon.nodeId == store_->nodeId())
        return;
    if (peers_.size() >= maxPeers && !peers_.contains(beacon.nodeId) &&
        !(partner_ && partner_->nodeId == beacon.nodeId))
        return;
    peers_.insert_or_assign(beacon.nodeId, DiscoveredPeer::from(beacon, address, clock_.nowMs()));
    // Anyone can send a beacon with the partner's id, so a beacon never moves the partner's redial
    // address: that is where the last finished handshake came from, and only the next one moves it
    // (adoptControl). A partner at a new address is linked again when it dials this computer.
    statusDirty_ = true;
}

void SyncEngine::sendBeacon(double now) {
    lastBeaconAt_ = now;
    std::vector<std::string> extra;
    if (partner_ && !partner_->lastAddress.empty()) {
        const auto colon = partner_->lastAddress.rfind(':');
        extra.push_back(colon == std::string::npos ? partner_->lastAddress : partner_->lastAddress.substr(0, colon));
    }
    BeaconBody beacon;
    beacon.nodeId = store_->nodeId();
    beacon.machineName = displayName();
    beacon.platform = identity_.platform;
    beacon.app = identity_.app;
    beacon.port = listeningPort();
    beacon.addresses = SyncSocket::localAddresses();
    beacon.role = role_;
    beacon.term = term();
    if (partner_)
        beacon.partnerId = partner_->nodeId;
    beacon.pinRequired = !settings_->pin.empty();
    beacon.features = identity_.features;
    beacon_->send(beacon, extra);
}

void SyncEngine::connectAsSlave(const Uuid &peerId) {
    enqueue([peerId](SyncEngine &self) {
        auto found = self.peers_.find(peerId);
        if (found == self.peers_.end()) {
            self.message_ = "Computador não encontrado na rede.";
            self.postStatusNow();
            return;
        }
        self.dial(found->second.address, int(found->second.port), HelloIntent::linkAsSlave);
    });
}

void SyncEngine::connectAsSlave(const std::string &address) {
    enqueue([address](SyncEngine &self) {
        const std::string text = std::string(TextTrim::ascii(address, TextTrim::asciiBlanksAndBreaks));
        std::string host = text;
        int port = self.settings_->port;
        if (const auto colon = text.rfind(':'); colon != std::string::npos) {
            if (auto typed = decimalPort(text.substr(colon + 1))) {
                host = text.substr(0, colon);
                port = *typed;
            }
        }
        if (!host.empty())
            self.dial(host, port, HelloIntent::linkAsSlave);
    });
}

void SyncEngine::dial(const std::string &host, int port, HelloIntent intent) {
    if (dialing_)
        return;
    if (intent == HelloIntent::linkAsSlave) {
        if (role_ == SyncRole::master && control_ && !control_->isClosed()) {
            message_ = "Este computador é MASTER de outro: desconecte antes de virar slave.";
            postStatusNow();
            return;
        }
        rejoinSuppressed_ = false;
        phase_ = SyncPhase::linking;
        message_ = "Conectando a " + host + "…";
        postStatusNow();
    }
    dialing_ = true;
    rejoinDialAt_ = intent == HelloIntent::rejoin ? clock_.nowMs() : -1;
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    const MonotonicClock &clock = clock_;
    auto cancel = dialCancel_;
    const bool started = threads_->start("Dorv sync dial", [weak, host, port, intent, &clock, cancel] {
        std::shared_ptr<SyncConnection> connection;
        std::string failure;
        try {
            connection = SyncConnection::create(SyncSocket::connect(host, port, 3000, cancel.get()), clock);
        } catch (const std::exception &error) {
            failure = error.what();
        }
        auto engine = weak.lock();
        if (!engine) {
            if (connection)
                connection->close("motor encerrado");
            return;
        }
        engine->enqueue([connection, failure, host, port, intent](SyncEngine &self) {
            self.dialing_ = false;
            self.rejoinDialAt_ = -1;
            if (!connection) {
                if (intent != HelloIntent::linkAsSlave)
                    return;
                self.logLine("não foi possível conectar a " + host + ":" + std::to_string(port) + ": " + failure);
                if (self.role_ == SyncRole::standalone)
                    self.phase_ = SyncPhase::idle;
                self.message_ =
                    "Não foi possível conectar a " + host + ":" + std::to_string(port) + " (" + failure + ").";
                self.postStatusNow();
                return;
            }
            auto handshake = std::make_shared<Handshake>(Handshake::begin(true, intent, self.pin()));
            handshake->startedAt = self.clock_.nowMs();
            connection->setMaxFrame(SyncProtocol::maxHandshakeFrame);
            self.wire(connection, handshake);
            connection->start(*self.threads_);
            connection->send(SyncMessageType::hello, self.myHello(*handshake, SyncChannel::control));
            handshake->helloSent = true;
        });
    });
    if (!started) {
        // No thread to be had: the dial fails now, and the next one may be tried.
        dialing_ = false;
        rejoinDialAt_ = -1;
        if (intent == HelloIntent::linkAsSlave) {
            message_ = "Não foi possível conectar a " + host + ":" + std::to_string(port) + ".";
            if (role_ == SyncRole::standalone)
                phase_ = SyncPhase::idle;
            postStatusNow();
        }
    }
}

void SyncEngine::redialPartner(double now) {
    if (!settings_->enabled || !partner_ || rejoinSuppressed_ || !settings_->autoRejoin || dialing_ ||
        nextDialAt_ > now || partitionUntil_ > now || store_->data().lastPartnerId != partner_->nodeId ||
        !partner_->trusted)
        return;
    // The address of the last finished handshake with the partner, which no beacon moves (see onBeacon).
    const std::string address = partner_->lastAddress;
    const auto colon = address.rfind(':');
    if (colon == std::string::npos)
        return;
    const auto port = decimalPort(address.substr(colon + 1));
    if (!port)
        return;
    // A dial of this side still handshaking is answered first: another one meanwhile would only hand
    // whoever answers at that address one more proof.
    if (partnerHandshakeRuns(true, nullptr))
        return;
    if (store_->nodeId().toString() < partner_->nodeId.toString()) {
        nextDialAt_ = now + t_.redialMs;
    } else {
        nextDialAt_ = now + t_.redialMs + t_.rejoinDialDelayMs;
        if (!(linkDownSince_ < 0 || now - linkDownSince_ > t_.rejoinDialDelayMs))
            return;
        // The lower one is handshaking with this side already: its link is the one that stays.
        if (partnerHandshakeRuns(false, nullptr))
            return;
    }
    dial(address.substr(0, colon), *port, HelloIntent::rejoin);
}

void SyncEngine::expireHandshakes(double now) {
    // A peer that does not finish its handshake in time holds no thread or memory of ours any longer.
    for (const auto &connection : handshaking_) {
        auto handshake = std::static_pointer_cast<Handshake>(connection->tag);
        // The time a handshake has counts from when this side last ran again: a peer is not blamed for
        // the time this side stood still.
        if (handshake && !handshake->done && now - std::max(handshake->startedAt, resumedAt_) > t_.helloTimeoutMs &&
            !connection->isClosed()) {
            handshake->expired = true;
            connection->close("apresentação incompleta");
        }
    }
    std::erase_if(handshaking_, [](const auto &connection) {
        if (!connection->isClosed())
            return false;
        if (auto handshake = std::static_pointer_cast<Handshake>(connection->tag))
            handshake->slot.reset();
        return true;
    });
}

void SyncEngine::leaveHandshaking(const std::shared_ptr<SyncConnection> &connection) {
    std::erase(handshaking_, connection);
    if (auto handshake = std::static_pointer_cast<Handshake>(connection->tag))
        handshake->slot.reset();
}

std::shared_ptr<void> SyncEngine::takeHandshakeSlot(const std::shared_ptr<HandshakeSlots> &slots,
                                                    const std::string &address) {
    std::lock_guard lock(slots->mutex);
    int &fromAddress = slots->perAddress[address];
    const bool partner = !slots->partnerAddress.empty() && address == slots->partnerAddress;
    if ((slots->total >= maxOpenHandshakes && !partner) || fromAddress >= maxOpenHandshakesPerAddress) {
        if (fromAddress == 0)
            slots->perAddress.erase(address);
        return nullptr;
    }
    ++slots->total;
    ++fromAddress;
    return std::shared_ptr<void>(slots.get(), [slots, address](void *) {
        std::lock_guard lock(slots->mutex);
        --slots->total;
        if (--slots->perAddress[address] <= 0)
            slots->perAddress.erase(address);
    });
}

void SyncEngine::onMessage(const std::shared_ptr<SyncConnection> &connection, const SyncEnvelope &envelope,
                           double receivedMs) {
    auto handshake = std::static_pointer_cast<Handshake>(connection->tag);
    const std::string &type = envelope.type();
    if (handshake && handshake->refused)
        return; // refused: nothing it says counts any more, while the refusal is still on its way
    // Until admission has run only the handshake counts; anything else from an unknown peer is dropped.
    if (type == SyncMessageType::hello) {
        if (handshake)
            if (auto hello = envelope.body<HelloBody>())
                onHello(connection, *handshake, *hello);
    } else if (type == SyncMessageType::auth) {
        if (handshake)
            onAuth(connection, *handshake, envelope.body<AuthBody>());
    } else if (type == SyncMessageType::pending) {
        if (handshake)
            onPending(connection, *handshake, envelope.body<PendingBody>());
    } else if (type == SyncMessageType::reject) {
        onReject(connection, handshake.get(), envelope.body<RejectBody>());
    } else if (type == SyncMessageType::bye && handshake && handshake->dialer && !handshake->done) {
        // The partner gives way to its own dial of this computer (see givesWayToPartnerDial).
        const auto body = envelope.body<ByeBody>();
        handshake->peerGaveWay = body && body->reason == ByeReason::duplicate;
    } else if (!handshake || !handshake->done) {
        return; // nothing else counts before admission
    } else if (type == SyncMessageType::roleDecision) {
        if (auto body = envelope.body<RoleDecisionBody>())
            onRoleDecision(connection, *body);
    } else if (type == SyncMessageType::bye && connection == control_) {
        const auto body = envelope.body<ByeBody>();
        onBye(connection, body ? body->reason : ByeReason::unlink);
    } else if (type == SyncMessageType::pong && connection == control_) {
        auto pong = envelope.body<PongBody>();
        if (!pong)
            return;
        const auto wallNow =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        clockSync_.add(pong->t1, pong->t2, pong->t3, receivedMs, pong->wallUtcMs, std::int64_t(wallNow));
        publishClock();
        statusDirty_ = true;
    } else if (connection == control_) {
        onFollowerMessage(connection, envelope);
    }
}

void SyncEngine::onClosed(const std::shared_ptr<SyncConnection> &connection, const std::string &reason) {
    leaveHandshaking(connection);
    // A peer that was given this side's nonce and holds its handshake open past the time-out without the
    // proof a PIN here asks for counts as a wrong guess; one whose proof still waited for its turn made
    // none. A peer that closes before any proof has guessed nothing: it may be the partner whose dial
    // waited unanswered while this side stood still. A peer this side dialed that got this side's proof
    // and ends without its own counts as a wrong guess when it refused the proof or let the time run out.
    if (auto handshake = std::static_pointer_cast<Handshake>(connection->tag);
        handshake && handshake->helloSent && !handshake->authOk && !handshake->proofCounted && !pin().empty()) {
        if (handshake->dialer) {
            if (handshake->authSent)
                dialedPeerFailedProof(connection, *handshake,
                                      handshake->peerRefusedPin || handshake->expired ? DialProofEnd::wrong
                                      : handshake->peerGaveWay                        ? DialProofEnd::gaveWay
                                                                                      : DialProofEnd::closed);
        } else if (!handshake->heldProof && handshake->expired) {
            handshake->proofCounted = true;
            countFailedProof(connection->remoteAddress());
        }
    }
    if (consent_ && consent_->first == connection) {
        consent_.reset();
        postStatusNow();
    }
    if (connection != control_)
        return;
    control_.reset();
    noteGuardAddresses();
    logLine("ligação com " + (partner_ ? partner_->machineName : std::string()) + " caiu: " + reason);
    // Silence counts from the last word heard, but never from before this side last stood still: what
    // the partner would have said meanwhile could not be heard.
    if (linkDownSince_ < 0) {
        linkDownSince_ = std::max(connection->lastHeard(), resumedAt_);
        silentSinceStall_ = resumedAt_ >= 0 && connection->lastHeard() <= resumedAt_;
    }
    if (role_ == SyncRole::master || phase_ == SyncPhase::dualMaster) {
        phase_ = SyncPhase::waitingPartner;
        if (!split_)
            startSplit();
    }
    nextDialAt_ = std::max(clock_.nowMs(), redialBackoffUntil_);
    postStatusNow();
}

void SyncEngine::onBye(const std::shared_ptr<SyncConnection> &connection, ByeReason reason) {
    logLine((partner_ ? partner_->machineName : std::string()) + " encerrou a ligação (" +
            std::string(DotNetEnum::name(reason)) + ")");
    if (reason == ByeReason::duplicate)
        return;
    control_.reset();
    connection->close("encerrada pelo outro computador");
    if (reason == ByeReason::unlink) {
        rejoinSuppressed_ = true;
        swapRequest_.reset();
        store_->data().lastPartnerId.reset();
        setRole(SyncRole::standalone, RoleChangeReason::disconnected, SyncPhase::idle);
    } else if (role_ == SyncRole::slave) {
        promote(RoleChangeReason::partnerClosed);
    } else {
        phase_ = SyncPhase::waitingPartner;
        linkDownSince_ = clock_.nowMs();
        postStatusNow();
    }
}

void SyncEngine::promote(RoleChangeReason reason) {
    // Taken before the role change lets the mirror go: what this computer shows until its application
    // publishes, so that meeting the old master again compares the same show.
    std::optional<Uuid> followedDoc = appliedDocId_;
    std::optional<std::string> followedOnAir = lastFollowedOnAir();
    termValue_.mutate([](std::int64_t &value) { ++value; });
    split_ = true;
    splitBaseline_.reset();
    changedSinceSplit_ = false;
    actedSinceSplit_ = false;
    setRole(SyncRole::master, reason, SyncPhase::waitingPartner);
    // The master fell silent while this side itself stood still, or just after: most likely the master
    // only gave this side up, and it is alive. Nothing heard from it since tells that also where this side,
    // on a busy machine, took over later than its time-out.
    standIn_ = reason == RoleChangeReason::failover && resumedAt_ >= 0 && lastStallMs_ >= t_.linkTimeoutMs / 2 &&
               (clock_.nowMs() - resumedAt_ <= 2 * t_.linkTimeoutMs || silentSinceStall_);
    followedDocId_ = std::move(followedDoc);
    followedOnAir_ = std::move(followedOnAir);
    const std::string name = partner_ ? partner_->machineName : std::string();
    message_ =
        "O master (" + name +
        (reason == RoleChangeReason::partnerClosed ? ") foi fechado — este computador assumiu como MASTER."
                                                   : ") parou de responder — este computador assumiu como MASTER.");
    logLine(*message_);
    postStatusNow();
}

void SyncEngine::disconnect() {
    enqueue([](SyncEngine &self) { self.unlink("desconectado", std::nullopt); });
}

void SyncEngine::unlink(const std::string &reason, const std::optional<std::string> &text) {
    if (control_) {
        control_->send(SyncMessageType::bye, ByeBody{ByeReason::unlink});
        // The farewell leaves on the connection's own thread; this one goes on at once.
        control_->closeAfterSending(reason, 500);
    }
    control_.reset();
    rejoinSuppressed_ = true;
    swapRequest_.reset();
    store_->data().lastPartnerId.reset();
    message_ = text;
    setRole(SyncRole::standalone, RoleChangeReason::disconnected, SyncPhase::idle);
}

HelloBody SyncEngine::myHello(const Handshake &handshake, SyncChannel channel) const {
    HelloBody hello;
    hello.app = identity_.app;
    hello.platform = identity_.platform;
    hello.nodeId = store_->nodeId();
    hello.machineName = displayName();
    hello.port = listeningPort();
    hello.channel = channel;
    hello.intent = handshake.localIntent;
    const RoleView view = myView(handshake);
    hello.role = view.role;
    hello.term = term();
    if (partner_)
        hello.partnerId = partner_->nodeId;
    hello.promoted = view.promoted;
    hello.lastRole = view.lastRole;
    hello.docId = view.docId;
    hello.onAir = view.onAir;
    hello.changed = view.changed;
    hello.nonce = handshake.nonce;
    if (!handshake.exchange.share().empty())
        hello.pinShare = handshake.exchange.share();
    hello.pinRequired = !pin().empty();
    hello.utcOffsetMinutes = utcOffsetMinutes();
    hello.features = identity_.features;
    if (identity_.features && handshake.localIntent != HelloIntent::linkAsSlave && !requiredFeatures_.empty())
        hello.requires_ = requiredFeatures_;
    return hello;
}

void SyncEngine::onHello(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake,
                         const HelloBody &hello) {
    connection->peer = hello;
    const auto reply = handshake.onHello(hello, store_->nodeId(), pin(), identity_.app);
    if (reply.refusal) {
        reject(connection, reply.refusal->reason, reply.refusal->text, false);
        if (reply.wrongPin && !pin().empty()) {
            if (handshake.dialer) {
                dialedPeerFailedProof(connection, handshake, DialProofEnd::wrong);
            } else {
                handshake.proofCounted = true;
                countFailedProof(connection->remoteAddress());
            }
        }
        return;
    }
    if (reply.sendHello)
        connection->send(SyncMessageType::hello, myHello(handshake, SyncChannel::control));
    if (reply.proof)
        connection->send(SyncMessageType::auth, *reply.proof);
    tryProceed(connection, handshake);
}

void SyncEngine::sendProof(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake) {
    if (auto proof = handshake.takeProof(store_->nodeId()))
        connection->send(SyncMessageType::auth, *proof);
}

void SyncEngine::countFailedProof(const std::string &address) {
    if (guard_.failedProof(address, clock_.nowMs()))
        logLine("endereço " + address +
                " recusado por um tempo: a senha da sincronia não confere em várias tentativas");
}

void SyncEngine::dialedPeerFailedProof(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake,
                                       DialProofEnd end) {
    if (handshake.proofCounted)
        return;
    handshake.proofCounted = true;
    const std::string address = connection->remoteAddress();
    // A peer that only closed may be the partner ending a duplicate connection before its proof left;
    // one that gives way links on its own dial.
    if (end == DialProofEnd::wrong)
        countFailedProof(address);
    if (handshake.localIntent != HelloIntent::rejoin)
        return; // the operator's own dial: the refusal is shown as it is
    // Whoever holds the partner's last address gets this side's proof on every redial: one guess of
    // the PIN each. The redial waits longer after each such answer, whatever it was.
    wrongPinRedialMs_ = wrongPinRedialMs_ <= 0 ? 2 * t_.redialMs : std::min(maxWrongPinRedialMs, 2 * wrongPinRedialMs_);
    redialBackoffUntil_ = clock_.nowMs() + wrongPinRedialMs_;
    nextDialAt_ = std::max(nextDialAt_, redialBackoffUntil_);
    const std::string name = partner_ ? partner_->machineName : std::string("parceiro");
    const std::string again = " Nova tentativa em " + std::to_string(std::int64_t(wrongPinRedialMs_ / 1000)) + " s.";
    if (end == DialProofEnd::closed)
        logLine("o endereço de " + name + " (" + address + ") encerrou a conexão sem provar a senha da sincronia." +
                again);
    if (end != DialProofEnd::wrong)
        return;
    const std::string text =
        "O endereço de " + name + " (" + address + ") respondeu com outra senha da sincronia." + again;
    logLine(text);
    message_ = text;
    postToHost([text](SyncHost &host) { host.onLinkWarning(text); });
    postStatusNow();
}

void SyncEngine::checkHeldProofs(double now) {
    for (const auto &connection : std::vector(handshaking_)) {
        auto handshake = std::static_pointer_cast<Handshake>(connection->tag);
        if (!handshake || !handshake->heldProof || handshake->refused || connection->isClosed())
            continue;
        if (!guard_.mayCheckProof(connection->remoteAddress(), now))
            return;
        const auto proof = std::exchange(handshake->heldProof, std::nullopt);
        onAuth(connection, *handshake, proof);
    }
}

void SyncEngine::noteGuardAddresses() {
    guard_.setPartnerAddress(partner_ ? hostOf(partnerLinkAddress_) : std::string());
    {
        std::lock_guard lock(handshakeSlots_->mutex);
        handshakeSlots_->partnerAddress = partner_ ? hostOf(partnerLinkAddress_) : std::string();
    }
    guard_.setLinkedAddress(control_ && !control_->isClosed() ? control_->remoteAddress() : std::string());
}

void SyncEngine::onAuth(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake,
                        const std::optional<AuthBody> &body) {
    const double now = clock_.nowMs();
    if (!handshake.dialer && !pin().empty() && handshake.peer && !handshake.authOk &&
        !guard_.mayCheckProof(connection->remoteAddress(), now)) {
        // Too many wrong guesses of late, from wherever: every proof but the partner's waits its turn.
        handshake.heldProof = body.value_or(AuthBody{});
        if (guard_.takeHoldNotice(now))
            logLine("muitas senhas erradas na sincronia no último minuto: as provas de outros endereços aguardam a "
                    "vez");
        return;
    }
    handshake.heldProof.reset(); // a later proof replaces one that waited
    switch (handshake.onAuth(body, store_->nodeId(), pin())) {
    case Handshake::ProofCheck::ignored:
        return;
    case Handshake::ProofCheck::wrong:
        reject(connection, RejectReason::pinMismatch, "Senha da sincronia diferente nos dois computadores.", false);
        if (handshake.dialer) {
            dialedPeerFailedProof(connection, handshake, DialProofEnd::wrong);
        } else {
            handshake.proofCounted = true;
            countFailedProof(connection->remoteAddress());
        }
        return;
    case Handshake::ProofCheck::right:
        break;
    }
    if (!pin().empty()) {
        // Decided before this side's proof leaves: without it the other side never takes this link up.
        if (givesWayToPartnerDial(*connection, handshake)) {
            giveWay(connection, handshake);
            return;
        }
        sendProof(connection, handshake);
    }
    tryProceed(connection, handshake);
}

void SyncEngine::onPending(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake,
                           const std::optional<PendingBody> &body) {
    // Only the computer this one asked to be its master, once it has proved itself, may say it waits.
    if (connection->isClosed() || handshake.featureRefused || !handshake.done || !handshake.dialer ||
        handshake.localIntent != HelloIntent::linkAsSlave)
        return;
    message_ = body ? std::optional<std::string>(body->message) : std::nullopt;
    phase_ = SyncPhase::linking;
    postStatusNow();
}

void SyncEngine::onReject(const std::shared_ptr<SyncConnection> &connection, Handshake *handshake,
                          const std::optional<RejectBody> &body) {
    // Before its handshake is done a peer has proved nothing: its refusal ends its own connection and
    // shows its text only when this computer dialed it; it never touches the partner's redial.
    const bool ownDial = handshake && handshake->dialer;
    if (ownDial && body && body->reason == RejectReason::pinMismatch)
        handshake->peerRefusedPin = true;
    if (!ownDial && !(handshake && handshake->done)) {
        connection->close("recusada");
        return;
    }
    const bool partnerDial = ownDial && handshake->localIntent == HelloIntent::rejoin;
    if (body && body->reason == RejectReason::protocolMismatch && (partnerDial || connection == control_)) {
        redialBackoffUntil_ = clock_.nowMs() + t_.featureRedialMs;
        nextDialAt_ = std::max(nextDialAt_, redialBackoffUntil_);
    }
    if (handshake && handshake->featureRefused) {
        connection->close("recusada");
        return;
    }
    message_ = body ? body->message : std::string("Conexão recusada.");
    logLine("conexão recusada: " + *message_);
    if (role_ == SyncRole::standalone)
        phase_ = SyncPhase::idle;
    connection->close("recusada");
    postStatusNow();
}

void SyncEngine::reject(const std::shared_ptr<SyncConnection> &connection, RejectReason reason, const std::string &text,
                        bool quiet) {
    if (!quiet)
        logLine("recusando " + (connection->peer ? connection->peer->machineName : connection->remoteAddress()) + ": " +
                text);
    auto handshake = std::static_pointer_cast<Handshake>(connection->tag);
    if (handshake)
        handshake->refused = true;
    if (handshake && handshake->dialer && role_ == SyncRole::standalone) {
        message_ = text;
        phase_ = SyncPhase::idle;
        postStatusNow();
    }
    connection->send(SyncMessageType::reject, RejectBody{reason, text});
    // The writer gets a moment to send the refusal on its own thread; this one never waits for a peer.
    connection->closeAfterSending("recusada", 500);
}

bool SyncEngine::refusedForFeatures(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake,
                                    const HelloBody &hello, bool partnerMustHaveOurs, bool weMustHaveTheirs) {
    if (!identity_.features)
        return false;
    const auto missingThere =
        partnerMustHaveOurs ? SyncFeatures::missing(requiredFeatures_, hello.features) : SyncFeatures::Names{};
    const auto missingHere =
        weMustHaveTheirs ? SyncFeatures::missing(hello.requires_, identity_.features) : SyncFeatures::Names{};
    std::string text;
    if (!missingThere.empty())
        text = SyncFeatures::partnerLacksText(hello.machineName, hello.app, missingThere);
    else if (!missingHere.empty())
        text = hello.machineName + " (versão " + hello.app + ") usa " + SyncFeatures::describe(missingHere) +
               ", que esta versão (" + identity_.app + ") não tem. Atualize este computador.";
    else
        return false;
    const std::string key = hello.nodeId.toString() + "|" + joined(missingThere) + "|" + joined(missingHere);
    const bool quiet = !featureRefusalsLogged_.insert(key).second;
    handshake.featureRefused = true;
    reject(connection, RejectReason::protocolMismatch, text, quiet);
    message_ = text;
    if (role_ == SyncRole::standalone)
        phase_ = SyncPhase::idle;
    if (isPartnerConnection(*connection, &handshake)) {
        redialBackoffUntil_ = clock_.nowMs() + t_.featureRedialMs;
        nextDialAt_ = std::max(nextDialAt_, redialBackoffUntil_);
    }
    postStatusNow();
    return true;
}

bool SyncEngine::isPartnerConnection(const SyncConnection &connection, const Handshake *handshake) const {
    if (!connection.peer)
        return handshake && handshake->dialer && handshake->localIntent == HelloIntent::rejoin;
    return partner_ && partner_->nodeId == connection.peer->nodeId;
}

bool SyncEngine::partnerHandshakeRuns(bool dialedHere, const SyncConnection *except) const {
    if (!partner_)
        return false;
    for (const auto &other : handshaking_) {
        const auto handshake = std::static_pointer_cast<Handshake>(other->tag);
        if (other.get() == except || other->isClosed() || !handshake || handshake->done || handshake->refused ||
            handshake->dialer != dialedHere)
            continue;
        // This side redials only its partner. A connection it accepted names its dialer in its Hello, which
        // proves nothing yet: only one from the partner's own address holds anything back.
        if (dialedHere ? handshake->localIntent == HelloIntent::rejoin
                       : handshake->peer && handshake->peer->nodeId == partner_->nodeId &&
                             other->remoteAddress() == hostOf(partner_->lastAddress))
            return true;
    }
    return false;
}

bool SyncEngine::givesWayToPartnerDial(const SyncConnection &connection, const Handshake &handshake) const {
    if (!partner_ || !handshake.peer || handshake.peer->nodeId != partner_->nodeId ||
        (control_ && !control_->isClosed()))
        return false;
    const bool lower = store_->nodeId().toString() < partner_->nodeId.toString();
    if (handshake.dialer)
        return !lower && handshake.localIntent == HelloIntent::rejoin && partnerHandshakeRuns(false, &connection);
    if (!lower || handshake.peer->intent != HelloIntent::rejoin)
        return false;
    // Without a PIN only the address of the last link tells the partner from a computer that claims its
    // id; any other caller is refused by the reunion whatever the order of the ids.
    if (pin().empty() && connection.remoteAddress() != hostOf(partnerLinkAddress_))
        return false;
    // A dial still connecting counts only briefly: one that hangs may be one the network does not let
    // through, and then the other side's dial is the one that can link.
    const bool connecting = rejoinDialAt_ >= 0 && clock_.nowMs() - rejoinDialAt_ < t_.redialMs;
    return connecting || partnerHandshakeRuns(true, &connection);
}

void SyncEngine::giveWay(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake) {
    handshake.refused = true;
    connection->send(SyncMessageType::bye, ByeBody{ByeReason::duplicate});
    connection->closeAfterSending("conexão duplicada", 500);
}

void SyncEngine::tryProceed(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake) {
    if (handshake.done || !handshake.peer || !handshake.authOk || !handshake.helloSent)
        return;
    if (givesWayToPartnerDial(*connection, handshake)) {
        giveWay(connection, handshake);
        return;
    }
    handshake.done = true;
    const double now = clock_.nowMs();
    if (now < partitionUntil_) {
        connection->close("partição de teste");
        return;
    }
    if (connection->isClosed())
        return;
    const HelloBody hello = *handshake.peer;
    // The partner of the link open now, asking again (the duplicate rule below decides which stays).
    const bool linkedNow = control_ && !control_->isClosed() && control_ != connection && control_->peer &&
                           control_->peer->nodeId == hello.nodeId;

    // Two connections between the same computers: the one dialed by the lower node id stays.
    if (control_ && !control_->isClosed() && control_ != connection && control_->peer &&
        control_->peer->nodeId == hello.nodeId) {
        auto old = std::static_pointer_cast<Handshake>(control_->tag);
        const Uuid oldDialer = old && old->dialer ? store_->nodeId() : hello.nodeId;
        const Uuid newDialer = handshake.dialer ? store_->nodeId() : hello.nodeId;
        if (newDialer.toString() < oldDialer.toString()) {
            control_->tag.reset();
            control_->close("conexão duplicada");
        } else {
            connection->send(SyncMessageType::bye, ByeBody{ByeReason::duplicate});
            connection->closeAfterSending("conexão duplicada", 500);
            return;
        }
    }

    const bool reunion =
        handshake.dialer ? handshake.localIntent != HelloIntent::linkAsSlave : hello.intent != HelloIntent::linkAsSlave;
    if (handshake.dialer && !reunion) {
        // The master's RoleDecision or Reject completes the link.
        refusedForFeatures(connection, handshake, hello, false, true);
        return;
    }
    if (reunion) {
        reunite(connection, handshake, hello);
        return;
    }
    const std::string partnerName = partner_ ? partner_->machineName : std::string();
    if (role_ == SyncRole::master && control_ && !control_->isClosed() && control_ != connection &&
        (!control_->peer || control_->peer->nodeId != hello.nodeId)) {
        reject(connection, RejectReason::busy, displayName() + " já tem um slave (" + partnerName + ").", false);
        return;
    }
    if (role_ == SyncRole::slave) {
        reject(connection, RejectReason::busy,
               displayName() + " já é slave de " + (partner_ ? partnerName : std::string("outro computador")) + ".",
               false);
        return;
    }
    if (refusedForFeatures(connection, handshake, hello, true, false))
        return;
    // Node ids travel in every beacon: without a PIN a claimed id proves nothing, so only the partner of
    // the link open now skips the operator's consent.
    auto known = store_->find(hello.nodeId);
    if (!pin().empty() || (known && known->trusted && linkedNow)) {
        becomeMasterOf(connection, hello, RoleChangeReason::linked);
        return;
    }
    // A stranger without a PIN: the master operator decides. One request per address per interval; a
    // request that is displaced is told so instead of being left hanging.
    if (!guard_.takeConsentTurn(connection->remoteAddress(), now)) {
        reject(connection, RejectReason::busy, displayName() + " já está analisando um pedido de conexão.", false);
        return;
    }
    if (consent_ && consent_->first != connection && !consent_->first->isClosed())
        reject(consent_->first, RejectReason::busy, displayName() + " recebeu outro pedido de conexão.", true);
    consent_ = std::make_pair(connection, hello);
    consentUntil_ = now + t_.consentTimeoutMs;
    if (role_ != SyncRole::master)
        phase_ = SyncPhase::awaitingConsent;
    connection->send(SyncMessageType::pending,
                     PendingBody{"AwaitingConsent", "Aguardando permissão em " + displayName() + "…"});
    logLine(hello.machineName + " (" + connection->remoteAddress() + ") quer se conectar como slave");
    const std::string name = hello.machineName;
    const std::string address = connection->remoteAddress();
    postToHost([name, address](SyncHost &host) { host.onConsentRequested(name, address); });
    postStatusNow();
}

void SyncEngine::reunite(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake,
                         const HelloBody &hello) {
    auto record = store_->find(hello.nodeId);
    // Without a PIN nothing but the address tells the partner from a computer that claims its id: a
    // reunion needs the address of the last link; elsewhere the operator links again.
    const bool where = !pin().empty() || connection->remoteAddress() == hostOf(partnerLinkAddress_);
    if (!record || !record->trusted || rejoinSuppressed_ || store_->data().lastPartnerId != hello.nodeId || !where) {
        reject(connection, RejectReason::notPartner,
               displayName() + " não está ligado a este computador: use \"Conectar como SLAVE\".", false);
        return;
    }
    if (refusedForFeatures(connection, handshake, hello, true, true))
        return;
    RoleView remote;
    remote.nodeId = hello.nodeId;
    remote.role = hello.role;
    remote.term = hello.term;
    remote.promoted = hello.promoted;
    remote.lastRole = hello.lastRole;
    remote.docId = hello.docId;
    remote.changed = hello.changed;
    remote.onAir = hello.onAir;
    remote.intent = hello.intent;
    const RoleOutcome outcome = RoleResolver::resolve(myView(handshake), remote);
    logLine("reencontro com " + hello.machineName + ": " + std::string(DotNetEnum::name(outcome)));
    switch (outcome) {
    case RoleOutcome::localMaster:
        becomeMasterOf(connection, hello, RoleChangeReason::rejoin);
        break;
    case RoleOutcome::remoteMaster:
        adoptControl(connection, hello);
        break;
    case RoleOutcome::dualMaster:
        adoptControl(connection, hello);
        phase_ = SyncPhase::dualMaster;
        message_ = displayName() + " e " + hello.machineName +
                   " estão os dois como MASTER (a ligação entre eles caiu). Escolha qual continua.";
        logLine("dois masters com shows diferentes: aguardando a escolha do operador");
        postStatusNow();
        break;
    case RoleOutcome::noMaster:
        rejoinSuppressed_ = true;
        // This side's proof may still be on its way: the peer learns the PIN matched, and nothing else.
        connection->closeAfterSending("nenhum master", 500);
        message_ =
            hello.machineName + " encontrado, mas nenhum dos dois é master: conecte como slave para ligar de novo.";
        postStatusNow();
        break;
    }
}

RoleView SyncEngine::myView(const Handshake &handshake) const {
    RoleView view;
    view.nodeId = store_->nodeId();
    view.role = role_;
    view.term = term();
    view.promoted = promoted_;
    view.lastRole = partner_ ? partner_->lastRole : SyncRole::standalone;
    view.docId = announcedDocId();
    view.onAir = announcedOnAir();
    view.changed = changedSinceSplit_ || actedSinceSplit_;
    view.intent = handshake.localIntent;
    if (standingIn()) {
        // Meeting its master again, a stand-in asks to follow it as before.
        view.role = SyncRole::slave;
        view.promoted = false;
        view.lastRole = SyncRole::slave;
        view.docId.reset();
        view.onAir.reset();
    }
    return view;
}

bool SyncEngine::standingIn() const {
    return standIn_ && role_ == SyncRole::master && promoted_ && !changedSinceSplit_ && !actedSinceSplit_;
}

std::optional<Uuid> SyncEngine::announcedDocId() const {
    if (role_ != SyncRole::master)
        return std::nullopt;
    if (followedDocId_)
        return followedDocId_;
    return latestDoc_ ? std::optional<Uuid>(latestDoc_->docId) : std::nullopt;
}

std::optional<std::string> SyncEngine::announcedOnAir() const {
    if (role_ != SyncRole::master)
        return std::nullopt;
    if (followedOnAir_)
        return followedOnAir_;
    return latestLive_ ? std::optional<std::string>(latestLive_->onAirKey()) : std::nullopt;
}

void SyncEngine::answerConsent(bool allow) {
    enqueue([allow](SyncEngine &self) {
        if (!self.consent_)
            return;
        auto [connection, hello] = *self.consent_;
        self.consent_.reset();
        if (connection->isClosed()) {
            self.postStatusNow();
            return;
        }
        if (allow) {
            self.becomeMasterOf(connection, hello, RoleChangeReason::linked);
        } else {
            self.reject(connection, RejectReason::declined, self.displayName() + " recusou a conexão.", false);
            self.postStatusNow();
        }
    });
}

void SyncEngine::adoptControl(const std::shared_ptr<SyncConnection> &connection, const HelloBody &hello) {
    if (control_ && control_ != connection && !control_->isClosed())
        control_->close("substituída");
    control_ = connection;
    leaveHandshaking(connection);
    // Admitted: the protocol's frame size, and pings answered from now on.
    connection->admit();
    if (phase_ != SyncPhase::dualMaster) {
        split_ = false;
        splitBaseline_.reset();
        changedSinceSplit_ = false;
        actedSinceSplit_ = false;
    }
    linkDownSince_ = -1;
    silentSinceStall_ = false;
    redialBackoffUntil_ = -1;
    wrongPinRedialMs_ = 0;
    clockSync_.reset();
    publishClock();
    const double now = clock_.nowMs();
    connection->markHeard();
    connection->send(SyncMessageType::ping, PingBody{now});
    lastPingAt_ = now;
    auto record = store_->partner(hello.nodeId, hello.machineName, hello.platform);
    record->lastAddress = connection->remoteAddress() + ":" + std::to_string(hello.port);
    partnerLinkAddress_ = record->lastAddress;
    record->lastSeenUtc = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (!partner_ || partner_->nodeId != record->nodeId) {
        partner_ = record;
        memory_.load(record->projections);
    }
    store_->data().lastPartnerId = record->nodeId;
    noteGuardAddresses();
    message_.reset();
}

void SyncEngine::becomeMasterOf(const std::shared_ptr<SyncConnection> &connection, const HelloBody &hello,
                                RoleChangeReason reason) {
    const bool wasPromoted = promoted_;
    adoptControl(connection, hello);
    partner_->trusted = true;
    const std::int64_t newTerm = termValue_.mutate([&](std::int64_t &value) {
        value = std::max(value, hello.term) + 1;
        return value;
    });
    connection->send(SyncMessageType::roleDecision, RoleDecisionBody{store_->nodeId(), hello.nodeId, newTerm, reason});
    needSnapshot_ = true;
    lastSentDoc_.reset();
    slaveStatus_.reset();
    setRole(SyncRole::master, reason, SyncPhase::ready);
    promoted_ = wasPromoted && reason == RoleChangeReason::rejoin && promoted_;
    logLine("MASTER de " + hello.machineName + " (" + connection->remoteAddress() + "), motivo " +
            std::string(DotNetEnum::name(reason)));
    postToHost([](SyncHost &host) { host.publishNow(); });
    postStatusNow();
}

void SyncEngine::onRoleDecision(const std::shared_ptr<SyncConnection> &connection, const RoleDecisionBody &body) {
    auto handshake = std::static_pointer_cast<Handshake>(connection->tag);
    if (connection->isClosed() || !handshake || !handshake->done || handshake->featureRefused ||
        !HelloBody::termAcceptable(body.term) || body.term < term() || body.slaveId != store_->nodeId())
        return;
    // A decision counts only from the partner of the control link, or from the computer this one dialed
    // to become its slave. A computer that asked to be our slave, admitted or still waiting for the
    // operator, never makes this one its slave.
    const bool awaited = handshake->dialer && handshake->localIntent == HelloIntent::linkAsSlave;
    if ((connection != control_ && !awaited) || (consent_ && consent_->first == connection))
        return;
    if (clock_.nowMs() < partitionUntil_) {
        connection->close("partição de teste");
        return;
    }
    if (connection->peer)
        adoptControl(connection, *connection->peer);
    if (partner_)
        partner_->trusted = true;
    termValue_.setWrapped(body.term);
    swapRequest_.reset();
    mirror_.reset();
    setRole(SyncRole::slave, body.reason, SyncPhase::syncing);
    logLine("SLAVE de " + (partner_ ? partner_->machineName : std::string()) + ", motivo " +
            std::string(DotNetEnum::name(body.reason)));
    postStatusNow();
}

void SyncEngine::setRole(SyncRole role, RoleChangeReason reason, std::optional<SyncPhase> phase) {
    const SyncRole old = role_;
    role_ = role;
    standIn_ = false;
    slaveNow_.store(role == SyncRole::slave);
    if (phase)
        phase_ = *phase;
    if (role == SyncRole::master) {
        // A master serves; it does not follow.
        mirror_.reset();
        mirrorLive_.reset();
        appliedEvent_.reset();
        pendingLive_.reset();
        transfers_.clear();
        activeTransfer_.reset();
        if (reason == RoleChangeReason::failover || reason == RoleChangeReason::partnerClosed) {
            promoted_ = true;
            promotedAt_ = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        } else if (reason != RoleChangeReason::rejoin) {
            promoted_ = false;
            promotedAt_.reset();
        }
    } else {
        lastSentDoc_.reset();
        needSnapshot_ = false;
        followedDocId_.reset();
        followedOnAir_.reset();
        promoted_ = false;
        promotedAt_.reset();
        slaveStatus_.reset();
    }
    if (partner_) {
        partner_->lastRole = role;
        partner_->term = term();
    }
    saveStore();
    postStatusNow();
    const bool changed = old != role || reason == RoleChangeReason::forced || reason == RoleChangeReason::swap;
    if (changed)
        logLine("papel: " + SyncText::role(role) + " (" + std::string(DotNetEnum::name(reason)) + ")");
    // A slave linked again to its master is told too: the master's account begins afresh with the whole
    // project that follows. What the application still has of the fallen link (events read before the
    // close, grid starts waiting for their pictures) is older than that project and must not come out after it.
    if (changed || role == SyncRole::slave)
        postToHost([role, reason](SyncHost &host) { host.onRoleChanged(role, reason); });
}

} // namespace dorv
