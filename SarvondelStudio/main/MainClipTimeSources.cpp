#include "SarvondelStudio/main/MainClipTimeSources.h"

#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

namespace dorv {

bool MainClipTimeSources::gridEnabled() const {
    return false;
}

MediaItemViewModel *MainClipTimeSources::selectedItem() const {
    return main_.selectedItem().get();
}

bool MainClipTimeSources::isProgramIdle() const {
    return !main_.switcher || main_.switcher->isProgramIdle();
}

ClipTimeSources::Deck MainClipTimeSources::deckOf(const PlayerSlot &slot) {
    Deck deck;
    deck.item = slot.item().get();
    deck.hasRuntime = slot.composite() != nullptr;
    deck.canSeek = slot.canSeek();
    deck.isPlaying = slot.isPlaying();
    deck.isEnded = slot.isEnded();
    deck.inMs = slot.inMs();
    deck.endMs = slot.endMs();
    std::weak_ptr<CompositeRenderer> renderer = slot.composite();
    deck.livePositionMs = [renderer, fallback = slot.positionMs()] {
        auto held = renderer.lock();
        return held ? held->livePositionMs() : fallback;
    };
    return deck;
}

ClipTimeSources::Deck MainClipTimeSources::program() const {
    return main_.switcher ? deckOf(*main_.switcher->program()) : Deck{};
}

ClipTimeSources::Deck MainClipTimeSources::preview() const {
    return main_.switcher ? deckOf(*main_.switcher->preview()) : Deck{};
}

} // namespace dorv
