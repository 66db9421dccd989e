/*
 * Builds the panel catalogue and the operator texts (in Portuguese) about screens, canvas and
 * import. Numbers pass through NumberText and then have their decimal point swapped for a comma.
 * of() matches a screen to a catalogue row by its cabinet figures, preferring the row named by the
 * screen's model. shapeNote joins short pieces about seams, bends and front columns, each present
 * only when the screen's data supports it.
 */
#include "DorvCore/led3d/Led3DPanel.h"

#include "DorvCore/led3d/Led3DScreen.h"
#include "DorvCore/util/NumberText.h"
#include "DorvCore/util/TextTrim.h"

#include <cmath>

namespace dorv::Led3DPanels {

namespace {

using NumberText::integer;

std::string withComma(std::string text) {
    // Example: "2.50" becomes "2,50".
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

// An angle to one decimal, halves away from zero, without a decimal when whole: 3°, 2,5°, -1°.
std::string angleText(double degrees) {
    // Example: 2.46 rounds to 2.5 and reads "2,5°", while 2.96 rounds to 3.0 and, being whole,
    // reads "3°".
    double r = std::round(10 * degrees) / 10;
    return withComma(NumberText::fixed(r, r == std::trunc(r) ? 0 : 1)) + "°";
}

bool sameCabinet(const Led3DPanel &panel, const Led3DScreen &screen) {
    // All five figures must be exactly equal; the name plays no part.
    return panel.pixelsW == screen.cabinetPixelsW && panel.pixelsH == screen.cabinetPixelsH &&
           panel.widthMm == screen.cabinetWidthMm && panel.heightMm == screen.cabinetHeightMm &&
           panel.depthMm == screen.cabinetDepthMm;
}

std::optional<std::string> seamPiece(const Led3DScreen &screen) {
    const auto &seams = screen.seams;
    // Seams count only with one value per gap between columns; 5 columns need 4.
    if (!seams || seams->empty() || std::int64_t(seams->size()) != screen.columnCount() - 1)
        return std::nullopt;
    double lo = seams->front(), hi = seams->front();
    for (double value : *seams) {
        if (value < lo)
            lo = value;
        if (value > hi)
            hi = value;
    }
    return "ângulo por emenda, de " + angleText(lo) + " a " + angleText(hi);
}

std::optional<std::string> bendPiece(const Led3DScreen &screen) {
    auto bends = screen.bendAngles();
    if (!bends || bends->empty())
        return std::nullopt;
    const double first = bends->front();
    // Bends within 1e-9 of the first count as equal, which gives the per-panel wording.
    bool even = std::all_of(bends->begin(), bends->end(), [&](double b) { return std::abs(b - first) <= 1e-9; });
    if (!even)
        return "placa flexível";
    return "placa flexível, " + angleText(first) + " em cada placa";
}

std::optional<std::string> frontPiece(const Led3DScreen &screen) {
    auto front = screen.frontColumns();
    if (!front)
        return std::nullopt;
    // The first value is shown plus one and the second as is, so a pair {2, 5} reads "colunas 3 a
    // 5".
    return "colunas " + integer(front->first + 1) + " a " + integer(front->second) + " de frente";
}

} // namespace

const std::vector<Led3DPanel> &all() {
    // Order matters: defaultPanel takes position 7, and of() returns the first row whose figures
    // match a screen.
    static const std::vector<Led3DPanel> rows{
        {"Absen NT V2 P1.9", 256, 256, 500, 500, 75},
        {"Absen NT V2 P1.9 · Quina", 256, 256, 500, 500, 75},
        {"Absen Polaris Pro P2.5", 200, 200, 500, 500, 88},
        {"Absen NT P2.9", 168, 168, 500, 500, 80},
        {"Absen NT P2.9 · Flexível", 168, 168, 500, 500, 80},
        {"Absen NT P2.9 · Quina", 168, 168, 500, 500, 80},
        {"Absen NT P2.9 · 0,5×1 m", 168, 336, 500, 1000, 80},
        {"Absen Polaris V10 P2.9", 168, 168, 500, 500, 88},
        {"Absen Polaris V10 P2.9 · Quina", 168, 168, 500, 500, 88},
        {"LiteVision P2.9", 168, 168, 500, 500, 90},
        {"Absen D3V P3.9", 128, 128, 500, 500, 100},
    };
    return rows;
}

const Led3DPanel &defaultPanel() {
    return all()[7];
}

std::optional<Led3DPanel> find(const std::optional<std::string> &name) {
    // No name, or a name not in the catalogue, finds nothing; the comparison is exact.
    if (!name)
        return std::nullopt;
    for (const auto &panel : all())
        if (panel.name == *name)
            return panel;
    return std::nullopt;
}

std::optional<Led3DPanel> of(const Led3DScreen &screen) {
    // A named model is kept only while its figures still match the screen. Otherwise the earliest
    // row with the same figures wins, even when it has a different name.
    if (auto named = find(screen.model); named && sameCabinet(*named, screen))
        return named;
    for (const auto &panel : all())
        if (sameCabinet(panel, screen))
            return panel;
    return std::nullopt;
}

std::string screenName(const Led3DScreen &screen, std::size_t index) {
    if (screen.name) {
        std::string_view trimmed = TextTrim::whitespace(*screen.name);
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    // The fallback is one-based: index 0 gives "Tela 1".
    return "Tela " + std::to_string(index + 1);
}

std::string summary(const Led3DScreen &screen) {
    return integer(screen.columnCount()) + " × " + integer(screen.rowCount()) + " placas · " + meters(screen.width()) +
           " × " + meters(screen.height()) + " m · " + integer(screen.canvasWidth()) + " × " +
           integer(screen.canvasHeight()) + " px";
}

std::string meters(double value) {
    return withComma(NumberText::fixed(value, 2));
}

std::string autoSummary(std::int64_t canvasWidth, std::int64_t canvasHeight) {
    const Led3DPanel &panel = defaultPanel();
    // Metres are pixels × panel millimetres / panel pixels / 1000. For a panel 500 mm and 168 px
    // wide, 1920 px give about 5.71 m, shown as 5,71.
    double widthM = double(canvasWidth) * double(panel.widthMm) / double(panel.pixelsW) / 1000;
    double heightM = double(canvasHeight) * double(panel.heightMm) / double(panel.pixelsH) / 1000;
    return "Automática: o canvas inteiro (" + integer(canvasWidth) + " × " + integer(canvasHeight) +
           " px) em placas de " + integer(panel.widthMm) + " mm com " + integer(panel.pixelsW) + " px, " +
           meters(widthM) + " × " + meters(heightM) + " m. Adicione uma tela para dizer o tamanho real.";
}

std::optional<std::string> canvasWarning(const Led3DScreen &screen, std::int64_t canvasWidth,
                                         std::int64_t canvasHeight) {
    // Compared as room left from the corner, so that no sum of stored values can overflow.
    bool inside = screen.canvasX >= 0 && screen.canvasY >= 0 && screen.canvasWidth() <= canvasWidth - screen.canvasX &&
                  screen.canvasHeight() <= canvasHeight - screen.canvasY;
    // A negative corner also counts as outside. Example: canvas 1920 wide, x 1800 and width 200
    // gives 200 > 120, so the warning shows.
    if (inside)
        return std::nullopt;
    return "Passa do canvas (" + integer(canvasWidth) + " × " + integer(canvasHeight) +
           " px): o que fica fora aparece preto.";
}

std::string importReplace(std::size_t current, std::size_t incoming) {
    // Singular or plural wording depends on each count being exactly 1.
    std::string mine = current == 1 ? "a tela" : "as " + std::to_string(current) + " telas";
    std::string theirs = incoming == 1 ? "pela" : "pelas " + std::to_string(incoming);
    return "Trocar " + mine + " deste projeto " + theirs + " do arquivo? O Desfazer traz as de agora de volta.";
}

std::optional<std::string> importCanvasNote(std::int64_t fileWidth, std::int64_t fileHeight, std::int64_t canvasWidth,
                                            std::int64_t canvasHeight) {
    // There is no note when the file gave no usable size (parse stores unknown as 0) or when it
    // equals the project's canvas.
    if (fileWidth < 1 || fileHeight < 1 || (fileWidth == canvasWidth && fileHeight == canvasHeight))
        return std::nullopt;
    return "O pixel map da calculadora tem " + integer(fileWidth) + " × " + integer(fileHeight) +
           " px, e o canvas deste projeto, " + integer(canvasWidth) + " × " + integer(canvasHeight) +
           " px: cada tela mostra a parte dela no canvas do projeto, e o que passar dele aparece preto. Para a "
           "imagem bater com a da calculadora, use a mesma resolução no projeto.";
}

std::optional<std::string> shapeNote(const Led3DScreen &screen) {
    std::string pieces;
    // Pieces appear in the order seams, bends, front, joined by "; "; absent pieces are skipped.
    for (auto piece : {seamPiece(screen), bendPiece(screen), frontPiece(screen)}) {
        if (!piece)
            continue;
        if (!pieces.empty())
            pieces += "; ";
        pieces += *piece;
    }
    // A screen with none of the three pieces gets no note.
    if (pieces.empty())
        return std::nullopt;
    return "Formato da Sarvondel Calculator: " + pieces + ". Digitar a curva ou mudar as colunas volta a uma curva só.";
}

} // namespace dorv::Led3DPanels
