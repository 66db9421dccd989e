/*
 * Wraps an EventTimer together with the settings a timer layer stores: mode, countdown minutes and
 * seconds, visibility, blink at zero and show hours. It writes each operator change back to the
 * definition layer and produces the text to draw. refresh ticks the timer, formats the display,
 * works out the blink phase, and emits changed only when one of these moved. bind loads settings
 * from a layer with binding_ set, so the setters update only the local fields. follow copies a
 * master's state, and neither path calls edited.
 */
#include "SarvondelStudio/cards/TimerViewModel.h"

#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/util/TimeFormatting.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace dorv::cards {

namespace {

// Largest number of minutes kept, so that the duration in seconds stays far inside 64 bits.
constexpr std::int64_t maxMinutes = std::int64_t(1) << 40;
// A slave's timer is restored only when it is further than this from the master's.
constexpr double followToleranceMs = 50;

// Floors the value and wraps it into one day, e.g. 90061.7 → 90061 → 3661 → "01:01:01". A negative
// value is moved up one day, so -1 → "23:59:59".
std::string clockText(double secondsOfDay) {
    double wrapped = std::fmod(std::floor(secondsOfDay), 86400.0);
    if (wrapped < 0)
        wrapped += 86400;
    auto total = static_cast<long long>(wrapped);
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

} // namespace

// One offset is shared by every timer in clock mode.
double TimerViewModel::wallOffset = 0;

std::shared_ptr<TimerViewModel> TimerViewModel::make(std::shared_ptr<CompositeLayer> definition, std::string ownerName,
                                                     UiClock *clock, Now now, std::function<double()> timeOfDay) {
    std::shared_ptr<TimerViewModel> model(
        new TimerViewModel(definition, ownerName, std::move(now), std::move(timeOfDay)));
    std::weak_ptr<TimerViewModel> weak = model;
    // Blinking starts only if blinkAtZero_ is on when zero is reached. The handler holds a weak
    // pointer, so this handler, stored inside the model's own timer, does not keep the model
    // alive.
    model->timer_.reachedZeroHandler = [weak] {
        auto model = weak.lock();
        if (model && model->blinkAtZero_)
            model->isBlinking_ = true;
    };
    if (clock)
        model->ui = clock->add(2, [weak] {
            if (auto model = weak.lock())
                model->refresh();
        });
    // bind runs last, after both handlers are in place, so the first settings come from the layer.
    model->bind(std::move(definition), std::move(ownerName));
    return model;
}

TimerViewModel::TimerViewModel(std::shared_ptr<CompositeLayer> definition, std::string ownerName, Now now,
                               std::function<double()> timeOfDay)
    : now_(now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); })),
      timer_(now_, std::move(timeOfDay)), definition_(std::move(definition)), ownerName_(std::move(ownerName)) {}

// Both branches truncate: 90 → "1 min", 45.9 → "45 s".
std::string TimerViewModel::presetLabel(double seconds) {
    if (seconds >= 60)
        return std::to_string(static_cast<long long>(seconds / 60)) + " min";
    return std::to_string(static_cast<long long>(seconds)) + " s";
}

std::string TimerViewModel::label() const {
    // The layer name, then the owner, then the names of the other places that use this timer, if
    // there are any.
    std::string text = (definition_ ? definition_->get(&LayerData::name) : std::string()) + " · " + ownerName_;
    if (!sharedWith_.empty()) {
        text += " (também em ";
        for (std::size_t i = 0; i < sharedWith_.size(); ++i)
            text += (i ? ", " : "") + sharedWith_[i];
        text += ")";
    }
    return text;
}

void TimerViewModel::markEdited() {
    // Changes made while binding_ is set come from the layer itself, so they are not reported as
    // edits.
    if (!binding_ && edited)
        edited();
}

void TimerViewModel::refresh() {
    timer_.tick();
    isRunning_ = timer_.isRunning();
    const bool over = timer_.isOver();
    std::string text;
    if (mode_ == TimerMode::clock) {
        // In clock mode, the timer's current value plus wallOffset is shown as a time of day.
        text = clockText(timer_.current() + wallOffset);
    } else {
        double current = timer_.current();
        // Hours are shown when asked for, or from 3600 seconds on.
        text = TimeFormatting::timer(current, showHours_ || current >= 3600);
    }
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count();
    // The remainder is made non-negative even before the epoch. The phase is on for the first 500
    // ms of each second, so the text blinks once per second.
    const long long millis = ((sinceEpoch % 1000) + 1000) % 1000;
    const bool phase = isBlinking_ && millis < 500;
    // The new values are compared before they are stored, so changed fires only on a visible
    // difference.
    const bool anyChange = text != displayText_ || over != isOver_ || phase != blinkPhase_;
    displayText_ = text;
    isOver_ = over;
    blinkPhase_ = phase;
    if (anyChange)
        changed.emit();
}

void TimerViewModel::setVisible(bool visible) {
    visible_ = visible;
    // While binding, the layer already holds this value, so nothing is written back.
    if (!binding_ && definition_)
        definition_->set(&LayerData::visible, visible);
    changed.emit();
    markEdited();
}

void TimerViewModel::setMode(TimerMode mode) {
    mode_ = mode;
    timer_.mode = mode;
    if (!binding_) {
        if (definition_)
            definition_->set(&LayerData::timerMode, mode);
        // A stopped timer restarts from the new mode; a running one keeps its count.
        if (!timer_.isRunning())
            timer_.reset();
    }
    isBlinking_ = false;
    markEdited();
    refresh();
}

void TimerViewModel::setMinutes(std::int64_t minutes) {
    // Minutes are capped at 2^40, so minutes*60 cannot overflow. Negative values are handled by
    // applyCountdown.
    minutes_ = std::min(minutes, maxMinutes);
    markEdited();
    applyCountdown();
}

void TimerViewModel::setSeconds(std::int64_t seconds) {
    seconds_ = seconds;
    markEdited();
    applyCountdown();
}

void TimerViewModel::applyCountdown() {
    if (binding_)
        return;
    // An out-of-range value is corrected through the setter. That call reports the edit again and
    // reruns applyCountdown, so this call stops. Seconds are clamped, not carried into minutes: 75
    // becomes 59, not 1:15.
    if (minutes_ < 0) {
        setMinutes(0);
        return;
    }
    if (seconds_ < 0 || seconds_ > 59) {
        setSeconds(seconds_ < 0 ? 0 : 59);
        return;
    }
    // For example, 5 minutes and 0 seconds give 300, which becomes both the countdown start and
    // the layer's stored seconds.
    const std::int64_t duration = minutes_ * 60 + seconds_;
    timer_.countdownFrom = double(duration);
    if (definition_)
        definition_->set(&LayerData::timerSeconds, duration);
    isBlinking_ = false;
    refresh();
}

void TimerViewModel::setBlinkAtZero(bool on) {
    blinkAtZero_ = on;
    if (!binding_ && definition_)
        definition_->set(&LayerData::blinkAtZero, on);
    markEdited();
}

void TimerViewModel::setShowHours(bool on) {
    showHours_ = on;
    if (!binding_ && definition_)
        definition_->set(&LayerData::showHours, on);
    markEdited();
    refresh();
}

void TimerViewModel::bind(std::shared_ptr<CompositeLayer> layer, std::string ownerName) {
    binding_ = true;
    definition_ = std::move(layer);
    ownerName_ = std::move(ownerName);
    const LayerData data = definition_ ? definition_->snapshot() : LayerData();
    // A negative stored value reads as 0. For example, 125 splits into 2 minutes and 5 seconds.
    const std::int64_t secs = std::max<std::int64_t>(0, data.timerSeconds);
    const TimerMode m = data.timerMode;
    // This is taken before the setters change timer_.mode, so it compares against the timer's
    // previous settings.
    const bool settingsChanged = m != timer_.mode || double(secs) != timer_.countdownFrom;
    setVisible(data.visible);
    setMode(m);
    setMinutes(secs / 60);
    setSeconds(secs % 60);
    setBlinkAtZero(data.blinkAtZero);
    setShowHours(data.showHours);
    // While binding, the setters skip applyCountdown, so the countdown start is set here directly.
    timer_.mode = m;
    timer_.countdownFrom = double(secs);
    // A running timer is never reset by a rebind. A stopped one is reset only if its mode or
    // duration differs.
    if (settingsChanged && !timer_.isRunning())
        timer_.reset();
    // binding_ is cleared before the last refresh, so later changes count as edits again.
    binding_ = false;
    refresh();
}

void TimerViewModel::toggle() {
    timer_.toggle();
    isBlinking_ = false;
    refresh();
}

void TimerViewModel::start() {
    timer_.start();
    isBlinking_ = false;
    setVisible(true); // marks the edit
    refresh();
}

void TimerViewModel::reset() {
    timer_.reset();
    isBlinking_ = false;
    refresh();
}

void TimerViewModel::pause() {
    timer_.pause();
    refresh();
}

void TimerViewModel::toggleVisible() {
    setVisible(!visible_);
}

void TimerViewModel::applyPreset(double seconds) {
    if (!std::isfinite(seconds))
        return;
    // Clamped to the same ceiling as maxMinutes. For example, 90 seconds becomes countdown mode
    // with 1 minute and 30 seconds. The reset afterwards stops the timer at the new duration, even
    // if it was running.
    seconds = std::clamp(seconds, 0.0, double(maxMinutes) * 60);
    setMode(TimerMode::countdown);
    setMinutes(static_cast<std::int64_t>(seconds / 60));
    setSeconds(static_cast<std::int64_t>(std::fmod(seconds, 60.0)));
    timer_.reset();
    markEdited();
    refresh();
}

void TimerViewModel::adjust(double delta) {
    if (!std::isfinite(delta))
        return;
    timer_.adjust(delta);
    // countdownFrom is capped after adjust changed it. Then the minutes and seconds fields are set
    // with binding_ on, so they update without applyCountdown. The stored seconds are written
    // once, directly. For example, 300 + 60 → 360 → 6:00.
    timer_.countdownFrom = std::min(timer_.countdownFrom, double(maxMinutes) * 60);
    const double from = timer_.countdownFrom;
    binding_ = true;
    setMinutes(static_cast<std::int64_t>(from / 60));
    setSeconds(static_cast<std::int64_t>(std::fmod(from, 60.0)));
    binding_ = false;
    if (definition_)
        definition_->set(&LayerData::timerSeconds, static_cast<std::int64_t>(from));
    isBlinking_ = false;
    markEdited();
    refresh();
}

void TimerViewModel::follow(bool running, double elapsedMs, bool visible) {
    // The timer is restored only when the running state differs, or the elapsed time is more than
    // 50 ms away. For example, a local 10.02 s against 10000 ms differs by 20 ms, so nothing is
    // restored.
    if (running != timer_.isRunning() || std::abs(timer_.elapsed() * 1000 - elapsedMs) > followToleranceMs) {
        timer_.restore(elapsedMs / 1000, running);
        // Blinking stays only if the restored timer is still over.
        if (!timer_.isOver())
            isBlinking_ = false;
        refresh();
    }
    if (visible != visible_) {
        // The slave's layer follows the master; that is not an operator's edit here.
        visible_ = visible;
        if (definition_)
            definition_->set(&LayerData::visible, visible);
        changed.emit();
    }
}

} // namespace dorv::cards
