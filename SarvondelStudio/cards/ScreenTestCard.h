#pragma once
// The still pictures an output screen shows instead of the program: the screen test card (grid, bars,
// slice outlines with their names, frame, corner marks, caption) and the identify card (the screen's
// number and name). Output views draw a moving bar over them with `sweep`.
#include "DorvCore/model/SliceMath.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

struct OutputSlice;

struct TestCardSpec {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string label;
    std::optional<ScreenPlan> plan;
    std::vector<std::string> sliceNames;
    std::optional<std::int64_t> number; // present: an identify card
};

class ScreenTestCard {
public:
    struct Size {
        std::int64_t width = 0, height = 0;
        bool operator==(const Size &) const = default;
    };
    struct Bar {
        std::int64_t x = 0, width = 0;
        bool operator==(const Bar &) const = default;
    };

    std::int64_t width = 0;
    std::int64_t height = 0;
    PixelBufferRef buffer;
    bool isIdentify = false;

    // Each side within 2..16384, then scaled down to at most 2^25 pixels.
    static Size cardSize(std::int64_t width, std::int64_t height);
    // The card for `spec`; null when no picture could be made. Needs a QGuiApplication.
    static std::shared_ptr<const ScreenTestCard> render(const TestCardSpec &spec);
    // The moving bar `seconds` after the card was shown: one pass every 2 seconds.
    static Bar sweep(std::int64_t width, double seconds);
    // "Fatia 2 · E 0,0 1920×1080 → S 1920,0 · 90°".
    static std::string sliceName(const OutputSlice &slice, std::int64_t number, std::int64_t outX, std::int64_t outY);
};

} // namespace dorv
