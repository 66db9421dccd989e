#pragma once
// The parts of the main controller that the decks and the 3D monitors take, gathered in one place.
#include "SarvondelStudio/switcher/views/DeckParts.h"

namespace dorv {

class MainViewModel;

DeckParts deckParts(MainViewModel &vm);

} // namespace dorv
