/*
 * Keeps a playlist as a vector of shared media pointers and answers position and step questions
 * about it. Every identity lookup, including those inside remove, move, next and previous, goes
 * through indexOf, which compares raw pointers and stops at the first match.
 */
#include "DorvCore/model/Playlist.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/TextTrim.h"

#include <algorithm>

namespace dorv {

void Playlist::add(Item item) {
    items_.push_back(std::move(item));
}

void Playlist::addRange(std::span<const Item> items) {
    items_.insert(items_.end(), items.begin(), items.end());
}

bool Playlist::remove(const MediaItem *item) {
    const std::int64_t at = indexOf(item);
    if (at < 0)
        return false;
    items_.erase(items_.begin() + at);
    return true;
}

void Playlist::clear() {
    items_.clear();
}

std::int64_t Playlist::indexOf(const MediaItem *item) const {
    if (!item)
        return -1;
    const auto found = std::find_if(items_.begin(), items_.end(), [&](const Item &i) { return i.get() == item; });
    // The iterator distance is the zero-based position; -1 marks "not found" for every caller.
    return found == items_.end() ? -1 : std::int64_t(found - items_.begin());
}

std::int64_t Playlist::move(const MediaItem *item, std::int64_t index) {
    const std::int64_t from = indexOf(item);
    if (from < 0)
        return -1;
    // The item is known to be present here, so count() is at least 1 and the range is never empty.
    // Example: [A,B,C], moving A to index 5 gives 2.
    const std::int64_t to = std::clamp<std::int64_t>(index, 0, count() - 1);
    if (to != from) {
        // The shared pointer is copied before erase so the object stays alive; erasing then
        // inserting at `to` gives [B,C,A] for the example above.
        Item moving = items_[std::size_t(from)];
        items_.erase(items_.begin() + from);
        items_.insert(items_.begin() + to, std::move(moving));
    }
    return to;
}

Playlist::Item Playlist::next(const MediaItem *item) const {
    if (items_.empty())
        return nullptr;
    const std::int64_t at = indexOf(item);
    if (at < 0)
        return items_.front();
    // At the end, min keeps the same index: with three items, index 2 gives min(3, 2) = 2, so the
    // last item returns itself.
    return items_[std::size_t(std::min(at + 1, count() - 1))];
}

Playlist::Item Playlist::previous(const MediaItem *item) const {
    if (items_.empty())
        return nullptr;
    const std::int64_t at = indexOf(item);
    if (at < 0)
        return items_.front();
    return items_[std::size_t(std::max<std::int64_t>(at - 1, 0))];
}

Playlist::Item Playlist::findByPath(std::string_view path) const {
    // Null entries, which add accepts, are skipped rather than dereferenced.
    for (const Item &item : items_)
        if (item && TextTrim::sameIgnoringCase(item->path, path))
            return item;
    return nullptr;
}

} // namespace dorv
