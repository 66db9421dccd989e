#pragma once
// The observable grid view model: it mirrors the grid the composition engine has bound as tab, column,
// layer and cell records, follows the engine's state and clocks, and carries every grid command of the
// operator (select, fire, live values, cell settings, tab/column/layer edits, marks, moves, drops,
// placing inputs).
//
// Commands follow one frame: while this computer follows a sync master (`locked`) they do nothing and
// show nothing (placing newly added inputs excepted); without a bound grid they do nothing; a refusal
// goes to the status line; an edit is made by the core's pure grid functions and committed by rebinding
// the engine, deciding runtimes again, marking the project changed and rebuilding this model.
//
// Main thread only. `changed` fires when a field of this object changes; `viewChanged` also when any
// record changed (one place for a view that paints the whole grid). The QObject base is only the weak
// handle its queued work and dialogs hold.
#include "DorvCore/composition/CompositionNavigation.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/grid/GridHost.h"
#include "SarvondelStudio/grid/GridRecords.h"
#include "SarvondelStudio/render/LayerStatus.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace dorv {

struct CompositionSettings;
struct CompositionLayer;
struct CompositionCell;
struct CellsMove;
struct CellPlace;

class CompositionViewModel final : public QObject, public GridRecord, private GridChangeSink {
public:
    explicit CompositionViewModel(CompositionGridHost &host);
    ~CompositionViewModel() override;

    // The monotonic clock in seconds (the double-fire guard and header double clicks); tests drive it.
    std::function<double()> clock;
    // The double-click interval in seconds; the platform's style hint unless a test sets it.
    std::function<double()> doubleClickInterval;
    // The main window's dialogs.
    GridDialogs dialogs;

    // ---- Observed state -----------------------------------------------------------------------------
    const std::vector<std::shared_ptr<CompositionLayerViewModel>> &layers() const { return layers_; }
    const std::vector<std::shared_ptr<CompositionTabViewModel>> &tabs() const { return tabs_; }
    const std::vector<std::shared_ptr<CompositionColumnViewModel>> &columns() const { return columns_; }
    const std::shared_ptr<CompositionLayerViewModel> &selectedLayer() const { return selectedLayer_; }
    const std::shared_ptr<CompositionColumnViewModel> &selectedColumn() const { return selectedColumn_; }
    const std::shared_ptr<CompositionCellViewModel> &selectedCell() const { return selectedCell_; }
    const std::shared_ptr<CompositionColumnViewModel> &currentColumn() const { return currentColumn_; }
    const std::shared_ptr<CompositionColumnViewModel> &wholeColumn() const { return wholeColumn_; }

    GridField<bool> hasGrid{this, false};
    GridField<double> master{this, 100};
    GridField<int> playingCount{this, 0};
    GridField<std::optional<std::string>> loadWarning{this, std::nullopt};
    GridField<std::string> monitorTitle{this, {}};
    GridField<std::string> previewTitle{this, {}};
    GridField<int> wholeColumnClips{this, 0};
    GridField<bool> isEmptyOnAir{this, true};
    GridField<int> warnSeconds{this, 10};
    GridField<std::string> columnEmpty{this, "Clear"};
    GridField<std::optional<GridScrollRequest>> scrollRequest{this, std::nullopt};
    GridField<std::string> headlineName{this, {}};
    GridField<std::string> headlineRemaining{this, {}};
    GridField<bool> headlineWarn{this, false};
    GridField<std::vector<CellRef>> marked{this, {}};
    GridField<std::optional<CellRef>> outlinedFor{this, std::nullopt};

    // Per-computer preferences; changes are saved in the application settings.
    bool clickFires() const { return clickFires_; }
    void setClickFires(bool on);
    const std::string &cellSize() const { return cellSize_; }
    void setCellSize(const std::string &letter);
    const GridMetrics &metrics() const { return metrics_; }
    bool showElapsed() const { return showElapsed_; }
    void setShowElapsed(bool on);

    // This computer follows a sync master.
    bool locked() const;
    // 3 for a wide canvas (ratio at least 2.5), else 2.
    double monitorStar() const;
    std::string onAirLine() const;
    std::string summary() const;
    // The grid as the tab in view shows it; null without a bound grid.
    std::shared_ptr<CompositionSettings> shown() const;

    // Header double clicks: true when this click on `key` completes a double click.
    bool headerClick(const std::string &key);

    // ---- Rebuild and clock ----------------------------------------------------------------------------
    void refresh();
    void tick();
    std::shared_ptr<CompositionColumnViewModel> column(const Uuid &id) const;
    std::shared_ptr<CompositionCellViewModel> cell(const Uuid &layerId, const Uuid &columnId) const;
    bool isOnAir(const CellRef &ref) const;
    std::optional<std::string> cellTitle(const Uuid &layerId, const Uuid &columnId) const;
    std::string timeText(const LayerStatus &status, const MediaItemViewModel *item) const;
    // How many rebuilds ran (tests and benchmarks).
    int refreshCount() const { return refreshCount_; }

    // ---- Selection, firing and live values ------------------------------------------------------------
    void click(const std::shared_ptr<CompositionCellViewModel> &cell, bool onNameStrip, bool shift);
    void select(const std::shared_ptr<CompositionCellViewModel> &cell);
    void selectLayer(const std::shared_ptr<CompositionLayerViewModel> &layer);
    void selectWholeColumn(const std::shared_ptr<CompositionColumnViewModel> &column);
    void clickFire(const std::shared_ptr<CompositionCellViewModel> &cell);
    void reportFire(const std::optional<std::string> &text);
    void report(const std::optional<std::string> &text);
    void fireColumnNumber(int number);
    void moveSelection(int dRow, int dCol);
    void ejectSelectedLayer();
    void setMaster(double value, bool final);
    void setOpacity(const std::shared_ptr<CompositionLayerViewModel> &layer, double value, bool final);
    void setVolume(const std::shared_ptr<CompositionLayerViewModel> &layer, double value, bool final);
    void toggleAudio(const std::shared_ptr<CompositionLayerViewModel> &layer);
    void setCellVolume(const std::shared_ptr<CompositionCellViewModel> &cell, double value, bool final);
    void toggleCellMute(const std::shared_ptr<CompositionCellViewModel> &cell);
    // The grid meaning of a keyboard command: none when it has none, else true (taken).
    std::optional<bool> runShortcut(const std::string &commandId);

    // ---- Cell settings ----------------------------------------------------------------------------------
    void setPlayMode(const std::shared_ptr<CompositionCellViewModel> &cell, const std::string &mode);
    void setTrigger(const std::shared_ptr<CompositionCellViewModel> &cell, const std::string &trigger);
    void setCellAutopilot(const std::shared_ptr<CompositionCellViewModel> &cell,
                          const std::optional<std::string> &value);
    void setColor(const std::shared_ptr<CompositionCellViewModel> &cell, const std::optional<std::string> &color);
    void setCellName(const std::shared_ptr<CompositionCellViewModel> &cell, const std::string &name);
    void renameCell(const std::shared_ptr<CompositionCellViewModel> &cell);
    void putTestCard(const std::shared_ptr<CompositionCellViewModel> &cell);
    void editClip(const std::shared_ptr<CompositionCellViewModel> &cell);
    void adjust(const std::shared_ptr<CompositionCellViewModel> &cell);
    void convert(const std::shared_ptr<CompositionCellViewModel> &cell);
    void setCellGeometries(const std::vector<std::pair<CellRef, std::optional<InputGeometry>>> &edits);
    void setWarnSeconds(int seconds);
    void setColumnEmpty(const std::string &mode);
    // The pick-input sheet for a cell; the chosen input goes into it.
    void pickInput(const std::shared_ptr<CompositionCellViewModel> &cell);

    // ---- Tab, column and layer edits ------------------------------------------------------------------
    void addLayer(std::optional<int> atDisplayIndex);
    void insertLayer(const std::shared_ptr<CompositionLayerViewModel> &layer, bool above);
    void duplicateLayer(const std::shared_ptr<CompositionLayerViewModel> &layer);
    void moveLayer(const std::shared_ptr<CompositionLayerViewModel> &layer, int delta);
    void renameLayer(const std::shared_ptr<CompositionLayerViewModel> &layer);
    void setLayerName(const std::shared_ptr<CompositionLayerViewModel> &layer, const std::string &name);
    void toggleLock(const std::shared_ptr<CompositionLayerViewModel> &layer);
    void toggleIgnoreColumn(const std::shared_ptr<CompositionLayerViewModel> &layer);
    // The layer's autopilot, all three parts at once (`after` clamped to 1 to 9999).
    void setLayerAutopilot(const std::shared_ptr<CompositionLayerViewModel> &layer, const std::string &mode,
                           const std::string &when, int after);
    void clearLayer(const std::shared_ptr<CompositionLayerViewModel> &layer);
    void removeLayer(const std::shared_ptr<CompositionLayerViewModel> &layer);
    void addColumn();
    void insertColumn(const std::shared_ptr<CompositionColumnViewModel> &column, bool after);
    void duplicateColumn(const std::shared_ptr<CompositionColumnViewModel> &column);
    void moveColumn(const std::shared_ptr<CompositionColumnViewModel> &column, int delta);
    void moveColumnToTab(const std::shared_ptr<CompositionColumnViewModel> &column, const Uuid &tab);
    void copyColumnToTab(const std::shared_ptr<CompositionColumnViewModel> &column, const Uuid &tab);
    void renameColumn(const std::shared_ptr<CompositionColumnViewModel> &column);
    void setColumnName(const std::shared_ptr<CompositionColumnViewModel> &column, const std::string &name);
    void clearColumn(const std::shared_ptr<CompositionColumnViewModel> &column);
    void removeColumn(const std::shared_ptr<CompositionColumnViewModel> &column);
    void addTab();
    void duplicateTab(const std::shared_ptr<CompositionTabViewModel> &tab);
    void moveTab(const std::shared_ptr<CompositionTabViewModel> &tab, int delta);
    void renameTab(const std::shared_ptr<CompositionTabViewModel> &tab);
    void setTabName(const std::shared_ptr<CompositionTabViewModel> &tab, const std::string &name);
    void removeTab(const std::shared_ptr<CompositionTabViewModel> &tab);
    void showTab(const std::shared_ptr<CompositionTabViewModel> &tab);
    bool columnOnAir(const CompositionColumnViewModel &column, bool unlockedOnly) const;

    // ---- Marks, moves and drops -----------------------------------------------------------------------
    void toggleMark(const std::shared_ptr<CompositionCellViewModel> &cell);
    void clearMarks();
    void outlineMarks(const CellRef &over, const std::vector<CellRef> &targets);
    void clearMarkOutlines(const CellRef &over);
    std::optional<std::string> moveRefusal(const CellRef &from, const CellRef &to, bool copy) const;
    struct MarksDrop {
        bool ok = false;
        std::optional<std::string> refusal;
        std::vector<CellRef> targets;
    };
    MarksDrop marksDrop(const CellRef &from, const CellRef &to, bool copy) const;
    void moveCell(const CellRef &from, const CellRef &to, bool copy);
    void moveMarked(const CellRef &from, const CellRef &to, bool copy);
    void dropFiles(const std::vector<std::string> &paths, const std::shared_ptr<CompositionCellViewModel> &cell);

    // ---- Placing inputs -----------------------------------------------------------------------------------
    void placeNewItems(const std::vector<std::shared_ptr<MediaItemViewModel>> &items);
    void assignItem(const std::shared_ptr<CompositionCellViewModel> &cell,
                    const std::shared_ptr<MediaItemViewModel> &item);
    void clearCell(const std::shared_ptr<CompositionCellViewModel> &cell, bool alsoInput);
    bool canRemoveInput(const CompositionCellViewModel &cell) const;
    bool layerLocked(const Uuid &layerId) const;

    CompositionGridHost &host() const { return host_; }

    // Something the grid draws changed (this object or any record).
    Signal<> viewChanged;

private:
    void recordChanged() override;
    void queueRefresh();
    void noGridPass();
    void updateTexts();
    void refreshMarks();
    void refreshHidden();
    double gridMaster() const;
    void clearLive(CompositionCellViewModel &cell);
    void commit();
    void confirm(const std::string &title, const std::string &detail, const std::string &stop,
                 std::function<void()> action);
    void ownInputs(const std::vector<std::shared_ptr<CompositionCell>> &cells);
    std::shared_ptr<CompositionCell> modelCell(const CompositionCellViewModel &cell) const;
    // Runs `write` on the model cell and commits; nothing without one.
    void editCell(const std::shared_ptr<CompositionCellViewModel> &cell,
                  const std::function<void(CompositionCell &)> &write);
    // The bound grid when this computer may edit it (it follows no master); else null.
    std::shared_ptr<CompositionSettings> editable() const;
    // Runs `write` on the layer's model record and commits when it answers true; nothing while locked or
    // without the record.
    void editLayer(const std::shared_ptr<CompositionLayerViewModel> &layer,
                   const std::function<bool(CompositionLayer &)> &write);
    // Runs `edit` on the bound grid and commits, at once or, when `ask`, once the operator confirms.
    void confirmedEdit(bool ask, const std::string &title, const std::string &detail, const std::string &stop,
                       std::function<void(CompositionSettings &)> edit);
    // The rename dialog; `apply` gets the typed text, while this model lives.
    void askName(const std::string &title, const std::string &prompt, const std::string &current,
                 std::function<void(CompositionViewModel &, const std::string &)> apply);
    void setLayerFlag(const std::shared_ptr<CompositionLayerViewModel> &layer, bool lock);
    void requestScroll(const Uuid &layerId, const Uuid &columnId, bool vertical);
    void place(const std::vector<std::shared_ptr<MediaItemViewModel>> &items, const Uuid &layerId, const Uuid &columnId,
               bool replaceTarget, const std::optional<Uuid> &keepPlaceOf);
    void keepPlace(const CellRef &cell, const std::optional<Uuid> &old);
    void assignNow(const std::shared_ptr<CompositionCellViewModel> &cell,
                   const std::shared_ptr<MediaItemViewModel> &item);
    void clearNow(const std::shared_ptr<CompositionCellViewModel> &cell, bool alsoInput);
    std::optional<CellsMove> planMarked(CompositionSettings &settings, const CellRef &from, const CellRef &to,
                                        bool copy, bool apply) const;
    bool onAirRefuses(const CompositionSettings &settings, const CellsMove &move, bool copy) const;
    CellRef ref(const CompositionSettings &settings, const CellPlace &place) const;
    // Writes `volume` and the cell view's mute into its model cell and moves the live sound when they
    // changed. A missing grid, layer or column is refused on the status line.
    enum class CellAudioWrite { refused, noCell, written };
    CellAudioWrite writeCellAudio(const CompositionCellViewModel &cell, double volume);
    void cellCommand(const std::function<void(const std::shared_ptr<CompositionCellViewModel> &)> &run);
    // Column number inside its tab, 1-based; 0 for an unknown column.
    int numberInTab(const CompositionSettings &model, const Uuid &columnId) const;

    CompositionGridHost &host_;
    std::vector<SignalToken> tokens_;
    bool refreshQueued_ = false;
    std::optional<std::pair<std::string, double>> lastFire_;
    std::unordered_map<Uuid, std::shared_ptr<CompositionTabViewModel>> tabIndex_;
    std::unordered_map<Uuid, std::shared_ptr<CompositionColumnViewModel>> columnIndex_;
    std::unordered_map<Uuid, std::shared_ptr<CompositionLayerViewModel>> layerIndex_;
    std::unordered_map<std::string, std::shared_ptr<CompositionCellViewModel>> cellIndex_;
    std::unordered_map<Uuid, Uuid> playingCells_;
    std::unordered_map<Uuid, Uuid> loadingCells_;
    std::optional<CellRef> lastSelection_;
    bool lastSelectionWhole_ = false;
    int scrollSerial_ = 0;
    std::vector<std::shared_ptr<CompositionLayerViewModel>> layers_;
    std::vector<std::shared_ptr<CompositionTabViewModel>> tabs_;
    std::vector<std::shared_ptr<CompositionColumnViewModel>> columns_;
    std::shared_ptr<CompositionLayerViewModel> selectedLayer_;
    std::shared_ptr<CompositionColumnViewModel> selectedColumn_;
    std::shared_ptr<CompositionCellViewModel> selectedCell_;
    std::shared_ptr<CompositionColumnViewModel> currentColumn_;
    std::shared_ptr<CompositionColumnViewModel> wholeColumn_;
    bool clickFires_ = false;
    std::string cellSize_ = "M";
    GridMetrics metrics_;
    bool showElapsed_ = false;
    std::optional<std::pair<std::string, double>> lastHeaderClick_;
    int refreshCount_ = 0;
    bool inRecordBatch_ = false;
};

} // namespace dorv
