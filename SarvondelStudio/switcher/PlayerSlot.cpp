/*
 * Drives one deck on top of a CompositeRenderer that the loaded input owns. `load` counts the deck
 * in the input's `deckUsers` and subscribes to the renderer's reports through callbacks that act
 * only while the slot still holds that renderer. It sets gain, pause or resume and the seek to IN
 * only when no other deck or list playback drives the renderer. Renderer reports reach
 * `updateTimes`, which refreshes times and texts and enforces IN wrap, near-end and OUT; `unload`
 * cancels the subscriptions and pauses, retires or leaves the renderer depending on its other
 * users.
 */
#include "SarvondelStudio/switcher/PlayerSlot.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/TimeFormatting.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace dorv {

namespace {

// A wrap of the source to its start is told apart from a small jitter around IN by this margin.
constexpr std::int64_t wrapToleranceMs = 400;
// Positions get an hours field once the duration passes this, that is from 3,600,000 ms up.
constexpr std::int64_t oneHourMs = 3'599'999;

std::string positionTextOf(std::int64_t ms, bool forceHours) {
    return TimeFormatting::duration(double(ms) / 1000.0, forceHours);
}

} // namespace

// Truncates toward zero: 1.9999 s gives 1999 ms, and -1.2345 s gives -1234 ms.
std::int64_t wholeMs(double seconds) {
    double ms = std::trunc(seconds * 1000.0);
    // Doubles at or past 2^63 do not fit; the bounds are exact powers of two.
    if (!std::isfinite(ms) || ms >= 9223372036854775808.0 || ms < -9223372036854775808.0)
        return 0;
    return std::int64_t(ms);
}

PlayerSlot::PlayerSlot(std::string name, QObject *parent) : QObject(parent), name(std::move(name)) {}

PlayerSlot::~PlayerSlot() {
    // Cancels every renderer subscription. unload is not called here, so the input's deckUsers is
    // not decremented by destruction.
    for (auto &token : tokens_)
        token.cancel();
}

// MARK: derived values

bool PlayerSlot::isComposite() const {
    return item_ && item_->model->isComposite();
}

std::int64_t PlayerSlot::inMsFor(const MediaItemViewModel &item) {
    // A composite ignores the IN trim and always starts at 0.
    return item.model->isComposite() ? 0 : wholeMs(item.model->inPoint);
}

std::int64_t PlayerSlot::inMs() const {
    return item_ ? inMsFor(*item_) : 0;
}

std::int64_t PlayerSlot::endMs() const {
    std::int64_t out = item_ ? wholeMs(item_->model->outPoint) : 0;
    // OUT wins only when it is set and lies before the known end. Out 50000 with duration 60000
    // gives 50000, out 70000 gives 60000, and out 50000 with an unknown duration (0) gives 50000.
    if (out > 0 && (durationMs_ < 1 || out < durationMs_))
        return out;
    return durationMs_;
}

double PlayerSlot::remaining() const {
    std::int64_t end = endMs();
    // A position past the end clamps to 0 left: end 60000 with position 61000 gives 0 s.
    if ((item_ && item_->model->isLive()) || end < 1)
        return 0;
    return double(std::max<std::int64_t>(0, end - positionMs_)) / 1000.0;
}

// MARK: loading

void PlayerSlot::load(std::shared_ptr<MediaItemViewModel> item, bool autoPlay, std::optional<bool> loop) {
    // The deck is always emptied first, so reloading the same input decrements and then
    // re-increments deckUsers.
    unload();
    item->ensureRuntime(true);
    std::shared_ptr<CompositeRenderer> renderer = item->runtime();
    // Without a renderer the item still shows on the deck with its error, but it is not counted in
    // deckUsers, so a later unload skips the renderer branch.
    if (!renderer) {
        std::optional<std::string> why = item->error();
        setItem(item);
        setError(why ? why : std::optional<std::string>("Entrada indisponível."));
        sourceChanged.emit(this);
        return;
    }
    setItem(item);
    setError(std::nullopt);
    setIsEnded(false);
    // A new pass starts, so the near-end, IN and OUT flags reset.
    nearEndRaised = passedIn = outReached = false;
    loopFlag = loop.value_or(item->loop());
    // Counted before the test below, so a count of 1 means this deck is the renderer's only deck
    // user.
    item->deckUsers += 1;

    QPointer<PlayerSlot> self(this);
    std::weak_ptr<CompositeRenderer> weak = renderer;
    // Each renderer callback runs only while the slot still exists and still holds this same
    // renderer, so reports from a swapped-out or dropped renderer are ignored.
    auto whileLoaded = [self, weak](auto action) {
        return [self, weak, action] {
            auto current = weak.lock();
            if (self && current && self->composite_ == current)
                action(*self, *current);
        };
    };
    tokens_.push_back(
        renderer->timesChanged.add(whileLoaded([](PlayerSlot &slot, CompositeRenderer &r) { slot.updateTimes(r); })));
    tokens_.push_back(renderer->playingChanged.add(
        whileLoaded([](PlayerSlot &slot, CompositeRenderer &r) { slot.setIsPlaying(r.isPlaying()); })));
    tokens_.push_back(renderer->timingChanged.add(
        whileLoaded([](PlayerSlot &slot, CompositeRenderer &r) { slot.setCanSeek(r.timing() != nullptr); })));
    tokens_.push_back(
        renderer->ended.add(whileLoaded([](PlayerSlot &slot, CompositeRenderer &) { slot.onCompositeEnded(); })));

    // Another deck or the list's own play button already drives the renderer: leave it as it is.
    if (item->deckUsers <= 1 && !item->isInputPlaying()) {
        // Uses the same 0…150 % clamp as setVolume: volume 120 gives fadeGain 1.2.
        renderer->setLoop(loopFlag);
        renderer->fadeGain = float(std::clamp(volume_, 0, 150)) / 100.0f;
        renderer->applyGain();
        std::int64_t in = inMsFor(*item);
        if (!autoPlay)
            renderer->pause();
        // Only a timed renderer can seek. It moves to IN when it sits before IN or has already
        // raised its end: with IN 5000 and position 0 it seeks to 5.0 s.
        if (renderer->timing() && (renderer->positionMs() < in || renderer->endedRaised)) {
            renderer->endedRaised = false;
            renderer->seekLayers(double(std::max<std::int64_t>(0, in)) / 1000.0);
        }
        // Resuming after the seek makes playback start from IN.
        if (autoPlay)
            renderer->resume();
    }

    setComposite(renderer);
    setIsPlaying(renderer->isPlaying());
    setCanSeek(renderer->timing() != nullptr);
    setDurationMs(renderer->durationMs());
    setPositionMs(shownPositionMs(*renderer));
    // An untimed renderer shows a dash instead of a position.
    setPositionText(canSeek_ ? positionTextOf(positionMs_, false) : "—");
    const MediaItem &model = *item->model;
    if (model.isLive())
        setRemainingText("AO VIVO");
    else if (model.isImage())
        setRemainingText("IMAGEM");
    else if (model.isComposite())
        setRemainingText("COMPOSTO");
    else
        setRemainingText("-00:00:00");

    // Each layer's error is watched while loaded. At load the last layer with an error sets the
    // shown error; later changes pick the first non-empty one.
    for (const auto &layer : renderer->layers()) {
        tokens_.push_back(layer->errorChanged.add([self] {
            if (self)
                self->onLayerErrorChanged();
        }));
        if (layer->error())
            setError(layer->error());
    }
    sourceChanged.emit(this);
}

void PlayerSlot::unload() {
    // Cancelling first stops the renderer's reports from reaching the slot during teardown.
    for (auto &token : tokens_)
        token.cancel();
    tokens_.clear();
    if (std::shared_ptr<CompositeRenderer> renderer = composite_) {
        if (item_) {
            // Floored at 0, so the count never goes negative.
            item_->deckUsers = std::max(0, item_->deckUsers - 1);
            bool last = item_->deckUsers == 0;
            bool own = renderer == item_->runtime();
            // The last deck on the input's own renderer, with no list playback, pauses it. A
            // renderer the input has since replaced is retired once its last deck leaves.
            // Otherwise the renderer keeps running for its other users.
            if (last && !item_->isInputPlaying() && own) {
                renderer->pause();
            } else if (!own && last) {
                // The input got a new renderer while this deck held the old one: nobody else uses it.
                renderer->retire()();
            }
            // With no deck left, the item's deck-playing marker is cleared, and so is list
            // playback if the renderer has stopped.
            if (last) {
                if (item_->deckPlaying())
                    item_->setDeckPlaying(std::nullopt);
                if (item_->isInputPlaying() && own && !renderer->isPlaying())
                    item_->setIsInputPlaying(false);
            }
        }
        setComposite(nullptr);
    }
    // Clears the text a PROGRAM deck mirrored onto the item in updateTimes.
    if (item_)
        item_->setRemainingText("");
    setItem(nullptr);
    setIsEnded(false);
    setIsPlaying(false);
    setCanSeek(false);
    setPositionMs(0);
    setDurationMs(0);
    setPositionText("00:00");
    setRemainingText("-00:00:00");
    // An empty deck shows no error of the input that left it.
    setError(std::nullopt);
    sourceChanged.emit(this);
}

// MARK: play control

void PlayerSlot::seekLayers(std::int64_t ms) {
    if (!composite_)
        return;
    // Clearing endedRaised lets the renderer report its end again after this seek; negative ms go
    // to 0.
    composite_->endedRaised = false;
    composite_->seekLayers(double(std::max<std::int64_t>(0, ms)) / 1000.0);
}

void PlayerSlot::rewind(std::int64_t ms) {
    seekLayers(ms);
    // A rewind starts a new pass, so near-end, IN and OUT can fire again.
    nearEndRaised = passedIn = outReached = false;
}

void PlayerSlot::play() {
    if (!composite_)
        return;
    // Play after the end, or after a stop at OUT, restarts from IN instead of resuming at the end.
    if (isEnded_ || outReached) {
        rewind(inMs());
        setIsEnded(false);
    }
    composite_->resume();
    setIsPlaying(true);
}

void PlayerSlot::pause() {
    if (composite_)
        composite_->pause();
    setIsPlaying(false);
}

void PlayerSlot::seek(std::int64_t ms) {
    if (!composite_ || !composite_->timing())
        return;
    // Clamped only when the duration is known: with duration 60000, a seek to 75000 goes to 60000.
    // With duration 0 the ms passes through.
    if (durationMs_ > 0)
        ms = std::clamp<std::int64_t>(ms, 0, durationMs_);
    seekLayers(ms);
    setPositionMs(ms);
    setPositionText(positionTextOf(ms, durationMs_ > oneHourMs));
    nearEndRaised = passedIn = outReached = false;
}

void PlayerSlot::setVolume(int volume, bool mute) {
    // Stored even without a renderer, so the next load applies it.
    volume_ = volume;
    mute_ = mute;
    if (composite_) {
        composite_->fadeGain = float(std::clamp(volume, 0, 150)) / 100.0f;
        composite_->applyGain();
    }
}

// MARK: renderer reports

void PlayerSlot::updateTimes(CompositeRenderer &renderer) {
    // The duration is set first because shownPositionMs clamps against durationMs_.
    setDurationMs(renderer.durationMs());
    setPositionMs(shownPositionMs(renderer));
    if (renderer.timing()) {
        setPositionText(positionTextOf(positionMs_, durationMs_ > oneHourMs));
        // Durations under 1 ms show the zeroed remaining text.
        setRemainingText(durationMs_ < 1 ? "-00:00:00" : TimeFormatting::remaining(remaining(), true));
    }
    // The PROGRAM deck mirrors its remaining text onto the item while that item is on program.
    if (isProgramDeck && item_ && item_->isProgram())
        item_->setRemainingText(remainingText_);

    // IN and OUT are enforced only for a playing, timed, non-live, non-composite clip.
    if (!item_ || !renderer.timing() || item_->model->isLive() || !isPlaying_ || isComposite())
        return;
    const MediaItem &model = *item_->model;
    const std::int64_t in = inMs();
    const std::int64_t end = endMs();
    // Once the position has passed IN, a drop of more than 400 ms below IN counts as the source
    // looping to its start. With IN 10000, a position of 9700 is jitter, but 9500 rewinds to IN.
    if (in > 0) {
        if (positionMs_ >= in) {
            passedIn = true;
        } else if (passedIn && positionMs_ < in - wrapToleranceMs) {
            rewind(in); // the source wrapped to its start
            return;
        }
    }
    // Fires once per pass when the time left is within the fade-out: with fadeOutMs 3000 and end
    // 60000 it fires from position 57000.
    if (isProgramDeck && model.fadeOutMs > 0 && !nearEndRaised && end > 0 && model.fadeOutMs >= end - positionMs_ &&
        positionMs_ > in) {
        nearEndRaised = true;
        nearEnd.emit(this);
    }
    // A PROGRAM deck that reached the clip's end without the renderer telling so stops there as at OUT, so
    // the clip leaves the air instead of running on past its end.
    const bool pastClipEnd = isProgramDeck && !loopFlag && durationMs_ > 0 && positionMs_ >= durationMs_;
    // A PREVIEW deck holding an item that is on program is left alone. A looping deck or a PREVIEW
    // deck jumps back to IN; a PROGRAM deck pauses, marks itself ended and emits ended once per
    // pass.
    if ((wholeMs(model.outPoint) > 0 || pastClipEnd) && end > 0 && positionMs_ >= end && !outReached &&
        (isProgramDeck || !item_->isProgram())) {
        if (loopFlag || !isProgramDeck) {
            rewind(in);
            return;
        }
        outReached = true;
        renderer.pause();
        setIsEnded(true);
        setIsPlaying(false);
        ended.emit(this);
    }
}

std::int64_t PlayerSlot::shownPositionMs(const CompositeRenderer &renderer) const {
    // A renderer timed by a free-running clock may report a position past the clip's end; the deck never
    // shows more than the clip holds. A source that failed to open has no length, and its clock runs on
    // over nothing: the deck shows no running time for it.
    std::int64_t position = renderer.positionMs();
    if (durationMs_ > 0 && position > durationMs_)
        return durationMs_;
    const auto &timing = renderer.timing();
    if (durationMs_ < 1 && timing && timing->error() && !timing->error()->empty())
        return 0;
    return position;
}

// The renderer's own end report; it is ignored once the deck is empty.
void PlayerSlot::onCompositeEnded() {
    if (!composite_)
        return;
    setIsEnded(true);
    setIsPlaying(false);
    ended.emit(this);
}

void PlayerSlot::onLayerErrorChanged() {
    if (!composite_)
        return;
    // Shows the first layer's non-empty error, or none when no layer reports one.
    std::optional<std::string> first;
    for (const auto &layer : composite_->layers())
        if (layer->error() && !layer->error()->empty()) {
            first = layer->error();
            break;
        }
    setError(first);
}

void PlayerSlot::showOnItem() {
    // Only a seekable deck reports its play state to the item; an unseekable one clears the
    // marker.
    if (item_)
        item_->setDeckPlaying(canSeek_ ? std::optional<bool>(isPlaying_) : std::nullopt);
}

// MARK: observed fields

void PlayerSlot::setItem(std::shared_ptr<MediaItemViewModel> item) {
    // Each setter compares before assigning, so repeated values emit nothing; setIsPlaying and
    // setCanSeek still refresh the item's marker every time.
    if (item_ == item)
        return;
    item_ = std::move(item);
    itemChanged.emit();
}

void PlayerSlot::setComposite(std::shared_ptr<CompositeRenderer> composite) {
    if (composite_ == composite)
        return;
    composite_ = std::move(composite);
    compositeChanged.emit();
}

void PlayerSlot::setPositionMs(std::int64_t value) {
    if (positionMs_ == value)
        return;
    positionMs_ = value;
    positionMsChanged.emit();
}

void PlayerSlot::setDurationMs(std::int64_t value) {
    if (durationMs_ == value)
        return;
    durationMs_ = value;
    durationMsChanged.emit();
}

void PlayerSlot::setPositionText(std::string value) {
    if (positionText_ == value)
        return;
    positionText_ = std::move(value);
    positionTextChanged.emit();
}

void PlayerSlot::setRemainingText(std::string value) {
    if (remainingText_ == value)
        return;
    remainingText_ = std::move(value);
    remainingTextChanged.emit();
}

void PlayerSlot::setIsPlaying(bool value) {
    if (isPlaying_ != value) {
        isPlaying_ = value;
        isPlayingChanged.emit();
    }
    showOnItem();
}

void PlayerSlot::setIsEnded(bool value) {
    if (isEnded_ == value)
        return;
    isEnded_ = value;
    isEndedChanged.emit();
}

void PlayerSlot::setError(std::optional<std::string> value) {
    if (error_ == value)
        return;
    error_ = std::move(value);
    errorChanged.emit();
}

void PlayerSlot::setCanSeek(bool value) {
    if (canSeek_ != value) {
        canSeek_ = value;
        canSeekChanged.emit();
    }
    showOnItem();
}

} // namespace dorv
