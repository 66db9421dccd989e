// Inputs keyed over the program picture, faded in and out over the show's transition time, and the
// "next input" line of each row.
#include "SarvondelStudio/medialist/InputsController.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/medialist/InputsHost.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerStatus.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace dorv {

namespace {

// The fade timer's interval. It is also the shortest fade time, so a transition time of 0 still
// divides by 16.
constexpr int fadeStepMs = 16;
// One step counts at most 250 ms. After a stall of 1 s, opacity moves only as far as 250 ms allow.
constexpr double maxStepMs = 250;
// An opacity this close to its target counts as arrived.
constexpr double settledWithin = 0.0001;

// Linear search by row. Returns null when the row has no overlay state.
std::shared_ptr<OverlayState> stateOf(const std::vector<std::shared_ptr<OverlayState>> &states,
                                      const std::shared_ptr<MediaItemViewModel> &row) {
    for (const auto &state : states)
        if (state->item == row)
            return state;
    return nullptr;
}

} // namespace

void InputsController::refreshOverlays() {
    const auto &rows = items();
    for (const auto &row : rows) {
        auto existing = stateOf(overlayStates, row);
        // An input that is no longer an overlay, or has no runtime, fades out from where it
        // stands.
        if (!row->isOverlay() || !row->runtime()) {
            if (existing)
                existing->target = 0;
            continue;
        }
        if (existing && existing->renderer == row->runtime()) {
            existing->target = 1;
            continue;
        }
        // A new runtime gets a fresh state that starts at the old state's opacity. The fade
        // therefore continues rather than restarts.
        auto state = std::make_shared<OverlayState>();
        state->item = row;
        state->renderer = row->runtime();
        state->opacityValue.setWrapped(existing ? existing->opacityValue.wrapped() : 0.0);
        state->target = 1;
        if (existing)
            overlayStates.erase(std::find(overlayStates.begin(), overlayStates.end(), existing));
        overlayStates.push_back(std::move(state));
    }
    // States of rows that left the list are dropped at once, without fading.
    std::erase_if(overlayStates, [&](const std::shared_ptr<OverlayState> &state) {
        return std::find(rows.begin(), rows.end(), state->item) == rows.end();
    });
    publishOverlays();
    if (!overlayFade) {
        // The clock is reset when the timer starts, so the first step does not count idle time.
        overlayLastStep = dorv::Clock::seconds();
        overlayFade = std::make_unique<QTimer>();
        overlayFade->setInterval(fadeStepMs);
        // The timer is the controller's own: it cannot fire once the controller is gone.
        QObject::connect(overlayFade.get(), &QTimer::timeout, [this] { stepOverlayFades(); });
        overlayFade->start();
    }
}

void InputsController::publishOverlays() {
    // Without decks nothing is published. Otherwise rows with a state are sent in list order.
    if (!host_.hasDecks())
        return;
    std::vector<std::shared_ptr<OverlayState>> published;
    for (const auto &row : items())
        if (auto state = stateOf(overlayStates, row))
            published.push_back(std::move(state));
    host_.publishOverlays(std::move(published));
}

void InputsController::stopOverlayFade() {
    if (!overlayFade)
        return;
    overlayFade->stop();
    // Deleted later: this may run inside the timer's own signal.
    overlayFade.release()->deleteLater();
}

void InputsController::stepOverlayFades() {
    double now = dorv::Clock::seconds();
    double elapsedMs = std::clamp((now - overlayLastStep) * 1000.0, 0.0, maxStepMs);
    overlayLastStep = now;
    if (overlayStates.empty()) {
        publishOverlays();
        stopOverlayFade();
        return;
    }
    // Example: with a 500 ms transition, a 16 ms tick moves opacity by 0.032, about 31 ticks from
    // 0 to 1. With a transition time of 0 the divisor is 16, so a full fade takes one tick.
    double step = elapsedMs / double(std::max(host_.fadeMs(), fadeStepMs));
    bool moved = false;
    // The loop walks a copy because faded-out states are erased from `overlayStates` inside it.
    auto states = overlayStates;
    for (const auto &state : states) {
        double opacity = state->opacityValue.wrapped();
        if (std::fabs(opacity - state->target) < settledWithin) {
            if (state->target <= 0)
                std::erase(overlayStates, state);
            continue;
        }
        double next =
            state->target > opacity ? std::min(opacity + step, state->target) : std::max(opacity - step, state->target);
        state->opacityValue.setWrapped(next);
        moved = true;
        // A grid clip that is also an overlay sounds as the grid engine says (the louder of both).
        if (host_.gridPlaysRuntime(state->renderer.get()))
            continue;
        // Gain follows opacity rounded to hundredths. Example: 0.456 gives 46 percent, a gain of
        // 0.46.
        double percent = std::clamp(std::round(next * 100.0), 0.0, 150.0);
        state->renderer->fadeGain = float(percent / 100.0);
        state->renderer->applyGain();
    }
    publishOverlays();
    if (moved)
        host_.gridApplyAudio();
    // Once nothing moved the timer stops. refreshOverlays starts it again.
    if (!moved)
        stopOverlayFade();
}

void InputsController::refreshNextTexts() {
    const auto &rows = items();
    for (const auto &row : rows) {
        const MediaItem &item = *row->model;
        if (!item.nextId) {
            row->setNextText(std::nullopt);
            continue;
        }
        // This text stays when the next input's id matches no row in the list.
        std::string text = "→ (input removido)";
        for (const auto &other : rows)
            if (other->model->id == *item.nextId) {
                text = "→ " + other->name();
                break;
            }
        // A wait under one second adds a note only for inputs that are neither files nor audio.
        if (item.nextAfterSeconds >= 1)
            text += " · após " + std::to_string(item.nextAfterSeconds) + "s";
        else if (item.kind != MediaKind::file && item.kind != MediaKind::audio)
            text += " · sem tempo definido";
        if (item.nextTransition == TransitionKind::fade)
            text += " · fade";
        row->setNextText(std::move(text));
    }
}

} // namespace dorv
