#include "DorvCore/led3d/Led3DViewTexts.h"

#include "DorvCore/led3d/Led3DPanel.h"
#include "DorvCore/led3d/Led3DScene.h"

#include <charconv>

namespace dorv::Led3DPanels {

std::string meters(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (error != std::errc())
        return "0,00";
    std::string text(buffer, end);
    for (char &c : text)
        if (c == '.')
            c = ',';
    return text;
}

namespace {

// Millions with one decimal and a decimal comma.
std::string millions(std::int64_t count) {
    char buffer[64];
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

std::string autoSummary(std::int64_t cw, std::int64_t ch) {
    const Led3DPanel &panel = defaultPanel();
    const double wm = double(cw) * double(panel.widthMm) / double(panel.pixelsW) / 1000;
    const double hm = double(ch) * double(panel.heightMm) / double(panel.pixelsH) / 1000;
    return "Automática: o canvas inteiro (" + std::to_string(cw) + " × " + std::to_string(ch) + " px) em placas de " +
           std::to_string(panel.widthMm) + " mm com " + std::to_string(panel.pixelsW) + " px, " + meters(wm) + " × " +
           meters(hm) + " m. Adicione uma tela para dizer o tamanho real.";
}

} // namespace dorv::Led3DPanels
