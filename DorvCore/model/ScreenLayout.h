#pragma once
// The drawable form of one output screen's slice list: the enabled slices (at most 64), clamped, with
// rotation and mirroring folded into one orientation code, and the validated design size.
#include "DorvCore/model/OutputSlice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace dorv {

namespace SliceMath {
inline constexpr std::int64_t maxSlices = 64;          // most slices a layout keeps
inline constexpr std::int64_t minIn = 2;               // smallest source width or height of a slice
inline constexpr std::int64_t maxCoordinate = 1048576; // largest magnitude of any coordinate or side
} // namespace SliceMath

// One clamped slice. `orient`: bits 0-1 are clockwise quarter turns of the source, bit 2 mirrors the
// turned picture left-right. The four destination values are all present or all absent.
struct SliceSpec {
    std::int64_t inX = 0;
    std::int64_t inY = 0;
    std::int64_t inW = 0;
    std::int64_t inH = 0;
    std::optional<std::int64_t> outX;
    std::optional<std::int64_t> outY;
    std::optional<std::int64_t> outW;
    std::optional<std::int64_t> outH;
    std::int64_t orient = 0;

    bool hasOut() const { return outX && outY && outW && outH; }
    bool operator==(const SliceSpec &) const = default;
};

// Immutable once made, so one layout may be shared with render and sender threads without a lock.
class ScreenLayout {
public:
    // The layout of a screen, or null when no slice is enabled (the screen then shows the whole program
    // picture letterboxed). The design size counts only when both sides are present and above 0.
    static std::shared_ptr<const ScreenLayout> from(std::span<const OutputSlice> slices,
                                                    std::optional<std::int64_t> designWidth,
                                                    std::optional<std::int64_t> designHeight);
    static std::shared_ptr<const ScreenLayout> from(const std::vector<OutputSlice> &slices,
                                                    std::optional<std::int64_t> designWidth,
                                                    std::optional<std::int64_t> designHeight) {
        return from(std::span<const OutputSlice>(slices), designWidth, designHeight);
    }
    static std::shared_ptr<const ScreenLayout> from(const std::optional<std::vector<OutputSlice>> &slices,
                                                    std::optional<std::int64_t> designWidth,
                                                    std::optional<std::int64_t> designHeight);

    const std::vector<SliceSpec> &slices() const { return slices_; }
    // Both present (1 .. SliceMath::maxCoordinate) or both absent; absent means "the screen's own size".
    std::optional<std::int64_t> designWidth() const { return designWidth_; }
    std::optional<std::int64_t> designHeight() const { return designHeight_; }

    bool operator==(const ScreenLayout &) const = default;

private:
    ScreenLayout(std::vector<SliceSpec> slices, std::optional<std::int64_t> designWidth,
                 std::optional<std::int64_t> designHeight);

    std::vector<SliceSpec> slices_;
    std::optional<std::int64_t> designWidth_;
    std::optional<std::int64_t> designHeight_;
};

} // namespace dorv

template <> struct std::hash<dorv::SliceSpec> { std::size_t operator()(const dorv::SliceSpec &spec) const noexcept; };
