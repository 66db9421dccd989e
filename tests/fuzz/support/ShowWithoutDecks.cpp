// The parts of the program that the control API's functions reach only through a show's decks, encoder
// and aux outputs. The fuzzing show has none of them, so nothing here can run: these definitions only
// let the functions link without the rest of the program. Reaching one is a fault of the fuzzing show.
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <cstdio>
#include <cstdlib>

namespace dorv {

namespace {

[[noreturn]] void absent(const char *part) {
    std::fprintf(stderr, "the fuzzing show has no %s\n", part);
    std::abort();
}

} // namespace

void PlayerSlot::play() {
    absent("decks");
}
void PlayerSlot::pause() {
    absent("decks");
}
std::int64_t PlayerSlot::inMs() const {
    absent("decks");
}
void SwitcherViewModel::togglePlayPause(PlayerSlot *, SyncEventCause) {
    absent("decks");
}
void SwitcherViewModel::seek(PlayerSlot *, std::int64_t, SyncEventCause) {
    absent("decks");
}
void SwitcherViewModel::setItemLoop(const std::shared_ptr<MediaItemViewModel> &, bool, SyncEventCause) {
    absent("decks");
}
std::optional<std::string> EncodingViewModel::startRecord(bool, const std::optional<std::string> &, const std::string &,
                                                          std::function<void(bool)>) {
    absent("encoder");
}
void EncodingViewModel::stopRecord(Done) {
    absent("encoder");
}
std::optional<std::string> EncodingViewModel::startStreams(bool, Done) {
    absent("encoder");
}
std::optional<std::string> StreamSlotViewModel::start(bool, Done) {
    absent("encoder");
}
void StreamSlotViewModel::stop(Done) {
    absent("encoder");
}
void AuxOutputViewModel::toggle() {
    absent("aux outputs");
}

} // namespace dorv
