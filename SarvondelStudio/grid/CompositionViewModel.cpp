/*
 * Mirrors the composition grid held by the engine into per-tab, per-column, per-layer and per-cell
 * view models for the grid UI, reusing each view model by id across rebuilds. The constructor
 * reads the click and cell-size preferences, subscribes to three engine signals and runs a first
 * refresh. State changes are coalesced through queueRefresh into one refresh on the event loop,
 * clock changes go to tick, and load-warning changes go to updateTexts. refresh rebuilds the lists
 * and selection mirrors, then calls refreshMarks and tick. tick updates times, progress, loading
 * marks, tabs on air and the headline, and always ends in updateTexts.
 */
#include "SarvondelStudio/grid/CompositionViewModel.h"

#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/composition/CompositionKeys.h"
#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/Clock.h"
#include "DorvCore/util/TimeFormatting.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace dorv {

namespace {

// Any letter other than "P" or "G", including an empty or lower-case one, becomes "M", so
// cellSize_ and the saved setting only ever hold one of these three letters.
std::string normalisedSize(const std::string &letter) {
    return letter == "P" || letter == "G" ? letter : "M";
}

// Used on fractions scaled by 100, so a live opacity of 0.125 becomes 12.5 and then 13.
double roundPercent(double v) {
    return std::round(v); // halves away from zero
}

} // namespace

CompositionViewModel::CompositionViewModel(CompositionGridHost &host) : GridRecord(this), host_(host) {
    // The time source and the double-click interval are assigned lambdas rather than fixed calls;
    // headerClick reads both through these members.
    clock = [] { return Clock::seconds(); };
    // The platform interval is in milliseconds and is converted to seconds (500 ms gives 0.5);
    // when the application is not a QGuiApplication, or there is none, 0.4 seconds is used
    // instead.
    doubleClickInterval = [] {
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return app->styleHints()->mouseDoubleClickInterval() / 1000.0;
        return 0.4;
    };
    AppSettings &settings = host_.appSettings();
    clickFires_ = settings.compositionClickFires;
    // The stored letter is normalised before the metrics are built, so a hand-edited setting such
    // as "x" still yields the metrics for "M".
    cellSize_ = normalisedSize(settings.compositionCellSize);
    metrics_ = GridMetrics::of(cellSize_);

    // Each engine callback captures a QPointer instead of this, so a callback that fires after the
    // model is destroyed finds weak null and does nothing.
    QPointer<CompositionViewModel> weak(this);
    CompositionEngine &engine = host_.engine();
    // Several stateChanged signals within one event-loop turn lead to a single refresh, because
    // queueRefresh schedules only one pending call.
    tokens_.push_back(engine.stateChanged.add([weak] {
        if (weak)
            weak->queueRefresh();
    }));
    // Clock changes only update live values through tick and do not rebuild the grid structure.
    tokens_.push_back(engine.clocksChanged.add([weak] {
        if (weak)
            weak->tick();
    }));
    tokens_.push_back(engine.loadWarningChanged.add([weak] {
        if (weak)
            weak->updateTexts();
    }));
    // The first snapshot is built synchronously, so the lists and texts are filled before the
    // constructor returns.
    refresh();
}

CompositionViewModel::~CompositionViewModel() {
    // The engine outlives this model in the controller, but a test may drop them in either order.
    for (auto &token : tokens_)
        token.cancel();
}

void CompositionViewModel::recordChanged() {
    viewChanged.emit();
}

// ---- Preferences and derived values -----------------------------------------------------------------

void CompositionViewModel::setClickFires(bool on) {
    // Returning early on an unchanged value avoids saving the settings and announcing for nothing.
    if (on == clickFires_)
        return;
    clickFires_ = on;
    // The preference is written into the shared app settings and saved at once, and only then
    // announced.
    host_.appSettings().compositionClickFires = on;
    host_.saveSettings();
    announce();
}

void CompositionViewModel::setCellSize(const std::string &letter) {
    // The comparison happens after normalising, so asking for "x" while the size is already "M" is
    // a no-op; the metrics are recomputed only when the letter really changes.
    std::string normal = normalisedSize(letter);
    if (normal == cellSize_)
        return;
    cellSize_ = normal;
    metrics_ = GridMetrics::of(normal);
    host_.appSettings().compositionCellSize = normal;
    host_.saveSettings();
    announce();
}

// This preference is not saved. tick runs at once so every playing layer and cell switches between
// elapsed and remaining time without waiting for the next clock change.
void CompositionViewModel::setShowElapsed(bool on) {
    if (on == showElapsed_)
        return;
    showElapsed_ = on;
    announce();
    tick();
}

bool CompositionViewModel::locked() const {
    return host_.isSlaveLocked();
}

// Returns 3 for wide canvases and 2 otherwise. A 1920x1080 canvas has a ratio of 1.78 and gives 2,
// while 3840x1080 has 3.56 and gives 3. A height below 1 avoids dividing by zero by taking the
// width itself as the ratio.
double CompositionViewModel::monitorStar() const {
    double w = host_.canvasWidth(), h = host_.canvasHeight();
    double ratio = h >= 1 ? w / h : w;
    return ratio >= 2.5 ? 3 : 2;
}

// With no current column the line is only the on-air count. A column with a non-blank name is
// prefixed by "Coluna N" and then its title, and an unnamed column by its title alone.
std::string CompositionViewModel::onAirLine() const {
    std::string onAir = CompositionText::onAir(playingCount());
    if (!currentColumn_)
        return onAir;
    const auto &c = *currentColumn_;
    std::string title = CompositionText::columnTitle(c.name(), c.number());
    if (!CompositionText::trimmed(c.name()).empty())
        return "Coluna " + std::to_string(c.number()) + " · " + title + " · " + onAir;
    return title + " · " + onAir;
}

std::string CompositionViewModel::summary() const {
    return CompositionUIText::gridSummary(int(layers_.size()), int(columns_.size()), playingCount());
}

// Returns the settings view of the tab the engine is showing, or null when the engine has no
// model.
std::shared_ptr<CompositionSettings> CompositionViewModel::shown() const {
    auto model = host_.engine().model();
    if (!model)
        return nullptr;
    return CompositionTabs::view(model, host_.engine().tabId());
}

// Returns true on a second click on the same key within the double-click interval, and clears the
// memory so a third quick click starts a new pair. With clicks on "A" at 10.0 and 10.3 and a 0.4 s
// interval, the second returns true. A click on "B" in between replaces the stored key, so the
// next click on "A" does not pair.
bool CompositionViewModel::headerClick(const std::string &key) {
    double now = clock();
    if (lastHeaderClick_ && lastHeaderClick_->first == key && now - lastHeaderClick_->second <= doubleClickInterval()) {
        lastHeaderClick_.reset();
        return true;
    }
    lastHeaderClick_ = std::make_pair(key, now);
    return false;
}

// ---- Rebuild ----------------------------------------------------------------------------------------------

void CompositionViewModel::queueRefresh() {
    // refreshQueued_ stays true until refresh runs and clears it. If something calls refresh
    // directly first, the queued call sees false and skips a second rebuild.
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    QPointer<CompositionViewModel> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (weak && weak->refreshQueued_)
                weak->refresh();
        },
        Qt::QueuedConnection);
}

// Returns 1.0 when no model is bound; otherwise the engine's master value.
double CompositionViewModel::gridMaster() const {
    // The engine's master is its live value when one is set, else the model's.
    auto model = host_.engine().model();
    if (!model)
        return 1.0;
    return host_.engine().master();
}

void CompositionViewModel::noGridPass() {
    // Everything is cleared and announced once only when something of a grid remains, so repeated
    // passes with no model do not announce each time.
    bool cleared = hasGrid() || !layers_.empty() || !columns_.empty();
    if (cleared) {
        layers_.clear();
        tabs_.clear();
        columns_.clear();
        tabIndex_.clear();
        hasGrid.set(false);
        selectedLayer_.reset();
        selectedColumn_.reset();
        selectedCell_.reset();
        currentColumn_.reset();
        columnIndex_.clear();
        layerIndex_.clear();
        cellIndex_.clear();
        playingCells_.clear();
        loadingCells_.clear();
        lastSelection_.reset();
        announce();
    }
    // Nothing of an earlier grid may linger into the next one.
    if (wholeColumn_) {
        wholeColumn_.reset();
        announce();
    }
    // Marks, the outline, the scroll request and the whole-column count are reset on every pass,
    // whether or not anything was cleared.
    wholeColumnClips.set(0);
    marked.set({});
    outlinedFor.set(std::nullopt);
    scrollRequest.set(std::nullopt);
    // With this flag reset, the next grid's first selection is compared against a single-cell
    // kind.
    lastSelectionWhole_ = false;
    updateTexts();
}

void CompositionViewModel::refresh() {
    // The flag is cleared first, so a queueRefresh made during this pass schedules a new run
    // rather than being swallowed.
    refreshQueued_ = false;
    ++refreshCount_;
    CompositionEngine &engine = host_.engine();
    auto model = engine.model();
    if (!model) {
        noGridPass();
        return;
    }
    hasGrid.set(true);
    GridChangeSink *sink = this;
    // Items are indexed by model id once per pass, so each cell finds its item with one hash
    // lookup. With duplicate ids the first row wins, since emplace does not overwrite.
    auto rows = host_.items();
    std::unordered_map<Uuid, std::shared_ptr<MediaItemViewModel>> itemMap;
    itemMap.reserve(rows.size());
    for (const auto &row : rows)
        itemMap.emplace(row->model->id, row);

    bool listsChanged = false;
    // Tabs.
    Uuid tabInView = engine.tabId();
    int tabCount = CompositionTabs::count(*model);
    std::vector<std::shared_ptr<CompositionTabViewModel>> newTabs;
    std::unordered_map<Uuid, std::shared_ptr<CompositionTabViewModel>> newTabIndex;
    // Each tab view model is reused by id from the previous index or created with this object as
    // its change sink. Numbers are 1-based positions, and a tab beyond the end of model->tabs gets
    // an empty name.
    for (int i = 0; i < tabCount; ++i) {
        Uuid id = CompositionTabs::idAt(*model, i);
        auto found = tabIndex_.find(id);
        auto tab = found != tabIndex_.end() ? found->second : std::make_shared<CompositionTabViewModel>(id, sink);
        tab->number.set(i + 1);
        std::string name;
        if (model->tabs && i < int(model->tabs->size()))
            name = (*model->tabs)[std::size_t(i)]->name;
        tab->name.set(name);
        tab->isShown.set(id == tabInView);
        newTabs.push_back(tab);
        newTabIndex.emplace(id, tab);
    }
    // The index is replaced as a whole, so view models of tabs that have gone are dropped from it.
    tabIndex_ = std::move(newTabIndex);
    // Two lists are the same when they hold the same ids in the same order. Because view models
    // are reused by id, a rename only updates properties, while a reorder, insertion or removal
    // sets listsChanged.
    auto sameIds = [](const auto &a, const auto &b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](const auto &x, const auto &y) { return x->id == y->id; });
    };
    if (!sameIds(tabs_, newTabs)) {
        tabs_ = std::move(newTabs);
        listsChanged = true;
    }

    // Columns of the tab in view.
    auto view = CompositionTabs::view(model, tabInView);
    const auto &selLayerId = engine.selectedLayerId();
    const auto &selColumnId = engine.selectedColumnId();
    const auto &currentId = engine.currentColumnId();
    std::vector<std::shared_ptr<CompositionColumnViewModel>> newColumns;
    std::unordered_map<Uuid, std::shared_ptr<CompositionColumnViewModel>> newColumnIndex;
    newColumns.reserve(view->columns.size());
    // A column counts as empty when no layer of the view has a cell record in it.
    std::unordered_set<Uuid> usedColumns;
    for (const auto &layer : view->layers)
        for (const auto &c : layer->cells)
            usedColumns.insert(c->columnId);
    for (std::size_t k = 0; k < view->columns.size(); ++k) {
        const auto &col = *view->columns[k];
        auto found = columnIndex_.find(col.id);
        auto vm =
            found != columnIndex_.end() ? found->second : std::make_shared<CompositionColumnViewModel>(col.id, sink);
        vm->number.set(int(k) + 1);
        vm->name.set(col.name);
        vm->isSelected.set(selColumnId == col.id);
        vm->isCurrent.set(currentId == col.id);
        vm->isEmpty.set(!usedColumns.count(col.id));
        newColumns.push_back(vm);
        newColumnIndex.emplace(col.id, vm);
    }
    columnIndex_ = std::move(newColumnIndex);
    if (!sameIds(columns_, newColumns)) {
        columns_ = std::move(newColumns);
        listsChanged = true;
    }

    // Layers, top row first, and their cells.
    double m = gridMaster();
    bool masterOff = m <= 0;
    std::size_t n = view->layers.size();
    std::vector<std::shared_ptr<CompositionLayerViewModel>> newLayers;
    newLayers.reserve(n);
    std::unordered_map<Uuid, std::shared_ptr<CompositionLayerViewModel>> newLayerIndex;
    std::unordered_map<std::string, std::shared_ptr<CompositionCellViewModel>> newCellIndex;
    newCellIndex.reserve(n * view->columns.size());
    // The view stores layers bottom first, but the list is built top first. With 3 layers, i=0
    // reads view->layers[2] and numbers it 3, and i=2 reads view->layers[0] and numbers it 1.
    for (std::size_t i = 0; i < n; ++i) {
        const auto &layer = *view->layers[n - 1 - i];
        auto found = layerIndex_.find(layer.id);
        auto vm =
            found != layerIndex_.end() ? found->second : std::make_shared<CompositionLayerViewModel>(layer.id, sink);
        // Opacity, volume, bypass and solo come from the engine's live layer state; the other
        // fields come from the stored layer settings.
        auto live = engine.layer(layer.id);
        auto status = engine.layerStatus(layer.id);
        vm->number.set(int(n - i));
        vm->name.set(layer.name);
        vm->opacity.set(roundPercent(live.opacity * 100));
        vm->volume.set(roundPercent(live.volume * 100));
        vm->blend.set(std::string(CompositionOptions::parseBlend(layer.blend)));
        vm->bypass.set(live.bypass);
        vm->solo.set(live.solo);
        vm->locked.set(layer.locked);
        vm->ignoreColumnTrigger.set(layer.ignoreColumnTrigger);
        vm->transition.set(std::string(CompositionOptions::parseTransition(layer.transition)));
        // Both values are clamped as 64-bit numbers before narrowing to int: transition time to
        // 0..10000 ms and autopilot count to 1..2^30.
        vm->transitionMs.set(int(std::clamp<std::int64_t>(layer.transitionMs, 0, 10000)));
        vm->autopilot.set(std::string(CompositionOptions::parseAutopilot(layer.autopilot)));
        vm->autopilotWhen.set(std::string(CompositionOptions::parseAutopilotWhen(layer.autopilotWhen)));
        vm->autopilotAfter.set(int(std::clamp<std::int64_t>(layer.autopilotAfter, 1, 1 << 30)));
        vm->isSelected.set(selLayerId == layer.id);
        // A layer with no status from the engine counts as visible.
        vm->isVisible.set(status ? status->visible : true);
        std::optional<Uuid> playing;
        if (status && status->phase != LayerPhase::empty)
            playing = status->columnId;
        // A playing cell is shown as hidden when its layer is not visible, its live opacity is
        // zero or less, or the master is zero or less.
        bool hidden = (status && !status->visible) || live.opacity <= 0 || masterOff;

        std::vector<std::shared_ptr<CompositionCellViewModel>> cells;
        cells.reserve(view->columns.size());
        for (std::size_t k = 0; k < view->columns.size(); ++k) {
            const Uuid &columnId = view->columns[k]->id;
            // Cells are keyed by layer and column id, so a cell view model survives reordering and
            // keeps its item binding.
            std::string key = cellKey(layer.id, columnId);
            auto old = cellIndex_.find(key);
            auto cell = old != cellIndex_.end() ? old->second
                                                : std::make_shared<CompositionCellViewModel>(layer.id, columnId, sink);
            auto record = CompositionRules::cell(layer, columnId);
            cell->layerNumber.set(int(n - i));
            cell->columnNumber.set(int(k) + 1);
            std::shared_ptr<MediaItemViewModel> item;
            if (record) {
                auto it = itemMap.find(record->itemId);
                if (it != itemMap.end())
                    item = it->second;
            }
            // The item is replaced only when it differs. A missing record, or a record whose
            // itemId matches no row, leaves the cell with a null item.
            if (cell->item() != item)
                cell->setItem(item);
            cell->cellName.set(record ? record->name : std::nullopt);
            // An empty colour string is treated the same as no colour.
            cell->color.set(record && record->color && !record->color->empty() ? record->color : std::nullopt);
            std::optional<std::string_view> mode, trigger;
            if (record && record->playMode)
                mode = *record->playMode;
            if (record && record->trigger)
                trigger = *record->trigger;
            cell->playMode.set(std::string(CompositionOptions::parsePlayMode(mode)));
            cell->trigger.set(std::string(CompositionOptions::parseTrigger(trigger)));
            cell->autopilot.set(record && record->autopilot
                                    ? std::optional<std::string>(CompositionOptions::parseAutopilot(*record->autopilot))
                                    : std::nullopt);
            double volume = 1.0;
            if (record && record->volume)
                volume = std::isfinite(*record->volume) ? std::clamp(*record->volume, 0.0, 1.5) : 1.0;
            cell->volume.set(volume);
            cell->muted.set(record && record->mute.value_or(false));
            // With no layer selected, which is a whole-column selection, every cell of the
            // selected column is selected; otherwise only the cell at the selected layer is.
            cell->isSelected.set(selColumnId == columnId && (selLayerId == layer.id || !selLayerId));
            // A cell plays only if it has a record and its column is the layer's playing column.
            bool isPlaying = record && playing == columnId;
            cell->isPlaying.set(isPlaying);
            cell->isPlayingHidden.set(isPlaying && hidden);
            cell->layerLocked.set(layer.locked);
            // clearLive also resets isLoading here; the tick at the end of refresh sets it again
            // on any cell that is still pending.
            if (!isPlaying)
                clearLive(*cell);
            cells.push_back(cell);
            newCellIndex.emplace(std::move(key), std::move(cell));
        }
        // The cell list is replaced only when its ids or their order differ.
        if (!sameIds(vm->cells(), cells))
            vm->setCells(std::move(cells));
        newLayers.push_back(vm);
        newLayerIndex.emplace(layer.id, vm);
    }
    layerIndex_ = std::move(newLayerIndex);
    cellIndex_ = std::move(newCellIndex);
    if (!sameIds(layers_, newLayers)) {
        layers_ = std::move(newLayers);
        listsChanged = true;
    }

    // Selection mirrors.
    std::shared_ptr<CompositionLayerViewModel> selLayer;
    std::shared_ptr<CompositionColumnViewModel> selColumn;
    // Selection ids are resolved through the new indexes, so an id that is no longer in the view
    // gives null.
    if (selLayerId)
        if (auto it = layerIndex_.find(*selLayerId); it != layerIndex_.end())
            selLayer = it->second;
    if (selColumnId)
        if (auto it = columnIndex_.find(*selColumnId); it != columnIndex_.end())
            selColumn = it->second;
    std::shared_ptr<CompositionCellViewModel> selCell;
    if (selLayer && selColumn)
        if (auto it = cellIndex_.find(cellKey(selLayer->id, selColumn->id)); it != cellIndex_.end())
            selCell = it->second;
    // A whole-column selection is a selected column with no selected layer. wholeClips counts the
    // layers whose cell in that column has an item, so 4 layers with 2 clips there give 2.
    std::shared_ptr<CompositionColumnViewModel> whole = selLayerId ? nullptr : selColumn;
    int wholeClips = 0;
    if (whole)
        for (const auto &layer : layers_)
            if (auto it = cellIndex_.find(cellKey(layer->id, whole->id)); it != cellIndex_.end() && it->second->item())
                ++wholeClips;
    std::shared_ptr<CompositionColumnViewModel> current;
    if (currentId)
        if (auto it = columnIndex_.find(*currentId); it != columnIndex_.end())
            current = it->second;
    // Comparing pointers works because view models are reused by id, so only a real change of
    // target counts.
    bool mirrorsChanged = selLayer != selectedLayer_ || selColumn != selectedColumn_ || selCell != selectedCell_ ||
                          whole != wholeColumn_ || current != currentColumn_;
    selectedLayer_ = selLayer;
    selectedColumn_ = selColumn;
    selectedCell_ = selCell;
    wholeColumn_ = whole;
    currentColumn_ = current;
    wholeColumnClips.set(wholeClips);
    warnSeconds.set(int(view->warnSeconds));
    std::optional<std::string_view> emptyMode;
    if (view->columnEmpty)
        emptyMode = *view->columnEmpty;
    columnEmpty.set(std::string(CompositionOptions::parseColumnEmpty(emptyMode)));

    // A scroll request only when the selection target or its kind changed.
    std::optional<CellRef> target;
    // The scroll target is the selected cell or, for a whole column, that column's cell in the top
    // layer. With no layers there is no target.
    if (selColumn) {
        if (selLayer)
            target = CellRef(selLayer->id, selColumn->id);
        else if (!layers_.empty())
            target = CellRef(layers_.front()->id, selColumn->id);
    }
    bool wholeSel = !selLayer;
    // A scroll is requested only when the target or the selection kind changes. The vertical flag
    // is false for a whole-column selection.
    if (target != lastSelection_ || wholeSel != lastSelectionWhole_) {
        lastSelection_ = target;
        lastSelectionWhole_ = wholeSel;
        if (target)
            requestScroll(target->layerId, target->columnId, !wholeSel);
    }
    // Announcing comes after all lists and mirrors are updated. refreshMarks and tick then apply
    // marks and live values to the current cell objects.
    if (listsChanged || mirrorsChanged)
        announce();
    refreshMarks();
    tick();
}

void CompositionViewModel::requestScroll(const Uuid &layerId, const Uuid &columnId, bool vertical) {
    // The serial grows with every request, so two requests for the same cell are still distinct
    // values.
    ++scrollSerial_;
    scrollRequest.set(GridScrollRequest{layerId, columnId, scrollSerial_, vertical});
}

void CompositionViewModel::clearLive(CompositionCellViewModel &cell) {
    cell.timeText.set({});
    cell.progress.set(0);
    cell.isWarning.set(false);
    cell.isEnded.set(false);
    cell.isLoading.set(false);
}

// Recomputes the master percent, the load warning, the monitor title and the preview title. The
// preview is "layer · column" plus the clip name for a single cell with an item, the column header
// for a whole column, and empty otherwise.
void CompositionViewModel::updateTexts() {
    master.set(roundPercent(gridMaster() * 100));
    loadWarning.set(host_.engine().loadWarning());
    monitorTitle.set(currentColumn_ ? currentColumn_->headerText() : std::string());
    std::string preview;
    if (selectedLayer_ && selectedColumn_) {
        preview = CompositionText::layerTitle(selectedLayer_->name(), selectedLayer_->number()) + " · " +
                  CompositionText::columnTitle(selectedColumn_->name(), selectedColumn_->number());
        if (selectedCell_ && selectedCell_->item())
            preview += " · " + selectedCell_->displayName();
    } else if (wholeColumn_) {
        preview = wholeColumn_->headerText();
    }
    previewTitle.set(preview);
}

void CompositionViewModel::refreshMarks() {
    // Marks are pruned to cells that still exist and have an item, so a marked cell whose clip was
    // removed drops out. Then every cell's isMarked is set from the surviving set.
    std::vector<CellRef> kept;
    for (const auto &mark : marked()) {
        auto it = cellIndex_.find(cellKey(mark.layerId, mark.columnId));
        if (it != cellIndex_.end() && it->second->item())
            kept.push_back(mark);
    }
    marked.set(kept);
    std::unordered_set<CellRef> set(kept.begin(), kept.end());
    for (const auto &layer : layers_)
        for (const auto &cell : layer->cells())
            cell->isMarked.set(set.count(cell->ref()) > 0);
}

// Recomputes isPlayingHidden for each layer's playing cell only, by the same rule refresh uses,
// without a rebuild.
void CompositionViewModel::refreshHidden() {
    double m = gridMaster();
    for (const auto &layer : layers_) {
        if (!layer->playingColumnId())
            continue;
        auto it = cellIndex_.find(cellKey(layer->id, *layer->playingColumnId()));
        if (it == cellIndex_.end())
            continue;
        bool hidden = !layer->isVisible() || host_.engine().layer(layer->id).opacity <= 0 || m <= 0;
        it->second->isPlayingHidden.set(it->second->isPlaying() && hidden);
    }
}

std::shared_ptr<CompositionColumnViewModel> CompositionViewModel::column(const Uuid &id) const {
    auto it = columnIndex_.find(id);
    return it == columnIndex_.end() ? nullptr : it->second;
}

std::shared_ptr<CompositionCellViewModel> CompositionViewModel::cell(const Uuid &layerId, const Uuid &columnId) const {
    auto it = cellIndex_.find(cellKey(layerId, columnId));
    return it == cellIndex_.end() ? nullptr : it->second;
}

// Asks the engine directly, so this also answers for a column in a tab that is not in view.
bool CompositionViewModel::isOnAir(const CellRef &ref) const {
    auto status = host_.engine().layerStatus(ref.layerId);
    return status && status->phase != LayerPhase::empty && status->columnId == ref.columnId;
}

// Uses the cell view model when the cell is in the current view. Otherwise it reads the model for
// the layer and record, and finds the input name by a linear scan of the items. It returns null
// when the model, layer or record is missing.
std::optional<std::string> CompositionViewModel::cellTitle(const Uuid &layerId, const Uuid &columnId) const {
    if (auto it = cellIndex_.find(cellKey(layerId, columnId)); it != cellIndex_.end())
        return it->second->displayName();
    auto model = host_.engine().model();
    if (!model)
        return std::nullopt;
    auto layer = CompositionRules::layer(*model, layerId);
    if (!layer)
        return std::nullopt;
    auto record = CompositionRules::cell(*layer, columnId);
    if (!record)
        return std::nullopt;
    std::string inputName;
    for (const auto &row : host_.items())
        if (row->model->id == record->itemId) {
            inputName = row->name();
            break;
        }
    std::optional<std::string_view> own;
    if (record->name)
        own = *record->name;
    return CompositionText::cellTitle(own, inputName);
}

std::string CompositionViewModel::timeText(const LayerStatus &status, const MediaItemViewModel *item) const {
    // An ended clip shows its badge first. With a known duration, the text is elapsed time or
    // remaining time prefixed by "-", so 75000 ms remaining becomes "-" plus the duration of 75 s;
    // negative remaining counts as 0.
    if (status.ended)
        return std::string(CompositionText::endedBadge);
    if (status.durationMs > 0) {
        if (showElapsed_)
            return TimeFormatting::duration(status.positionMs / 1000, false);
        return "-" + TimeFormatting::duration(std::max(status.remainingMs, 0.0) / 1000, false);
    }
    if (!item)
        return {};
    const MediaItem &model = *item->model;
    if (model.isImage())
        return std::string(CompositionText::imageBadge);
    if (model.isLive())
        return std::string(CompositionText::liveBadge);
    // Nothing else is live: an input that cannot be opened says so, a composite says what it is.
    if (item->error())
        return "ERRO";
    if (model.isComposite())
        return "COMPOSTO";
    return {};
}

// ---- Clock tick ---------------------------------------------------------------------------------------------

void CompositionViewModel::tick() {
    // Without a model, only the texts are updated.
    CompositionEngine &engine = host_.engine();
    auto model = engine.model();
    if (!model) {
        updateTexts();
        return;
    }
    bool slave = host_.isSlaveLocked();
    std::unordered_set<Uuid> onAirTabs;
    int count = 0;
    // The headline is the visible layer whose end changes, that has not ended, has a known
    // duration and has the least remaining time. The fallback is the first visible layer with a
    // clip.
    std::optional<std::pair<CompositionLayerViewModel *, LayerStatus>> headline, fallback;
    auto rows = host_.items();
    // Linear search over the items; a missing id or an unknown id gives null.
    auto rowOf = [&rows](const std::optional<Uuid> &id) -> MediaItemViewModel * {
        if (!id)
            return nullptr;
        for (const auto &row : rows)
            if (row->model->id == *id)
                return row.get();
        return nullptr;
    };
    auto cellAt = [this](const Uuid &layerId, const Uuid &columnId) -> CompositionCellViewModel * {
        auto it = cellIndex_.find(cellKey(layerId, columnId));
        return it == cellIndex_.end() ? nullptr : it->second.get();
    };
    const auto &players = engine.players();
    for (const auto &layer : layers_) {
        auto player =
            std::find_if(players.begin(), players.end(), [&](const auto &p) { return p->layerId == layer->id; });
        // Layers with no player or no status are skipped, so their fields keep their earlier
        // values.
        if (player == players.end())
            continue;
        auto statusOpt = engine.layerStatus(layer->id);
        if (!statusOpt)
            continue;
        const LayerStatus &status = *statusOpt;
        std::optional<Uuid> playing;
        if (status.phase != LayerPhase::empty)
            playing = status.columnId;
        // A layer has a clip only with an item id and a non-empty phase; count totals these
        // layers.
        bool hasClip = status.itemId && status.phase != LayerPhase::empty;
        if (hasClip)
            ++count;

        // A clip of another tab.
        std::optional<std::string> elsewhere;
        std::string tip;
        // The tab of any playing column is marked on air. When that column is not in the current
        // view, the layer shows the tab's title and a tip naming the column by its 1-based
        // position. If the column is not found, the number stays 0 and the name stays empty.
        if (playing && hasClip) {
            if (auto tab = CompositionTabs::ofColumn(*model, *playing)) {
                onAirTabs.insert(*tab);
                if (!columnIndex_.count(*playing)) {
                    elsewhere = CompositionTabs::title(*model, *tab);
                    auto tabColumns = CompositionTabs::columns(*model, *tab);
                    int number = 0;
                    std::string name;
                    for (std::size_t k = 0; k < tabColumns.size(); ++k)
                        if (tabColumns[k]->id == *playing) {
                            number = int(k) + 1;
                            name = tabColumns[k]->name;
                        }
                    tip = CompositionText::onAirInTab(*elsewhere, CompositionText::columnTitle(name, number));
                }
            }
        }
        layer->elsewhereTab.set(elsewhere);
        layer->elsewhereTip.set(tip);

        // A slave follows every newly fired cell.
        auto seen = playingCells_.find(layer->id);
        std::optional<Uuid> before = seen == playingCells_.end() ? std::nullopt : std::optional<Uuid>(seen->second);
        if (before != playing) {
            if (playing)
                playingCells_[layer->id] = *playing;
            else
                playingCells_.erase(layer->id);
            if (slave && playing)
                requestScroll(layer->id, *playing, true);
        }
        // When the playing column changes, the previous cell's live fields are cleared so it does
        // not keep a stale time.
        if (playing != layer->playingColumnId()) {
            if (layer->playingColumnId())
                if (auto *old = cellAt(layer->id, *layer->playingColumnId()))
                    clearLive(*old);
            layer->playingColumnId.set(playing);
        }

        // Loading marks.
        std::optional<Uuid> waiting = engine.pendingColumnId(layer->id);
        auto wasWaiting = loadingCells_.find(layer->id);
        std::optional<Uuid> oldWaiting =
            wasWaiting == loadingCells_.end() ? std::nullopt : std::optional<Uuid>(wasWaiting->second);
        if (oldWaiting != waiting) {
            if (oldWaiting)
                if (auto *old = cellAt(layer->id, *oldWaiting))
                    old->isLoading.set(false);
            if (waiting)
                loadingCells_[layer->id] = *waiting;
            else
                loadingCells_.erase(layer->id);
        }
        if (waiting)
            if (auto *c = cellAt(layer->id, *waiting))
                c->isLoading.set(true);

        layer->isPlaying.set(hasClip);
        layer->isTransitioning.set(status.transitioning);
        layer->isPending.set(status.pending);
        layer->isLoading.set(status.phase == LayerPhase::loading);
        layer->isVisible.set(status.visible);
        if (hasClip) {
            std::string text = timeText(status, rowOf(status.itemId));
            // Progress is position over duration clamped to 0..1, so 30000 of 120000 ms gives
            // 0.25; with an unknown duration it is 0.
            double progress = status.durationMs > 0 ? std::clamp(status.positionMs / status.durationMs, 0.0, 1.0) : 0;
            layer->timeText.set(text);
            layer->progress.set(progress);
            layer->isWarning.set(status.warning);
            layer->isEnded.set(status.ended);
            // A due time of 5000 ms shows "AP em" plus the duration of 5 s; a negative due time
            // counts as 0.
            layer->autopilotCountdown.set(
                status.autopilotDueMs
                    ? std::optional<std::string>(
                          "AP em " + TimeFormatting::duration(std::max(*status.autopilotDueMs, 0.0) / 1000, false))
                    : std::nullopt);
            if (playing)
                if (auto *c = cellAt(layer->id, *playing)) {
                    c->timeText.set(text);
                    c->progress.set(progress);
                    c->isWarning.set(status.warning);
                    c->isEnded.set(status.ended);
                }
            if (status.visible) {
                if (status.endChanges && !status.ended && status.durationMs > 0 &&
                    (!headline || status.remainingMs < headline->second.remainingMs))
                    headline = std::make_pair(layer.get(), status);
                if (!fallback)
                    fallback = std::make_pair(layer.get(), status);
            }
        } else {
            layer->timeText.set({});
            layer->progress.set(0);
            layer->isWarning.set(false);
            layer->isEnded.set(false);
            layer->autopilotCountdown.set(std::nullopt);
        }
    }
    playingCount.set(count);
    isEmptyOnAir.set(count == 0);
    for (const auto &tab : tabs_)
        tab->isOnAir.set(onAirTabs.count(tab->id) > 0);

    // The headline is preferred over the fallback. Its title comes from cellTitle, so a column in
    // another tab still gets a name, and headlineRemaining copies the layer's time text set above.
    auto chosen = headline ? headline : fallback;
    std::optional<std::string> title;
    if (chosen && chosen->second.columnId)
        title = cellTitle(chosen->first->id, *chosen->second.columnId);
    if (title) {
        headlineName.set(*title);
        headlineRemaining.set(chosen->first->timeText());
        headlineWarn.set(chosen->second.warning);
    } else {
        headlineName.set({});
        headlineRemaining.set({});
        headlineWarn.set(false);
    }
    updateTexts();
}

// ---- Commit and shared routines -------------------------------------------------------------------------

void CompositionViewModel::commit() {
    // After an edit, the engine is bound again to its own model, the runtime policy is applied to
    // all, and the document is marked dirty. refresh then runs synchronously, so the view shows
    // the edit at once and any queued refresh is skipped.
    CompositionEngine &engine = host_.engine();
    engine.bind(engine.model(), true);
    host_.applyRuntimePolicyToAll();
    host_.markDirty();
    refresh();
}

// A null text leaves the status unchanged.
void CompositionViewModel::report(const std::optional<std::string> &text) {
    if (text)
        host_.setStatus(*text);
}

void CompositionViewModel::confirm(const std::string &title, const std::string &detail, const std::string &stop,
                                   std::function<void()> action) {
    // Without a confirm handler nothing is shown and the action never runs. With one, the action
    // runs only on a yes and only if this model still exists.
    if (!dialogs.confirm)
        return;
    QPointer<CompositionViewModel> weak(this);
    dialogs.confirm(title, detail, stop, [weak, action = std::move(action)](bool yes) {
        if (yes && weak)
            action();
    });
}

// Rewrites each cell's itemId in place to the id of the copy the host returns. A cell for which no
// copy is returned keeps its item.
void CompositionViewModel::ownInputs(const std::vector<std::shared_ptr<CompositionCell>> &cells) {
    for (const auto &cell : cells)
        if (auto copy = host_.copyInputForGrid(cell->itemId))
            cell->itemId = copy->model->id;
}

// Looks up the stored cell record behind a cell view model; it is null when there is no model,
// layer or record.
std::shared_ptr<CompositionCell> CompositionViewModel::modelCell(const CompositionCellViewModel &cell) const {
    auto model = host_.engine().model();
    if (!model)
        return nullptr;
    auto layer = CompositionRules::layer(*model, cell.layerId);
    return layer ? CompositionRules::cell(*layer, cell.columnId) : nullptr;
}

// Returns the 1-based position of the column within its own tab, so the third column gives 3. It
// returns 0 when the column belongs to no tab or is not in that tab's list.
int CompositionViewModel::numberInTab(const CompositionSettings &model, const Uuid &columnId) const {
    auto tab = CompositionTabs::ofColumn(model, columnId);
    if (!tab)
        return 0;
    auto list = CompositionTabs::columns(model, *tab);
    for (std::size_t k = 0; k < list.size(); ++k)
        if (list[k]->id == columnId)
            return int(k) + 1;
    return 0;
}

} // namespace dorv
