/*
 * Gathers the master application's state and hands it to the sync engine: LiveStateBuilder reads
 * the switcher, inputs, timers, audio, outputs, encoding and grid into one LiveState, and
 * SyncPublisher sends it on every clock tick. The project document goes through
 * SyncDocumentBuilder and SyncJson, and its text is compared with the last text sent so unchanged
 * documents are skipped. noteChange only records when a change first happened. onTick decides when
 * to look at the document again. Events publish any pending document before themselves. A shared
 * flag watched through weak pointers keeps clock and file-index callbacks from reaching a
 * destroyed publisher.
 */
#include "SarvondelStudio/sync/SyncPublisher.h"

#include "DorvCore/model/Project.h"
#include "DorvCore/sync/SyncEngine.h"
#include "DorvCore/sync/SyncFeatures.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/syncdoc/SyncDocumentBuilder.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/cards/TimerHub.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/sync/SyncAppHost.h"

#include <cmath>

namespace dorv {

// Members start in declaration order (nowSeconds, main_, engine_, files_), so files_ can read
// engine_'s file index only because engine_ is declared before it.
SyncPublisher::SyncPublisher(SyncAppHost &main, std::shared_ptr<SyncEngine> engine)
    : nowSeconds([] { return Clock::seconds(); }), main_(main), engine_(std::move(engine)),
      files_(std::make_unique<SyncFileInfo>(engine_->fileIndexShared())) {
    // The callback keeps only a weak pointer; once the publisher and its alive_ pointer are
    // destroyed, lock() returns empty and the callback does nothing.
    std::weak_ptr<bool> alive = alive_;
    files_->keyArrived = [this, alive] {
        if (alive.lock())
            noteChange();
    };
}

SyncPublisher::~SyncPublisher() {
    *alive_ = false;
    // Removes the clock registration, so the clock no longer calls a handler that captures this.
    stop();
}

void SyncPublisher::start() {
    // A second start does not register twice, but it still publishes the live state and a forced
    // document again.
    if (!tick_) {
        std::weak_ptr<bool> alive = alive_;
        tick_ = UiClock::shared().add(1, [this, alive] {
            if (alive.lock())
                onTick();
        });
    }
    publishLive();
    // Forced, so a newly started master sends its document even when the text equals what it sent
    // before it was stopped.
    publishDocument(true);
}

void SyncPublisher::stop() {
    if (tick_)
        UiClock::shared().remove(*tick_);
    tick_.reset();
    // Drops any pending mark; noteChange ignores calls while stopped, and start's forced document
    // covers changes made in between.
    dirtySince_.reset();
}

void SyncPublisher::noteChange() {
    // Only the first mark is kept, so a steady stream of changes cannot postpone publication: a
    // change at 10.00 s and another at 10.02 s leave dirtySince_ at 10.00, and the tick at 10.05 s
    // publishes because 0.05 >= 0.03.
    if (tick_ && !dirtySince_)
        dirtySince_ = nowSeconds();
}

void SyncPublisher::onTick() {
    ++ticks_;
    publishLive();
    // ticks_ is incremented first, so the periodic look falls on ticks 10, 20 and so on; it also
    // catches changes that were never marked, and sends them only if the text differs.
    if ((dirtySince_ && nowSeconds() - *dirtySince_ >= 0.03) || ticks_ % 10 == 0)
        publishDocument(false);
}

void SyncPublisher::publishLive() {
    engine_->publishLive(LiveStateBuilder::capture(main_, engine_->now()));
}

void SyncPublisher::publishDocument(bool force) {
    // Cleared before anything can fail, so a build that throws is not retried on every tick; it is
    // tried again on the next 10th tick or the next noteChange.
    dirtySince_.reset();
    // Preferences go out on every call, even when the build fails or the document text is
    // unchanged.
    engine_->publishOperatorPrefs(OperatorPrefsBuilder::capture(main_.appSettings()));
    std::shared_ptr<Project> project = main_.project();
    std::shared_ptr<SyncDocument> document;
    try {
        // Per-file details come from files_, whose keyArrived callback marks a change once more of
        // them become known.
        document = SyncDocumentBuilder::build(*project, main_.syncDocId(), &engine_->outboundMap(),
                                              [this](const std::string &path) { return files_->info(path); });
    } catch (const std::exception &) {
        // Settings that cannot be copied: nothing is sent; the next look tries again.
        return;
    }
    std::string text = SyncJson::string(*document);
    // lastDocJson_ is updated only when a document is actually handed over, so a skipped
    // comparison never hides a later change.
    if (!force && text == lastDocJson_)
        return;
    lastDocJson_ = std::move(text);
    // Required features are recomputed from the project settings just before the document they
    // belong to is published.
    engine_->setRequiredFeatures(SyncFeatures::required(*project->settings));
    engine_->publishDocument(document);
}

void SyncPublisher::publishEvent(SyncEvent event) {
    // Events raised while stopped are dropped, not queued.
    if (!tick_)
        return;
    // A time at or below zero means no time was set; it is stamped with the engine clock.
    if (event.at <= 0)
        event.at = engine_->now();
    if (dirtySince_)
        publishDocument(false);
    engine_->publishEvent(event);
    // The event is already on air here: the live state taken before it is stale from now on, and a
    // reunion after a stall before the next look would announce what was on air before it.
    publishLive();
}

void SyncPublisher::publishCompositionEvent(CompositionEventBody body) {
    // Same order rules as publishEvent, but no live state is published afterwards.
    if (!tick_)
        return;
    if (body.at <= 0)
        body.at = engine_->now();
    if (dirtySince_)
        publishDocument(false);
    engine_->publishCompositionEvent(body);
}

// ---- The live state ------------------------------------------------------------------------------------

namespace {

// Builds one deck. A composite reports its runtime's live position only when the runtime has
// timing, and otherwise 0. A plain slot reports its own position. sampledAt records when the
// position was read.
LiveDeck deckOf(const PlayerSlot &slot, double now, bool loop) {
    LiveDeck deck;
    if (slot.item())
        deck.itemId = slot.item()->model->id;
    deck.playing = slot.isPlaying();
    if (const auto &runtime = slot.composite())
        deck.positionMs = runtime->timing() ? double(runtime->livePositionMs()) : 0;
    else
        deck.positionMs = double(slot.positionMs());
    deck.sampledAt = now;
    deck.loop = loop;
    return deck;
}

} // namespace

LiveState LiveStateBuilder::capture(SyncAppHost &main, double now) {
    LiveState live;
    SwitcherViewModel &switcher = main.switcher();
    live.at = now;
    live.program = deckOf(*switcher.program(), now, switcher.loop());
    live.program.idle = switcher.isProgramIdle();
    // An idle program reports no item even when the slot still holds one.
    if (live.program.idle)
        live.program.itemId.reset();
    // Loop is reported only for the program deck; the preview deck always sends false.
    live.preview = deckOf(*switcher.preview(), now, false);
    if (const auto &selected = main.inputs().selectedItem())
        live.selectedId = selected->model->id;
    live.fadedToBlack = switcher.isFadedToBlack();
    live.transitioning = switcher.isTransitioning();
    for (const auto &row : main.inputs().items()) {
        LiveInput input(row->model->id);
        input.overlay = row->isOverlay();
        input.audioOn = row->audioOn();
        input.volume = row->volume();
        input.muted = row->muted();
        input.playing = row->isInputPlaying();
        // Inputs in their resting state are left out to keep the list short. Resting means no
        // overlay, audio off, volume 1 within 0.0001 (0.99995 counts), not muted and not playing.
        const bool rests =
            !input.overlay && !input.audioOn && std::abs(input.volume - 1) < 0.0001 && !input.muted && !input.playing;
        if (rests)
            continue;
        // A position is sampled only when deckUsers is zero and the input's runtime has timing.
        if (row->deckUsers == 0 && row->runtime() && row->runtime()->timing()) {
            input.positionMs = double(row->runtime()->livePositionMs());
            input.sampledAt = now;
        }
        live.inputs.push_back(std::move(input));
    }
    for (const auto &timer : cards::TimerHub::shared()->all()) {
        // Timers without a definition have no layer id to send, so they are skipped.
        if (!timer->definition())
            continue;
        LiveTimer record(timer->definition()->get(&LayerData::id));
        record.running = timer->isRunning();
        // Elapsed seconds become milliseconds: 2.5 s is sent as 2500.
        record.elapsedMs = timer->timer().elapsed() * 1000;
        record.sampledAt = now;
        record.visible = timer->visible();
        live.timers.push_back(record);
    }
    live.masterVolume = main.audio().volume();
    live.masterMute = main.audio().mute();
    OutputsController &outputs = main.outputs();
    live.outputActive = outputs.isOutputActive();
    live.auxActive = outputs.aux && outputs.aux->isActive();
    std::vector<Uuid> extra;
    for (const auto &aux : outputs.auxOutputs())
        if (aux->id && aux->isActive())
            extra.push_back(*aux->id);
    // extraAuxActive stays unset unless at least one extra aux output with an id is active.
    if (!extra.empty())
        live.extraAuxActive = std::move(extra);
    EncodingViewModel &encoding = main.encoding();
    live.recording = encoding.isRecording();
    for (const auto &slot : encoding.streams())
        if (slot->isLive() || slot->isReconnecting())
            live.liveStreams.push_back(slot->index());
    live.composition = main.composition().captureLive(now);
    // Only a true value is written; otherwise the field keeps its default.
    if (outputs.programTestCard())
        live.programTestCard = true;
    return live;
}

OperatorPrefsBody OperatorPrefsBuilder::capture(const AppSettings &settings) {
    OperatorPrefsBody prefs;
    prefs.showRecordWarning = settings.showRecordWarning;
    prefs.checkForUpdates = settings.checkForUpdates;
    prefs.compositionClickFires = settings.compositionClickFires;
    prefs.compositionCellSize = settings.compositionCellSize;
    // Missing shortcuts become an empty map, so the field is always present.
    prefs.shortcuts = settings.shortcuts.value_or(std::map<std::string, std::string>());
    return prefs;
}

} // namespace dorv
