/*
 * Implements the computed texts of the grid records and the grid's short display texts, all built
 * from the records' own fields and the composition parsers and formatters. Every method here only
 * reads state, except `setItem`, which stores the cell's input and always announces through the
 * record, so both the record's watchers and the grid's sink hear it.
 */
#include "SarvondelStudio/grid/GridRecords.h"

#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/NumberText.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"


namespace dorv {

// Each row keeps the same spacing: the cell is 4 points wider than the thumbnail and the row 24
// points taller, so P gives 92+4=96 and 52+24=76, and G gives 160+4=164 and 90+24=114.
GridMetrics GridMetrics::of(const std::string &letter) {
    if (letter == "P")
        return {"P", 92, 52, 96, 76};
    if (letter == "G")
        return {"G", 160, 90, 164, 114};
    return {"M", 120, 68, 124, 92};
}

// Both parts are upper-cased, so the same pair always gives the same key. The layer comes first,
// so swapping the two ids gives a different key.
std::string cellKey(const Uuid &layerId, const Uuid &columnId) {
    return layerId.toUpperString() + ":" + columnId.toUpperString();
}

// A name that is only whitespace counts as unnamed, because `trimmed` is empty. In that case the
// title from `columnTitle` is returned without the number prefix.
std::string CompositionColumnViewModel::headerText() const {
    std::string title = CompositionText::columnTitle(name(), number());
    if (!CompositionText::trimmed(name()).empty())
        return std::to_string(number()) + " · " + title;
    return title;
}

// A fade with 0 or negative milliseconds also shows "Corte". A fade of 250 ms shows "Fade 0,25 s".
std::string CompositionLayerViewModel::transitionLabel() const {
    if (CompositionOptions::parseTransition(transition()) == CompositionOptions::transitionCut || transitionMs() <= 0)
        return "Corte";
    return "Fade " + CompositionUIText::seconds(transitionMs());
}

std::string CompositionLayerViewModel::autopilotTip() const {
    return CompositionUIText::autopilotTip(autopilot(), autopilotWhen(), autopilotAfter());
}

CompositionCellViewModel::CompositionCellViewModel(const Uuid &layerId, const Uuid &columnId, GridChangeSink *sink)
    : GridRecord(sink), id(cellKey(layerId, columnId)), layerId(layerId), columnId(columnId) {}

// Unlike a GridField, there is no equality check, so assigning the same input again still
// announces.
void CompositionCellViewModel::setItem(std::shared_ptr<MediaItemViewModel> item) {
    item_ = std::move(item);
    announce();
}

// An empty cell has no name at all, even when `cellName` is set. The cell's own name is passed as
// a view into the stored field, and `cellTitle` chooses between it and the input's name.
std::string CompositionCellViewModel::displayName() const {
    if (!item_)
        return {};
    std::optional<std::string_view> own;
    if (cellName())
        own = *cellName();
    return CompositionText::cellTitle(own, item_->name());
}

// Only file inputs with a rating get a tag. The text is cut at the first " · ", so "H.264 · 1080p"
// gives "H.264", or "⚠ H.264" when the rating is heavy. Without a separator, the whole text is
// kept.
std::string CompositionCellViewModel::codecTag() const {
    if (!item_ || item_->model->kind != MediaKind::file || item_->codecRating() == CodecRating::none)
        return {};
    const std::string &text = item_->codecText();
    std::string piece = text.substr(0, text.find(" · "));
    if (piece.empty())
        return {};
    return item_->codecRating() == CodecRating::heavy ? "⚠ " + piece : piece;
}

// For layer 2, column 3, the label is "Célula 2·3", followed by " Intro" when the cell's display
// name is "Intro".
std::string CompositionCellViewModel::accessibilityLabel() const {
    std::string label = "Célula " + std::to_string(layerNumber()) + "·" + std::to_string(columnNumber());
    std::string name = displayName();
    return name.empty() ? label : label + " " + name;
}

// Any play mode that is not one of the two once-modes, unknown texts included, shows the loop
// glyph.
std::string CompositionCellViewModel::playModeGlyph() const {
    auto mode = CompositionOptions::parsePlayMode(playMode());
    if (mode == CompositionOptions::playOnceClear)
        return "⇥";
    if (mode == CompositionOptions::playOnceHold)
        return "⏹";
    return "⟲";
}

namespace CompositionUIText {

// The singular form is used only for exactly 1, so 0 layers reads "0 camadas".
std::string gridSummary(int layers, int columns, int playing) {
    return std::to_string(layers) + " camada" + (layers == 1 ? "" : "s") + " × " + std::to_string(columns) + " coluna" +
           (columns == 1 ? "" : "s") + " · " + std::to_string(playing) + " tocando";
}

std::optional<std::string> autopilotBadge(const std::string &mode) {
    auto parsed = CompositionOptions::parseAutopilot(mode);
    if (parsed == CompositionOptions::autopilotNext)
        return "AP →";
    if (parsed == CompositionOptions::autopilotRandom)
        return "AP ⤮";
    if (parsed == CompositionOptions::autopilotFirst)
        return "AP ⇤";
    return std::nullopt;
}

// Counts below 1 are shown as 1. Any `when` text that is neither loops nor seconds reads as the
// end of the clip.
std::string autopilotTip(const std::string &mode, const std::string &when, int after) {
    std::string label(CompositionOptions::autopilotLabel(mode));
    auto w = CompositionOptions::parseAutopilotWhen(when);
    int n = after > 1 ? after : 1;
    if (w == CompositionOptions::whenLoops)
        return "Autopilot: " + label + " · depois de " + std::to_string(n) + " volta(s)";
    if (w == CompositionOptions::whenSeconds)
        return "Autopilot: " + label + " · depois de " + std::to_string(n) + " s";
    return "Autopilot: " + label + " · no fim do clipe";
}

// The division is in floating point, so 1500 ms gives 1.5 before formatting with at most two
// decimals.
std::string seconds(int ms) {
    return NumberText::commaDecimal(ms / 1000.0, 2) + " s";
}

} // namespace CompositionUIText

} // namespace dorv
