#pragma once
// An ordered play list of media items with the steps a play order needs. Items are compared by identity
// (the same object), never by content, except in the search by file path. The same item may occur more
// than once; identity searches find its first occurrence. Not thread-safe: the owner's thread only.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace dorv {

class MediaItem;

class Playlist {
public:
    using Item = std::shared_ptr<MediaItem>;

    const std::vector<Item> &items() const { return items_; }
    std::int64_t count() const { return std::int64_t(items_.size()); }

    void add(Item item);
    void addRange(std::span<const Item> items);
    // Removes the first occurrence of that object; false when it is not in the list.
    bool remove(const MediaItem *item);
    void clear();
    // Position of the first occurrence, or -1.
    std::int64_t indexOf(const MediaItem *item) const;
    // Moves the first occurrence to `index` clamped to the list (counted without the item); returns the
    // new position, or -1 (and changes nothing) when the item is not in the list.
    std::int64_t move(const MediaItem *item, std::int64_t index);
    // The item after (before) the first occurrence of `item`; the last (first) item gives itself. No item,
    // or one not in the list, gives the first item; an empty list gives null.
    Item next(const MediaItem *item) const;
    Item previous(const MediaItem *item) const;
    // The first item whose path equals `path` ignoring letter case (Unicode case folding), or null.
    Item findByPath(std::string_view path) const;

private:
    std::vector<Item> items_;
};

} // namespace dorv
