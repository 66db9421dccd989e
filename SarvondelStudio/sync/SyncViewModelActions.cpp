// The sync controller's link actions, each asked first (quit, join, connect, disconnect, take over, keep
// this as master), and the hand-over of live streams between the two computers.
#include "DorvCore/sync/SyncEngine.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "SarvondelStudio/sync/SyncAppHost.h"
#include "SarvondelStudio/sync/SyncViewModel.h"
#include "SarvondelStudio/sync/SyncViewTexts.h"

#include <QColor>

namespace dorv {

namespace {

// Converts with `QString::fromStdString`, which reads the bytes as UTF-8.
QString q(const std::string &text) {
    return QString::fromStdString(text);
}

// The warning and second-accent colours of the questions (the theme's, which this layer cannot include).
const QColor warnAccent(0xFF, 0xB3, 0x00);
const QColor secondAccent(0x2F, 0x3B, 0xE8);
// Used only for the question asked when the partner does not answer and this computer would start
// its own streams.
const QColor programAccent(0xE5, 0x39, 0x35);

// Runs `step(index, next)` for every index in turn, each after the previous one called `next`; then
// `finished`. Main thread.
void sequence(std::vector<int> indices, std::function<void(int, std::function<void()>)> step,
              std::function<void()> finished) {
    // The stepping function lives on the heap so each `next` can call it again. It captures only a
    // weak pointer to itself, so it owns no reference to itself. While a step is pending, that
    // step's `next` holds the only strong reference. When a step never calls `next`, the chain
    // stops and the function is freed without `finished` running.
    auto state = std::make_shared<std::function<void(std::size_t)>>();
    *state = [indices = std::move(indices), step = std::move(step), finished = std::move(finished),
              weak = std::weak_ptr<std::function<void(std::size_t)>>(state)](std::size_t at) {
        auto self = weak.lock();
        // With no indices, `finished` runs at once, inside the call to `sequence`. A step that
        // calls `next` synchronously nests one call deeper per index.
        if (at >= indices.size()) {
            if (finished)
                finished();
            return;
        }
        step(indices[at], [self, at] { (*self)(at + 1); });
    };
    (*state)(0);
}

// One confirmation with "Cancelar" as the keeping button; without a way to ask, the keeping answer.
void ask(const SyncViewModel::Asker &asker, const QString &title, const std::string &detail, const QString &note,
         const QString &stop, const QColor &accent, std::function<void(bool)> done) {
    // Without a confirm callback the answer is a synchronous false, before this function returns.
    if (!asker.confirm) {
        done(false);
        return;
    }
    asker.confirm(title, q(detail), note, stop, "Cancelar", accent, std::move(done));
}

// A link question with the warning accent; a yes runs `act` on the engine, when there is one by then.
void askThenEngine(SyncViewModel &sync, const QString &title, const std::string &detail, const QString &note,
                   const QString &stop, std::function<void(SyncEngine &)> act) {
    // Weak, so an answer that arrives after the controller is gone does nothing. The engine is
    // looked up at answer time because it may be null: before `start`, with sync switched off, or
    // after `shutdown`.
    std::weak_ptr<SyncViewModel> weak = sync.weak_from_this();
    ask(sync.asker, title, detail, note, stop, warnAccent, [weak, act = std::move(act)](bool yes) {
        auto self = weak.lock();
        if (yes && self && self->engine())
            act(*self->engine());
    });
}

} // namespace

void SyncViewModel::confirmQuit(std::function<void(bool)> done) {
    // No question unless this is a connected master that has not yet confirmed this run. Example:
    // a standalone computer, or a master whose slave is gone, gets `done(true)` synchronously.
    if (status().role != SyncRole::master || !status().connected || quitConfirmed) {
        done(true);
        return;
    }
    std::weak_ptr<SyncViewModel> weak = weak_from_this();
    // Two masters linked after a fall: the other one is a master already and simply goes on.
    const std::string detail = status().phase == SyncPhase::dualMaster
                                   ? "O MASTER " + partnerName() + " continua sozinho quando este fechar."
                                   : "O slave " + partnerName() + " assume como MASTER assim que este fechar.";
    ask(asker, "FECHAR O MASTER?", detail, "Troque a entrada no switcher de vídeo para o outro computador.", "FECHAR",
        warnAccent, [weak, done = std::move(done)](bool yes) {
            // A no stores false too, so the next quit asks again. `done` still runs when the
            // controller is already gone.
            if (auto self = weak.lock())
                self->quitConfirmed = yes;
            done(yes);
        });
}

void SyncViewModel::confirmJoin(const std::string &name, std::function<void(bool)> done) {
    // When the host's `confirmDiscard` answers false, the join is refused without showing the
    // slave question.
    if (!host_.confirmDiscard()) {
        done(false);
        return;
    }
    ask(asker, "CONECTAR COMO SLAVE",
        "Este computador vai espelhar " + name + ": o projeto daqui será substituído pelo do master.",
        "A tela fica escurecida e somente leitura; os comandos ficam no master. Se o master cair, este computador "
        "assume sozinho.",
        "CONECTAR COMO SLAVE", secondAccent, std::move(done));
}

void SyncViewModel::join(const DiscoveredPeer &peer) {
    std::weak_ptr<SyncViewModel> weak = weak_from_this();
    // Only the node id is kept for the answer, so the callback does not depend on `peer` outliving
    // the question.
    Uuid peerId = peer.nodeId;
    confirmJoin(peer.machineName, [weak, peerId](bool yes) {
        auto self = weak.lock();
        if (yes && self && self->engine_)
            self->engine_->connectAsSlave(peerId);
    });
}

void SyncViewModel::connect(const std::string &address) {
    // A blank or all-whitespace address asks nothing and does nothing. The trimmed text is both
    // shown as the partner name and passed to `connectAsSlave`.
    std::string trimmed = SyncViewTexts::trimmed(address);
    if (trimmed.empty())
        return;
    std::weak_ptr<SyncViewModel> weak = weak_from_this();
    confirmJoin(trimmed, [weak, trimmed](bool yes) {
        auto self = weak.lock();
        if (yes && self && self->engine_)
            self->engine_->connectAsSlave(trimmed);
    });
}

void SyncViewModel::disconnect() {
    askThenEngine(*this, "DESCONECTAR?", "Este computador e " + partnerName() + " ficam independentes.",
                  "Nenhum dos dois volta a se conectar sozinho. Para ligar de novo, use \"Conectar como SLAVE\" no "
                  "computador que vai espelhar.",
                  "DESCONECTAR", [](SyncEngine &engine) { engine.disconnect(); });
}

void SyncViewModel::takeOver() {
    askThenEngine(*this, "ASSUMIR COMO MASTER?",
                  "Este computador passa a ser o MASTER e " + partnerName() + " vira SLAVE.",
                  "Troque a entrada no switcher de vídeo para este computador. Se o outro não responder em 2 "
                  "segundos, este assume mesmo assim.",
                  "ASSUMIR COMO MASTER", [](SyncEngine &engine) { engine.takeOverAsMaster(); });
}

void SyncViewModel::keepThisAsMaster() {
    askThenEngine(*this, "MANTER ESTE COMO MASTER?", partnerName() + " vira SLAVE e passa a espelhar este computador.",
                  "Antes, confira que o switcher de vídeo está na entrada deste computador.", "MANTER ESTE",
                  [](SyncEngine &engine) { engine.keepThisAsMaster(); });
}

// ---- Stream hand-over -------------------------------------------------------------------------------------

void SyncViewModel::takeStream() {
    std::weak_ptr<SyncViewModel> weak = weak_from_this();
    // While connected, a yes only asks the engine for a hand-over. The streams start later, in
    // `onStreamHandoverReady`, or the engine reports `onStreamHandoverFailed`. The status line is
    // set even when no engine exists.
    if (status().connected) {
        ask(asker, "ASSUMIR A TRANSMISSÃO?", partnerName() + " para a transmissão e ela começa neste computador.",
            "Quem está assistindo pode ver um corte de alguns segundos.", "ASSUMIR TRANSMISSÃO", warnAccent,
            [weak](bool yes) {
                auto self = weak.lock();
                if (!yes || !self)
                    return;
                if (self->engine_)
                    self->engine_->requestStreamHandover();
                self->host_.setStatusText("Pedindo a transmissão a " + self->partnerName() + "…");
            });
        return;
    }
    // Not connected: a yes goes through `takeStreamNow`. If the link has come back by then, that
    // sends a hand-over request; otherwise it starts the master's last streams locally.
    ask(asker, "ASSUMIR A TRANSMISSÃO?",
        partnerName() + " não responde, mas pode ainda estar transmitindo (se só a rede entre os dois caiu).",
        "Confira antes: transmitir dos dois computadores com a mesma chave derruba os dois.", "TRANSMITIR DAQUI",
        programAccent, [weak](bool yes) {
            if (auto self = weak.lock(); yes && self)
                self->takeStreamNow();
        });
}

void SyncViewModel::takeStreamNow() {
    if (status().connected) {
        if (engine_)
            engine_->requestStreamHandover();
        return;
    }
    startStreams(masterStreams());
}

void SyncViewModel::startStreams(const std::vector<int> &indices) {
    EncodingViewModel &encoding = host_.encoding();
    // An empty list means every slot that is enabled and configured. Example: slots 0 and 2 set up
    // and enabled, slot 1 not, gives {0, 2}.
    std::vector<int> chosen = indices;
    if (chosen.empty())
        for (const auto &slot : encoding.streams()) {
            StreamSettings config = slot->config();
            if (config.enabled && config.isConfigured())
                chosen.push_back(slot->index());
        }
    std::weak_ptr<SyncViewModel> weak = weak_from_this();
    // The count logged is of chosen indices, including any that are later skipped as out of range.
    log("iniciando a transmissão aqui (" + std::to_string(chosen.size()) + " destino(s))");
    sequence(
        std::move(chosen),
        [weak](int index, std::function<void()> next) {
            // If the controller is gone, `next` is not called, so the chain stops and `finished`
            // never runs.
            auto self = weak.lock();
            if (!self)
                return;
            const auto &destinations = self->host_.encoding().streams();
            // Indices the encoding no longer has, such as a slot from the master's list that this
            // computer lacks, are skipped.
            if (index < 0 || std::size_t(index) >= destinations.size()) {
                next();
                return;
            }
            // The slot's own checks decide (a key already on air elsewhere, no ffmpeg, not set up).
            destinations[std::size_t(index)]->start(false, next);
        },
        [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            // The master's stream list is cleared once every start has reported back. The status
            // text follows `isStreaming()` overall, not the chosen slots.
            self->masterStreams.set({});
            bool streaming = self->host_.encoding().isStreaming();
            self->host_.setStatusText(streaming ? "Transmissão assumida por este computador."
                                                : "A transmissão não iniciou: veja o status do stream.");
        });
}

void SyncViewModel::onStreamStopRequested(const Uuid &requestId) {
    EncodingViewModel &encoding = host_.encoding();
    // `live` is captured before anything stops, so the engine hears which slots were on air. Every
    // slot is stopped, not only live ones. Example: three slots with slot 1 reconnecting gives
    // every = {0, 1, 2} and live = {1}.
    std::vector<int> live;
    std::vector<int> every;
    for (const auto &slot : encoding.streams()) {
        if (slot->isLive() || slot->isReconnecting())
            live.push_back(slot->index());
        every.push_back(slot->index());
    }
    // Acted on without asking: the partner passed the PIN or this operator's consent to link.
    log("a pedido de " + partnerName() + ": parando a transmissão daqui para ele assumir");
    std::weak_ptr<SyncViewModel> weak = weak_from_this();
    sequence(
        std::move(every),
        [weak](int index, std::function<void()> next) {
            auto self = weak.lock();
            if (!self)
                return;
            const auto &destinations = self->host_.encoding().streams();
            // Out-of-range indices advance without stopping anything.
            if (std::size_t(index) < destinations.size())
                destinations[std::size_t(index)]->stop(next);
            else
                next();
        },
        [weak, requestId, live] {
            auto self = weak.lock();
            if (!self)
                return;
            // The partner learns of the stopped slots only after every stop has completed, and
            // only if an engine still exists.
            if (self->engine_)
                self->engine_->streamsStopped(requestId, live);
            self->host_.setStatusText("Transmissão passada para " + self->partnerName() + ".");
        });
}

void SyncViewModel::onStreamHandoverReady(const std::vector<int> &stopped) {
    // Empty `stopped` falls back to the master's last stream list. If that is empty too,
    // `startStreams` picks the locally enabled, configured slots.
    startStreams(stopped.empty() ? masterStreams() : stopped);
}

void SyncViewModel::onStreamHandoverFailed(const std::string &reason) {
    host_.setStatusText(reason);
    log("a transmissão não passou para este computador: " + reason);
    // The status line and the log always get the reason; the alert only when the asker has one.
    if (asker.alert)
        asker.alert("Assumir transmissão", q(reason));
}

} // namespace dorv
