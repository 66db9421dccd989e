#pragma once
// Identifier lookups for passes over whole grids (internal to the composition folder). A grid of 20 tabs
// holds 32,000 cells; these passes hash every cell's column, so the hash must be cheap.
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dorv::GridIds {

// Mixes the two halves of an identifier (a 64-bit finaliser), cheaper than hashing it byte by byte.
struct Hash {
    std::size_t operator()(const Uuid &id) const noexcept {
        std::uint64_t a, b;
        std::memcpy(&a, id.bytes.data(), 8);
        std::memcpy(&b, id.bytes.data() + 8, 8);
        std::uint64_t h = a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return std::size_t(h);
    }
};

using Set = std::unordered_set<Uuid, Hash>;
template <typename V> using Map = std::unordered_map<Uuid, V, Hash>;

// The position of each column id in `columns`; a repeated id keeps its first position.
inline Map<int> positions(const std::vector<std::shared_ptr<CompositionColumn>> &columns) {
    Map<int> found;
    found.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
        found.emplace(columns[i]->id, int(i));
    return found;
}

} // namespace dorv::GridIds
