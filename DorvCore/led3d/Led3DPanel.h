#pragma once
// The LED cabinet catalogue, the size limits of a screen and every operator text of the LED 3D views and
// the screens editor that depends on the model (Brazilian Portuguese, decimal comma, locale-free). Pure
// data and functions, any thread.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

class Led3DScreen;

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

// The eleven catalogue rows in menu order; built on first use.
const std::vector<Led3DPanel> &all();
// The cabinet of a new screen and of the automatic screen: row 8.
const Led3DPanel &defaultPanel();
// The menu entry after the catalogue rows, for a cabinet that matches no row.
inline constexpr std::string_view custom = "Personalizado";

// The first row named exactly `name` (case and accents count), or none.
std::optional<Led3DPanel> find(const std::optional<std::string> &name);
// The row a screen uses: the row its model names when the five cabinet numbers agree, else the first row
// with those numbers, else none ("Personalizado").
std::optional<Led3DPanel> of(const Led3DScreen &screen);

inline constexpr std::string_view windowTitle = "Telas de LED em 3D";
inline constexpr std::string_view toggleTip =
    "Ver as telas de LED em 3D, no tamanho real (⚙ diz o tamanho, a curva e o lugar de cada uma)";
inline constexpr std::string_view hint = "Arraste: girar · botão direito ou Shift: mover · roda: zoom · 2 cliques: volta";
inline constexpr std::string_view lookHint =
    "Arraste: virar a câmera · botão direito ou Shift: mover · roda: lente · 2 cliques: volta";
inline constexpr std::string_view slaveTip = "No slave as telas vêm do master";
inline constexpr std::string_view importButton = "Importar da calculadora…";
inline constexpr std::string_view importTip =
    "Traz as telas do 3D da Sarvondel Calculator: o arquivo .telas3d do botão “Exportar as telas pro Sarvondel "
    "Studio”, embaixo da pré-visualização";
inline constexpr std::string_view importFileType = "Telas 3D da Sarvondel Calculator";
inline constexpr std::string_view importNotFile = "Este arquivo não é das Telas 3D da Sarvondel Calculator (o .telas3d "
                                                  "do botão “Exportar as telas pro Sarvondel Studio”).";
inline constexpr std::string_view importNewer = "Este arquivo foi feito por uma versão mais nova da Sarvondel "
                                                "Calculator: atualize o Sarvondel Studio para importá-lo.";
inline constexpr std::string_view importEmpty = "O arquivo não tem nenhuma tela.";

// The screen's trimmed name, or "Tela <index + 1>" when it has none.
std::string screenName(const Led3DScreen &screen, std::size_t index);
// "4 × 3 placas · 2,00 × 1,50 m · 672 × 504 px" from the clamped counts and sizes.
std::string summary(const Led3DScreen &screen);
// Metres with two decimals and a comma: 2.5 gives "2,50".
std::string meters(double value);
// What the 3D view shows when the project has no screen: the whole canvas in default cabinets.
std::string autoSummary(std::int64_t canvasWidth, std::int64_t canvasHeight);
// The warning for a screen whose pixels leave the canvas, or none.
std::optional<std::string> canvasWarning(const Led3DScreen &screen, std::int64_t canvasWidth,
                                         std::int64_t canvasHeight);
// The question before an import replaces the project's screens.
std::string importReplace(std::size_t current, std::size_t incoming);
// The note after an import whose pixel map differs from the canvas, or none (also for an unknown map).
std::optional<std::string> importCanvasNote(std::int64_t fileWidth, std::int64_t fileHeight, std::int64_t canvasWidth,
                                            std::int64_t canvasHeight);
// What a calculator shape (seams, bends, front columns) does to the screen, or none without one.
std::optional<std::string> shapeNote(const Led3DScreen &screen);

} // namespace Led3DPanels

} // namespace dorv
