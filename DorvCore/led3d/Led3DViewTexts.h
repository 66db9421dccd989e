#pragma once
// The texts of the 3D views and their monitor: the mouse hints, the toggle's and the editor button's help,
// and the note on the automatic screen.
#include <cstdint>
#include <string>
#include <string_view>

namespace dorv::Led3DPanels {

inline constexpr std::string_view toggleTip =
    "Ver as telas de LED em 3D, no tamanho real (⚙ diz o tamanho, a curva e o lugar de cada uma)";
inline constexpr std::string_view hint = "Arraste: girar · botão direito ou ⇧: mover · roda: zoom · 2 cliques: volta";
inline constexpr std::string_view lookHint =
    "Arraste: virar a câmera · botão direito ou ⇧: mover · roda: lente · 2 cliques: volta";
inline constexpr std::string_view slaveTip = "No slave as telas vêm do master";

// Metres with two decimals and a decimal comma (2.5 gives "2,50").
std::string meters(double value);
// Why the 3D view shows no stage: its screens would need `vertices` vertices, more than it draws.
std::string tooLarge(std::int64_t vertices);
// What the automatic screen shows on a canvas of that size, in default panels.
std::string autoSummary(std::int64_t canvasWidth, std::int64_t canvasHeight);

} // namespace dorv::Led3DPanels
