#pragma once
// One event timer of the show (countdown, count-up or time-of-day clock) as the timer layers, the timer
// tab, the shortcuts and sync see it. Main thread only.
#include "DorvCore/model/EventTimer.h"
#include "DorvCore/model/ModelEnums.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/UiClock.h"
#include "SarvondelStudio/render/LayerSourceProviders.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv::cards {

class TimerViewModel final : public dorv::TimerViewModel, public std::enable_shared_from_this<TimerViewModel> {
public:
    using Now = std::function<EventTimer::Date()>;

    // Registers the 10 Hz refresh on `clock` (when given) and binds `definition`. `now` and `timeOfDay`
    // replace the system clock (tests).
    static std::shared_ptr<TimerViewModel> make(std::shared_ptr<CompositeLayer> definition, std::string ownerName,
                                                UiClock *clock, Now now = {}, std::function<double()> timeOfDay = {});

    std::shared_ptr<CompositeLayer> definition() const override { return definition_; }

    // Seconds added to the time of day in clock mode (the master's clock on a sync slave).
    static double wallOffset;
    // "N min" from one minute on, else "N s".
    static std::string presetLabel(double seconds);

    // Called after every change the operator made to the timer's settings (the project changed);
    // never for `bind` or `follow`.
    std::function<void()> edited;
    Signal<> changed;

    const std::string &ownerName() const { return ownerName_; }
    const std::vector<std::string> &sharedWith() const { return sharedWith_; }
    void setSharedWith(std::vector<std::string> names) { sharedWith_ = std::move(names); }
    std::string label() const;

    const std::string &displayText() const { return displayText_; }
    bool isRunning() const { return isRunning_; }
    bool isOver() const { return isOver_; }
    bool isBlinking() const { return isBlinking_; }
    bool blinkPhase() const { return blinkPhase_; }
    bool visible() const { return visible_; }
    TimerMode mode() const { return mode_; }
    std::int64_t minutes() const { return minutes_; }
    std::int64_t seconds() const { return seconds_; }
    bool blinkAtZero() const { return blinkAtZero_; }
    bool showHours() const { return showHours_; }
    const EventTimer &timer() const { return timer_; }

    void setVisible(bool visible);
    void setMode(TimerMode mode);
    void setMinutes(std::int64_t minutes);
    void setSeconds(std::int64_t seconds);
    void setBlinkAtZero(bool on);
    void setShowHours(bool on);

    void bind(std::shared_ptr<CompositeLayer> layer, std::string ownerName);
    void refresh();
    void toggle();
    void start();
    void reset();
    void pause();
    void toggleVisible();
    // A stopped countdown of `seconds`; a value that is not finite is ignored.
    void applyPreset(double seconds);
    // The duration moved by `delta` seconds, running on; a value that is not finite is ignored.
    void adjust(double delta);
    void follow(bool running, double elapsedMs, bool visible);

    // The registration on the UI clock; the hub removes it before dropping the view model.
    std::optional<UiClock::Token> ui;

private:
    TimerViewModel(std::shared_ptr<CompositeLayer> definition, std::string ownerName, Now now,
                   std::function<double()> timeOfDay);
    void applyCountdown();
    void markEdited();

    Now now_;
    EventTimer timer_;
    bool binding_ = false;
    std::shared_ptr<CompositeLayer> definition_;
    std::string ownerName_;
    std::vector<std::string> sharedWith_;
    std::string displayText_ = "05:00";
    bool isRunning_ = false;
    bool isOver_ = false;
    bool isBlinking_ = false;
    bool blinkPhase_ = false;
    bool visible_ = true;
    TimerMode mode_ = TimerMode::countdown;
    std::int64_t minutes_ = 5;
    std::int64_t seconds_ = 0;
    bool blinkAtZero_ = true;
    bool showHours_ = false;
};

} // namespace dorv::cards
