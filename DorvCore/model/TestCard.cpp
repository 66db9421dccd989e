/*
 * Computes the test card's geometry from its pixel size. The constructor fixes the block count,
 * the sweep thickness and the time-code glyph sizes once. Every per-block element method then
 * derives its rectangles from the private span of that block. Coordinates are rounded with halves
 * going up, so neighbouring parts meet without gaps. The moving bars take a frame and a rate and
 * are worked out anew on each call, while the static helpers format the rate, the time code and
 * the cadence index without needing a card.
 */
#include "DorvCore/model/TestCard.h"

#include "DorvCore/model/CompositeLayer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace dorv {

namespace {

// Halves upwards.
double up(double value) {
    // floor(x + 0.5) sends halves upward for negatives too: 2.5 gives 3 and -2.5 gives -2.
    return std::floor(value + 0.5);
}
std::int64_t round(double value) {
    return std::int64_t(up(value));
}

// The sweep position p modulo `size`, kept in floating point so that no frame number can overflow.
std::int64_t sweepOffset(std::int64_t frame, double fps, std::int64_t size) {
    // The negated test also treats a NaN rate like zero, leaving the bar at offset 0.
    if (!(fps > 0))
        return 0;
    // Negative frames count as frame 0. Frame 30 at 25 fps is 30 / 25 × 960 = 1152 px, which stays
    // 1152 on a 1920-wide card and wraps to 152 on a 1000-wide one.
    double p = std::floor(double(std::max<std::int64_t>(frame, 0)) / fps * TestCard::sweepSpeed);
    return std::int64_t(std::fmod(p, double(size)));
}

} // namespace

TestCard::TestCard(std::int64_t w, std::int64_t h) {
    width = std::max<std::int64_t>(w, 16);
    height = std::max<std::int64_t>(h, 16);
    const double W = double(width);
    const double H = double(height);
    // 1920x1080 gives round(1.78) = 2 blocks; a picture more than twice as tall as wide rounds to
    // 0 and is clamped to 1.
    blocks = std::clamp<std::int64_t>(round(W / H), 1, 16);
    // Scaled to the shorter side, so 1080 gives 8, and never thinner than 4.
    sweepThickness = std::max<std::int64_t>(round(std::min(W, H) * 8 / 1080), 4);
    std::int64_t g = round(H * 0.11);
    std::int64_t d = round(double(g) * 0.6);
    std::int64_t c = round(double(g) * 0.3);
    // The time code is 8 digits and 3 colons wide: shrink it when it would not fit in a block.
    std::int64_t t = 8 * d + 3 * c;
    std::int64_t b = width / blocks;
    // At 1920x1080, g is 119, d is 71 and c is 36, so t = 676 fits within 0.9 × 960. At 100x1080
    // it does not fit, so g becomes round(119 × 0.9 × 100 / 676) = 16, d becomes 10 and c becomes
    // 5.
    if (double(b) * 0.9 < double(t)) {
        g = std::max<std::int64_t>(round(double(g) * 0.9 * double(b) / double(t)), 8);
        d = round(double(g) * 0.6);
        c = round(double(g) * 0.3);
    }
    glyphHeight = g;
    digitWidth = d;
    colonWidth = c;
    // The cadence boxes follow the colon width but keep at least 4 px.
    cadenceSize = std::max<std::int64_t>(c, 4);
}

bool TestCard::isCard(const LayerData &layer) {
    return layer.kind == LayerSourceKind::pattern && layer.source == source;
}

bool TestCard::isCard(const CompositeLayer &layer) {
    return layer.get(&LayerData::kind) == LayerSourceKind::pattern && layer.get(&LayerData::source) == source;
}

TestCard::Span TestCard::span(std::int64_t i) const {
    Span s;
    // Edges are rounded from exact fractions, so blocks tile the width without gaps while their
    // widths may differ by a pixel. For block 0 of a 1920-wide card in 2 blocks: x0 is 0, x1 is
    // 960, the margin is 38, left is 38 and sw is 884.
    s.x0 = round(double(i) * double(width) / double(blocks));
    s.x1 = round(double(i + 1) * double(width) / double(blocks));
    s.bw = s.x1 - s.x0;
    std::int64_t m = round(double(s.bw) * 0.04);
    s.left = s.x0 + m;
    s.sw = (s.x1 - m) - s.left;
    return s;
}

PixelRect TestCard::block(std::int64_t i) const {
    Span s = span(i);
    return PixelRect{s.x0, 0, s.bw, height};
}

std::vector<TestCardFill> TestCard::bars(std::int64_t i) const {
    Span s = span(i);
    std::int64_t y0 = round(double(height) * 0.1);
    std::int64_t y1 = round(double(height) * 0.2);
    std::vector<TestCardFill> fills;
    for (std::size_t k = 0; k < barColors.size(); ++k) {
        // The seven bars share the inner span sw, and each edge is rounded from its exact position
        // so that adjacent bars touch.
        std::int64_t a = round(double(k) * double(s.sw) / 7 + double(s.left));
        std::int64_t b = round(double(k + 1) * double(s.sw) / 7 + double(s.left));
        fills.push_back({PixelRect{a, y0, b - a, y1 - y0}, barColors[k]});
    }
    return fills;
}

std::vector<TestCardFill> TestCard::steps(std::int64_t i) const {
    Span s = span(i);
    std::int64_t y0 = round(double(height) * 0.2);
    std::int64_t y1 = round(double(height) * 0.27);
    std::vector<TestCardFill> fills;
    for (std::int64_t k = 0; k < graySteps; ++k) {
        std::int64_t a = round(double(k) * double(s.sw) / 11 + double(s.left));
        std::int64_t b = round(double(k + 1) * double(s.sw) / 11 + double(s.left));
        // Eleven levels run from 0 to 255 in tenths, and step 5 is round(127.5) = 128. Multiplying
        // by 0x010101 puts the level into all three colour bytes.
        auto v = std::uint32_t(round(double(k) * 255 / 10));
        fills.push_back({PixelRect{a, y0, b - a, y1 - y0}, 0xFF000000u + v * 0x010101u});
    }
    return fills;
}

std::vector<TestCardFill> TestCard::ramps(std::int64_t i) const {
    Span s = span(i);
    std::int64_t y0 = round(double(height) * 0.73);
    std::int64_t y1 = round(double(height) * 0.89);
    std::vector<TestCardFill> fills;
    for (std::size_t k = 0; k < rampColors.size(); ++k) {
        // The band from 73 % to 89 % of the height is cut into quarters; at a height of 1080 it
        // runs from 788 to 961, and the first quarter is 788 to 831.
        std::int64_t a = round(double(k) * double(y1 - y0) * 0.25 + double(y0));
        std::int64_t b = round(double(k + 1) * double(y1 - y0) * 0.25 + double(y0));
        fills.push_back({PixelRect{s.left, a, s.sw, b - a}, rampColors[k]});
    }
    return fills;
}

TestCard::Circle TestCard::circle(std::int64_t i) const {
    Span s = span(i);
    // Block 0 of 1920x1080 gives a centre of (480, 540) and a radius of 0.45 × 960 = 432.
    return {double(s.x0) + double(s.bw) * 0.5, double(height) * 0.5, double(std::min(height, s.bw)) * 0.45};
}

PixelRect TestCard::title(std::int64_t i) const {
    Span s = span(i);
    std::int64_t tw = round(double(s.bw) * 0.8);
    std::int64_t y = round(double(height) * 0.3);
    // The title is 80 % of the block wide and centred, running from 30 % to 43 % of the height; a
    // 960-wide block at a height of 1080 gives 768 × 140 at y = 324.
    return PixelRect{s.x0 + (s.bw - tw) / 2, y, tw, round(double(height) * 0.43) - y};
}

std::vector<std::string> TestCard::titleLines(std::int64_t i, double fps) const {
    std::vector<std::string> lines{"SARVONDEL STUDIO · CARTÃO DE TESTE", std::to_string(width) + " × " +
                                                                             std::to_string(height) + " px · " +
                                                                             fpsText(fps) + " fps"};
    // A single block needs no line naming its position.
    if (blocks >= 2) {
        Span s = span(i);
        lines.push_back("bloco " + std::to_string(i + 1) + " de " + std::to_string(blocks) + " · x " +
                        std::to_string(s.x0) + " a " + std::to_string(s.x1));
    }
    return lines;
}

std::string TestCard::fpsText(double fps) {
    double r = up(fps);
    // 29.97 is not within 0.005 of 30, so it gets two decimals with a comma and prints as 29,97,
    // while 25.001 prints as 25. The 1e15 bound keeps the conversion to int64 in range.
    if (std::abs(fps - r) < 0.005 && std::abs(r) < 1e15)
        return std::to_string(std::int64_t(r));
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, fps, std::chars_format::fixed, 2);
    std::string text(buffer, result.ptr);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

std::string TestCard::cornerLabel(bool right, bool bottom) const {
    return std::to_string(right ? width : 0) + ", " + std::to_string(bottom ? height : 0);
}

PixelRect TestCard::time(std::int64_t i) const {
    Span s = span(i);
    std::int64_t t = 8 * digitWidth + 3 * colonWidth;
    // The rectangle is centred in the block at 46 % of the height, with the width that the
    // constructor checked against the block.
    return PixelRect{s.x0 + (s.bw - t) / 2, round(double(height) * 0.46), t, glyphHeight};
}

PixelRect TestCard::cadence(std::int64_t i, std::int64_t j) const {
    Span s = span(i);
    std::int64_t m = cadenceSize;
    // At 1920x1080, m is 36 and the gap is 12, so the row is 468 wide, starts at x = 246 in the
    // first 960-wide block and sits 18 px below the time code. Small boxes get a gap of 2 and an
    // offset of 4 instead.
    std::int64_t gap = m > 5 ? m / 3 : 2;
    std::int64_t row = 10 * m + 9 * gap;
    std::int64_t x = s.x0 + (s.bw - row) / 2;
    PixelRect code = time(i);
    std::int64_t y = code.y + code.h + (m > 7 ? m / 2 : 4);
    return PixelRect{x + j * (m + gap), y, m, m};
}

PixelRect TestCard::cadenceRow(std::int64_t i) const {
    // The row runs from the left edge of box 0 to the right edge of the last box.
    PixelRect first = cadence(i, 0);
    PixelRect last = cadence(i, cadenceBoxes - 1);
    return PixelRect{first.x, first.y, last.x + last.w - first.x, first.h};
}

std::int64_t TestCard::cadenceIndex(std::int64_t frame) {
    // The C++ remainder keeps the sign of the frame, so adding 10 and taking the remainder again
    // maps -3 to 7.
    return ((frame % 10) + 10) % 10;
}

PixelRect TestCard::verticalSweep(std::int64_t frame, double fps) const {
    std::int64_t x = sweepOffset(frame, fps, width);
    // Near the edge the bar is cut: at x = 1915 on a 1920-wide card, an 8 px bar is drawn 5 px
    // wide.
    return PixelRect{x, 0, std::min(width - x, sweepThickness), height};
}

PixelRect TestCard::horizontalSweep(std::int64_t frame, double fps) const {
    std::int64_t y = sweepOffset(frame, fps, height);
    return PixelRect{0, y, width, std::min(height - y, sweepThickness)};
}

std::string TestCard::timecode(double seconds, double fps) {
    // Rates beyond any real frame rate are limited so that the frame count stays a small integer.
    double r = std::min(up(fps), 1e6);
    // Negative, NaN and infinite times count as 0.
    double t = seconds > 0 && std::isfinite(seconds) ? seconds : 0;
    double whole = std::floor(t);
    // Below 2 fps no frames are counted, so the frame field shows 00.
    double n = r >= 2 ? r : 1;
    double f = std::floor((t - whole) * n);
    // Capping at r - 1 keeps the frame field below the rounded rate. For 3661.5 s at 29.97 fps, r
    // is 30 and f is 15, which prints 01:01:01:15.
    f = r >= 2 ? std::min(f, r - 1) : 0;
    // Only the time of day is shown, so whole days can be dropped before converting to integers.
    auto s = std::int64_t(std::fmod(whole, 86400.0));
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld:%02ld", long(s / 3600 % 24), long(s / 60 % 60), long(s % 60),
                  long(f));
    return text;
}

} // namespace dorv
