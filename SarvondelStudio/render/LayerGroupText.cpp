/*
 * Builds the one-line text form of a layer group: a dim group shows only its opacity, while any
 * other group lists its input and output layer ranges, mix, opacity and blend name, with each
 * number written by the helper below.
 */
#include "SarvondelStudio/render/LayerGroupText.h"

#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/util/FadeMath.h"
#include "SarvondelStudio/render/FrameCompositor.h"

#include <algorithm>
#include <charconv>

namespace dorv {
namespace {

// The shortest text that reads back to the same value, with ".0" kept on whole values.
std::string number(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_not_of("-0123456789") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

std::string description(const LayerGroup &group) {
    if (group.kind == LayerGroupKind::dim)
        return "dim " + number(group.opacity);
    // The mix is quantised first and then clamped. A stored mix of 1.3 is written as "mix 1.0",
    // and -0.2 as "mix 0.0".
    double mix = std::clamp(FadeMath::quantize(group.mix), 0.0, 1.0);
    std::string text = "layers ";
    text += std::to_string(group.start) + "+" + std::to_string(group.count);
    text += " \u2192 ";
    text += std::to_string(group.inStart) + "+" + std::to_string(group.inCount);
    text += " mix " + number(mix);
    text += " op " + number(group.opacity);
    text += " ";
    text += CompositionOptions::blendName(group.blend);
    return text;
}

} // namespace dorv
