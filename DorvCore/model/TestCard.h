#pragma once
// The generated test picture used to line up LED walls, projectors and outputs: colour bars, grey steps,
// ramps, a circle, a pixel grid, edge and corner labels, a title, a running time code with frame-cadence
// boxes and two moving bars. `TestCard` lays the picture out for one size; the painter draws the static
// parts once and the moving parts every program frame where this layout says.
//
// A wide picture is cut into about square blocks (1 to 16), each carrying a complete card; the grid, the
// labels and the moving bars span the whole picture. A test card enters a project as a composite input
// with one pattern layer whose source is "card".
#include "DorvCore/util/PixelRect.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

struct LayerData;
class CompositeLayer;

// A solid fill: a rectangle and a 0xAARRGGBB colour.
struct TestCardFill {
    PixelRect rect;
    std::uint32_t argb = 0;
    bool operator==(const TestCardFill &) const = default;
};

struct TestCard {
    static constexpr std::string_view defaultName = "Cartão de teste";
    static constexpr std::string_view source = "card";
    static constexpr double sweepSpeed = 960.0; // pixels per second
    static constexpr std::int64_t minorGrid = 100;
    static constexpr std::int64_t majorGrid = 500;
    static constexpr std::int64_t cadenceBoxes = 10;
    static constexpr std::int64_t graySteps = 11;
    static constexpr std::uint32_t background = 0xFF232323;
    static constexpr std::uint32_t minorLine = 0xFF3A3A3A;
    static constexpr std::uint32_t majorLine = 0xFF8A8A8A;
    static constexpr std::uint32_t plate = 0xFF101010;
    static constexpr std::uint32_t plateBorder = 0xFF606060;
    static constexpr std::uint32_t lit = 0xFFFFFFFF;
    static constexpr std::uint32_t unlit = 0xFF404040;
    static constexpr std::uint32_t sweep = 0xFFFFFFFF;
    // 75 % bars: white, yellow, cyan, green, magenta, red, blue.
    static constexpr std::array<std::uint32_t, 7> barColors{0xFFBFBFBF, 0xFFBFBF00, 0xFF00BFBF, 0xFF00BF00,
                                                            0xFFBF00BF, 0xFFBF0000, 0xFF0000BF};
    // End colours of the four ramps, each drawn from opaque black at its left: white, red, green, blue.
    static constexpr std::array<std::uint32_t, 4> rampColors{0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    static constexpr std::string_view topLabel = "▲ TOPO";
    static constexpr std::string_view bottomLabel = "▼ BASE";
    static constexpr std::string_view leftLabel = "◀ ESQUERDA";
    static constexpr std::string_view rightLabel = "DIREITA ▶";

    std::int64_t width = 16;  // at least 16
    std::int64_t height = 16; // at least 16
    std::int64_t blocks = 1;  // 1 to 16
    std::int64_t sweepThickness = 4;
    std::int64_t glyphHeight = 8; // of the time code
    std::int64_t digitWidth = 5;
    std::int64_t colonWidth = 2;
    std::int64_t cadenceSize = 4;

    TestCard(std::int64_t width, std::int64_t height);

    // A pattern layer whose source is exactly "card".
    static bool isCard(const LayerData &layer);
    // The same, reading kind and then source each under the layer's lock.
    static bool isCard(const CompositeLayer &layer);

    // Block indices run from 0 to blocks - 1.
    PixelRect block(std::int64_t i) const;
    std::vector<TestCardFill> bars(std::int64_t i) const;
    std::vector<TestCardFill> steps(std::int64_t i) const;
    // The four ramp bands, top to bottom, each with its end colour.
    std::vector<TestCardFill> ramps(std::int64_t i) const;
    struct Circle {
        double x = 0;
        double y = 0;
        double radius = 0;
        bool operator==(const Circle &) const = default;
    };
    Circle circle(std::int64_t i) const;
    PixelRect title(std::int64_t i) const;
    // Two lines, and a third naming the block when there are several.
    std::vector<std::string> titleLines(std::int64_t i, double fps) const;
    // "25", "29,97".
    static std::string fpsText(double fps);
    // "1920, 1080" for the bottom right corner.
    std::string cornerLabel(bool right, bool bottom) const;
    PixelRect time(std::int64_t i) const;
    PixelRect cadence(std::int64_t i, std::int64_t j) const;
    PixelRect cadenceRow(std::int64_t i) const;
    // The lit box, 0 to 9, also for negative frames.
    static std::int64_t cadenceIndex(std::int64_t frame);
    // The moving bars at a frame: 960 pixels per second whatever the rate, restarting at the edge and cut
    // there.
    PixelRect verticalSweep(std::int64_t frame, double fps) const;
    PixelRect horizontalSweep(std::int64_t frame, double fps) const;
    // "HH:MM:SS:FF" of a time of day in seconds.
    static std::string timecode(double seconds, double fps);

private:
    struct Span {
        std::int64_t x0, x1, bw, left, sw;
    };
    Span span(std::int64_t i) const;
};

} // namespace dorv
