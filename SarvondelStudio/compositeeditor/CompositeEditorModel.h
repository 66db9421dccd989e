#pragma once
// The model behind the composite input editor sheet. One model serves three uses, fixed when it is made:
// editing the layers of a composite input, adjusting the placement and crop of one plain input, and
// adjusting the inputs of one grid column (one layer per cell). It never edits the project while the sheet
// is open: it plays a working copy of the input through its own renderer, composes a stage picture of it
// at 30 fps on its own compositor thread, and writes the result back only in `save()`.
//
// The sheet binds its controls to the observable fields below; a control stores its value and then calls
// the matching change handler, which does nothing while `loading()` is set (the model filling its own
// fields). Main thread only, except the compositor's source, which reads only the published stage state
// and the layers' own locked data.
#include "DorvCore/composition/CompositionNavigation.h"
#include "DorvCore/model/InputGeometry.h"
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/model/PlacePreset.h"
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/compositeeditor/CompositeEditorHost.h"
#include "SarvondelStudio/compositeeditor/CompositeEditorMath.h"
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/grid/GridHost.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorv {

class CompositeLayer;
class CompositeRenderer;
class FramePresenter;
class LayerRuntime;
class MediaItem;
class MediaItemViewModel;
class ProgramCompositor;
struct LayerData;

// Two placements are the same when every field is (the editor's observed preset fields compare them).
inline bool operator==(const PlacePreset &a, const PlacePreset &b) {
    return a.name == b.name && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

class CompositeEditorModel : public std::enable_shared_from_this<CompositeEditorModel> {
    struct Private {};

public:
    // One cell of the adjusted grid column: its address, its input, its label and its own placement.
    using GridCell = GridAdjustCell;
    using CellEdit = std::pair<CellRef, std::optional<InputGeometry>>;

    // What the stage picture shows: the renderer's layers in draw order, and in crop mode the selected
    // layer, whose uncropped source is drawn faintly behind it.
    struct StageState {
        std::vector<std::shared_ptr<LayerRuntime>> layers;
        std::shared_ptr<LayerRuntime> ghost;
    };
    // A choice of the next-input menu and of the timer-link menu.
    struct NextOption {
        std::string name;
        std::optional<Uuid> id;
        bool operator==(const NextOption &) const = default;
    };
    struct TimerLinkOption {
        std::string name;
        std::optional<Uuid> id;
        bool operator==(const TimerLinkOption &) const = default;
    };

    // The swatches of the panels: text and border colours, text backgrounds, key colours.
    static constexpr std::array<std::string_view, 7> textColors{"#FFFFFFFF", "#FFFFD600", "#FFFF5252", "#FF2ECC71",
                                                                "#FF12C4F8", "#FFFF9800", "#FF000000"};
    static constexpr std::array<std::string_view, 6> backColors{"#99000000", "#CC000000", "#FF000000",
                                                                "#99FFFFFF", "#CC1A237E", "#CCB71C1C"};
    static constexpr std::array<std::string_view, 5> chromaColors{"#FF00FF00", "#FF00B140", "#FF0000FF", "#FF0047AB",
                                                                  "#FFFF00FF"};

    // Composite editing (`adjustOnly` false) or adjusting one plain input (true). `askFile` answers the
    // add-file buttons; empty: the add-file buttons add nothing.
    static std::shared_ptr<CompositeEditorModel> create(std::shared_ptr<MediaItemViewModel> item,
                                                        std::shared_ptr<CompositeEditorHost> host, bool adjustOnly,
                                                        CompositeEditorFileAsker askFile = {});
    // Adjusting a grid column: one layer per cell; `selected` is the cell the operator chose (an index
    // outside the cells chooses the first). Null for an empty column.
    static std::shared_ptr<CompositeEditorModel> create(std::vector<GridCell> column, int selected, std::string title,
                                                        std::shared_ptr<CompositeEditorHost> host);
    CompositeEditorModel(Private, std::shared_ptr<MediaItemViewModel> item, std::shared_ptr<CompositeEditorHost> host,
                         bool adjustOnly, std::shared_ptr<MediaItem> work, std::vector<GridCell> cells, int selected,
                         std::string title, CompositeEditorFileAsker askFile);
    // Closes the model when the sheet did not.
    ~CompositeEditorModel();
    CompositeEditorModel(const CompositeEditorModel &) = delete;
    CompositeEditorModel &operator=(const CompositeEditorModel &) = delete;

    // ---- Fixed at opening ----
    const std::shared_ptr<MediaItemViewModel> &item() const { return item_; }
    const std::shared_ptr<CompositeEditorHost> &host() const { return host_; }
    bool adjustOnly() const { return adjustOnly_; }
    const std::vector<GridCell> &gridCells() const { return gridCells_; }
    int firstSelection() const { return firstSelection_; }
    const std::string &columnTitle() const { return columnTitle_; }
    const std::shared_ptr<MediaItem> &work() const { return work_; }
    const std::shared_ptr<CompositeRenderer> &renderer() const { return renderer_; }
    const std::shared_ptr<ProgramCompositor> &compositor() const { return compositor_; }
    const std::shared_ptr<FramePresenter> &presenter() const { return presenter_; }

    // ---- Plain state ----
    // The result of a saved grid-column editor: each cell whose placement changed, with its new one (none:
    // the cell follows its input's own placement again).
    const std::vector<CellEdit> &cellEdits() const { return cellEdits_; }
    bool loading() const { return loading_; }
    bool closed() const { return closed_; }
    // Set by every placement edit (fields, presets, stage drags and nudges); while false, an adjusted input
    // is re-fitted once its source's real size is known.
    bool adjustTouched = false;
    // Run after every change the stage overlay must show; the stage installs its redraw here.
    std::function<void()> onInvalidate;
    // The state published to the compositor thread.
    std::shared_ptr<const StageState> stageState() const;

    // ---- Observed fields (a write tells watchers only of a real change; `selected`, `copiedPlace`,
    // `placePresets` and `listRevision` tell on every write) ----
    Observable<std::string> name;
    Observable<std::shared_ptr<LayerRuntime>> selected; // written only by `select`
    Observable<bool> cropMode{false};                   // every write republishes and invalidates
    Observable<bool> snapEnabled{true};
    Observable<bool> centerOrigin{false}; // every write compares with the preference and stores it
    Observable<std::optional<PlacePreset>> copiedPlace;
    Observable<std::vector<PlacePreset>> placePresets;
    Observable<std::string> presetName;
    Observable<std::int64_t> listRevision{0};
    Observable<std::vector<NextOption>> nextOptions;
    Observable<std::optional<Uuid>> next;
    Observable<bool> nextFade{false};
    Observable<std::string> nextAfter{"0"};
    Observable<std::string> px, py, pw, ph;
    Observable<std::string> cl, ct, cr, cb;
    Observable<std::string> cropTitle{"CROP (PIXELS REMOVIDOS DE CADA LADO)"};
    Observable<double> cropMaxW{1824};
    Observable<double> cropMaxH{1026};
    Observable<std::string> layerName;
    Observable<double> opacity{1};
    Observable<std::string> borderWidth{"0"};
    Observable<std::string> borderColor{"#FFFFFFFF"};
    Observable<bool> chromaOn{false};
    Observable<std::string> chromaColor{"#FF00FF00"};
    Observable<double> chromaSim{0.25};
    Observable<double> chromaSmooth{0.08};
    Observable<bool> chromaSpill{true};
    Observable<bool> visible{true};
    Observable<bool> loop{true};
    Observable<bool> audio{false};
    Observable<std::string> text;
    Observable<int> textAlign{1}; // 0 left, 1 centre, 2 right
    Observable<bool> bold{true};
    Observable<TimerMode> timerMode{TimerMode::countdown};
    Observable<std::string> timerMin{"5"};
    Observable<std::string> timerSec{"0"};
    Observable<bool> timerHours{false};
    Observable<std::vector<TimerLinkOption>> timerLinkOptions;
    Observable<std::optional<Uuid>> timerLink;
    Observable<std::string> timerLinkHint;
    Observable<std::string> font{"Segoe UI"};
    Observable<std::string> textColor{"#FFFFFFFF"};
    Observable<std::string> backColor{"#99000000"};
    Observable<bool> showBack{true};
    Observable<bool> blink{true};
    Observable<std::string> layerError;

    // ---- Derived ----
    // The column title, "Input virtual", or "Ajustar input · " and the input's name.
    std::string title() const;
    // In grid-column mode the chosen cell's label; otherwise empty.
    std::string editableLabel() const;
    bool gridMode() const { return !gridCells_.empty(); }

    // ---- Opening, selection, closing ----
    // Starts the renderer (a grid column shows every cell's first frame, paused), makes the first
    // selection and publishes the stage state. Once.
    void start();
    // Makes `layer` (or none) the selected layer and loads its values into the fields.
    void select(const std::shared_ptr<LayerRuntime> &layer);
    // Copies every value of `layer` into the fields, with `loading` set meanwhile.
    void loadProps(const std::shared_ptr<LayerRuntime> &layer);
    // Stops the stage picture (waiting a bounded time for its thread to end), hands the renderer to the
    // reaper and re-binds the shared timers. Saves nothing. Once; later calls do nothing.
    void close();

    // The layer's source size in pixels; the canvas size for a side not known yet.
    std::pair<double, double> sourceSize(const std::shared_ptr<LayerRuntime> &layer) const;
    // The text of a geometry number: tenths, halves to even; whole numbers without a point.
    static std::string n(double value) { return EditorMath::n(value); }
    // The stage picture's pixel size: the canvas with 10 % margins fitted into 1152 × 648.
    static std::pair<std::int64_t, std::int64_t> stageSize();

    // ---- Geometry, crop and place presets ----
    void geomChanged();
    // `side` is "CL", "CT", "CR" or (anything else) the bottom.
    void cropChanged(std::string_view side);
    void stepCrop(std::string_view side, int delta);
    // The sheet calls it when the selected layer's source size changes.
    void sourceSizeChanged(const std::shared_ptr<LayerRuntime> &layer);
    void copyPlace();
    void applyPlace(const PlacePreset &place, bool mirrored);
    std::string placeText(const PlacePreset &place) const;
    // Acts on the project at once, also when the editor is then cancelled.
    void savePlacePreset();
    void removePlacePreset(const std::string &name);
    // Shared by all editors until the application quits; a new model's `copiedPlace` starts from it.
    static std::optional<PlacePreset> lastCopiedPlace;

    // ---- Layer properties ----
    void textPropChanged();
    void timerLinkChanged();
    void chromaChanged();
    void borderChanged();
    void propChanged();
    void loopChanged();
    void audioChanged();
    // The opacity slider's write: `opacity` into the selected layer.
    void opacityChanged();
    void presetFull();
    void presetCenter();
    void presetAspect();
    void presetNoCrop();
    // "TL", "TR", "BL" or "BR".
    void presetPip(std::string_view corner);
    void presetAutoFit();

    // ---- Layer list and saving ----
    void addFromList(const std::shared_ptr<MediaItemViewModel> &item);
    void addImage();
    void addVideo();
    void addAudio();
    void addColor(const std::string &hex);
    void addTimer();
    void addText();
    void addPattern();
    void removeSelected();
    // +1 one step towards the top of the stack, −1 towards the bottom.
    void move(int delta);
    // Writes the result back into the input (or into `cellEdits`); true when there is something to apply.
    bool save();

private:
    struct StageFeed;
    struct CropRun {
        std::shared_ptr<CompositeLayer> layer;
        CropFrame start;
        CropFrame written;
    };

    void publishStage();
    void loadGeometry(const LayerData &data);
    void loadCrop(const std::shared_ptr<LayerRuntime> &layer);
    void loadTimerLink(const std::shared_ptr<CompositeLayer> &layer);
    std::shared_ptr<MediaItemViewModel> itemOf(const std::shared_ptr<LayerRuntime> &layer) const;
    void setCrop(LayerData &data, const std::shared_ptr<CompositeLayer> &layer, std::optional<std::string_view> side,
                 double value);
    void preset(const std::function<void(LayerData &)> &body);
    InputGeometry basePlace(const std::shared_ptr<LayerRuntime> &layer) const;
    void addLayer(std::shared_ptr<CompositeLayer> layer);
    void addFile(LayerSourceKind kind, const std::string &title, const std::vector<std::string> &extensions);
    void applyAudioSourceRule(LayerData &data) const;
    void centerOriginWritten();
    void reselect(const std::shared_ptr<CompositeLayer> &layer);
    bool guard() const { return !loading_ && selected(); }
    void buildCompositor();
    void fillNextOptions();
    void reloadPlacePresets();

    std::shared_ptr<MediaItemViewModel> item_;
    std::shared_ptr<CompositeEditorHost> host_;
    bool adjustOnly_ = false;
    std::vector<GridCell> gridCells_;
    int firstSelection_ = 0;
    std::string columnTitle_;
    CompositeEditorFileAsker askFile_;
    std::vector<CellEdit> cellEdits_;
    std::shared_ptr<MediaItem> work_;
    std::shared_ptr<CompositeRenderer> renderer_;
    std::shared_ptr<ProgramCompositor> compositor_;
    std::shared_ptr<FramePresenter> presenter_;
    std::shared_ptr<StageFeed> feed_;
    std::vector<SignalToken> tokens_;
    std::optional<SignalToken> propsToken_;
    bool loading_ = false;
    bool closed_ = false;
    bool started_ = false;
    std::optional<CropRun> cropRun_;
};

} // namespace dorv
