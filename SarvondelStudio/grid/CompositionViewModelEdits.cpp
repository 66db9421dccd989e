// The grid view model's edits: cell settings, tabs, columns and layers, marks and moves, drops and the
// placing of inputs into cells.
#include "SarvondelStudio/grid/CompositionViewModel.h"

#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/model/ConversionPlan.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"

#include <QPointer>
#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace dorv {

namespace {

// Case-insensitive suffix match against the project file extension; a path shorter than the
// extension never matches.
bool isProjectPath(const std::string &path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::string ext(Project::fileExtension);
    return lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
}

// Confirmation details shared by the layer edits and by the column edits that can cut clips on
// air.
const std::string onAirDetailLayer = "A camada tem um clipe no ar: ele sai do ar na hora (corte).";
const std::string onAirDetailColumn = "A coluna tem clipes no ar: eles saem do ar na hora (corte).";

} // namespace

// ---- The shapes every edit shares ----------------------------------------------------------------------------

std::shared_ptr<CompositionSettings> CompositionViewModel::editable() const {
    // Null while this computer follows a master or while no grid is bound; every edit below that
    // starts from it is then a no-op.
    return locked() ? nullptr : host_.engine().model();
}

// `write` answers whether it changed anything, so an edit that changes nothing (such as renaming
// to the same name) neither rebuilds the model nor marks the project changed.
void CompositionViewModel::editLayer(const std::shared_ptr<CompositionLayerViewModel> &layer,
                                     const std::function<bool(CompositionLayer &)> &write) {
    auto model = layer ? editable() : nullptr;
    auto record = model ? CompositionRules::layer(*model, layer->id) : nullptr;
    if (record && write(*record))
        commit();
}

void CompositionViewModel::confirmedEdit(bool ask, const std::string &title, const std::string &detail,
                                         const std::string &stop, std::function<void(CompositionSettings &)> edit) {
    // The grid is looked up when the edit runs: a confirmation answers after the engine may have rebound.
    auto action = [this, edit = std::move(edit)] {
        auto model = host_.engine().model();
        if (!model)
            return;
        edit(*model);
        commit();
    };
    // Without a question the edit runs at once, synchronously.
    if (ask)
        confirm(title, detail, stop, action);
    else
        action();
}

void CompositionViewModel::askName(const std::string &title, const std::string &prompt, const std::string &current,
                                   std::function<void(CompositionViewModel &, const std::string &)> apply) {
    // Without a rename dialog the command does nothing.
    if (!dialogs.rename)
        return;
    // The dialog may answer after this model is gone; the weak pointer turns such a late answer
    // into a no-op. `apply` gets the live model so it goes through the regular setters.
    QPointer<CompositionViewModel> weak(this);
    dialogs.rename(title, prompt, current, [weak, apply = std::move(apply)](const std::string &text) {
        if (weak)
            apply(*weak, text);
    });
}

// ---- Cell settings -----------------------------------------------------------------------------------------

void CompositionViewModel::editCell(const std::shared_ptr<CompositionCellViewModel> &cell,
                                    const std::function<void(CompositionCell &)> &write) {
    // Only the follow state and the model cell are checked here; the layer lock is not.
    if (!cell || locked())
        return;
    auto record = modelCell(*cell);
    if (!record)
        return;
    write(*record);
    commit();
}

void CompositionViewModel::setPlayMode(const std::shared_ptr<CompositionCellViewModel> &cell, const std::string &mode) {
    // The parser normalizes the chosen mode before it is stored as text.
    editCell(cell, [&](CompositionCell &c) { c.playMode = std::string(CompositionOptions::parsePlayMode(mode)); });
}

void CompositionViewModel::setTrigger(const std::shared_ptr<CompositionCellViewModel> &cell,
                                      const std::string &trigger) {
    editCell(cell, [&](CompositionCell &c) { c.trigger = std::string(CompositionOptions::parseTrigger(trigger)); });
}

void CompositionViewModel::setCellAutopilot(const std::shared_ptr<CompositionCellViewModel> &cell,
                                            const std::optional<std::string> &value) {
    // No value stores none; a value is parsed first.
    editCell(cell, [&](CompositionCell &c) {
        c.autopilot = value ? std::optional<std::string>(CompositionOptions::parseAutopilot(*value)) : std::nullopt;
    });
}

void CompositionViewModel::setColor(const std::shared_ptr<CompositionCellViewModel> &cell,
                                    const std::optional<std::string> &color) {
    editCell(cell, [&](CompositionCell &c) { c.color = color; });
}

void CompositionViewModel::setCellName(const std::shared_ptr<CompositionCellViewModel> &cell, const std::string &name) {
    // The name is trimmed, and an empty result stores none, so the cell has no name of its own.
    std::string text = std::string(TextTrim::whitespace(name));
    editCell(cell,
             [&](CompositionCell &c) { c.name = text.empty() ? std::nullopt : std::optional<std::string>(text); });
}

// Only cells with an input can be renamed. The prompt starts from the cell's own name or empty,
// and the answer goes through setCellName, which checks the follow state and the cell again.
void CompositionViewModel::renameCell(const std::shared_ptr<CompositionCellViewModel> &cell) {
    if (!cell || locked() || !cell->item())
        return;
    askName("Renomear a célula", "Nome na grade (vazio = o nome do input)", cell->cellName().value_or(""),
            [cell](CompositionViewModel &grid, const std::string &text) { grid.setCellName(cell, text); });
}

// Reuses the first test card already in the input list; only without one is a live test card
// added. Either way assignItem asks for confirmation when the cell is on air.
void CompositionViewModel::putTestCard(const std::shared_ptr<CompositionCellViewModel> &cell) {
    if (!cell || !editable())
        return;
    if (cell->layerLocked()) {
        host_.setStatus(std::string(CompositionText::layerLocked));
        return;
    }
    for (const auto &row : host_.items())
        if (row->model->isTestCard()) {
            assignItem(cell, row);
            return;
        }
    // A null answer from addLiveInput leaves the cell unchanged.
    if (auto row = host_.addLiveInput(MediaItem::fromTestCard()))
        assignItem(cell, row);
}

void CompositionViewModel::editClip(const std::shared_ptr<CompositionCellViewModel> &cell) {
    if (!cell || locked() || !cell->item() || !dialogs.editClip)
        return;
    dialogs.editClip(cell->item());
}

void CompositionViewModel::convert(const std::shared_ptr<CompositionCellViewModel> &cell) {
    if (!cell || locked() || !cell->item() || !dialogs.convert)
        return;
    const auto &item = cell->item();
    // Inputs that cannot be converted, or whose media is missing, open no dialog.
    if (!ProjectFormat::canConvert(*item->model) || item->isMissing())
        return;
    dialogs.convert(item);
}

// Composite and audio inputs open the single-input dialog. Any other input opens one list covering
// the clicked column across all layers.
void CompositionViewModel::adjust(const std::shared_ptr<CompositionCellViewModel> &cell) {
    if (!cell || locked() || !cell->item())
        return;
    auto model = host_.engine().model();
    if (!model)
        return;
    auto kind = cell->item()->model->kind;
    if (kind == MediaKind::composite || kind == MediaKind::audio) {
        if (dialogs.adjustInput)
            dialogs.adjustInput(cell->item());
        return;
    }
    std::vector<GridAdjustCell> list;
    int selected = 0;
    auto rows = host_.items();
    for (std::size_t i = 0; i < model->layers.size(); ++i) {
        const auto &layer = *model->layers[i];
        auto record = CompositionRules::cell(layer, cell->columnId);
        if (!record)
            continue;
        std::shared_ptr<MediaItemViewModel> input;
        for (const auto &row : rows)
            if (row->model->id == record->itemId) {
                input = row;
                break;
            }
        // Layers skipped here are those without a cell in this column, those whose input is not in
        // the list, and those holding a composite or audio input.
        if (!input || input->model->kind == MediaKind::composite || input->model->kind == MediaKind::audio)
            continue;
        // The clicked layer's position in the list, not its layer index. With layers 0, 1 and 2
        // where layer 1 is skipped, clicking layer 2 gives 1.
        if (layer.id == cell->layerId)
            selected = int(list.size());
        std::optional<std::string_view> own;
        if (record->name)
            own = *record->name;
        // Layer numbers are the model index plus one.
        list.push_back({CellRef(layer.id, cell->columnId), input,
                        CompositionText::layerTitle(layer.name, std::int64_t(i) + 1) + " · " +
                            CompositionText::cellTitle(own, input->name()),
                        record->geometry});
    }
    auto col = column(cell->columnId);
    std::string title = col ? CompositionText::columnTitle(col->name(), col->number()) : std::string();
    // The dialog opens only with something to adjust; the min keeps the selected index inside the
    // list.
    if (dialogs.adjustCells && !list.empty())
        dialogs.adjustCells(list, std::min(selected, int(list.size()) - 1),
                            "Ajustar · " + title + " (todas as camadas)");
}

// All edits land in one pass. References to missing layers or cells are skipped, and a single
// commit follows only when some geometry actually differed.
void CompositionViewModel::setCellGeometries(
    const std::vector<std::pair<CellRef, std::optional<InputGeometry>>> &edits) {
    auto model = edits.empty() ? nullptr : editable();
    if (!model)
        return;
    bool changed = false;
    for (const auto &[ref, geometry] : edits) {
        auto layer = CompositionRules::layer(*model, ref.layerId);
        auto record = layer ? CompositionRules::cell(*layer, ref.columnId) : nullptr;
        if (record && !(record->geometry == geometry)) {
            record->geometry = geometry;
            changed = true;
        }
    }
    if (changed)
        commit();
}

void CompositionViewModel::setWarnSeconds(int seconds) {
    auto model = editable();
    // Setting the value already stored commits nothing.
    if (!model || model->warnSeconds == seconds)
        return;
    model->warnSeconds = seconds;
    commit();
}

void CompositionViewModel::setColumnEmpty(const std::string &mode) {
    auto model = editable();
    if (!model)
        return;
    // The stored choice is compared after parsing. An unset stored value is always written, even
    // when it parses to the wanted mode, so the choice becomes explicit.
    auto wanted = CompositionOptions::parseColumnEmpty(mode);
    std::optional<std::string_view> stored;
    if (model->columnEmpty)
        stored = *model->columnEmpty;
    if (CompositionOptions::parseColumnEmpty(stored) == wanted && model->columnEmpty)
        return;
    model->columnEmpty = std::string(wanted);
    commit();
}

// A cancelled sheet (no item) or a model that is already gone does nothing. assignItem checks the
// follow state and the bound grid again when the answer comes.
void CompositionViewModel::pickInput(const std::shared_ptr<CompositionCellViewModel> &cell) {
    if (!cell || !editable() || !dialogs.pickInput)
        return;
    if (cell->layerLocked()) {
        host_.setStatus(std::string(CompositionText::layerLocked));
        return;
    }
    QPointer<CompositionViewModel> weak(this);
    dialogs.pickInput([weak, cell](std::shared_ptr<MediaItemViewModel> item) {
        if (weak && item)
            weak->assignItem(cell, item);
    });
}

// ---- Layers -------------------------------------------------------------------------------------------------

void CompositionViewModel::addLayer(std::optional<int> atDisplayIndex) {
    auto model = editable();
    if (!model)
        return;
    int count = int(model->layers.size());
    int at = atDisplayIndex ? count - *atDisplayIndex : count;
    auto layer = CompositionEdits::insertLayer(*model, at);
    if (!layer) {
        host_.setStatus(CompositionText::maxLayers());
        return;
    }
    // The commit comes before the select so the rebuilt model and the engine already know the new
    // layer. The selection falls back to the first column when none is selected.
    commit();
    std::optional<Uuid> column = host_.engine().selectedColumnId();
    if (!column && !columns_.empty())
        column = columns_.front()->id;
    host_.engine().select(layer->id, column);
}

void CompositionViewModel::insertLayer(const std::shared_ptr<CompositionLayerViewModel> &layer, bool above) {
    auto model = layer ? editable() : nullptr;
    if (!model)
        return;
    int index = CompositionRules::layerIndex(*model, layer->id);
    if (index < 0)
        return;
    int count = int(model->layers.size());
    // The model index is turned into a display index for addLayer. With 3 layers and index 1:
    // above gives display 1, so at = 2; below gives display 2, so at = 1.
    addLayer(count - (index + (above ? 1 : 0)));
}

void CompositionViewModel::duplicateLayer(const std::shared_ptr<CompositionLayerViewModel> &layer) {
    auto model = layer ? editable() : nullptr;
    if (!model)
        return;
    auto copy = CompositionEdits::duplicateLayer(*model, layer->id);
    if (!copy) {
        host_.setStatus(CompositionText::maxLayers());
        return;
    }
    // The copy's cells are handed to ownInputs before the commit; a null copy means the layer
    // limit was hit.
    ownInputs(copy->cells);
    commit();
}

void CompositionViewModel::moveLayer(const std::shared_ptr<CompositionLayerViewModel> &layer, int delta) {
    auto model = layer ? editable() : nullptr;
    if (!model)
        return;
    int index = CompositionRules::layerIndex(*model, layer->id);
    if (index < 0)
        return;
    // Delta is in screen direction, where down is a lower model index: index 2 with delta +1 moves
    // to 1. The commit follows only a real move.
    if (CompositionEdits::moveLayer(*model, layer->id, index - delta))
        commit();
}

void CompositionViewModel::renameLayer(const std::shared_ptr<CompositionLayerViewModel> &layer) {
    if (!layer || locked())
        return;
    askName("Renomear a camada", "Nome da camada (vazio = Camada " + std::to_string(layer->number()) + ")",
            layer->name(),
            [layer](CompositionViewModel &grid, const std::string &text) { grid.setLayerName(layer, text); });
}

void CompositionViewModel::setLayerName(const std::shared_ptr<CompositionLayerViewModel> &layer,
                                        const std::string &name) {
    std::string text = std::string(TextTrim::whitespace(name));
    // Comparing against the stored name returns false when nothing changed, so editLayer skips the
    // commit.
    editLayer(layer, [&](CompositionLayer &record) {
        if (text == record.name)
            return false;
        record.name = text;
        return true;
    });
}

void CompositionViewModel::setLayerFlag(const std::shared_ptr<CompositionLayerViewModel> &layer, bool lock) {
    // `lock` chooses the flag: true flips the lock, false flips ignoring column triggers. Either
    // always commits.
    editLayer(layer, [&](CompositionLayer &record) {
        if (lock)
            record.locked = !record.locked;
        else
            record.ignoreColumnTrigger = !record.ignoreColumnTrigger;
        return true;
    });
}

void CompositionViewModel::toggleLock(const std::shared_ptr<CompositionLayerViewModel> &layer) {
    setLayerFlag(layer, true);
}

void CompositionViewModel::toggleIgnoreColumn(const std::shared_ptr<CompositionLayerViewModel> &layer) {
    setLayerFlag(layer, false);
}

void CompositionViewModel::setLayerAutopilot(const std::shared_ptr<CompositionLayerViewModel> &layer,
                                             const std::string &mode, const std::string &when, int after) {
    editLayer(layer, [&](CompositionLayer &record) {
        record.autopilot = std::string(CompositionOptions::parseAutopilot(mode));
        record.autopilotWhen = std::string(CompositionOptions::parseAutopilotWhen(when));
        // An `after` of 0 becomes 1 and 20000 becomes 9999.
        record.autopilotAfter = std::clamp(after, 1, 9999);
        return true;
    });
}

void CompositionViewModel::clearLayer(const std::shared_ptr<CompositionLayerViewModel> &layer) {
    if (!layer || !editable())
        return;
    // A locked layer is refused before any question. Confirmation is asked only while the layer is
    // playing.
    if (layer->locked()) {
        host_.setStatus(std::string(CompositionText::layerLocked));
        return;
    }
    confirmedEdit(layer->isPlaying(), "LIMPAR AS CÉLULAS?", onAirDetailLayer, "Limpar",
                  [layer](CompositionSettings &model) { CompositionEdits::clearLayer(model, layer->id); });
}

void CompositionViewModel::removeLayer(const std::shared_ptr<CompositionLayerViewModel> &layer) {
    auto model = layer ? editable() : nullptr;
    if (!model)
        return;
    // The last layer cannot be removed. The removal's own answer goes to the status line.
    if (model->layers.size() <= 1) {
        host_.setStatus(std::string(CompositionText::minLayers));
        return;
    }
    confirmedEdit(
        layer->isPlaying(), "REMOVER A CAMADA?", onAirDetailLayer, "Remover",
        [this, layer](CompositionSettings &model) { report(CompositionEdits::removeLayer(model, layer->id)); });
}

// ---- Columns -------------------------------------------------------------------------------------------------

void CompositionViewModel::addColumn() {
    auto model = editable();
    if (!model)
        return;
    // The column goes into the tab the engine shows; a failure means the column limit was hit.
    if (!CompositionEdits::addColumn(*model, host_.engine().tabId())) {
        host_.setStatus(CompositionText::maxColumns());
        return;
    }
    commit();
}

void CompositionViewModel::insertColumn(const std::shared_ptr<CompositionColumnViewModel> &column, bool after) {
    auto model = column ? editable() : nullptr;
    if (!model)
        return;
    // A column that belongs to no tab is left alone.
    auto tab = CompositionTabs::ofColumn(*model, column->id);
    if (!tab)
        return;
    // Positions come from the column's number: for column 3, after gives 3 and before gives 2.
    int at = after ? column->number() : column->number() - 1;
    if (!CompositionEdits::insertColumn(*model, at, *tab)) {
        host_.setStatus(CompositionText::maxColumns());
        return;
    }
    commit();
}

namespace {
// Each layer's cell in the column, in layer order; layers without one are skipped.
std::vector<std::shared_ptr<CompositionCell>> cellsOfColumn(const CompositionSettings &model, const Uuid &columnId) {
    std::vector<std::shared_ptr<CompositionCell>> cells;
    for (const auto &layer : model.layers)
        if (auto cell = CompositionRules::cell(*layer, columnId))
            cells.push_back(cell);
    return cells;
}
} // namespace

void CompositionViewModel::duplicateColumn(const std::shared_ptr<CompositionColumnViewModel> &column) {
    auto model = column ? editable() : nullptr;
    if (!model)
        return;
    auto copy = CompositionEdits::duplicateColumn(*model, column->id);
    if (!copy) {
        host_.setStatus(CompositionText::maxColumns());
        return;
    }
    // The new column's cells are handed to ownInputs before the commit.
    ownInputs(cellsOfColumn(*model, copy->id));
    commit();
}

void CompositionViewModel::moveColumn(const std::shared_ptr<CompositionColumnViewModel> &column, int delta) {
    auto model = column ? editable() : nullptr;
    if (!model)
        return;
    // The target index is number - 1 + delta: column 2 with delta -1 goes to 0. The commit follows
    // only a real move.
    if (CompositionEdits::moveColumn(*model, column->id, column->number() - 1 + delta))
        commit();
}

void CompositionViewModel::moveColumnToTab(const std::shared_ptr<CompositionColumnViewModel> &column, const Uuid &tab) {
    auto model = column ? editable() : nullptr;
    if (!model)
        return;
    // A refusal from the tab move goes to the status line with no commit.
    if (auto refusal = CompositionTabs::moveColumn(*model, column->id, tab)) {
        host_.setStatus(*refusal);
        return;
    }
    commit();
}

void CompositionViewModel::copyColumnToTab(const std::shared_ptr<CompositionColumnViewModel> &column, const Uuid &tab) {
    auto model = column ? editable() : nullptr;
    if (!model)
        return;
    // The column is duplicated, then the copy is moved. When the move is refused the copy is
    // removed again, so the grid is back as it was and nothing is committed. ownInputs runs only
    // once the copy sits in its tab.
    auto copy = CompositionEdits::duplicateColumn(*model, column->id);
    if (!copy) {
        host_.setStatus(CompositionText::maxColumns());
        return;
    }
    if (auto refusal = CompositionTabs::moveColumn(*model, copy->id, tab)) {
        CompositionEdits::removeColumn(*model, copy->id);
        host_.setStatus(*refusal);
        return;
    }
    ownInputs(cellsOfColumn(*model, copy->id));
    commit();
}

void CompositionViewModel::renameColumn(const std::shared_ptr<CompositionColumnViewModel> &column) {
    if (!column || locked())
        return;
    askName("Renomear a coluna", "Nome da coluna (vazio = Coluna " + std::to_string(column->number()) + ")",
            column->name(),
            [column](CompositionViewModel &grid, const std::string &text) { grid.setColumnName(column, text); });
}

void CompositionViewModel::setColumnName(const std::shared_ptr<CompositionColumnViewModel> &column,
                                         const std::string &name) {
    auto model = column ? editable() : nullptr;
    if (!model)
        return;
    // The record is found by index in the model. A trimmed name equal to the stored one commits
    // nothing.
    int index = CompositionRules::columnIndex(*model, column->id);
    if (index < 0)
        return;
    std::string text = std::string(TextTrim::whitespace(name));
    auto &record = *model->columns[std::size_t(index)];
    if (text == record.name)
        return;
    record.name = text;
    commit();
}

// True when some layer plays this column. `unlockedOnly` ignores locked layers, which is how
// clearing decides whether to ask.
bool CompositionViewModel::columnOnAir(const CompositionColumnViewModel &column, bool unlockedOnly) const {
    for (const auto &layer : layers_)
        if (layer->playingColumnId() == column.id && !(unlockedOnly && layer->locked()))
            return true;
    return false;
}

void CompositionViewModel::clearColumn(const std::shared_ptr<CompositionColumnViewModel> &column) {
    if (!column || !editable())
        return;
    // Clearing asks only when an unlocked layer plays this column.
    confirmedEdit(columnOnAir(*column, true), "LIMPAR A COLUNA?", onAirDetailColumn, "Limpar",
                  [column](CompositionSettings &model) { CompositionEdits::clearColumn(model, column->id); });
}

void CompositionViewModel::removeColumn(const std::shared_ptr<CompositionColumnViewModel> &column) {
    if (!column || !editable())
        return;
    // At least two columns must exist before one can be removed. Removing asks whenever any layer
    // plays the column, locked or not.
    if (columns_.size() < 2) {
        host_.setStatus(std::string(CompositionText::minColumns));
        return;
    }
    confirmedEdit(
        columnOnAir(*column, false), "REMOVER A COLUNA?", onAirDetailColumn, "Remover",
        [this, column](CompositionSettings &model) { report(CompositionEdits::removeColumn(model, column->id)); });
}

// ---- Tabs ----------------------------------------------------------------------------------------------------

void CompositionViewModel::addTab() {
    auto model = editable();
    if (!model)
        return;
    auto tab = CompositionTabs::add(*model, 8);
    if (!tab) {
        host_.setStatus(CompositionText::maxTabs());
        return;
    }
    // After the commit the engine switches to the new tab.
    commit();
    report(host_.engine().selectTab(tab->id));
}

void CompositionViewModel::duplicateTab(const std::shared_ptr<CompositionTabViewModel> &tab) {
    auto model = tab ? editable() : nullptr;
    if (!model)
        return;
    auto copy = CompositionTabs::duplicate(*model, tab->id);
    if (!copy) {
        host_.setStatus(CompositionText::maxTabs());
        return;
    }
    // The copy's columns are collected, and every cell in them across all layers is handed to
    // ownInputs before the commit; the copied tab is then shown.
    std::unordered_set<Uuid> ids;
    for (const auto &c : CompositionTabs::columns(*model, copy->id))
        ids.insert(c->id);
    std::vector<std::shared_ptr<CompositionCell>> cells;
    for (const auto &layer : model->layers)
        for (const auto &c : layer->cells)
            if (ids.count(c->columnId))
                cells.push_back(c);
    ownInputs(cells);
    commit();
    report(host_.engine().selectTab(copy->id));
}

void CompositionViewModel::moveTab(const std::shared_ptr<CompositionTabViewModel> &tab, int delta) {
    auto model = tab ? editable() : nullptr;
    if (!model)
        return;
    // The target index is number - 1 + delta; the commit follows only a real move.
    if (CompositionTabs::move(*model, tab->id, tab->number() - 1 + delta))
        commit();
}

void CompositionViewModel::renameTab(const std::shared_ptr<CompositionTabViewModel> &tab) {
    if (!tab || locked())
        return;
    askName("Renomear a aba", "Nome da aba (vazio = Aba " + std::to_string(tab->number()) + ")", tab->name(),
            [tab](CompositionViewModel &grid, const std::string &text) { grid.setTabName(tab, text); });
}

void CompositionViewModel::setTabName(const std::shared_ptr<CompositionTabViewModel> &tab, const std::string &name) {
    auto model = tab ? editable() : nullptr;
    if (!model)
        return;
    // The core answers whether the name changed, and only then is the change committed.
    if (CompositionTabs::rename(*model, tab->id, std::string_view(name)))
        commit();
}

void CompositionViewModel::showTab(const std::shared_ptr<CompositionTabViewModel> &tab) {
    // Going through editable keeps a computer that follows a master from switching tabs.
    if (!tab || !editable())
        return;
    report(host_.engine().selectTab(tab->id));
}

void CompositionViewModel::removeTab(const std::shared_ptr<CompositionTabViewModel> &tab) {
    auto model = tab ? editable() : nullptr;
    if (!model)
        return;
    // The last tab cannot be removed.
    if (CompositionTabs::count(*model) <= 1) {
        host_.setStatus(std::string(CompositionText::minTabs));
        return;
    }
    std::unordered_set<Uuid> ids;
    for (const auto &c : CompositionTabs::columns(*model, tab->id))
        ids.insert(c->id);
    // Counts the cells in the tab's columns and the layers whose engine status is not empty in one
    // of those columns. An empty, silent tab goes at once; otherwise the question shows both
    // counts, for example 2 clips and 1 on air.
    int clips = 0;
    for (const auto &layer : model->layers)
        for (const auto &c : layer->cells)
            clips += ids.count(c->columnId) ? 1 : 0;
    int onAir = 0;
    for (const auto &layer : layers_) {
        auto status = host_.engine().layerStatus(layer->id);
        if (status && status->phase != LayerPhase::empty && status->columnId && ids.count(*status->columnId))
            ++onAir;
    }
    confirmedEdit(clips > 0 || onAir > 0, std::string(CompositionText::removeTabTitle),
                  CompositionText::removeTabDetail(CompositionText::tabTitle(tab->name(), tab->number()), clips, onAir),
                  std::string(CompositionText::removeTabConfirm),
                  [this, tab](CompositionSettings &model) { report(CompositionTabs::remove(model, tab->id)); });
}

// ---- Marks, moves and drops --------------------------------------------------------------------------------

void CompositionViewModel::toggleMark(const std::shared_ptr<CompositionCellViewModel> &cell) {
    // Only cells with an input can be marked. On the first mark a different filled selected cell
    // joins the marks first, so a shift click from a selection marks both. Unmarking keeps the
    // selection, while marking selects the cell.
    if (!cell || locked() || !cell->item())
        return;
    auto marks = marked();
    if (marks.empty() && selectedCell_ && selectedCell_->item() && selectedCell_ != cell)
        marks.push_back(selectedCell_->ref());
    auto found = std::find(marks.begin(), marks.end(), cell->ref());
    if (found != marks.end()) {
        marks.erase(found);
        marked.set(marks);
    } else {
        marks.push_back(cell->ref());
        marked.set(marks);
        select(cell);
    }
    refreshMarks();
}

void CompositionViewModel::clearMarks() {
    if (marked().empty())
        return;
    marked.set({});
    refreshMarks();
}

// Every cell's drop-target flag is set, true for the targets only, and the hovered cell is
// remembered.
void CompositionViewModel::outlineMarks(const CellRef &over, const std::vector<CellRef> &targets) {
    outlinedFor.set(over);
    std::unordered_set<CellRef> set(targets.begin(), targets.end());
    for (const auto &layer : layers_)
        for (const auto &cell : layer->cells())
            cell->isDropTarget.set(set.count(cell->ref()) > 0);
}

// A leave event clears the outlines only when they still belong to that hovered cell, so a late
// leave cannot erase the outlines of the next hover.
void CompositionViewModel::clearMarkOutlines(const CellRef &over) {
    if (outlinedFor() != over)
        return;
    outlinedFor.set(std::nullopt);
    for (const auto &layer : layers_)
        for (const auto &cell : layer->cells())
            cell->isDropTarget.set(false);
}

// Copies and moves within one layer are never refused here. Across layers an on-air source is
// refused, and so is an on-air target when the target cell is filled.
std::optional<std::string> CompositionViewModel::moveRefusal(const CellRef &from, const CellRef &to, bool copy) const {
    auto model = host_.engine().model();
    if (copy || from.layerId == to.layerId || !model)
        return std::nullopt;
    auto layer = CompositionRules::layer(*model, to.layerId);
    bool targetFilled = layer && CompositionRules::cell(*layer, to.columnId);
    bool refused = targetFilled ? (isOnAir(from) || isOnAir(to)) : isOnAir(from);
    return refused ? std::optional<std::string>(CompositionText::onAirOtherLayer) : std::nullopt;
}

// Turns model indices back into layer and column ids.
CellRef CompositionViewModel::ref(const CompositionSettings &settings, const CellPlace &place) const {
    return CellRef(settings.layers[std::size_t(place.layer)]->id, settings.columns[std::size_t(place.column)]->id);
}

// All indices come from `settings`. The four ends must resolve, and marks that no longer resolve
// are dropped. The offset is the index difference: from layer 1 to layer 3 in the same column
// shifts every mark by +2 layers and 0 columns. With `apply` false the core only plans.
std::optional<CellsMove> CompositionViewModel::planMarked(CompositionSettings &settings, const CellRef &from,
                                                          const CellRef &to, bool copy, bool apply) const {
    int fromLayer = CompositionRules::layerIndex(settings, from.layerId);
    int fromColumn = CompositionRules::columnIndex(settings, from.columnId);
    int toLayer = CompositionRules::layerIndex(settings, to.layerId);
    int toColumn = CompositionRules::columnIndex(settings, to.columnId);
    if (fromLayer < 0 || fromColumn < 0 || toLayer < 0 || toColumn < 0)
        return std::nullopt;
    std::vector<CellPlace> places;
    for (const auto &mark : marked()) {
        int l = CompositionRules::layerIndex(settings, mark.layerId);
        int c = CompositionRules::columnIndex(settings, mark.columnId);
        if (l >= 0 && c >= 0)
            places.push_back({l, c});
    }
    return CompositionEdits::moveCells(settings, places, toLayer - fromLayer, toColumn - fromColumn, copy, apply);
}

// Only cross-layer shifts whose source is on air refuse the move; copies never do.
bool CompositionViewModel::onAirRefuses(const CompositionSettings &settings, const CellsMove &move, bool copy) const {
    if (copy)
        return false;
    for (const auto &shift : move.shifts)
        if (shift.from.layer != shift.to.layer && isOnAir(ref(settings, shift.from)))
            return true;
    return false;
}

CompositionViewModel::MarksDrop CompositionViewModel::marksDrop(const CellRef &from, const CellRef &to,
                                                                bool copy) const {
    auto view = shown();
    // An empty answer (not ok, no refusal) covers a follower, no bound grid and ends that do not
    // resolve.
    if (locked() || !view)
        return {};
    auto plan = planMarked(*view, from, to, copy, false);
    if (!plan)
        return {};
    if (!plan->done())
        return {false, plan->error, {}};
    if (onAirRefuses(*view, *plan, copy))
        return {false, std::string(CompositionText::onAirOtherLayer), {}};
    MarksDrop answer{true, std::nullopt, {}};
    // The plan may shift cells that are not marked; only the marked ones are outlined.
    for (const auto &shift : plan->shifts)
        if (shift.marked)
            answer.targets.push_back(ref(*view, shift.to));
    return answer;
}

// The on-air states are taken before the edit changes the model.
void CompositionViewModel::moveCell(const CellRef &from, const CellRef &to, bool copy) {
    CompositionEngine &engine = host_.engine();
    auto model = engine.model();
    if (locked() || !model || from == to)
        return;
    if (auto refusal = moveRefusal(from, to, copy)) {
        host_.setStatus(*refusal);
        return;
    }
    bool fromOnAir = isOnAir(from), toOnAir = isOnAir(to);
    CellMove result = CompositionEdits::moveCell(*model, from.layerId, from.columnId, to.layerId, to.columnId, copy);
    if (!result.done()) {
        report(result.error);
        return;
    }
    // Within one layer the engine's playing cell follows the move. In a swap where the target was
    // on air, the target's clip is remapped back to the source column.
    if (!copy && from.layerId == to.layerId) {
        if (fromOnAir)
            engine.remapCell(from.layerId, from.columnId, to.columnId);
        else if (result.kind == CellMoveKind::swapped && toOnAir)
            engine.remapCell(from.layerId, to.columnId, from.columnId);
    }
    if (copy) {
        auto layer = CompositionRules::layer(*model, to.layerId);
        if (auto cell = layer ? CompositionRules::cell(*layer, to.columnId) : nullptr)
            ownInputs({cell});
    }
    // Taken before the commit, which rebuilds the model, so the selection can follow the moved
    // cell.
    bool selectedWasFrom = engine.selectedLayerId() == from.layerId && engine.selectedColumnId() == from.columnId;
    commit();
    if (!copy && selectedWasFrom)
        engine.select(to.layerId, to.columnId);
    if (result.kind == CellMoveKind::replaced)
        host_.setStatus(std::string(CompositionText::copyReplaced));
}

// A dry plan comes first and supplies the remaps, the new selection and the new marks while the
// old indices still hold. The same plan is then applied. Cross-layer moves of on-air cells are
// already refused, so only same-layer remaps remain.
void CompositionViewModel::moveMarked(const CellRef &from, const CellRef &to, bool copy) {
    auto view = shown();
    if (locked() || !view || from == to)
        return;
    CompositionEngine &engine = host_.engine();
    auto plan = planMarked(*view, from, to, copy, false);
    if (!plan)
        return;
    if (!plan->done()) {
        report(plan->error);
        return;
    }
    if (onAirRefuses(*view, *plan, copy)) {
        host_.setStatus(std::string(CompositionText::onAirOtherLayer));
        return;
    }
    std::vector<std::pair<CellRef, CellRef>> remaps;
    if (!copy)
        for (const auto &shift : plan->shifts)
            if (shift.from.layer == shift.to.layer && isOnAir(ref(*view, shift.from)))
                remaps.emplace_back(ref(*view, shift.from), ref(*view, shift.to));
    std::optional<CellRef> newSelection;
    if (selectedCell_)
        for (const auto &shift : plan->shifts)
            if (shift.marked && ref(*view, shift.from) == selectedCell_->ref())
                newSelection = ref(*view, shift.to);
    std::vector<CellRef> newMarks;
    for (const auto &shift : plan->shifts)
        if (shift.marked)
            newMarks.push_back(ref(*view, shift.to));
    // The plan is applied for real; a failure at this point stops without a commit.
    auto applied = planMarked(*view, from, to, copy, true);
    if (!applied || !applied->done())
        return;
    if (copy) {
        std::vector<std::shared_ptr<CompositionCell>> cells;
        for (const auto &mark : newMarks) {
            auto layer = CompositionRules::layer(*view, mark.layerId);
            if (auto cell = layer ? CompositionRules::cell(*layer, mark.columnId) : nullptr)
                cells.push_back(cell);
        }
        ownInputs(cells);
    }
    // The remaps run before the commit, so the rebuilt model sees the clips in their new columns.
    for (const auto &[a, b] : remaps)
        engine.remapCell(a.layerId, a.columnId, b.columnId);
    // The marks follow their cells to the new places.
    marked.set(newMarks);
    commit();
    if (!copy && newSelection)
        engine.select(newSelection->layerId, newSelection->columnId);
    if (applied->replaced > 0)
        host_.setStatus(std::string(CompositionText::copyReplaced));
}

void CompositionViewModel::dropFiles(const std::vector<std::string> &paths,
                                     const std::shared_ptr<CompositionCellViewModel> &cell) {
    if (!cell || !editable())
        return;
    // The first project file among the paths wins. After the discard question it is opened, and
    // all other paths are ignored.
    for (const auto &path : paths)
        if (isProjectPath(path)) {
            if (host_.confirmDiscard())
                host_.openProjectFile(path);
            return;
        }
    if (cell->layerLocked()) {
        host_.setStatus(std::string(CompositionText::layerLocked));
        return;
    }
    std::vector<std::shared_ptr<MediaItemViewModel>> added;
    // addPaths reports the inputs it added. When none were added, the runtime policy is still
    // applied to all inputs and nothing is placed.
    host_.addPaths(paths, added);
    host_.itemsChanged();
    if (added.empty()) {
        host_.applyRuntimePolicyToAll();
        return;
    }
    std::optional<Uuid> old;
    if (cell->item())
        old = cell->item()->model->id;
    // The target cell is replaced only when it is not on air. The old input's id lets keepPlace
    // carry its geometry over.
    place(added, cell->layerId, cell->columnId, !isOnAir(cell->ref()), old);
}

// ---- Placing inputs ---------------------------------------------------------------------------------------

bool CompositionViewModel::layerLocked(const Uuid &layerId) const {
    // No bound grid or an unknown layer both count as unlocked.
    auto model = host_.engine().model();
    auto layer = model ? CompositionRules::layer(*model, layerId) : nullptr;
    return layer && layer->locked;
}

void CompositionViewModel::placeNewItems(const std::vector<std::shared_ptr<MediaItemViewModel>> &items) {
    // Inputs added on this computer are placed even while it follows a master.
    auto view = shown();
    if (!view || items.empty())
        return;
    CompositionEngine &engine = host_.engine();
    // The target is the selected layer or else the last layer of the view, and the selected column
    // or else the first.
    std::optional<Uuid> layer = engine.selectedLayerId();
    if (!layer && !view->layers.empty())
        layer = view->layers.back()->id;
    std::optional<Uuid> column = engine.selectedColumnId();
    if (!column && !view->columns.empty())
        column = view->columns.front()->id;
    if (!layer || !column)
        return;
    // A locked target layer places nothing, but the runtime policy is still applied to all inputs.
    if (layerLocked(*layer)) {
        host_.applyRuntimePolicyToAll();
        host_.setStatus(std::string(CompositionText::layerLocked));
        return;
    }
    place(items, *layer, *column, false, std::nullopt);
}

void CompositionViewModel::place(const std::vector<std::shared_ptr<MediaItemViewModel>> &items, const Uuid &layerId,
                                 const Uuid &columnId, bool replaceTarget, const std::optional<Uuid> &keepPlaceOf) {
    auto model = host_.engine().model();
    if (!model)
        return;
    std::vector<Uuid> ids;
    for (const auto &item : items)
        ids.push_back(item->model->id);
    // The core answers the columns where items landed. The commit runs even when nothing was
    // placed, since the items were added anyway.
    auto placed = CompositionEdits::placeItems(*model, layerId, columnId, ids, replaceTarget);
    if (replaceTarget)
        keepPlace(CellRef(layerId, columnId), keepPlaceOf);
    commit();
    if (placed.empty()) {
        host_.setStatus(CompositionText::notPlaced(std::int64_t(items.size())));
        return;
    }
    // Columns are numbered as their headers show them: inside their tab.
    std::string text =
        CompositionText::placed(std::int64_t(placed.size()), CompositionRules::layerIndex(*model, layerId) + 1,
                                numberInTab(*model, placed.front()), numberInTab(*model, placed.back()));
    // A partial placement reports both counts: 5 items with 3 placed gives the placed text
    // followed by the count of 2 not placed.
    if (placed.size() < items.size())
        text += " " + CompositionText::notPlaced(std::int64_t(items.size() - placed.size()));
    host_.setStatus(text);
    // The first placed cell becomes the selection.
    host_.engine().select(layerId, placed.front());
}

// When a cell's input changed and the new cell has no geometry of its own, it takes the old
// input's geometry, provided that input is not a composite and has one.
void CompositionViewModel::keepPlace(const CellRef &cell, const std::optional<Uuid> &old) {
    if (!old)
        return;
    auto model = host_.engine().model();
    auto layer = model ? CompositionRules::layer(*model, cell.layerId) : nullptr;
    auto record = layer ? CompositionRules::cell(*layer, cell.columnId) : nullptr;
    if (!record || record->itemId == *old || record->geometry)
        return;
    for (const auto &row : host_.items())
        if (row->model->id == *old) {
            if (row->model->kind != MediaKind::composite && row->model->geometry)
                record->geometry = row->model->geometry;
            return;
        }
}

void CompositionViewModel::assignItem(const std::shared_ptr<CompositionCellViewModel> &cell,
                                      const std::shared_ptr<MediaItemViewModel> &item) {
    if (!cell || !item || !editable())
        return;
    // Assigning the input the cell already holds does nothing. An on-air cell asks first.
    if (cell->item() == item)
        return;
    if (isOnAir(cell->ref()))
        confirm("SUBSTITUIR O INPUT?", "O clipe está no ar: trocar o input da célula ejeta a camada (corte).",
                "Substituir", [this, cell, item] { assignNow(cell, item); });
    else
        assignNow(cell, item);
}

void CompositionViewModel::assignNow(const std::shared_ptr<CompositionCellViewModel> &cell,
                                     const std::shared_ptr<MediaItemViewModel> &item) {
    // The grid is looked up here because a confirmation may answer later. The old input's id is
    // taken before setCell changes the cell.
    auto model = host_.engine().model();
    if (!model)
        return;
    std::optional<Uuid> old;
    if (cell->item())
        old = cell->item()->model->id;
    if (auto refusal = CompositionEdits::setCell(*model, cell->layerId, cell->columnId, item->model->id)) {
        host_.setStatus(*refusal);
        return;
    }
    keepPlace(cell->ref(), old);
    commit();
}

void CompositionViewModel::clearCell(const std::shared_ptr<CompositionCellViewModel> &cell, bool alsoInput) {
    // Only cells with an input are cleared. The lock is read from the model, and an on-air cell
    // asks first.
    if (!cell || !editable() || !cell->item())
        return;
    if (layerLocked(cell->layerId)) {
        host_.setStatus(std::string(CompositionText::layerLocked));
        return;
    }
    if (isOnAir(cell->ref()))
        confirm("REMOVER DA CÉLULA?", std::string(CompositionText::removeOnAir), "Remover",
                [this, cell, alsoInput] { clearNow(cell, alsoInput); });
    else
        clearNow(cell, alsoInput);
}

void CompositionViewModel::clearNow(const std::shared_ptr<CompositionCellViewModel> &cell, bool alsoInput) {
    auto model = host_.engine().model();
    if (!model)
        return;
    // The input is taken before the clear. After the commit it is removed from the list only when
    // `alsoInput` is set and no cell uses it anymore.
    auto input = cell->item();
    if (auto refusal = CompositionEdits::clearCell(*model, cell->layerId, cell->columnId)) {
        host_.setStatus(*refusal);
        return;
    }
    commit();
    if (alsoInput && input && CompositionEdits::cellsUsing(*model, input->model->id).empty())
        host_.removeItem(input);
}

// The input counts as removable only when at most one cell uses it and it is neither an overlay,
// nor has audio on, nor has deck users, nor is shown on an auxiliary output.
bool CompositionViewModel::canRemoveInput(const CompositionCellViewModel &cell) const {
    auto model = host_.engine().model();
    const auto &item = cell.item();
    if (!model || !item)
        return false;
    if (CompositionEdits::cellsUsing(*model, item->model->id).size() >= 2)
        return false;
    if (item->isOverlay() || item->audioOn() || item->deckUsers >= 1)
        return false;
    return !host_.auxShows(*item);
}

} // namespace dorv
