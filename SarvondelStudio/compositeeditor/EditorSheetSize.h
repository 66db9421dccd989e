#pragma once
// The size of the composite editor's sheet, from the visible area of the screen it opens on: that area
// less 40 in width and 60 in height, kept within 1000 … 1240 wide and 640 … 760 high; 1240 × 760 when
// there is no screen at all. Pure arithmetic in logical pixels.
#include <optional>

namespace dorv::EditorSheetSize {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size &) const = default;
};

// `visible`: the visible frame of the main window's screen, else of the primary screen; none without a
// screen.
Size forVisibleFrame(std::optional<Size> visible);

} // namespace dorv::EditorSheetSize
