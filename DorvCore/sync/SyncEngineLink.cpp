// The engine's network presence (listener, beacons, dialing) and the handshake every control connection
// begins with. Engine thread, except onAccept, which runs on the accepted connection's own thread and
// reaches the engine only by queueing work.
#include "DorvCore/sync/BeaconService.h"
#include "DorvCore/sync/FrameCodec.h"
#include "DorvCore/sync/SyncAuth.h"
#include "DorvCore/sync/SyncConnection.h"
#include "DorvCore/sync/SyncEngine.h"
#include "DorvCore/sync/SyncEnvelope.h"
#include "DorvCore/sync/SyncError.h"
#include "DorvCore/sync/SyncFeatures.h"
#include "DorvCore/sync/SyncListener.h"
#include "DorvCore/sync/SyncSocket.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

namespace dorv {

namespace {

std::string trimmedText(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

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
    auto listener = std::make_unique<SyncListener>(settings_->port);
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    listener->setAdmit([weak](const std::string &address) {
        auto engine = weak.lock();
        return engine && engine->guard_.admits(address, engine->clock_.nowMs());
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

void SyncEngine::onAccept(const std::weak_ptr<SyncEngine> &weak, int fd, const std::string &) {
    auto engine = weak.lock();
    if (!engine) {
        closeDescriptor(fd);
        return;
    }
    const MonotonicClock &clock = engine->clock_;
    const int timeoutMs = int(engine->t_.helloTimeoutMs);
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
        if (frames.front().first != FrameCodec::kindJson)
            throw SyncError("Esperava uma mensagem.");
        const SyncEnvelope first = SyncEnvelope::decode(frames.front().second);
        auto hello = first.type() == SyncMessageType::hello ? first.body<HelloBody>() : std::nullopt;
        if (!hello || hello->channel != SyncChannel::control) {
            // File connections are served once media transfers exist; until then nobody is served.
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
        auto connection = SyncConnection::create(fd, alive->clock_);
        connection->setMaxFrame(SyncProtocol::maxHandshakeFrame);
        std::vector<SyncConnection::Frame> pending(frames.begin() + 1, frames.end());
        alive->enqueue([connection, pending = std::move(pending), hello = *hello](SyncEngine &self) mutable {
            auto handshake = std::make_shared<Handshake>();
            handshake->nonce = SyncAuth::newNonce();
            handshake->startedAt = self.clock_.nowMs();
            self.wire(connection, handshake);
            connection->start(std::move(pending));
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
    connection->onMessage = [weak, weakConnection](SyncConnection &, const SyncEnvelope &envelope, double receivedMs) {
        if (auto engine = weak.lock())
            engine->enqueue([weakConnection, envelope, receivedMs](SyncEngine &self) {
                if (auto alive = weakConnection.lock())
                    self.onMessage(alive, envelope, receivedMs);
            });
    };
    connection->onClosed = [weak, weakConnection](SyncConnection &, const std::string &reason) {
        if (auto engine = weak.lock())
            engine->enqueue([weakConnection, reason](SyncEngine &self) {
                if (auto alive = weakConnection.lock())
                    self.onClosed(alive, reason);
            });
    };
    handshaking_.push_back(connection);
}

void SyncEngine::onBeacon(const BeaconBody &beacon, const std::string &address) {
    if (beacon.nodeId == store_->nodeId())
        return;
    peers_.insert_or_assign(beacon.nodeId, DiscoveredPeer::from(beacon, address, clock_.nowMs()));
    if (partner_ && partner_->nodeId == beacon.nodeId)
        partner_->lastAddress = address + ":" + std::to_string(beacon.port);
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
        const std::string text = trimmedText(address);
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
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    const MonotonicClock &clock = clock_;
    std::thread([weak, host, port, intent, &clock] {
        nameSyncThread("Dorv sync dial");
        std::shared_ptr<SyncConnection> connection;
        std::string failure;
        try {
            connection = SyncConnection::create(SyncSocket::connect(host, port, 3000), clock);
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
            auto handshake = std::make_shared<Handshake>();
            handshake->dialer = true;
            handshake->localIntent = intent;
            handshake->nonce = SyncAuth::newNonce();
            handshake->startedAt = self.clock_.nowMs();
            connection->setMaxFrame(SyncProtocol::maxHandshakeFrame);
            self.wire(connection, handshake);
            connection->start();
            connection->send(SyncMessageType::hello, self.myHello(*handshake, SyncChannel::control));
            handshake->helloSent = true;
        });
    }).detach();
}

void SyncEngine::redialPartner(double now) {
    if (!settings_->enabled || !partner_ || rejoinSuppressed_ || !settings_->autoRejoin || dialing_ ||
        nextDialAt_ > now || partitionUntil_ > now || store_->data().lastPartnerId != partner_->nodeId ||
        !partner_->trusted)
        return;
    std::string address = partner_->lastAddress;
    if (auto peer = peers_.find(partner_->nodeId); peer != peers_.end())
        address = peer->second.address + ":" + std::to_string(peer->second.port);
    const auto colon = address.rfind(':');
    if (colon == std::string::npos)
        return;
    const auto port = decimalPort(address.substr(colon + 1));
    if (!port)
        return;
    if (store_->nodeId().toString() < partner_->nodeId.toString()) {
        nextDialAt_ = now + t_.redialMs;
    } else {
        nextDialAt_ = now + t_.redialMs + t_.rejoinDialDelayMs;
        if (!(linkDownSince_ < 0 || now - linkDownSince_ > t_.rejoinDialDelayMs))
            return;
    }
    dial(address.substr(0, colon), *port, HelloIntent::rejoin);
}

void SyncEngine::expireHandshakes(double now) {
    // A peer that does not finish its handshake in time holds no thread or memory of ours any longer.
    for (const auto &connection : handshaking_) {
        auto handshake = std::static_pointer_cast<Handshake>(connection->tag);
        if (handshake && !handshake->done && now - handshake->startedAt > t_.helloTimeoutMs && !connection->isClosed())
            connection->close("apresentação incompleta");
    }
    std::erase_if(handshaking_, [](const auto &connection) { return connection->isClosed(); });
}

void SyncEngine::onMessage(const std::shared_ptr<SyncConnection> &connection, const SyncEnvelope &envelope, double) {
    auto handshake = std::static_pointer_cast<Handshake>(connection->tag);
    const std::string &type = envelope.type();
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
    }
}

void SyncEngine::onClosed(const std::shared_ptr<SyncConnection> &connection, const std::string &) {
    std::erase(handshaking_, connection);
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
    hello.role = role_;
    hello.term = term();
    if (partner_)
        hello.partnerId = partner_->nodeId;
    hello.promoted = promoted_;
    hello.lastRole = partner_ ? partner_->lastRole : SyncRole::standalone;
    hello.nonce = handshake.nonce;
    hello.pinRequired = !pin().empty();
    hello.utcOffsetMinutes = utcOffsetMinutes();
    hello.features = identity_.features;
    if (identity_.features && handshake.localIntent != HelloIntent::linkAsSlave && !requiredFeatures_.empty())
        hello.requires_ = requiredFeatures_;
    return hello;
}

void SyncEngine::onHello(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake,
                         const HelloBody &hello) {
    handshake.peer = hello;
    connection->peer = hello;
    if (!hello.compatible()) {
        reject(connection, RejectReason::protocolMismatch,
               "Versões incompatíveis: atualize os dois computadores para a mesma versão do Sarvondel Studio (este: " +
                   identity_.app + ", outro: " + hello.app + ").",
               false);
        return;
    }
    // Our own Hello sent back to us, or a term that raising could overflow: nobody to link with.
    if (hello.nodeId == store_->nodeId() || !HelloBody::termAcceptable(hello.term)) {
        reject(connection, RejectReason::protocolMismatch, "Apresentação inválida.", false);
        return;
    }
    const bool pinInPlay = hello.pinRequired || !pin().empty();
    if (pinInPlay && (!SyncAuth::validNonce(hello.nonce) || hello.nonce == handshake.nonce)) {
        reject(connection, RejectReason::pinMismatch, "Senha da sincronia diferente nos dois computadores.", false);
        return;
    }
    if (!handshake.helloSent) {
        connection->send(SyncMessageType::hello, myHello(handshake, SyncChannel::control));
        handshake.helloSent = true;
    }
    if (pinInPlay) {
        if (!handshake.authSent) {
            connection->send(SyncMessageType::auth, AuthBody{SyncAuth::proof(pin(), handshake.nonce, hello.nonce,
                                                                             store_->nodeId(), hello.nodeId)});
            handshake.authSent = true;
        }
        if (pin().empty())
            handshake.authOk = true;
    } else {
        handshake.authOk = true;
    }
    tryProceed(connection, handshake);
}

void SyncEngine::onAuth(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake,
                        const std::optional<AuthBody> &body) {
    const std::string proof = body ? body->proof : std::string();
    if (!pin().empty()) {
        if (!handshake.peer)
            return; // a proof before the Hello cannot be checked, and replaying one must not count
        const std::string expected =
            SyncAuth::proof(pin(), handshake.nonce, handshake.peer->nonce, handshake.peer->nodeId, store_->nodeId());
        if (!SyncAuth::matches(expected, proof)) {
            guard_.failedProof(connection->remoteAddress(), clock_.nowMs());
            reject(connection, RejectReason::pinMismatch, "Senha da sincronia diferente nos dois computadores.", false);
            return;
        }
    }
    handshake.authOk = true;
    tryProceed(connection, handshake);
}

void SyncEngine::onPending(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake,
                           const std::optional<PendingBody> &body) {
    if (connection->isClosed() || handshake.featureRefused)
        return;
    message_ = body ? std::optional<std::string>(body->message) : std::nullopt;
    phase_ = SyncPhase::linking;
    postStatusNow();
}

void SyncEngine::onReject(const std::shared_ptr<SyncConnection> &connection, Handshake *handshake,
                          const std::optional<RejectBody> &body) {
    if (body && body->reason == RejectReason::protocolMismatch && isPartnerConnection(*connection, handshake)) {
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
    if (handshake && handshake->dialer && role_ == SyncRole::standalone) {
        message_ = text;
        phase_ = SyncPhase::idle;
        postStatusNow();
    }
    connection->send(SyncMessageType::reject, RejectBody{reason, text});
    // The writer gets a moment to send the refusal; a peer that does not read cannot hold us longer.
    connection->flush(500);
    connection->close("recusada");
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

void SyncEngine::tryProceed(const std::shared_ptr<SyncConnection> &connection, Handshake &handshake) {
    if (handshake.done || !handshake.peer || !handshake.helloSent || !handshake.authOk || connection->isClosed())
        return;
    // Admission (pairing, consent, roles) is not part of this engine yet: a finished handshake waits here
    // unadmitted and the handshake time-out closes it.
}

} // namespace dorv
