#pragma once
// Which groups of an input's fields differ between two versions of it, and so how much of the live input
// must change: everything but `structure` is updated on the running input, `structure` rebuilds it.
#include <cstddef>
#include <functional>

namespace dorv {

class MediaItem;

struct ItemChange {
    int rawValue = 0;

    static constexpr int metaBit = 1;       // descriptive and probed facts
    static constexpr int clipBit = 2;       // playback settings of the clip
    static constexpr int geometryBit = 4;   // placement and crop
    static constexpr int layerPropsBit = 8; // values of a composite's layers, the layer set unchanged
    static constexpr int structureBit = 16; // what the input is made of: rebuild it

    static constexpr ItemChange meta() { return {metaBit}; }
    static constexpr ItemChange clip() { return {clipBit}; }
    static constexpr ItemChange geometry() { return {geometryBit}; }
    static constexpr ItemChange layerProps() { return {layerPropsBit}; }
    static constexpr ItemChange structure() { return {structureBit}; }

    constexpr bool isEmpty() const { return rawValue == 0; }
    // True when every member of `other` is in this set.
    constexpr bool contains(ItemChange other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr ItemChange operator|(ItemChange other) const { return {rawValue | other.rawValue}; }
    constexpr ItemChange operator&(ItemChange other) const { return {rawValue & other.rawValue}; }
    constexpr ItemChange &operator|=(ItemChange other) {
        rawValue |= other.rawValue;
        return *this;
    }
    constexpr bool operator==(const ItemChange &) const = default;
};

namespace ItemChangeClassifier {

// The groups of fields that differ between the version applied before and the version to apply; the
// order of the two does not matter. Reads each composite layer under its own lock, one at a time, and the
// other fields without a lock: the caller keeps both items still while this runs. The identifier and
// the thumbnail are not compared.
ItemChange classify(const MediaItem &before, const MediaItem &after);

} // namespace ItemChangeClassifier

} // namespace dorv

template <> struct std::hash<dorv::ItemChange> {
    std::size_t operator()(const dorv::ItemChange &change) const noexcept { return std::hash<int>()(change.rawValue); }
};
