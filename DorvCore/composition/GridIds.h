#pragma once
// Identifier lookups for passes over whole grids (internal to the composition folder). A grid of 20 tabs
// holds 32,000 cells; these passes hash every cell's column with the identifier's own (cheap) hash.
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <cstring>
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

// An open-addressing table from identifier to value for the lookups made per cell on every request: a
// flat array of ids with the values beside it, no allocation per entry. The first value stored for an id
// stays.
template <typename V> class FlatMap {
public:
    explicit FlatMap(std::size_t expected = 0) {
        values_.reserve(expected);
        rehash(expected);
    }

    std::size_t size() const { return values_.size(); }

    // Stores `value` under `id` unless the id is there already; answers the stored value (valid until the
    // next call of emplace) and whether it was stored now.
    std::pair<V *, bool> emplace(const Uuid &id, V value) {
        if (2 * (values_.size() + 1) > slots_.size())
            rehash(values_.size() + 1);
        Slot &slot = slots_[probe(id)];
        if (slot.entry)
            return {&values_[slot.entry - 1], false};
        values_.push_back(std::move(value));
        slot.id = id;
        slot.entry = std::uint32_t(values_.size());
        return {&values_.back(), true};
    }

    // The value stored under `id`; null when there is none.
    const V *find(const Uuid &id) const {
        const Slot &slot = slots_[probe(id)];
        return slot.entry ? &values_[slot.entry - 1] : nullptr;
    }

private:
    struct Slot {
        Uuid id;
        std::uint32_t entry = 0; // 1 + the value's index; 0 for an empty slot
    };

    static bool same(const Uuid &a, const Uuid &b) {
        std::uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a.bytes.data(), 8);
        std::memcpy(&a1, a.bytes.data() + 8, 8);
        std::memcpy(&b0, b.bytes.data(), 8);
        std::memcpy(&b1, b.bytes.data() + 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }

    // The slot holding `id`, or the empty slot where it would go.
    std::size_t probe(const Uuid &id) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = std::hash<Uuid>{}(id)&mask;
        while (slots_[at].entry && !same(slots_[at].id, id))
            at = (at + 1) & mask;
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
        for (const auto &slot : old)
            if (slot.entry)
                slots_[probe(slot.id)] = slot;
    }

    std::vector<Slot> slots_;
    std::vector<V> values_;
};

} // namespace dorv::GridIds
