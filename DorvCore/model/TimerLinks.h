#pragma once
// The index of the timer layers of a project's composite inputs and of the links between them: a timer
// layer runs a timer of its own or follows another timer layer through its `timerLinkId`, so several
// inputs can show one countdown. The timer hub rebuilds the index whenever it synchronises its timers
// with the project; the composite renderer and editor ask it the same questions.
//
// A built index never changes and may be read from any thread. Each read of a layer's field takes that
// layer's lock for that read alone, so a root found while links change reflects the links as they were
// when each was read. Media item fields are read without a lock (they change on the main thread only).
#include "DorvCore/util/Uuid.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace dorv {

class CompositeLayer;
class MediaItem;

class TimerLinks {
public:
    struct Entry {
        std::shared_ptr<CompositeLayer> layer; // a timer layer
        std::shared_ptr<MediaItem> owner;      // the composite input that holds it

        // "layer name · input name"
        std::string label() const;
    };

    // The timer layers of the composite items, in item order and layer order within an item.
    explicit TimerLinks(std::span<const std::shared_ptr<MediaItem>> items);
    // One shared index of no items.
    static const TimerLinks &empty();

    const std::vector<Entry> &all() const { return all_; }
    // The first entry with that layer identifier.
    std::optional<Entry> find(const Uuid &id) const;
    // The layer whose own timer drives `layer`: links are followed until a layer without a link or with a
    // link to no indexed layer; every layer of a cycle is its own root.
    std::shared_ptr<CompositeLayer> root(const std::shared_ptr<CompositeLayer> &layer) const;
    bool hasOwnTimer(const std::shared_ptr<CompositeLayer> &layer) const;
    // The layers a timer layer of input `ownerId` may follow: those of other inputs that have a timer of
    // their own, and the current target even when it now follows another.
    std::vector<Entry> choices(const Uuid &ownerId, const std::optional<Uuid> &current) const;
    // The names of the other inputs whose timer layers follow `layer`, each once, in order.
    std::vector<std::string> sharedWith(const std::shared_ptr<CompositeLayer> &layer) const;

private:
    std::vector<Entry> all_;
    std::unordered_map<Uuid, std::size_t> byId_; // index into all_
};

} // namespace dorv
