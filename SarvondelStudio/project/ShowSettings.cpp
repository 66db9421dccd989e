/*
 * Small helpers over the show settings: the frame-rate list, two toggles, and a hook that hands
 * one notice callback to all nine observable values.
 */
#include "SarvondelStudio/project/ShowSettings.h"

namespace dorv {

const std::array<FrameRateChoice, 6> &ShowSettings::frameRates() {
    return frameRateChoices;
}

void ShowSettings::toggleDeckBars() {
    showDeckBars.set(!showDeckBars());
}

void ShowSettings::toggleGridView() {
    gridView.set(!gridView());
}

void ShowSettings::onNotice(const std::function<void()> &notice) {
    // A fold expression calls onNotice once on each listed property.
    auto hook = [&](auto &...properties) { (properties.onNotice(notice), ...); };
    hook(fadeMs, defaultTransition, doubleClickTakes, previewAutoPlay, restartOnTake, outputFrameRate, gridView,
         showDeckBars, showRecordWarning);
}

} // namespace dorv
