/*
 * Builds the Portuguese note a 3D view shows when its screens need more vertices than the scene
 * builds, with both counts in millions.
 */
#include "DorvCore/led3d/Led3DViewTexts.h"

#include "DorvCore/led3d/Led3DScene.h"

#include <charconv>

namespace dorv::Led3DPanels {

namespace {

// Millions with one decimal and a decimal comma.
std::string millions(std::int64_t count) {
    char buffer[64];
    // Fixed notation with one decimal: 12,345,678 prints "12.3", which becomes "12,3" below. A
    // failed conversion prints "0".
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, double(count) / 1e6, std::chars_format::fixed, 1);
    std::string text = error == std::errc() ? std::string(buffer, end) : "0";
    for (char &c : text)
        if (c == '.')
            c = ',';
    return text;
}

} // namespace

std::string tooLarge(std::int64_t vertices) {
    return "Telas grandes demais para a vista 3D: " + millions(vertices) + " milhões de vértices, e o limite é " +
           millions(Led3DScene::maxVertices) + " milhões. Diminua o número de placas.";
}

} // namespace dorv::Led3DPanels
