#pragma once
// Identifier lookups for passes over whole grids (internal to the composition folder). A grid of 20 tabs
// holds 32,000 cells; these passes hash every cell's column with the identifier's own (cheap) hash.
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dorv::GridIds {

using Set = std::unordered_set<Uuid>;
template <typename V> using Map = std::unordered_map<Uuid, V>;

// The position of each column id in `columns`; a repeated id keeps its first position.
inline Map<int> positions(const std::vector<std::shared_ptr<CompositionColumn>> &columns) {
    Map<int> found;
    found.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
        found.emplace(columns[i]->id, int(i));
    return found;
}

// An open-addressing table from identifier to value for the lookups made per cell on every request: one
// flat array, no allocation per entry. The first value stored for an id stays.
template <typename V> class FlatMap {
public:
    explicit FlatMap(std::size_t expected = 0) { rehash(expected); }

    std::size_t size() const { return size_; }

    // Stores `value` under `id` unless the id is there already; answers the stored value and whether it
    // was stored now.
    std::pair<V *, bool> emplace(const Uuid &id, V value) {
        if (2 * (size_ + 1) > slots_.size())
            rehash(size_ + 1);
        std::size_t at = probe(id);
        if (slots_[at].value)
            return {&*slots_[at].value, false};
        slots_[at].id = id;
        slots_[at].value = std::move(value);
        ++size_;
        return {&*slots_[at].value, true};
    }

    // The value stored under `id`; null when there is none.
    const V *find(const Uuid &id) const {
        const auto &slot = slots_[probe(id)];
        return slot.value ? &*slot.value : nullptr;
    }

private:
    struct Slot {
        Uuid id;
        std::optional<V> value; // empty slot without a value
    };

    // The slot holding `id`, or the empty slot where it would go.
    std::size_t probe(const Uuid &id) const {
        std::size_t at = std::hash<Uuid>{}(id) & (slots_.size() - 1);
        while (slots_[at].value && slots_[at].id != id)
            at = (at + 1) & (slots_.size() - 1);
        return at;
    }

    // Room for at least `entries` at a load of at most one half.
    void rehash(std::size_t entries) {
        std::size_t wanted = 16;
        while (wanted < 2 * entries)
            wanted *= 2;
        if (wanted <= slots_.size())
            return;
        std::vector<Slot> old(wanted);
        old.swap(slots_);
        for (auto &slot : old)
            if (slot.value)
                slots_[probe(slot.id)] = std::move(slot);
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

} // namespace dorv::GridIds
