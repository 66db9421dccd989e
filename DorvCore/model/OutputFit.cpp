/*
 * Builds the operator's one-line status text for how the program canvas lands on a monitor, plus
 * two flags about that fit. `describe` asks `SliceMath::plan` for the draws and then picks one of
 * three texts: the whole canvas letterboxed when there is no layout, slices drawn for a design
 * size that is scaled onto the monitor, or slices drawn at the monitor's own size. `percent`
 * formats the plan's scale with a decimal comma, and the anonymous `size` helper formats every "w
 * × h" pair.
 */
#include "DorvCore/model/OutputFit.h"

#include "DorvCore/model/SliceMath.h"

#include <algorithm>
#include <cmath>

namespace dorv::OutputFit {
namespace {

std::string size(std::int64_t a, std::int64_t b) {
    return std::to_string(a) + " × " + std::to_string(b);
}

} // namespace

std::string percent(double scale) {
    // Rounds to tenths of a percent, half up. For example, 0.6667 gives floor(666.7 + 0.5) = 667,
    // which becomes "66" + ",7" + "%" = "66,7%"; 1.5 gives 1500, so no decimal is shown and the
    // text is "150%".
    double rounded = std::floor(scale * 1000 + 0.5);
    // A non-finite or absurd scale never reaches the integer conversion.
    if (!(std::fabs(rounded) < 1e15))
        rounded = 0;
    auto n = static_cast<std::int64_t>(rounded);
    std::string text = std::to_string(n / 10);
    // The remainder takes the sign of n, so abs keeps a minus sign from appearing after the comma;
    // -0.123 gives -123, shown as "-12,3%".
    if (n % 10 != 0)
        text += "," + std::to_string(std::abs(n % 10));
    return text + "%";
}

Description describe(std::int64_t canvasWidth, std::int64_t canvasHeight, const ScreenLayout *layout,
                     std::int64_t screenWidth, std::int64_t screenHeight, std::string_view monitorLabel) {
    Description result;
    const std::int64_t w = screenWidth;
    const std::int64_t h = screenHeight;
    // With no screen area, both flags stay false and the text stays empty.
    if (w < 1 || h < 1)
        return result;
    const ScreenPlan plan = SliceMath::plan(layout, canvasWidth, canvasHeight, w, h);
    // An empty plan counts as not exact, so exact is never claimed when nothing is drawn.
    const bool allExact = !plan.draws.empty() &&
                          std::all_of(plan.draws.begin(), plan.draws.end(), [](const SliceDraw &d) { return d.exact; });
    const std::string label(monitorLabel);
    result.exact = allExact;

    // Without a layout, the only question is whether the canvas and the monitor sizes are
    // identical; the exact flag still comes from the plan.
    if (!layout) {
        if (canvasWidth == w && canvasHeight == h) {
            result.text = label + ": " + size(w, h) + " ✓ igual ao projeto";
        } else {
            result.text = label + ": " + size(w, h) + " · a imagem de " + size(canvasWidth, canvasHeight) +
                          " é encaixada mantendo a proporção (faixas pretas)";
            result.mismatch = true;
        }
        return result;
    }

    const std::size_t count = layout->slices().size();
    const std::string plural = count == 1 ? "" : "s";
    const std::string note = allExact ? " ✓ pixel a pixel" : " (não fica pixel a pixel)";
    const std::string slices = std::to_string(count) + " fatia" + plural;
    if (plan.scaled) {
        // A layout without its own design side falls back on the monitor's side, so the text still
        // names a size.
        const std::int64_t dw = layout->designWidth().value_or(w);
        const std::int64_t dh = layout->designHeight().value_or(h);
        std::string manner;
        // A scaled plan with a factor of exactly 1 moves the design area without resizing it, so
        // the text says "centralizada".
        if (plan.scale < 1)
            manner = "reduzida" + plural + " para " + percent(plan.scale);
        else if (plan.scale > 1)
            manner = "ampliada" + plural + " para " + percent(plan.scale);
        else
            manner = "centralizada" + plural;
        result.text = label + ": " + slices + " desenhada" + plural + " para " + size(dw, dh) + ", monitor " +
                      size(w, h) + ": " + manner + note;
    } else {
        result.text = label + ": " + size(w, h) + " · " + slices + note;
    }
    // A draw counts as outside when any edge of it passes the monitor's 0..w by 0..h box; for
    // example, x1 = 1930 on a monitor 1920 wide.
    const bool outside = std::any_of(plan.draws.begin(), plan.draws.end(),
                                     [&](const SliceDraw &d) { return d.x0 < 0 || d.y0 < 0 || d.x1 > w || d.y1 > h; });
    if (outside)
        result.text += " · parte fora da tela";
    // With a layout, mismatch follows only whether the plan scales, not whether the draws are
    // exact.
    result.mismatch = plan.scaled;
    return result;
}

} // namespace dorv::OutputFit
