#pragma once
// The registry of the show's event timers: exactly one timer per root timer layer, so every layer of a
// linked group shows one count. Main thread only.
#include "SarvondelStudio/cards/TimerViewModel.h"
#include "SarvondelStudio/render/LayerSourceProviders.h"

#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace dorv {

class MediaItem;

namespace cards {

class TimerHub final : public dorv::TimerHub {
public:
    // `clock` drives the timers' refresh (none: they refresh only when used); `now` and `timeOfDay`
    // replace the system clock for the timers made here (tests).
    explicit TimerHub(UiClock *clock, TimerViewModel::Now now = {}, std::function<double()> timeOfDay = {});
    // The application's hub, on the shared UI clock; made on first use.
    static std::shared_ptr<TimerHub> shared();

    std::vector<std::shared_ptr<dorv::TimerViewModel>> timers() const override;
    const std::vector<std::shared_ptr<TimerViewModel>> &all() const { return timers_; }
    std::shared_ptr<const TimerLinks> links() const override { return links_; }
    Signal<> &synced() override { return synced_; }
    std::shared_ptr<dorv::TimerViewModel> get(const std::shared_ptr<CompositeLayer> &layer,
                                              const std::string &ownerName) override;
    std::shared_ptr<TimerViewModel> timerOf(const std::shared_ptr<CompositeLayer> &layer, const std::string &ownerName);

    // Rebuilds the registry from the project's inputs, keeping the timers of roots still there.
    void sync(std::span<const std::shared_ptr<MediaItem>> items) override;

    // Called after an operator's edit of the settings of any timer made here.
    void setEdited(std::function<void()> edited) override { *edited_ = std::move(edited); }

private:
    UiClock *clock_;
    TimerViewModel::Now now_;
    std::function<double()> timeOfDay_;
    std::vector<std::shared_ptr<TimerViewModel>> timers_;
    std::shared_ptr<const TimerLinks> links_;
    Signal<> synced_;
    std::shared_ptr<std::function<void()>> edited_ = std::make_shared<std::function<void()>>();
};

} // namespace cards
} // namespace dorv
