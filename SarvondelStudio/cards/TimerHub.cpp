/*
 * Keeps one TimerViewModel per root timer layer, found or made by timerOf and brought up to date
 * by sync from the project's media items. sync first rebuilds the link table, so timerOf can
 * resolve any layer to its root and to that root's owner; get is the base-class way into timerOf.
 * Every timer made here shares the hub's clock, its time sources and its edited slot. Timers whose
 * root is gone are taken off the clock before they are dropped, and synced fires after each
 * rebuild.
 */
#include "SarvondelStudio/cards/TimerHub.h"

#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/TimerLinks.h"

#include <algorithm>
#include <set>

namespace dorv::cards {

TimerHub::TimerHub(UiClock *clock, TimerViewModel::Now now, std::function<double()> timeOfDay)
    : clock_(clock), now_(std::move(now)), timeOfDay_(std::move(timeOfDay)),
      links_(std::make_shared<TimerLinks>(std::span<const std::shared_ptr<MediaItem>>())) {}

std::shared_ptr<TimerHub> TimerHub::shared() {
    // The function-local static is made on the first call; every later call returns that same hub.
    static auto hub = std::make_shared<TimerHub>(&UiClock::shared());
    return hub;
}

std::vector<std::shared_ptr<dorv::TimerViewModel>> TimerHub::timers() const {
    return {timers_.begin(), timers_.end()};
}

std::shared_ptr<dorv::TimerViewModel> TimerHub::get(const std::shared_ptr<CompositeLayer> &layer,
                                                    const std::string &ownerName) {
    return timerOf(layer, ownerName);
}

std::shared_ptr<TimerViewModel> TimerHub::timerOf(const std::shared_ptr<CompositeLayer> &layer,
                                                  const std::string &ownerName) {
    if (!layer)
        return nullptr;
    // A layer that has no root in the links stands for itself.
    std::shared_ptr<CompositeLayer> root = links_->root(layer);
    if (!root)
        root = layer;
    const Uuid rootId = root->get(&LayerData::id);
    std::string owner = ownerName;
    // For a linked layer, the name passed in belongs to the item holding the link. The root's
    // owner from the links replaces it whenever the links have one.
    if (root != layer)
        if (auto entry = links_->find(rootId); entry && entry->owner)
            owner = entry->owner->name;
    // A linear search by root id. A timer found here is returned as it is, without a rebind or a
    // new owner name.
    for (const auto &timer : timers_)
        if (timer->definition() && timer->definition()->get(&LayerData::id) == rootId)
            return timer;
    auto timer = TimerViewModel::make(root, owner, clock_, now_, timeOfDay_);
    // The timer holds only a weak reference to the hub's slot. It calls whatever setEdited stored
    // last, and calls nothing once the hub is gone.
    timer->edited = [weak = std::weak_ptr<std::function<void()>>(edited_)] {
        auto edited = weak.lock();
        if (edited && *edited)
            (*edited)();
    };
    timers_.push_back(timer);
    return timer;
}

void TimerHub::sync(std::span<const std::shared_ptr<MediaItem>> items) {
    // The links are replaced before the loop, so timerOf resolves roots against the new items.
    links_ = std::make_shared<TimerLinks>(items);
    std::set<Uuid> keep;
    for (const auto &entry : links_->all()) {
        // Only root entries get a timer; linked layers use their root's timer.
        if (links_->root(entry.layer) != entry.layer)
            continue;
        keep.insert(entry.layer->get(&LayerData::id));
        const std::string ownerName = entry.owner ? entry.owner->name : std::string();
        auto timer = timerOf(entry.layer, ownerName);
        // bind loads the layer's current settings into a reused timer without reporting an
        // operator edit.
        timer->bind(entry.layer, ownerName);
        auto shared = links_->sharedWith(entry.layer);
        if (shared != timer->sharedWith())
            timer->setSharedWith(std::move(shared));
    }
    // Timers whose root id was not seen in this pass are removed. Their clock registration is
    // taken off first, so the clock no longer holds their refresh.
    std::erase_if(timers_, [&](const std::shared_ptr<TimerViewModel> &timer) {
        if (keep.contains(timer->definition()->get(&LayerData::id)))
            return false;
        if (timer->ui && clock_)
            clock_->remove(*timer->ui);
        timer->ui.reset();
        return true;
    });
    synced_.emit();
}

} // namespace dorv::cards
