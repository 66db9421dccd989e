#include "DorvCore/led3d/Led3DViewTexts.h"

#include "DorvCore/led3d/Led3DPanel.h"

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

std::string autoSummary(std::int64_t cw, std::int64_t ch) {
    const Led3DPanel &panel = defaultPanel();
    const double wm = double(cw) * double(panel.widthMm) / double(panel.pixelsW) / 1000;
    const double hm = double(ch) * double(panel.heightMm) / double(panel.pixelsH) / 1000;
    return "Automática: o canvas inteiro (" + std::to_string(cw) + " × " + std::to_string(ch) + " px) em placas de " +
           std::to_string(panel.widthMm) + " mm com " + std::to_string(panel.pixelsW) + " px, " + meters(wm) + " × " +
           meters(hm) + " m. Adicione uma tela para dizer o tamanho real.";
}

} // namespace dorv::Led3DPanels
