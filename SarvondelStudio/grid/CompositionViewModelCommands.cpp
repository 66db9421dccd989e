// The grid view model's commands of the live show: selecting, firing, ejecting, the live layer values,
// the cells' audio and the keyboard commands.
#include "SarvondelStudio/grid/CompositionViewModel.h"

#include "DorvCore/composition/CompositionKeys.h"
#include "DorvCore/composition/CompositionNavigation.h"
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/composition/CompositionText.h"
#include "SarvondelStudio/grid/CompositionEngine.h"

#include <algorithm>
#include <cmath>

namespace dorv {

namespace {
// Window of the double-fire guard in milliseconds, compared against `clock()` scaled to
// milliseconds. A second click on the same cell 200 ms after an accepted one is dropped; one 400
// ms after it fires.
constexpr double doubleFireMs = 350;
// Every trigger and eject in this file passes this cause, so the engine records them as the
// operator's own actions.
constexpr auto byOperator = SyncEventCause::operator_;

// Turns a slider value into a percent. NaN becomes full (100), and anything else is clamped: 130
// gives 100 and -5 gives 0.
double clampPercent(double value) {
    if (std::isnan(value))
        return 100;
    return std::clamp(value, 0.0, 100.0);
}
} // namespace

// A shift click only toggles the mark and leaves the other marks alone. A plain click clears the
// marks first. When clicks do not fire, or the click landed on the name strip, the cell is only
// selected.
void CompositionViewModel::click(const std::shared_ptr<CompositionCellViewModel> &cell, bool onNameStrip, bool shift) {
    if (!cell || locked())
        return;
    if (shift) {
        toggleMark(cell);
        return;
    }
    clearMarks();
    if (!clickFires_ || onNameStrip) {
        select(cell);
        return;
    }
    // An empty cell is selected as well, and clickFire still runs on it, so the engine's answer
    // for the empty cell reaches the status line through reportFire.
    if (!cell->item())
        select(cell);
    clickFire(cell);
}

void CompositionViewModel::select(const std::shared_ptr<CompositionCellViewModel> &cell) {
    if (!cell || locked())
        return;
    // The engine answers with optional status text, and report puts it on the status line.
    report(host_.engine().select(cell->layerId, cell->columnId));
}

void CompositionViewModel::selectLayer(const std::shared_ptr<CompositionLayerViewModel> &layer) {
    if (!layer || locked())
        return;
    CompositionEngine &engine = host_.engine();
    // With no selected column the first column of the view stands in, so picking a layer still
    // lands on a cell. With no columns at all the engine gets no column.
    std::optional<Uuid> column = engine.selectedColumnId();
    if (!column && !columns_.empty())
        column = columns_.front()->id;
    report(engine.select(layer->id, column));
}

void CompositionViewModel::selectWholeColumn(const std::shared_ptr<CompositionColumnViewModel> &column) {
    if (!column || locked())
        return;
    report(host_.engine().selectWholeColumn(column->id));
}

// The guard is checked and stamped before the locked check, and only accepted clicks move the
// stamp. Clicks every 200 ms: the one at 0 fires, 200 is dropped, 400 (400 ms after 0) fires.
void CompositionViewModel::clickFire(const std::shared_ptr<CompositionCellViewModel> &cell) {
    if (!cell)
        return;
    double now = clock() * 1000;
    if (lastFire_ && lastFire_->first == cell->id && now - lastFire_->second < doubleFireMs)
        return;
    lastFire_ = std::make_pair(cell->id, now);
    if (locked())
        return;
    reportFire(host_.engine().triggerCell(cell->layerId, cell->columnId, byOperator));
}

void CompositionViewModel::reportFire(const std::optional<std::string> &text) {
    if (!text)
        return;
    // The engine's empty-cell text is swapped for the empty-selection text on the status line.
    if (*text == CompositionText::emptyCell)
        host_.setStatus(std::string(CompositionText::emptySelection));
    else
        host_.setStatus(*text);
}

// The number is 1-based within the tab in view: 3 fires `columns[2]`. Zero, negatives or numbers
// past the last column are refused with the number in the text.
void CompositionViewModel::fireColumnNumber(int number) {
    auto view = shown();
    if (!view || locked())
        return;
    if (number < 1 || number > int(view->columns.size())) {
        host_.setStatus(CompositionText::noColumnNumber(number));
        return;
    }
    report(host_.engine().triggerColumn(view->columns[std::size_t(number - 1)]->id, byOperator));
}

void CompositionViewModel::moveSelection(int dRow, int dCol) {
    auto view = shown();
    if (!view || locked())
        return;
    CompositionEngine &engine = host_.engine();
    // A purely horizontal move while a whole column is selected (a column but no layer) moves the
    // whole-column selection, clamped to the ends. With 4 columns at index 3, +1 gives target 3,
    // so nothing is reselected but the view still scrolls.
    if (dRow == 0 && !engine.selectedLayerId() && engine.selectedColumnId()) {
        // A negative index means the selected column is not in the tab in view; the move then
        // falls through to cell navigation.
        int i = CompositionRules::columnIndex(*view, *engine.selectedColumnId());
        if (i >= 0) {
            int target = std::clamp(i + dCol, 0, int(view->columns.size()) - 1);
            const Uuid targetId = view->columns[std::size_t(target)]->id;
            if (target != i)
                report(engine.selectWholeColumn(targetId));
            // Without layers there is no row to scroll to.
            if (layers_.empty())
                return;
            // The scroll targets the first layer row in the target column and asks for no vertical
            // scroll.
            requestScroll(layers_.front()->id, targetId, false);
            return;
        }
    }
    // The core computes the neighbouring cell; no answer means the move goes nowhere and nothing
    // changes.
    auto target = CompositionNavigation::move(*view, engine.selectedLayerId(), engine.selectedColumnId(), dRow, dCol);
    if (!target)
        return;
    report(engine.select(target->layerId, target->columnId));
    requestScroll(target->layerId, target->columnId, true);
}

void CompositionViewModel::ejectSelectedLayer() {
    // A computer that follows a master shows nothing here either, not even the missing selection.
    if (locked())
        return;
    CompositionEngine &engine = host_.engine();
    // Without a selected layer there is nothing to eject, and the operator is asked to select one.
    if (!engine.selectedLayerId()) {
        host_.setStatus(std::string(CompositionText::selectLayer));
        return;
    }
    report(engine.ejectLayer(*engine.selectedLayerId(), byOperator));
}

// The field shows the rounded percent, while the engine gets the unrounded fraction: 57.6 shows 58
// and sends 0.576. `final` passes through to the engine unchanged.
void CompositionViewModel::setMaster(double value, bool final) {
    if (locked())
        return;
    double v = clampPercent(value);
    master.set(std::round(v));
    report(host_.engine().setMaster(v / 100, final));
    // refreshHidden runs after master and opacity changes but not after a volume change.
    refreshHidden();
}

void CompositionViewModel::setOpacity(const std::shared_ptr<CompositionLayerViewModel> &layer, double value,
                                      bool final) {
    if (!layer || locked())
        return;
    double v = clampPercent(value);
    layer->opacity.set(std::round(v));
    report(host_.engine().setOpacity(layer->id, v / 100, final));
    refreshHidden();
}

void CompositionViewModel::setVolume(const std::shared_ptr<CompositionLayerViewModel> &layer, double value,
                                     bool final) {
    if (!layer || locked())
        return;
    double v = clampPercent(value);
    layer->volume.set(std::round(v));
    report(host_.engine().setVolume(layer->id, v / 100, final));
}

// A volume at or below zero restores the remembered level; otherwise the current level is
// remembered and the layer goes to 0. At 80 the first toggle gives 0 and the next gives 80. It
// goes through setVolume, so the value is clamped and committed as final.
void CompositionViewModel::toggleAudio(const std::shared_ptr<CompositionLayerViewModel> &layer) {
    if (!layer || locked())
        return;
    double target;
    if (layer->volume() <= 0) {
        target = layer->volumeBeforeMute();
    } else {
        layer->volumeBeforeMute.set(layer->volume());
        target = 0;
    }
    setVolume(layer, target, true);
}

// Cell volume is a gain from 0 to 1.5, not a percent; NaN becomes 1.0. Only cells with an input
// take it, and the commit is scheduled only when the model cell was actually written.
void CompositionViewModel::setCellVolume(const std::shared_ptr<CompositionCellViewModel> &cell, double value,
                                         bool final) {
    if (!cell || locked() || !cell->item())
        return;
    double v = std::isnan(value) ? 1.0 : std::clamp(value, 0.0, 1.5);
    cell->volume.set(v);
    if (writeCellAudio(*cell, v) == CellAudioWrite::written)
        host_.engine().commitLater(final);
}

void CompositionViewModel::toggleCellMute(const std::shared_ptr<CompositionCellViewModel> &cell) {
    if (!cell || locked() || !cell->item())
        return;
    // The view's mute flips and is announced before the write, because writeCellAudio reads the
    // mute from this view record.
    cell->muted.set(!cell->muted());
    cell->announce();
    // A missing model cell still commits pending changes; only a refusal skips the commit.
    if (writeCellAudio(*cell, cell->volume()) != CellAudioWrite::refused)
        host_.engine().commitPending();
}

// The grid, the layer and the column are checked in that order, and each failure puts its own text
// on the status line. A missing cell record answers noCell silently. The live sound moves only
// when setCellAudio actually changed the volume or the mute.
CompositionViewModel::CellAudioWrite CompositionViewModel::writeCellAudio(const CompositionCellViewModel &cell,
                                                                          double volume) {
    CompositionEngine &engine = host_.engine();
    auto model = engine.model();
    if (!model) {
        host_.setStatus(std::string(CompositionText::modeOff));
        return CellAudioWrite::refused;
    }
    auto layer = CompositionRules::layer(*model, cell.layerId);
    if (!layer) {
        host_.setStatus(std::string(CompositionText::noLayer));
        return CellAudioWrite::refused;
    }
    if (CompositionRules::columnIndex(*model, cell.columnId) < 0) {
        host_.setStatus(std::string(CompositionText::noColumn));
        return CellAudioWrite::refused;
    }
    auto record = CompositionRules::cell(*layer, cell.columnId);
    if (!record)
        return CellAudioWrite::noCell;
    auto volumeBefore = record->volume;
    auto muteBefore = record->mute;
    CompositionRules::setCellAudio(*record, volume, cell.muted());
    if (record->volume != volumeBefore || record->mute != muteBefore) {
        engine.cellAudioMoved = true;
        engine.applyAudio(engine.clock());
    }
    return CellAudioWrite::written;
}

// Runs a cell command on the selected cell only, and only when that cell holds an input; otherwise
// the status line says why.
void CompositionViewModel::cellCommand(
    const std::function<void(const std::shared_ptr<CompositionCellViewModel> &)> &run) {
    if (!selectedCell_) {
        host_.setStatus(std::string(CompositionText::selectCell));
        return;
    }
    if (!selectedCell_->item()) {
        host_.setStatus(std::string(CompositionText::emptyCell));
        return;
    }
    run(selectedCell_);
}

// The first switch only separates unmapped commands (none, so the caller may handle them) from
// grid commands. A follower then swallows every grid command silently.
std::optional<bool> CompositionViewModel::runShortcut(const std::string &commandId) {
    CompositionKey key = CompositionKeys::map(commandId);
    CompositionEngine &engine = host_.engine();
    using A = CompositionKeyAction;
    switch (key.action) {
    case A::none:
        return std::nullopt;
    default:
        break;
    }
    // Taken but silent while this computer follows a master.
    if (locked())
        return true;
    switch (key.action) {
    case A::none:
        return std::nullopt;
    // reportFire turns the engine's empty-cell answer into the empty-selection text.
    case A::fireCell:
        if (!locked())
            reportFire(engine.triggerSelected(byOperator));
        break;
    case A::fireColumn:
        if (!locked())
            report(engine.triggerSelectedColumn(byOperator));
        break;
    case A::ejectAll:
        if (!locked())
            report(engine.ejectAll(byOperator));
        break;
    case A::selectUp:
        moveSelection(-1, 0);
        break;
    case A::selectDown:
        moveSelection(1, 0);
        break;
    case A::selectLeft:
        moveSelection(0, -1);
        break;
    case A::selectRight:
        moveSelection(0, 1);
        break;
    case A::fireColumnNumber:
        // The 1-based column number comes from the key mapping; fireColumnNumber refuses numbers
        // outside the tab.
        fireColumnNumber(key.column);
        break;
    case A::nextColumn:
        if (!locked())
            report(engine.nextColumn(byOperator));
        break;
    case A::previousColumn:
        if (!locked())
            report(engine.previousColumn(byOperator));
        break;
    case A::ejectLayer:
        ejectSelectedLayer();
        break;
    case A::clearCell:
        // The cell is emptied but its input stays in the input list.
        cellCommand([this](const auto &cell) { clearCell(cell, false); });
        break;
    case A::renameCell:
        cellCommand([this](const auto &cell) { renameCell(cell); });
        break;
    case A::editClip:
        cellCommand([this](const auto &cell) { editClip(cell); });
        break;
    case A::adjust:
        cellCommand([this](const auto &cell) { adjust(cell); });
        break;
    case A::refused:
        // A refused key may carry its own text; without one the mode-off text is shown.
        host_.setStatus(key.refusal ? *key.refusal : std::string(CompositionText::modeOff));
        break;
    }
    // Every grid command counts as taken, whether or not it changed anything.
    return true;
}

} // namespace dorv
