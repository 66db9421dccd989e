#include "SarvondelStudio/compositeeditor/EditorSheetSize.h"

#include <algorithm>

namespace dorv::EditorSheetSize {

Size forVisibleFrame(std::optional<Size> visible) {
    // Without any screen the wish is 1400 × 840, which the limits below bring to the largest size.
    long long w = visible ? (long long)visible->width - 40 : 1400;
    long long h = visible ? (long long)visible->height - 60 : 840;
    return {int(std::max<long long>(std::min<long long>(w, 1240), 1000)),
            int(std::max<long long>(std::min<long long>(h, 760), 640))};
}

} // namespace dorv::EditorSheetSize
