/*
 * Turns an output's slice list into an immutable ScreenLayout. Only enabled slices are kept, up to
 * the cap. Each value is clamped to the SliceMath bounds, and rotation and flips are folded into
 * one orientation code. A design size is kept only when both sides are usable. The std::hash
 * specialisation mixes every SliceSpec field that operator== compares, so equal specs hash alike.
 */
#include "DorvCore/model/ScreenLayout.h"

#include "DorvCore/model/SliceMath.h"

#include <algorithm>

namespace dorv {
namespace {

// Limits a position or destination value to the range from -maxCoordinate to +maxCoordinate.
std::int64_t clampCoordinate(std::int64_t value) {
    return std::clamp(value, -SliceMath::maxCoordinate, SliceMath::maxCoordinate);
}

// Folds one hash value into the running seed with shifts and an add, so field order changes the
// result.
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// An absent value hashes to 0. A present one gets +1 after scaling, so it differs from absence.
std::size_t hashOptional(const std::optional<std::int64_t> &value) {
    return value ? std::hash<std::int64_t>{}(*value) * 31 + 1 : 0;
}

} // namespace

ScreenLayout::ScreenLayout(std::vector<SliceSpec> slices, std::optional<std::int64_t> designWidth,
                           std::optional<std::int64_t> designHeight)
    : slices_(std::move(slices)), designWidth_(designWidth), designHeight_(designHeight) {}

std::shared_ptr<const ScreenLayout> ScreenLayout::from(std::span<const OutputSlice> slices,
                                                       std::optional<std::int64_t> designWidth,
                                                       std::optional<std::int64_t> designHeight) {
    std::vector<SliceSpec> specs;
    for (const OutputSlice &slice : slices) {
        // The cap counts only kept slices, so disabled slices never use up one of the 64 places.
        if (std::int64_t(specs.size()) >= SliceMath::maxSlices)
            break;
        if (!slice.enabled)
            continue;
        SliceSpec spec;
        spec.inX = clampCoordinate(slice.inX);
        spec.inY = clampCoordinate(slice.inY);
        // A source width of 0 or 1 becomes 2, and any width above maxCoordinate becomes
        // maxCoordinate.
        spec.inW = std::clamp(slice.inW, SliceMath::minIn, SliceMath::maxCoordinate);
        spec.inH = std::clamp(slice.inH, SliceMath::minIn, SliceMath::maxCoordinate);
        // The destination is copied only when all four values are present, which keeps the
        // all-or-none rule of SliceSpec.
        if (slice.hasOut()) {
            spec.outX = clampCoordinate(*slice.outX);
            spec.outY = clampCoordinate(*slice.outY);
            spec.outW = clampCoordinate(*slice.outW);
            spec.outH = clampCoordinate(*slice.outH);
        }
        spec.orient = SliceMath::orientOf(slice.rotation, slice.flipH, slice.flipV);
        specs.push_back(spec);
    }
    if (specs.empty())
        return nullptr;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    // Both sides must be present and positive. For example, 1920 x 0 leaves both absent, while
    // 3000000 x 1080 becomes 1048576 x 1080.
    if (designWidth && designHeight && *designWidth > 0 && *designHeight > 0) {
        width = std::min(*designWidth, SliceMath::maxCoordinate);
        height = std::min(*designHeight, SliceMath::maxCoordinate);
    }
    // The constructor is private, so std::make_shared cannot reach it and the object is created
    // with new.
    return std::shared_ptr<const ScreenLayout>(new ScreenLayout(std::move(specs), width, height));
}

std::shared_ptr<const ScreenLayout> ScreenLayout::from(const std::optional<std::vector<OutputSlice>> &slices,
                                                       std::optional<std::int64_t> designWidth,
                                                       std::optional<std::int64_t> designHeight) {
    if (!slices)
        return nullptr;
    // An absent list gives null, the same as a list with no enabled slice.
    return from(std::span<const OutputSlice>(*slices), designWidth, designHeight);
}

} // namespace dorv

// Starts from inX and mixes in the other fields in declaration order, ending with orient.
std::size_t std::hash<dorv::SliceSpec>::operator()(const dorv::SliceSpec &spec) const noexcept {
    using dorv::hashOptional;
    using dorv::mix;
    std::hash<std::int64_t> h;
    std::size_t seed = h(spec.inX);
    seed = mix(seed, h(spec.inY));
    seed = mix(seed, h(spec.inW));
    seed = mix(seed, h(spec.inH));
    seed = mix(seed, hashOptional(spec.outX));
    seed = mix(seed, hashOptional(spec.outY));
    seed = mix(seed, hashOptional(spec.outW));
    seed = mix(seed, hashOptional(spec.outH));
    return mix(seed, h(spec.orient));
}
