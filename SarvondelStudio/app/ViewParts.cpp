/*
 * Gathers from the main view model the parts that the decks and monitors take, in one DeckParts
 * value.
 */
#include "SarvondelStudio/app/ViewParts.h"

#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/main/OperatorCommands.h"

namespace dorv {

DeckParts deckParts(MainViewModel &vm) {
    // Each part comes from a member of the view model; the commands are dereferenced from their
    // pointer, so `vm.commands` must be set before this is called.
    return DeckParts{.switcher = vm.switcher.get(),
                     .document = vm.document(),
                     .outputs = vm.outputs(),
                     .audio = vm.audio(),
                     .commands = *vm.commands,
                     .statusText = vm.statusText,
                     .slaveChanged = vm.slaveChanged};
}

} // namespace dorv
