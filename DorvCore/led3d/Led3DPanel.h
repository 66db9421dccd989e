#pragma once
// One LED cabinet model (a row of the panel catalogue) and the size limits of a screen.
#include <algorithm>
#include <cstdint>
#include <string>

namespace dorv {

struct Led3DPanel {
    std::string name; // catalogue name, stored in a screen's `model`
    std::int64_t pixelsW = 0;
    std::int64_t pixelsH = 0;
    std::int64_t widthMm = 0;
    std::int64_t heightMm = 0;
    std::int64_t depthMm = 0;

    // The pixel pitch in millimetres.
    double pitch() const { return double(widthMm) / double(std::max<std::int64_t>(pixelsW, 1)); }

    bool operator==(const Led3DPanel &) const = default;
};

namespace Led3DPanels {

inline constexpr std::int64_t maxColumns = 400;
inline constexpr std::int64_t maxRows = 200;

// The cabinet of a new screen.
inline const Led3DPanel &defaultPanel() {
    static const Led3DPanel panel{"Absen Polaris V10 P2.9", 168, 168, 500, 500, 88};
    return panel;
}

} // namespace Led3DPanels

} // namespace dorv
