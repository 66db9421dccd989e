/*
 * Backs one stream slot of the encoding screen: the texts shown for it and the start, stop and
 * reconnect of its ffmpeg session. start checks configuration, duplicate keys and the owner's
 * preflight, then calls tryStart. tryStart launches an FfmpegSession off the main thread and keeps
 * it in pending_ until it is running, then in session_. Session progress and failures are posted
 * to the main thread. A failure enters a reconnect chain guarded by reconnectGeneration_, which
 * stop() bumps to abandon any pending retry. Every state change goes through setState or notify,
 * and the owner is held weakly and refreshed when it still exists.
 */
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"

#include "DorvCore/util/TextTrim.h"
#include "DorvCore/util/TimeFormatting.h"
#include "SarvondelStudio/encoding/FfmpegCommand.h"
#include "SarvondelStudio/encoding/FfmpegSession.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/foundation/NetworkAdapters.h"

#include <QTimer>

#include <algorithm>
#include <cctype>

namespace dorv {

namespace {

// A reason after a status sentence: in brackets, or after a dash when the reason has brackets of its own.
std::string because(const std::string &reason) {
    // Example: "tempo esgotado ao conectar" gives " (tempo esgotado ao conectar)", while "o
    // servidor recusou a conexão (confira …)" gives " — o servidor recusou a conexão (confira …)",
    // avoiding nested brackets.
    return reason.find('(') == std::string::npos ? " (" + reason + ")" : " — " + reason;
}

std::string upper(const std::string &text) {
    // Stream names are the operator's: Qt folds every script, not only ASCII.
    return QString::fromStdString(text).toUpper().toStdString();
}

} // namespace

StreamSlotViewModel::StreamSlotViewModel(std::weak_ptr<EncodingViewModel> owner, int index)
    : owner_(std::move(owner)), index_(index) {}

StreamSlotViewModel::~StreamSlotViewModel() = default;

void StreamSlotViewModel::bumpRevision() {
    ++revision_;
    notify();
}

// ---- Derived texts -------------------------------------------------------------------------------------

StreamSettings StreamSlotViewModel::config() const {
    // When the owner is gone, the host has no settings, or index_ lies outside the list of
    // streams, a default StreamSettings is returned, which the callers then treat by its
    // isConfigured().
    if (auto owner = owner_.lock())
        if (auto settings = owner->host().encodingSettings())
            if (index_ >= 0 && std::size_t(index_) < settings->streams.size())
                return settings->streams[std::size_t(index_)];
    return StreamSettings();
}

std::string StreamSlotViewModel::name() const {
    std::string n = std::string(TextTrim::ascii(config().name, TextTrim::asciiWhitespace));
    // A blank or whitespace-only name falls back to the one-based position, so index 0 shows as
    // "Stream 1".
    return n.empty() ? "Stream " + std::to_string(index_ + 1) : n;
}

std::string StreamSlotViewModel::busName(AudioBusId bus) {
    switch (bus) {
    case AudioBusId::master:
        return "MASTER";
    case AudioBusId::a:
        return "BUS A";
    case AudioBusId::b:
        return "BUS B";
    case AudioBusId::c:
        return "BUS C";
    }
    return "MASTER";
}

std::string StreamSlotViewModel::via(const std::string &prefix) const {
    StreamSettings c = config();
    // No chosen adapter gives an empty text; a chosen adapter whose name is blank shows as "placa
    // escolhida".
    if (!c.networkAdapter || c.networkAdapter->empty())
        return "";
    std::string n =
        c.networkAdapterName ? std::string(TextTrim::ascii(*c.networkAdapterName, TextTrim::asciiWhitespace)) : "";
    return prefix + (n.empty() ? "placa escolhida" : n);
}

std::string StreamSlotViewModel::detail() const {
    StreamSettings c = config();
    if (!c.isConfigured())
        return "não configurado";
    return c.service + " · " + busName(c.audioBus) + via(" · ");
}

std::string StreamSlotViewModel::menuText() const {
    // "●" while live, "↻" while reconnecting, "○" otherwise, followed by the current state text.
    std::string mark = isLive_ ? "● " : isReconnecting_ ? "↻ " : "○ ";
    return mark + name() + " — " + stateText_;
}

std::string StreamSlotViewModel::liveSummary() const {
    if (isLive_)
        return name() + " há " + TimeFormatting::shortText(elapsed_);
    return name() + " (reconectando)";
}

void StreamSlotViewModel::setState(bool live, bool reconnecting, const std::string &text) {
    isLive_ = live;
    isReconnecting_ = reconnecting;
    stateText_ = text;
    // Elapsed time is cleared whenever the slot is not live, so liveSummary and the next progress
    // start from zero.
    if (!live)
        elapsed_ = 0;
    notify();
    if (auto owner = owner_.lock())
        owner->refreshStreamState();
}

// ---- Starting ------------------------------------------------------------------------------------------

std::optional<std::string> StreamSlotViewModel::start(bool interactive, Done done) {
    // done is called exactly once on every path, including the asynchronous ones, because the
    // group start waits on it.
    auto finish = [done] {
        if (done)
            done();
    };
    if (busy_ || isLive_) {
        finish();
        return std::nullopt;
    }
    auto owner = owner_.lock();
    if (!owner) {
        finish();
        return std::nullopt;
    }
    if (!config().isConfigured()) {
        std::string text = name() + ": configure o servidor RTMP e a chave em ⚙ Gravação e streaming.";
        if (interactive)
            owner->prompts().alert(EncodingPrompts::Style::informational, text);
        else
            owner->setStatusText(text);
        finish();
        // An interactive start reports through the alert and returns nothing. A non-interactive
        // one, such as a remote or group start, returns the refusal text instead.
        return interactive ? std::nullopt : std::optional<std::string>(text);
    }
    // Another slot that is live or reconnecting with the same target (server and key), compared
    // without ASCII case, blocks this start.
    std::string mine = TextTrim::asciiLowercased(config().target());
    for (const auto &other : owner->streams()) {
        if (other.get() == this || !(other->isLive() || other->isReconnecting()))
            continue;
        if (TextTrim::asciiLowercased(other->config().target()) != mine)
            continue;
        std::string o = other->name();
        std::string refusal = name() + " usa a mesma chave de " + o + ": cada stream precisa da sua.";
        owner->setStatusText(refusal);
        if (interactive)
            owner->prompts().alert(EncodingPrompts::Style::warning,
                                   name() + " usa o mesmo servidor e a mesma chave de " + o +
                                       ", que já está no ar. Cada stream precisa da sua chave: com a mesma, a "
                                       "plataforma derruba um quando o outro conecta.");
        finish();
        return interactive ? std::nullopt : std::optional<std::string>(refusal);
    }
    auto prepared = owner->preflight(interactive);
    if (!prepared) {
        std::optional<std::string> refusal;
        if (!interactive)
            refusal = owner->refuseWithoutFfmpeg();
        finish();
        return refusal;
    }
    busy_ = true;
    setState(false, false, "conectando…");
    std::weak_ptr<StreamSlotViewModel> weak = weak_from_this();
    // A refusal known before ffmpeg runs (the address, the network adapter) is this call's answer too.
    auto underWay = std::make_shared<bool>(true);
    auto atOnce = std::make_shared<std::optional<std::string>>();
    tryStart(*prepared, [weak, interactive, finish, underWay, atOnce](StartResult result) {
        auto self = weak.lock();
        if (!self) {
            finish();
            return;
        }
        self->busy_ = false;
        if (result.ok) {
            finish();
            return;
        }
        if (result.cancelled) {
            self->setState(false, false, "parado");
            finish();
            return;
        }
        // The refusal stays in this stream's state and on the status line; whoever waits for this start
        // (the next stream of a group) goes on before the operator reads the alert.
        const std::string why = result.reason.empty() ? EncodingViewModel::hint(self->lastError_) : result.reason;
        self->setState(false, false, "parado: " + why);
        const std::string refusal = self->name() + ": não foi possível iniciar a transmissão" + because(why) + ".";
        if (*underWay)
            *atOnce = refusal;
        if (auto o = self->owner_.lock())
            o->setStatusText(refusal);
        // finish runs before the alert, so a waiting group start is not held up by the modal
        // prompt.
        finish();
        if (auto o = self->owner_.lock(); o && interactive)
            o->prompts().alert(EncodingPrompts::Style::critical,
                               self->name() + ": não foi possível iniciar a transmissão.\n\n" +
                                   EncodingViewModel::cut900(FfmpegCommand::withFailureLine(self->lastError_)));
    });
    *underWay = false;
    return interactive ? std::nullopt : *atOnce;
}

void StreamSlotViewModel::tryStart(const EncodingViewModel::Prepared &prepared, std::function<void(StartResult)> done) {
    StreamSettings c = config();
    std::optional<std::string> address;
    std::string adapterName;
    if (c.networkAdapter && !c.networkAdapter->empty()) {
        adapterName =
            c.networkAdapterName ? std::string(TextTrim::ascii(*c.networkAdapterName, TextTrim::asciiWhitespace)) : "";
        // An adapter without a display name is named by its identifier in the messages.
        if (adapterName.empty())
            adapterName = *c.networkAdapter;
        address = NetworkAdapters::address(*c.networkAdapter);
        if (!address) {
            lastError_ = "A placa de rede “" + adapterName +
                         "” não está conectada. Conecte-a, ou escolha outra (ou “Automática”) em ⚙ Gravação e "
                         "streaming.";
            done({false, false, {}});
            return;
        }
    }
    // Only publish addresses go out: another scheme (or an option-like text) never reaches ffmpeg. The
    // refusal says what is wrong: the scheme, or a space or control character in the server or the key.
    const std::string scheme = TextTrim::asciiLowercased(c.target().substr(0, 8));
    std::optional<std::string> refusal;
    if (scheme.rfind("rtmp://", 0) != 0 && scheme.rfind("rtmps://", 0) != 0)
        refusal = "o servidor precisa começar com rtmp:// ou rtmps://";
    else
        refusal = FfmpegCommand::refuseTarget(c.target());
    if (refusal) {
        lastError_ = name() + ": " + *refusal + ".";
        done({false, false, *refusal});
        return;
    }
    EncodeJob job = prepared.make(c.target(), int(c.bitrateKbps), c.audioBus, address);
    auto session = FfmpegSession::create(prepared.ffmpeg, std::move(job));
    std::weak_ptr<StreamSlotViewModel> weak = weak_from_this();
    std::weak_ptr<FfmpegSession> weakSession = session;
    // Both handlers capture weak pointers and hop to the main thread. They act only if the slot
    // and that session are both still alive, and the handlers themselves drop events from a
    // session that is no longer session_.
    session->progress.add([weak, weakSession](const EncodeProgress &p) {
        postToMain([weak, weakSession, p] {
            auto self = weak.lock();
            auto s = weakSession.lock();
            if (self && s)
                self->onProgress(s, p);
        });
    });
    session->failed.add([weak, weakSession](const int &code, const std::string &message) {
        postToMain([weak, weakSession, code, message] {
            auto self = weak.lock();
            auto s = weakSession.lock();
            if (self && s)
                self->onDropped(s, code, message);
        });
    });
    // pending_ marks the start as under way: stop() clears it, and the completion below sees the
    // change and treats the start as cancelled.
    pending_ = session;
    auto error = std::make_shared<std::optional<std::string>>();
    auto cancelled = std::make_shared<bool>(false);
    std::string ffmpeg = prepared.ffmpeg;
    bool bound = address.has_value();
    runOffMain(
        "Dorv stream start",
        [session, error, cancelled, ffmpeg, bound, adapterName] {
            try {
                // This ffmpeg cannot leave by a chosen adapter: starting anyway would leave by another.
                if (bound && !FfmpegSession::localAddressSupported(ffmpeg))
                    throw FfmpegSessionError("A placa de rede “" + adapterName +
                                             "” não pode ser usada por este ffmpeg. Escolha “Automática” em ⚙ "
                                             "Gravação e streaming.");
                session->start();
            } catch (const FfmpegSessionCancelled &) {
                *cancelled = true;
            } catch (const std::exception &e) {
                *error = e.what();
            }
        },
        [weak, session, error, cancelled, done] {
            auto self = weak.lock();
            if (!self) {
                // With the slot gone there is no one to report to; the session is disposed
                // directly.
                session->dispose();
                return;
            }
            // Either stop() cleared pending_ or a newer start replaced it; in both cases this
            // session is discarded off the main thread and the caller gets a cancelled result.
            bool stopped = self->pending_ != session;
            self->pending_.reset();
            if (stopped || *cancelled) {
                runOffMain(
                    "Dorv stream end", [session] { session->dispose(); }, [] {});
                done({false, true, {}});
                return;
            }
            if (*error) {
                // The exception text becomes lastError_, so start and reconnectStep turn it into a
                // one-line hint while the log keeps the full session output.
                self->lastError_ = **error;
                // The log keeps all ffmpeg wrote; alerts and the status line say why in one line.
                EncodingViewModel::log(self->name() + ": não foi possível iniciar a transmissão", *session);
                session->dispose();
                done({false, false, {}});
                return;
            }
            self->session_ = session;
            self->setState(true, false, "no ar");
            auto owner = self->owner_.lock();
            StreamSettings c = self->config();
            if (owner) {
                owner->setStatusText(self->name() + ": transmitindo para " + c.service + " com áudio " +
                                     busName(c.audioBus) + self->via(" pela placa ") + " (" +
                                     EncodingViewModel::describe(*session) + ")" + owner->frameSizeNote());
                // The fallback is reported after the normal status line and replaces it, naming
                // the configured encoder and pointing to the log folder.
                if (session->encoderFellBack()) {
                    auto enc = owner->host().encodingSettings();
                    std::string e = EncodingViewModel::configuredEncoderName(enc ? enc->encoder : VideoEncoder::auto_);
                    EncodingViewModel::log(self->name() + ": codificador " + e +
                                               " indisponível, usando x264. Tentativas:\n" + session->attemptLog(),
                                           *session);
                    owner->setStatusText(self->name() + ": " + e +
                                         " indisponível neste computador, usando x264 (motivo no log em " +
                                         AppPaths::dataDir() + "/logs).");
                }
            }
            done({true, false, {}});
        });
}

void StreamSlotViewModel::onProgress(const std::shared_ptr<FfmpegSession> &session, const EncodeProgress &p) {
    // Progress from a session that is pending or already replaced is ignored, so a stale session
    // never overwrites the live text.
    if (session != session_)
        return;
    elapsed_ = p.elapsed;
    stateText_ = "no ar " + TimeFormatting::shortText(p.elapsed) + " · " + p.bitrate + " · " +
                 EncodingViewModel::describe(*session);
    // A dropped-frame count is shown only when it is at least 1.
    if (p.droppedFrames >= 1)
        stateText_ += " · " + std::to_string(p.droppedFrames) + " quadros perdidos";
    notify();
    if (auto owner = owner_.lock())
        owner->refreshStreamState();
}

// ---- Drops and reconnects ------------------------------------------------------------------------------

void StreamSlotViewModel::onDropped(const std::shared_ptr<FfmpegSession> &s, int code, const std::string &message) {
    // Clearing session_ first makes any later failure report for the same session a no-op, so one
    // drop starts only one reconnect chain.
    if (s != session_)
        return;
    session_.reset();
    runOffMain(
        "Dorv stream end", [s] { s->dispose(); }, [] {});
    // An ffmpeg that stood still is ended and reconnected as a dropped connection is.
    const std::string ended = s->stalled() ? "parou" : "caiu";
    EncodingViewModel::log(name() + " " + ended + " (código " + std::to_string(code) + ")", *s);
    std::string h = EncodingViewModel::hint(message);
    setState(false, true, "reconectando: " + h);
    if (auto owner = owner_.lock())
        owner->setStatusText(name() + ": a transmissão " + ended + because(h) + ". Reconectando…");
    reconnecting_ = true;
    // Bumping the generation ends any older reconnect chain still waiting on a timer; this new
    // chain starts at attempt 1.
    reconnectStep(++reconnectGeneration_, 1, h);
}

void StreamSlotViewModel::reconnectStep(std::uint64_t generation, int attempt, std::string h) {
    if (generation != reconnectGeneration_ || !reconnecting_)
        return;
    // Attempts 1 and 2 use the first two delays of retryDelaysSec, and attempt 3 and every later
    // one use the third (index min(attempt-1, 2)).
    double d = retryDelaysSec[std::size_t(std::min(attempt - 1, 2))];
    stateText_ = "reconectando em " + std::to_string(int(d)) + " s (tentativa " + std::to_string(attempt) + "): " + h;
    notify();
    std::weak_ptr<StreamSlotViewModel> weak = weak_from_this();
    QTimer::singleShot(int(d * 1000), [weak, generation, attempt, h] {
        auto self = weak.lock();
        // The timer holds only a weak pointer. A stop, or a newer drop, changes the generation or
        // clears reconnecting_, and the retry then does nothing.
        if (!self || generation != self->reconnectGeneration_ || !self->reconnecting_)
            return;
        auto owner = self->owner_.lock();
        auto prepared = owner ? owner->preflight(false) : std::nullopt;
        if (!prepared) {
            // A failed preflight, or a missing owner, counts as a failed attempt and waits again
            // with the same reason.
            self->reconnectStep(generation, attempt + 1, h);
            return;
        }
        self->stateText_ = "conectando (tentativa " + std::to_string(attempt) + ")…";
        self->notify();
        self->busy_ = true;
        self->tryStart(*prepared, [weak, generation, attempt](StartResult result) {
            auto self = weak.lock();
            if (!self)
                return;
            self->busy_ = false;
            if (generation != self->reconnectGeneration_ || !self->reconnecting_)
                return;
            if (result.ok) {
                // tryStart already set session_ and the live state, so only the chain flag and the
                // status line remain to update.
                self->reconnecting_ = false;
                if (auto owner = self->owner_.lock())
                    owner->setStatusText(self->name() + ": reconectado após " + std::to_string(attempt) +
                                         " tentativa(s).");
                return;
            }
            // A cancelled start means stop() or a newer start took over; the chain ends without
            // another attempt.
            if (result.cancelled)
                return;
            self->reconnectStep(generation, attempt + 1, EncodingViewModel::hint(self->lastError_));
        });
    });
}

// ---- Stopping ------------------------------------------------------------------------------------------

void StreamSlotViewModel::stop(Done done) {
    reconnecting_ = false;
    // The generation bump voids any reconnect timer or pending start callback of the current
    // chain.
    ++reconnectGeneration_;
    // A start still under way (operator, remote control, reconnect) is abandoned: its session goes.
    if (auto pending = std::exchange(pending_, nullptr))
        runOffMain(
            "Dorv stream end", [pending] { pending->dispose(); }, [] {});
    std::shared_ptr<FfmpegSession> s = std::exchange(session_, nullptr);
    // The slot shows "parado" at once, before ffmpeg has finished stopping; busy_ stays set until
    // the off-main stop and dispose are done.
    setState(false, false, "parado");
    if (!s) {
        if (done)
            done();
        return;
    }
    busy_ = true;
    std::weak_ptr<StreamSlotViewModel> weak = weak_from_this();
    runOffMain(
        "Dorv stream stop",
        [s] {
            s->stop();
            s->dispose();
        },
        [weak, done] {
            if (auto self = weak.lock()) {
                self->busy_ = false;
                if (auto owner = self->owner_.lock())
                    owner->setStatusText(self->name() + ": transmissão encerrada.");
            }
            if (done)
                done();
        });
}

void StreamSlotViewModel::toggle(Done done) {
    auto owner = owner_.lock();
    // A slot that is neither live nor reconnecting is started interactively, or, if it is not
    // configured, the operator is told where to set it up.
    if (!isLive_ && !isReconnecting_) {
        if (config().isConfigured()) {
            start(true, std::move(done));
            return;
        }
        if (owner)
            owner->prompts().alert(EncodingPrompts::Style::informational,
                                   name() + ": configure o servidor RTMP e a chave em ⚙ Gravação e streaming.");
        if (done)
            done();
        return;
    }
    if (!owner) {
        if (done)
            done();
        return;
    }
    std::weak_ptr<StreamSlotViewModel> weak = weak_from_this();
    // Stopping asks for confirmation first; done runs whether the operator stops or keeps the
    // stream, and also when the slot is gone by the time of the answer.
    owner->prompts().confirmStop("PARAR " + upper(name()) + "?",
                                 "Quem está assistindo este stream deixa de receber o vídeo.", liveSummary(),
                                 "PARAR TRANSMISSÃO", "Continuar transmitindo", [weak, done](bool stop) {
                                     auto self = weak.lock();
                                     if (self && stop)
                                         self->stop(done);
                                     else if (done)
                                         done();
                                 });
}

} // namespace dorv
