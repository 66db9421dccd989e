#pragma once
// The observable records the clip grid draws: one per tab, column, layer and cell of the tab in view,
// plus the small value records of the grid (sizes per cell size letter, scroll requests) and the grid's
// short display texts.
//
// Observation: a record's Signal `changed` fires when one of its fields got a different value;
// assigning an equal value stores nothing and announces nothing. Fields that hold references to other
// view models (a cell's `item`) announce every assignment. Every change is also passed to the record's
// sink (the grid view model), so a view that paints the whole grid hears one place. Main thread only.
#include "DorvCore/composition/CompositionNavigation.h"
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class MediaItemViewModel;
class GridRecord;

// Where a record reports its changes; the grid view model.
class GridChangeSink {
public:
    virtual ~GridChangeSink() = default;
    virtual void recordChanged() = 0;
};

// A value field of a record: equal assignments are silent.
template <typename T> class GridField {
public:
    GridField(GridRecord *owner, T initial) : owner_(owner), value_(std::move(initial)) {}
    GridField(const GridField &) = delete;
    GridField &operator=(const GridField &) = delete;
    const T &operator()() const { return value_; }
    const T &get() const { return value_; }
    // True when the value changed (and was announced).
    inline bool set(const T &value);

private:
    GridRecord *owner_;
    T value_;
};

class GridRecord {
public:
    explicit GridRecord(GridChangeSink *sink) : sink_(sink) {}
    virtual ~GridRecord() = default;
    GridRecord(const GridRecord &) = delete;
    GridRecord &operator=(const GridRecord &) = delete;
    // Tells the record's watchers and the sink that a field changed.
    void announce() {
        changed.emit();
        if (sink_)
            sink_->recordChanged();
    }

    // A field of this record changed (main thread).
    Signal<> changed;

private:
    GridChangeSink *sink_;
};

template <typename T> bool GridField<T>::set(const T &value) {
    if (value_ == value)
        return false;
    value_ = value;
    owner_->announce();
    return true;
}

// The sizes of the grid for one cell size letter, in points.
struct GridMetrics {
    std::string size = "M";
    int thumbWidth = 120;
    int thumbHeight = 68;
    int cellWidth = 124;
    int rowHeight = 92;
    bool operator==(const GridMetrics &) const = default;

    // "P", "M" or "G"; any other letter gives the "M" row.
    static GridMetrics of(const std::string &letter);
};

// A request to the grid view to bring a cell into view; the serial rises with every request.
struct GridScrollRequest {
    Uuid layerId;
    Uuid columnId;
    int serial = 0;
    bool vertical = false; // also scroll the layer's row into view
    bool operator==(const GridScrollRequest &) const = default;
};

// The text of a cell's key: the layer's and the column's upper-case UUID, joined by ":".
std::string cellKey(const Uuid &layerId, const Uuid &columnId);

class CompositionTabViewModel final : public GridRecord {
public:
    CompositionTabViewModel(const Uuid &id, GridChangeSink *sink) : GridRecord(sink), id(id) {}
    const Uuid id;
    GridField<int> number{this, 1};
    GridField<std::string> name{this, {}};
    GridField<bool> isShown{this, false};
    GridField<bool> isOnAir{this, false};
};

class CompositionColumnViewModel final : public GridRecord {
public:
    CompositionColumnViewModel(const Uuid &id, GridChangeSink *sink) : GridRecord(sink), id(id) {}
    const Uuid id;
    GridField<int> number{this, 1}; // inside its tab
    GridField<std::string> name{this, {}};
    GridField<bool> isSelected{this, false};
    GridField<bool> isCurrent{this, false};
    GridField<bool> isEmpty{this, true};

    // "3 · Name" for a named column, else "Coluna 3".
    std::string headerText() const;
};

class CompositionCellViewModel;

class CompositionLayerViewModel final : public GridRecord {
public:
    CompositionLayerViewModel(const Uuid &id, GridChangeSink *sink) : GridRecord(sink), id(id) {}
    const Uuid id;
    GridField<int> number{this, 1};
    GridField<std::string> name{this, {}};
    GridField<double> opacity{this, 100};
    GridField<double> volume{this, 100};
    GridField<double> volumeBeforeMute{this, 100};
    GridField<std::string> blend{this, "Alpha"};
    GridField<bool> bypass{this, false};
    GridField<bool> solo{this, false};
    GridField<bool> locked{this, false};
    GridField<bool> ignoreColumnTrigger{this, false};
    GridField<std::string> transition{this, "Fade"};
    GridField<int> transitionMs{this, 500};
    GridField<std::string> autopilot{this, "Off"};
    GridField<std::string> autopilotWhen{this, "End"};
    GridField<int> autopilotAfter{this, 1};
    GridField<bool> isSelected{this, false};
    GridField<bool> isVisible{this, true};
    GridField<std::optional<Uuid>> playingColumnId{this, std::nullopt};
    GridField<bool> isPlaying{this, false};
    GridField<std::string> timeText{this, {}};
    GridField<double> progress{this, 0};
    GridField<bool> isWarning{this, false};
    GridField<bool> isEnded{this, false};
    GridField<bool> isTransitioning{this, false};
    GridField<bool> isPending{this, false};
    GridField<bool> isLoading{this, false};
    GridField<std::optional<std::string>> autopilotCountdown{this, std::nullopt};
    GridField<std::optional<std::string>> elsewhereTab{this, std::nullopt};
    GridField<std::string> elsewhereTip{this, {}};

    // The cells of the tab in view, in column order; every assignment is announced.
    const std::vector<std::shared_ptr<CompositionCellViewModel>> &cells() const { return cells_; }
    void setCells(std::vector<std::shared_ptr<CompositionCellViewModel>> cells) {
        cells_ = std::move(cells);
        announce();
    }

    // "Corte" for a cut or a fade of 0 ms, else "Fade 0,5 s".
    std::string transitionLabel() const;
    std::string autopilotTip() const;

private:
    std::vector<std::shared_ptr<CompositionCellViewModel>> cells_;
};

class CompositionCellViewModel final : public GridRecord {
public:
    CompositionCellViewModel(const Uuid &layerId, const Uuid &columnId, GridChangeSink *sink);
    const std::string id;
    const Uuid layerId;
    const Uuid columnId;
    GridField<int> layerNumber{this, 1};
    GridField<int> columnNumber{this, 1};
    GridField<std::optional<std::string>> cellName{this, std::nullopt};
    GridField<std::optional<std::string>> color{this, std::nullopt};
    GridField<std::string> playMode{this, "Loop"};
    GridField<std::string> trigger{this, "Normal"};
    GridField<std::optional<std::string>> autopilot{this, std::nullopt};
    GridField<double> volume{this, 1.0};
    GridField<bool> muted{this, false};
    GridField<bool> isSelected{this, false};
    GridField<bool> isPlaying{this, false};
    GridField<bool> isPlayingHidden{this, false};
    GridField<bool> layerLocked{this, false};
    GridField<bool> isDropTarget{this, false};
    GridField<bool> isMarked{this, false};
    GridField<std::string> timeText{this, {}};
    GridField<double> progress{this, 0};
    GridField<bool> isWarning{this, false};
    GridField<bool> isEnded{this, false};
    GridField<bool> isLoading{this, false};

    // The input the cell plays; none for an empty cell. Every assignment is announced.
    const std::shared_ptr<MediaItemViewModel> &item() const { return item_; }
    void setItem(std::shared_ptr<MediaItemViewModel> item);

    CellRef ref() const { return {layerId, columnId}; }
    std::string displayName() const;
    std::string codecTag() const;
    std::string accessibilityLabel() const;
    std::string playModeGlyph() const;

private:
    std::shared_ptr<MediaItemViewModel> item_;
};

// The grid's short display texts.
namespace CompositionUIText {
// "2 camadas × 8 colunas · 1 tocando"
std::string gridSummary(int layers, int columns, int playing);
// "AP →", "AP ⤮", "AP ⇤", or none for "Off" and unknown texts.
std::optional<std::string> autopilotBadge(const std::string &mode);
std::string autopilotTip(const std::string &mode, const std::string &when, int after);
// 500 -> "0,5 s", 1000 -> "1 s".
std::string seconds(int ms);
} // namespace CompositionUIText

} // namespace dorv
