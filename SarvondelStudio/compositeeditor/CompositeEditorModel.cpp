/*
 * Edits a composite input. It copies or wraps a media item's layers into a working MediaItem,
 * plays them through a CompositeRenderer, and draws a stage preview on a ProgramCompositor. The
 * compositor thread reads only a StageFeed: an immutable StageState that publishStage swaps in,
 * plus a black backdrop. Three modes share the code. Full editing clones the input's layers.
 * Adjust-only wraps one plain input. Grid mode wraps every cell of a column. Observable fields
 * mirror the selected layer: loadProps fills them, and the *Changed handlers write them back when
 * guard() allows. save() applies the result to the item or to cellEdits_, and close() (also run by
 * the destructor) stops the preview before the renderer is retired.
 */
#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/TimerLinks.h"
#include "DorvCore/util/HexColor.h"
#include "SarvondelStudio/cards/TimerViewModel.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/ClipAudioDecoder.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/FrameCompositor.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerInput.h"
#include "SarvondelStudio/render/LayerRegistry.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerVideoSource.h"
#include "SarvondelStudio/render/PixelBuffers.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/render/RuntimeReaper.h"

#include <algorithm>
#include <cmath>

namespace dorv {

using namespace EditorMath;

// Shared by every editor instance, so a place copied in one editor is offered by the next one
// through copiedPlace.
std::optional<PlacePreset> CompositeEditorModel::lastCopiedPlace;

// What the compositor thread reads: the published stage state and the backdrop, never the model.
struct CompositeEditorModel::StageFeed {
    // Starts as an empty state, so the compositor has a valid pointer to read before the first
    // publishStage.
    Locked<std::shared_ptr<const StageState>> state{std::make_shared<const StageState>()};
    LayerData backdrop;
    // Holds the solid black frame that buildCompositor writes, drawn under every layer.
    std::shared_ptr<FrameSlot> backdropSlot = std::make_shared<FrameSlot>();
};

namespace {

constexpr double stageFps = 30;
// Bound on how long close() waits for the compositor thread to finish its picture.
constexpr double stopWaitSeconds = 3;

// Writes and tells watchers even when the value did not change.
template <typename T> void setAlways(Observable<T> &field, T value) {
    // Equality is measured before the write. A changed value is announced by set itself, while an
    // equal one still gets one changed emit here.
    bool same = field.get() == value;
    field.set(std::move(value));
    if (same)
        field.changed.emit();
}

std::pair<double, double> canvasSize() {
    auto size = CompositeCanvas::current();
    return {double(size.width), double(size.height)};
}

// The uncropped source of a layer, faint, where its visible part sits.
LayerInput ghostInput(const LayerRuntime &runtime, const LayerData &data) {
    // The ghost draws the same runtime frame, but spread over the full source extent with crops
    // zeroed, at 0.35 opacity, with no border and no chroma key.
    LayerInput ghost;
    ghost.layer = data;
    Rect extent = sourceExtent(frameOf(data));
    ghost.layer.x = extent.x;
    ghost.layer.y = extent.y;
    ghost.layer.width = extent.w;
    ghost.layer.height = extent.h;
    ghost.layer.cropLeft = ghost.layer.cropTop = ghost.layer.cropRight = ghost.layer.cropBottom = 0;
    ghost.layer.opacity = 0.35;
    ghost.layer.borderWidth = 0;
    ghost.layer.chromaKey = false;
    ghost.frame = runtime.compositorFrame();
    return ghost;
}

// The layer of a plain input as the adjust modes show it: the input's one wrapper layer, placed.
std::shared_ptr<CompositeLayer> wrapperLayer(const MediaItem &input, const std::optional<InputGeometry> &own) {
    // Falls back to a fresh default layer when wrapping yields none.
    auto wrapped = InputRuntimes::wrap(input);
    auto layer = wrapped->layers.empty() ? std::make_shared<CompositeLayer>() : wrapped->layers.front();
    // Placement priority: the caller's own geometry, then the input's stored geometry, then a fit
    // from the input's nominal width and height.
    InputGeometry place = own              ? *own
                          : input.geometry ? *input.geometry
                                           : InputGeometry::fit(double(input.width), double(input.height));
    place.apply(*layer);
    layer->set(&LayerData::isAudioSource, false);
    return layer;
}

// Two empty places are equal and one empty place never equals a set one. Position and size compare
// within half a pixel, so x 100.3 against 100.7 counts as the same, while crop fractions compare
// within 1e-6.
bool samePlace(const std::optional<InputGeometry> &a, const std::optional<InputGeometry> &b) {
    if (!a || !b)
        return !a && !b;
    auto near = [](double p, double q, double tolerance) { return std::fabs(p - q) < tolerance; };
    return near(a->x, b->x, 0.5) && near(a->y, b->y, 0.5) && near(a->width, b->width, 0.5) &&
           near(a->height, b->height, 0.5) && near(a->cropLeft, b->cropLeft, 1e-6) &&
           near(a->cropTop, b->cropTop, 1e-6) && near(a->cropRight, b->cropRight, 1e-6) &&
           near(a->cropBottom, b->cropBottom, 1e-6);
}

LayerSourceKind layerKindOf(MediaKind kind) {
    switch (kind) {
    case MediaKind::capture:
        return LayerSourceKind::capture;
    case MediaKind::ndi:
        return LayerSourceKind::ndi;
    case MediaKind::image:
        return LayerSourceKind::image;
    case MediaKind::audio:
        return LayerSourceKind::audio;
    // File and composite inputs both become file layers, through the fall-through below the
    // switch.
    case MediaKind::file:
    case MediaKind::composite:
        break;
    }
    return LayerSourceKind::file;
}

// Splits on '/' only. "/a/b/clip.final.mp4" gives "clip.final", and ".hidden" stays whole because
// a dot at index 0 is not treated as an extension.
std::string fileStem(const std::string &path) {
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// How many layers of `kind` the renderer plays.
std::size_t layersOfKind(const CompositeRenderer &renderer, LayerSourceKind kind) {
    const auto &layers = renderer.layers();
    return std::size_t(
        std::count_if(layers.begin(), layers.end(), [kind](const std::shared_ptr<LayerRuntime> &runtime) {
            return runtime->definition->get(&LayerData::kind) == kind;
        }));
}

std::string wholeText(double value) {
    // Truncates toward zero, so 1919.7 shows as "1919".
    return std::to_string(static_cast<std::int64_t>(value));
}

} // namespace

// ---- Creation ----

std::shared_ptr<CompositeEditorModel> CompositeEditorModel::create(std::shared_ptr<MediaItemViewModel> item,
                                                                   std::shared_ptr<CompositeEditorHost> host,
                                                                   bool adjustOnly, CompositeEditorFileAsker askFile) {
    // Without an item, its model or a host there is nothing to edit, and the caller gets nullptr.
    if (!item || !item->model || !host)
        return nullptr;
    const MediaItem &input = *item->model;
    std::shared_ptr<MediaItem> work;
    if (adjustOnly) {
        // The adjust view works on a new composite holding a single wrapper layer. Passing no own
        // geometry makes it use the input's stored geometry or a fit.
        work = MediaItem::fromComposite(input.name);
        work->layers.push_back(wrapperLayer(input, std::nullopt));
    } else {
        // Layers are cloned, so edits never reach the input's own layers until save() copies them
        // back.
        work = MediaItem::fromComposite(input.name);
        work->path = input.path;
        for (const auto &layer : input.layers)
            work->layers.push_back(layer->clone());
    }
    auto model =
        std::make_shared<CompositeEditorModel>(Private{}, std::move(item), std::move(host), adjustOnly, std::move(work),
                                               std::vector<GridCell>{}, 0, std::string(), std::move(askFile));
    return model;
}

std::shared_ptr<CompositeEditorModel> CompositeEditorModel::create(std::vector<GridCell> column, int selected,
                                                                   std::string title,
                                                                   std::shared_ptr<CompositeEditorHost> host) {
    // Cells without an item or model are dropped first, so `selected` indexes the filtered column
    // and an all-empty column yields nullptr.
    std::erase_if(column, [](const GridCell &cell) { return !cell.item || !cell.item->model; });
    if (column.empty() || !host)
        return nullptr;
    // An out-of-range selection falls back to the first cell.
    if (selected < 0 || selected >= int(column.size()))
        selected = 0;
    auto work = MediaItem::fromComposite(title);
    for (const auto &cell : column) {
        auto layer = wrapperLayer(*cell.item->model, cell.geometry);
        layer->set(&LayerData::name, cell.label);
        work->layers.push_back(std::move(layer));
    }
    // item_ becomes the selected cell's item, and itemOf maps every other layer to its own cell.
    auto item = column[std::size_t(selected)].item;
    // Grid editing always runs as adjust-only and has no file asker, so addFile returns at once
    // there.
    return std::make_shared<CompositeEditorModel>(Private{}, std::move(item), std::move(host), true, std::move(work),
                                                  std::move(column), selected, std::move(title),
                                                  CompositeEditorFileAsker{});
}

CompositeEditorModel::CompositeEditorModel(Private, std::shared_ptr<MediaItemViewModel> item,
                                           std::shared_ptr<CompositeEditorHost> host, bool adjustOnly,
                                           std::shared_ptr<MediaItem> work, std::vector<GridCell> cells, int selected,
                                           std::string title, CompositeEditorFileAsker askFile)
    : item_(std::move(item)), host_(std::move(host)), adjustOnly_(adjustOnly), gridCells_(std::move(cells)),
      firstSelection_(selected), columnTitle_(std::move(title)), askFile_(std::move(askFile)), work_(std::move(work)),
      feed_(std::make_shared<StageFeed>()) {
    // The renderer plays work_, not the original item, so the preview shows unsaved edits.
    renderer_ = CompositeRenderer::make(work_, item_->layers());
    renderer_->relinkTimers = false;
    buildCompositor();
    name.set(work_->name);

    // The observer is attached before the host's value is written. centerOriginWritten then
    // returns early, because the host already holds that value.
    centerOrigin.observe([this](const bool &) { centerOriginWritten(); });
    centerOrigin.set(host_->editorCenterOrigin());
    // Toggling crop mode republishes the stage, so the ghost of the selected layer appears or
    // disappears.
    cropMode.observe([this](const bool &) {
        publishStage();
        if (onInvalidate)
            onInvalidate();
    });
    // setAlways makes watchers of copiedPlace hear the shared value even when it equals the
    // field's initial value.
    setAlways(copiedPlace, lastCopiedPlace);
    reloadPlacePresets();
    fillNextOptions();

    // The compositor runs from construction, while the renderer only starts in start(). The first
    // published state lists the renderer's layers right away.
    compositor_->start();
    publishStage();
}

CompositeEditorModel::~CompositeEditorModel() {
    close();
}

void CompositeEditorModel::buildCompositor() {
    auto [W, H] = canvasSize();
    auto [sw, sh] = stageSize();
    // The viewport spans the canvas plus a 10% margin on each side. On a 1920x1080 canvas the rect
    // is (-192, -108, 2304, 1296), so parts of layers moved off the canvas stay visible on the
    // grey stage.
    auto frames = std::make_unique<FrameCompositor>(int(sw), int(sh), QRectF(-0.1 * W, -0.1 * H, 1.2 * W, 1.2 * H),
                                                    QSizeF(W, H), GpuColor{58 / 255.f, 60 / 255.f, 68 / 255.f, 1});
    compositor_ = std::make_shared<ProgramCompositor>(std::move(frames), stageFps);
    compositor_->setOwnsProgramClock(false);

    // The backdrop is a solid black frame drawn as a colour layer.
    feed_->backdropSlot->write(PixelBuffers::solid(HexColor::ARGB{255, 0, 0, 0}), false);
    feed_->backdrop.kind = LayerSourceKind::color;
    // The source lambda captures its own copy of the feed and never `this`, so the compositor
    // thread keeps the feed alive and never touches the model.
    std::shared_ptr<StageFeed> feed = feed_;
    compositor_->source = [feed](std::vector<LayerInput> &layers) {
        // The backdrop is pushed first in every frame's list, ahead of all layers.
        LayerInput backdrop;
        backdrop.layer = feed->backdrop;
        backdrop.frame = feed->backdropSlot;
        layers.push_back(std::move(backdrop));
        // One state snapshot is taken per frame, so a publishStage in the middle of a frame cannot
        // mix two layer lists.
        auto state = feed->state.wrapped();
        for (const auto &runtime : state->layers) {
            LayerData data = runtime->definition->snapshot();
            // Audio layers and decoders without a video stream have nothing to draw.
            if (data.kind == LayerSourceKind::audio)
                continue;
            if (auto video = runtime->decoder(); video && !video->hasVideoStream())
                continue;
            // In crop mode the faint uncropped ghost is pushed just before the real layer.
            if (runtime == state->ghost)
                layers.push_back(ghostInput(*runtime, data));
            LayerInput input;
            input.layer = std::move(data);
            input.frame = runtime->compositorFrame();
            layers.push_back(std::move(input));
        }
        return 0.0;
    };
    presenter_ = std::make_shared<FramePresenter>(*compositor_);
}

void CompositeEditorModel::fillNextOptions() {
    // The first option maps to no next input.
    std::vector<NextOption> options{{"(nenhum: volta para a tela de espera)", std::nullopt}};
    // Offers every other row that has a model, never the edited item itself.
    for (const auto &row : host_->items())
        if (row && row->model && row != item_)
            options.push_back({row->name(), row->model->id});
    const MediaItem &input = *item_->model;
    nextOptions.set(options);
    bool offered = std::any_of(options.begin(), options.end(),
                               [&](const NextOption &option) { return option.id == input.nextId; });
    // A nextId that is not among the offered rows shows as no next input.
    next.set(offered ? input.nextId : std::nullopt);
    nextFade.set(input.nextTransition == TransitionKind::fade);
    nextAfter.set(std::to_string(input.nextAfterSeconds));
}

void CompositeEditorModel::reloadPlacePresets() {
    // A host without saved presets gives an empty list. setAlways refreshes watchers even when the
    // list is unchanged.
    setAlways(placePresets, host_->placePresets().value_or(std::vector<PlacePreset>{}));
}

std::shared_ptr<const CompositeEditorModel::StageState> CompositeEditorModel::stageState() const {
    return feed_->state.wrapped();
}

std::string CompositeEditorModel::title() const {
    if (gridMode())
        return columnTitle_;
    if (!adjustOnly_)
        return "Input virtual";
    return "Ajustar input · " + item_->model->name;
}

std::string CompositeEditorModel::editableLabel() const {
    // Only grid mode has an editable label: the label of the cell selected on opening.
    if (gridMode() && firstSelection_ >= 0 && firstSelection_ < int(gridCells_.size()))
        return gridCells_[std::size_t(firstSelection_)].label;
    return {};
}

std::pair<std::int64_t, std::int64_t> CompositeEditorModel::stageSize() {
    auto size = CompositeCanvas::current();
    return EditorMath::stageSize(size.width, size.height);
}

// ---- Opening, selection, closing ----

void CompositeEditorModel::start() {
    // Runs once, and never after close().
    if (started_ || closed_)
        return;
    started_ = true;
    renderer_->start();
    if (gridMode()) {
        // The grid preview is paused with every audio and video source sought to 0, so each cell
        // shows its first frame. endedRaised is reset as well.
        renderer_->pause();
        renderer_->endedRaised = false;
        for (const auto &layer : renderer_->layers()) {
            if (auto sound = layer->audio())
                sound->seek(0);
            if (auto video = layer->decoder())
                video->seek(0);
        }
    }
    // Bumping listRevision tells the layer list to rebuild from the started renderer.
    setAlways(listRevision, listRevision() + 1);
    const auto &layers = renderer_->layers();
    std::shared_ptr<LayerRuntime> first;
    // Grid mode selects the cell chosen on opening, falling back to the first layer or nothing.
    // Adjust-only selects its single layer, and full editing starts with nothing selected.
    if (gridMode())
        first = firstSelection_ < int(layers.size()) ? layers[std::size_t(firstSelection_)]
                : layers.empty()                     ? nullptr
                                                     : layers.front();
    else if (adjustOnly_ && !layers.empty())
        first = layers.front();
    select(first);
    publishStage();
}

void CompositeEditorModel::select(const std::shared_ptr<LayerRuntime> &layer) {
    // setAlways notifies even when the same layer is selected again.
    setAlways(selected, layer);
    // The old layer's sourceChanged subscription is dropped, so only the selected layer can reload
    // the fields.
    if (propsToken_) {
        propsToken_->cancel();
        propsToken_.reset();
    }
    // Republishing moves the crop-mode ghost to the new selection.
    publishStage();
    if (layer) {
        // The crop fields and an untouched adjustment follow the source's real size.
        std::weak_ptr<CompositeEditorModel> weak = weak_from_this();
        std::weak_ptr<LayerRuntime> weakLayer = layer;
        propsToken_ = layer->sourceChanged.add([weak, weakLayer] {
            auto self = weak.lock();
            auto runtime = weakLayer.lock();
            if (self && runtime && !self->closed_)
                self->sourceSizeChanged(runtime);
        });
        loadProps(layer);
    }
    if (onInvalidate)
        onInvalidate();
}

void CompositeEditorModel::loadProps(const std::shared_ptr<LayerRuntime> &layer) {
    if (!layer)
        return;
    // loading_ is raised while fields are filled and then restored to its earlier value, so nested
    // calls such as loadGeometry do not clear it early.
    bool was = std::exchange(loading_, true);
    LayerData d = layer->definition->snapshot();
    layerName.set(d.name);
    loadGeometry(d);
    loadCrop(layer);
    opacity.set(d.opacity);
    borderWidth.set(n(d.borderWidth));
    borderColor.set(d.borderColor);
    chromaOn.set(d.chromaKey);
    chromaColor.set(d.chromaColor);
    chromaSim.set(d.chromaSimilarity);
    chromaSmooth.set(d.chromaSmoothness);
    chromaSpill.set(d.chromaSpill);
    visible.set(d.visible);
    loop.set(d.loop);
    audio.set(d.isAudioSource);
    if (d.isTimer())
        loadTimerLink(layer->definition);
    if (d.isText()) {
        text.set(d.source);
        // "Left" maps to 0 and "Right" to 2. Any other value, including "Center", maps to 1.
        textAlign.set(d.textAlign == "Left" ? 0 : d.textAlign == "Right" ? 2 : 1);
        bold.set(d.bold);
    }
    if (d.isTextLike()) {
        timerMode.set(d.timerMode);
        // Negative seconds show as zero. 125 seconds shows as minutes "2" and seconds "5".
        std::int64_t s = std::max<std::int64_t>(d.timerSeconds, 0);
        timerMin.set(std::to_string(s / 60));
        timerSec.set(std::to_string(s % 60));
        timerHours.set(d.showHours);
        font.set(d.fontFamily);
        textColor.set(d.color);
        backColor.set(d.backgroundColor);
        showBack.set(d.showBackground);
        blink.set(d.blinkAtZero);
    }
    // An empty string clears the error when the layer has none.
    layerError.set(layer->error().value_or(""));
    loading_ = was;
}

void CompositeEditorModel::loadGeometry(const LayerData &d) {
    bool was = std::exchange(loading_, true);
    auto [W, H] = canvasSize();
    // X and Y depend on the origin mode; width and height are shown as stored.
    auto [X, Y] = shownPosition({d.x, d.y, d.width, d.height}, W, H, centerOrigin());
    px.set(n(X));
    py.set(n(Y));
    pw.set(n(d.width));
    ph.set(n(d.height));
    loading_ = was;
}

void CompositeEditorModel::loadCrop(const std::shared_ptr<LayerRuntime> &layer) {
    LayerData d = layer->definition->snapshot();
    auto [sw, sh] = sourceSize(layer);
    // Crops are stored as fractions of the source and shown as pixels. A 1920-wide source with
    // cropLeft 0.1 shows 192.
    cl.set(n(roundEven(sw * d.cropLeft)));
    cr.set(n(roundEven(sw * d.cropRight)));
    ct.set(n(roundEven(sh * d.cropTop)));
    cb.set(n(roundEven(sh * d.cropBottom)));
    // Each axis may lose at most 95% of the source, so a 1920-wide source allows 1824.
    cropMaxW.set(roundEven(sw * 0.95));
    cropMaxH.set(roundEven(sh * 0.95));
    cropTitle.set("CROP (PIXELS REMOVIDOS DE CADA LADO · FONTE " + wholeText(sw) + "x" + wholeText(sh) + ")");
}

void CompositeEditorModel::loadTimerLink(const std::shared_ptr<CompositeLayer> &layer) {
    // Any missing step (no provider, no hub or no links) falls back to TimerLinks::empty(), which
    // leaves only the layer's own count on offer.
    auto provider = item_->layers()->providers().timerHub;
    auto hub = provider ? provider() : nullptr;
    std::shared_ptr<const TimerLinks> shared = hub ? hub->links() : nullptr;
    const TimerLinks &links = shared ? *shared : TimerLinks::empty();
    std::optional<Uuid> current = layer->get(&LayerData::timerLinkId);
    std::vector<TimerLinkOption> options{{"Própria (deste input)", std::nullopt}};
    for (const auto &entry : links.choices(item_->model->id, current))
        options.push_back({entry.label(), entry.layer->get(&LayerData::id)});
    bool offered = std::any_of(options.begin(), options.end(),
                               [&](const TimerLinkOption &option) { return option.id == current; });
    timerLinkOptions.set(options);
    // A link id that is no longer offered shows as the layer's own count.
    timerLink.set(offered ? current : std::nullopt);
    auto root = links.root(layer);
    // No hint is shown when the layer has no root or is its own root.
    if (!root || root == layer) {
        timerLinkHint.set("");
        return;
    }
    auto entry = links.find(root->get(&LayerData::id));
    // Falls back to the root layer's name when the links table has no entry for it.
    std::string label = entry ? entry->label() : root->get(&LayerData::name);
    timerLinkHint.set("Mesma contagem de " + label +
                      ": iniciar, pausar, modo e tempo são os dele (aba Timer). Aqui muda só a aparência.");
}

void CompositeEditorModel::publishStage() {
    // A fresh immutable state is built on every call and swapped in whole, so the compositor sees
    // either the old list or the new one.
    auto state = std::make_shared<StageState>();
    state->layers = renderer_->layers();
    // The ghost is set only in crop mode, and only for the selected layer.
    if (cropMode())
        state->ghost = selected();
    feed_->state.setWrapped(std::move(state));
}

void CompositeEditorModel::close() {
    if (closed_)
        return;
    closed_ = true;
    // Shutdown order matters. The stage picture must end before the feed is cleared and the
    // renderer retired, because the compositor reads the runtimes' frames.
    compositor_->stop();
    presenter_->dispose();
    // The compositor never waits for this thread, so the wait is short (one picture at most); the stage
    // picture must have ended before the renderer's sources go and before the program may quit.
    compositor_->waitUntilStopped(stopWaitSeconds);
    for (auto &token : tokens_)
        token.cancel();
    tokens_.clear();
    if (propsToken_) {
        propsToken_->cancel();
        propsToken_.reset();
    }
    // Clearing the feed drops the compositor's last references to the runtimes.
    feed_->state.setWrapped(std::make_shared<const StageState>());
    auto dispose = renderer_->retire();
    // The retired renderer is disposed by the host's reaper when there is one. Otherwise it is
    // disposed inline.
    if (auto *reaper = host_->reaper())
        reaper->enqueue(std::move(dispose), 0);
    else
        dispose();
    // The host's timers are synced last, after this editor's timer layers are gone.
    host_->syncTimers();
}

std::pair<double, double> CompositeEditorModel::sourceSize(const std::shared_ptr<LayerRuntime> &layer) const {
    auto [W, H] = canvasSize();
    if (!layer)
        return {W, H};
    // Each axis falls back to the canvas size on its own while the source's size is still unknown
    // (below 1).
    return {layer->sourceWidth() >= 1 ? double(layer->sourceWidth()) : W,
            layer->sourceHeight() >= 1 ? double(layer->sourceHeight()) : H};
}

std::shared_ptr<MediaItemViewModel> CompositeEditorModel::itemOf(const std::shared_ptr<LayerRuntime> &layer) const {
    // In grid mode, layer i belongs to cell i. A layer that is not found, or that lies past the
    // last cell, maps to item_.
    if (gridMode()) {
        const auto &layers = renderer_->layers();
        auto found = std::find(layers.begin(), layers.end(), layer);
        auto index = std::size_t(found - layers.begin());
        if (found != layers.end() && index < gridCells_.size())
            return gridCells_[index].item;
    }
    return item_;
}

void CompositeEditorModel::centerOriginWritten() {
    bool on = centerOrigin();
    // A value the host already holds needs no write, which also keeps the initial set in the
    // constructor silent.
    if (host_->editorCenterOrigin() == on)
        return;
    host_->setEditorCenterOrigin(on);
    // The shown X and Y change with the origin mode, so the selected layer's geometry fields are
    // reloaded.
    if (auto layer = selected())
        loadGeometry(layer->definition->snapshot());
    if (onInvalidate)
        onInvalidate();
}

// ---- Geometry, crop and place presets ----

void CompositeEditorModel::geomChanged() {
    if (!guard())
        return;
    adjustTouched = true;
    auto layer = selected();
    auto [W, H] = canvasSize();
    auto x = parseNumber(px()), y = parseNumber(py()), w = parseNumber(pw()), h = parseNumber(ph());
    bool centred = centerOrigin();
    layer->definition->update([&](LayerData &d) {
        // With a top-left origin the fields are raw coordinates. An unparsable field keeps the old
        // value.
        if (!centred) {
            d.x = x.value_or(d.x);
            d.y = y.value_or(d.y);
            d.width = w.value_or(d.width);
            d.height = h.value_or(d.height);
            d.clamp();
            return;
        }
        // With a centred origin, X is the layer centre's offset right of the canvas centre and Y
        // its offset upward. The old centre is taken before resizing, so a blank X keeps the
        // centre through a size change.
        double cx0 = d.x + d.width / 2 - W / 2;
        double cy0 = H / 2 - (d.y + d.height / 2);
        d.width = w.value_or(d.width);
        d.height = h.value_or(d.height);
        d.clamp();
        // Example: W 1920, old x 660 and width 600 give cx0 0. A new width of 800 with X left
        // blank places x at 960 + 0 - 400 = 560.
        d.x = W / 2 + x.value_or(cx0) - d.width / 2;
        d.y = H / 2 - y.value_or(cy0) - d.height / 2;
    });
    // Text-like layers are rendered at their size, so the renderer must redraw them.
    if (layer->definition->snapshot().isTextLike())
        renderer_->invalidate(layer);
    if (onInvalidate)
        onInvalidate();
}

void CompositeEditorModel::cropChanged(std::string_view side) {
    if (!guard())
        return;
    adjustTouched = true;
    CropSide which = sideOf(side);
    const Observable<std::string> &field = which == CropSide::left    ? cl
                                           : which == CropSide::top   ? ct
                                           : which == CropSide::right ? cr
                                                                      : cb;
    // Text that does not parse is left in the field and changes nothing.
    auto value = parseNumber(field());
    if (!value)
        return;
    auto layer = selected();
    auto [sw, sh] = sourceSize(layer);
    // The pixel value becomes a fraction of the source along its axis. 192 on a 1920-wide source
    // gives 0.1.
    double fraction = *value / (horizontal(which) ? sw : sh);
    auto definition = layer->definition;
    definition->update([&](LayerData &d) { setCrop(d, definition, side, fraction); });
    // Cropping also moves and resizes the layer, so the geometry fields are reloaded.
    loadGeometry(definition->snapshot());
    if (definition->snapshot().isTextLike())
        renderer_->invalidate(layer);
    if (onInvalidate)
        onInvalidate();
}

void CompositeEditorModel::setCrop(LayerData &data, const std::shared_ptr<CompositeLayer> &layer,
                                   std::optional<std::string_view> side, double value) {
    CropFrame current = frameOf(data);
    // A crop run keeps the frame from before a series of crop edits on one layer. While the layer
    // still holds exactly the frame the last setCrop wrote, each new edit starts from that frame,
    // so repeated steps do not pile up rounding. Another layer, or any other change to the frame,
    // starts a new run from the current frame.
    CropFrame base = cropRun_ && cropRun_->layer == layer && cropRun_->written == current ? cropRun_->start : current;
    std::optional<CropSide> which;
    if (side)
        which = sideOf(*side);
    // No side is given when every crop is set at once, as presetNoCrop does with 0.
    CropFrame next = cropped(base, current, which, value);
    data.x = next.x;
    data.y = next.y;
    data.width = next.w;
    data.height = next.h;
    data.cropLeft = next.l;
    data.cropTop = next.t;
    data.cropRight = next.r;
    data.cropBottom = next.b;
    data.clamp();
    cropRun_ = CropRun{layer, base, frameOf(data)};
}

void CompositeEditorModel::stepCrop(std::string_view side, int delta) {
    auto layer = selected();
    if (!layer)
        return;
    CropSide which = sideOf(side);
    auto [sw, sh] = sourceSize(layer);
    Observable<std::string> &field = which == CropSide::left    ? cl
                                     : which == CropSide::top   ? ct
                                     : which == CropSide::right ? cr
                                                                : cb;
    // The stepped pixel value is written to the field first, and cropChanged then applies it
    // through the usual path.
    field.set(n(steppedCrop(field(), delta, horizontal(which) ? sw : sh)));
    cropChanged(side);
}

void CompositeEditorModel::sourceSizeChanged(const std::shared_ptr<LayerRuntime> &layer) {
    // Only the selected layer's fields are on screen, so size news from any other layer is
    // ignored.
    if (!layer || layer != selected())
        return;
    auto reloadCrop = [&] {
        bool was = std::exchange(loading_, true);
        loadCrop(layer);
        loading_ = was;
    };
    std::optional<InputGeometry> stored;
    if (gridMode()) {
        auto input = itemOf(layer);
        // A grid cell whose input already has stored geometry is never auto-fitted. Only its crop
        // fields follow the new size.
        if (input->model->geometry) {
            reloadCrop();
            return;
        }
        const auto &layers = renderer_->layers();
        auto found = std::find(layers.begin(), layers.end(), layer);
        // A layer that is not found reads cell 0, and the index is capped at the last cell.
        std::size_t index = found == layers.end() ? 0 : std::size_t(found - layers.begin());
        stored = gridCells_[std::min(index, gridCells_.size() - 1)].geometry;
    } else {
        stored = item_->model->geometry;
    }
    // Auto-fit runs only in adjust-only mode, only before any user edit, only without stored
    // geometry, and only once the source reports a positive size. It then fits the layer to the
    // real source and reloads every field.
    if (adjustOnly_ && !adjustTouched && !stored && layer->sourceWidth() > 0 && layer->sourceHeight() > 0) {
        InputGeometry::fit(layer->sourceWidth(), layer->sourceHeight()).apply(*layer->definition);
        if (onInvalidate)
            onInvalidate();
        loadProps(layer);
        return;
    }
    reloadCrop();
}

void CompositeEditorModel::preset(const std::function<void(LayerData &)> &body) {
    auto layer = selected();
    if (!layer)
        return;
    adjustTouched = true;
    // clamp runs after every preset body, and loadProps then shows the clamped values.
    layer->definition->update([&](LayerData &d) {
        body(d);
        d.clamp();
    });
    if (onInvalidate)
        onInvalidate();
    loadProps(layer);
}

void CompositeEditorModel::copyPlace() {
    auto layer = selected();
    if (!layer)
        return;
    LayerData d = layer->definition->snapshot();
    PlacePreset place{"", d.x, d.y, d.width, d.height};
    // Stored in the shared static as well, so editors opened later can paste it.
    lastCopiedPlace = place;
    setAlways(copiedPlace, std::optional<PlacePreset>(place));
}

void CompositeEditorModel::applyPlace(const PlacePreset &place, bool mirrored) {
    double W = canvasSize().first;
    preset([&](LayerData &d) {
        // Mirroring flips the place about the canvas's vertical centre line. With W 1920, x 100
        // and width 400, x becomes 1420.
        d.x = mirrored ? W - place.x - place.width : place.x;
        d.y = place.y;
        d.width = place.width;
        d.height = place.height;
    });
}

std::string CompositeEditorModel::placeText(const PlacePreset &place) const {
    auto [W, H] = canvasSize();
    // Shows the same X and Y as the geometry fields for the current origin mode.
    auto [X, Y] = shownPosition({place.x, place.y, place.width, place.height}, W, H, centerOrigin());
    return "X " + n(X) + " · Y " + n(Y) + " · " + n(place.width) + " × " + n(place.height);
}

void CompositeEditorModel::savePlacePreset() {
    auto layer = selected();
    if (!layer)
        return;
    LayerData d = layer->definition->snapshot();
    host_->setPlacePresets(PlacePresets::save(host_->placePresets(), presetName(), d.x, d.y, d.width, d.height));
    // The name field is cleared after saving, and the list is reloaded from the host.
    presetName.set("");
    reloadPlacePresets();
}

void CompositeEditorModel::removePlacePreset(const std::string &presetToRemove) {
    host_->setPlacePresets(PlacePresets::remove(host_->placePresets(), presetToRemove));
    reloadPlacePresets();
}

InputGeometry CompositeEditorModel::basePlace(const std::shared_ptr<LayerRuntime> &layer) const {
    // The default place of a layer: the input's stored geometry, else a fit to the real source
    // size, else a fit to the input's nominal size. save() compares grid cells against it.
    const MediaItem &input = *itemOf(layer)->model;
    if (input.geometry)
        return *input.geometry;
    if (layer->sourceWidth() >= 1 && layer->sourceHeight() >= 1)
        return InputGeometry::fit(layer->sourceWidth(), layer->sourceHeight());
    return InputGeometry::fit(double(input.width), double(input.height));
}

// ---- Layer properties ----

void CompositeEditorModel::textPropChanged() {
    if (!guard())
        return;
    auto rt = selected();
    auto layer = rt->definition;
    LayerData before = layer->snapshot();
    // Only text and timer layers carry these fields.
    if (!before.isTextLike())
        return;
    layer->update([&](LayerData &d) {
        // Text content, alignment and bold apply to text layers only, while the timer and
        // appearance fields apply to every text-like layer.
        if (d.isText()) {
            d.source = text();
            d.textAlign = textAlign() == 0 ? "Left" : textAlign() == 2 ? "Right" : "Center";
            d.bold = bold();
        }
        d.timerMode = timerMode();
        d.timerSeconds = timerSeconds(timerMin(), timerSec());
        d.showHours = timerHours();
        // A blank font keeps the old family, and colours are written only when they parse as hex.
        if (auto family = trimBlanks(font()); !family.empty())
            d.fontFamily = std::string(family);
        if (auto colour = trimBlanks(textColor()); HexColor::parse(colour))
            d.color = std::string(colour);
        if (auto colour = trimBlanks(backColor()); HexColor::parse(colour))
            d.backgroundColor = std::string(colour);
        d.showBackground = showBack();
        d.blinkAtZero = blink();
    });
    // A timer view model showing this very layer is bound to it again, so it picks up the new
    // settings.
    if (auto timer = std::dynamic_pointer_cast<cards::TimerViewModel>(rt->timer());
        timer && timer->definition() && timer->definition()->get(&LayerData::id) == layer->get(&LayerData::id))
        timer->bind(layer, work_->name);
    if (before.isText())
        setAlways(listRevision, listRevision() + 1);
    // The layer is redrawn, because its rendered text depends on these fields.
    renderer_->invalidate(rt);
    if (onInvalidate)
        onInvalidate();
}

// Looks up the runtime that now plays a definition, after replaceLayer has swapped it. The
// selection is cleared when none plays it.
void CompositeEditorModel::reselect(const std::shared_ptr<CompositeLayer> &layer) {
    const auto &layers = renderer_->layers();
    auto found = std::find_if(layers.begin(), layers.end(), [&](const std::shared_ptr<LayerRuntime> &runtime) {
        return runtime->definition == layer;
    });
    select(found == layers.end() ? nullptr : *found);
}

void CompositeEditorModel::timerLinkChanged() {
    if (!guard())
        return;
    auto rt = selected();
    auto layer = rt->definition;
    if (!layer->snapshot().isTimer())
        return;
    auto old = layer->get(&LayerData::timerLinkId);
    auto wanted = timerLink();
    // An unchanged link does nothing, which avoids rebuilding the layer.
    if (old == wanted)
        return;
    layer->set(&LayerData::timerLinkId, wanted);
    // The runtime is replaced for the new link, so the selection is found again by its definition.
    renderer_->replaceLayer(rt);
    setAlways(listRevision, listRevision() + 1);
    publishStage();
    reselect(layer);
}

void CompositeEditorModel::chromaChanged() {
    if (!guard())
        return;
    selected()->definition->update([&](LayerData &d) {
        d.chromaKey = chromaOn();
        if (auto colour = trimBlanks(chromaColor()); HexColor::parse(colour))
            d.chromaColor = std::string(colour);
        // Similarity and smoothness are rounded to thousandths, and the key colour is written only
        // when it parses as hex.
        d.chromaSimilarity = roundThousandths(chromaSim());
        d.chromaSmoothness = roundThousandths(chromaSmooth());
        d.chromaSpill = chromaSpill();
    });
    if (onInvalidate)
        onInvalidate();
}

void CompositeEditorModel::borderChanged() {
    if (!guard())
        return;
    selected()->definition->update([&](LayerData &d) {
        if (auto width = parseNumber(borderWidth()))
            d.borderWidth = *width <= 0 ? 0 : std::min(*width, 200.0);
        if (auto colour = trimBlanks(borderColor()); HexColor::parse(colour))
            d.borderColor = std::string(colour);
    });
    if (onInvalidate)
        onInvalidate();
}

void CompositeEditorModel::propChanged() {
    if (!guard())
        return;
    auto layer = selected()->definition;
    layer->set(&LayerData::visible, visible());
    // A blank name is ignored, so a layer never loses its name.
    if (auto trimmed = trimBlanks(layerName()); !trimmed.empty())
        layer->set(&LayerData::name, std::string(trimmed));
    setAlways(listRevision, listRevision() + 1);
    if (onInvalidate)
        onInvalidate();
}

void CompositeEditorModel::loopChanged() {
    if (!guard())
        return;
    auto rt = selected();
    rt->definition->set(&LayerData::loop, loop());
    // The live decoders get the new loop setting too, so it takes effect without replacing the
    // layer.
    if (auto video = rt->decoder())
        video->setLoop(loop());
    if (auto sound = rt->audio())
        sound->setLoop(loop());
}

void CompositeEditorModel::audioChanged() {
    if (!guard())
        return;
    auto rt = selected();
    auto layer = rt->definition;
    bool on = audio();
    auto layers = renderer_->layers();
    // At most one layer is the audio source. Turning it on for the selected layer clears every
    // other layer, and turning it off clears them all. Each layer whose flag changes is replaced
    // in the renderer.
    for (const auto &runtime : layers) {
        bool wanted = on && runtime == rt;
        if (runtime->definition->get(&LayerData::isAudioSource) != wanted) {
            runtime->definition->set(&LayerData::isAudioSource, wanted);
            renderer_->replaceLayer(runtime);
        }
    }
    setAlways(listRevision, listRevision() + 1);
    publishStage();
    // The selected runtime may have been replaced, so it is found again by its definition.
    reselect(layer);
}

void CompositeEditorModel::opacityChanged() {
    if (!guard())
        return;
    selected()->definition->set(&LayerData::opacity, opacity());
}

void CompositeEditorModel::presetFull() {
    auto [W, H] = canvasSize();
    preset([&](LayerData &d) {
        d.x = 0;
        d.y = 0;
        d.width = W;
        d.height = H;
    });
}

void CompositeEditorModel::presetCenter() {
    auto [W, H] = canvasSize();
    preset([&](LayerData &d) {
        // Centres at the current size. With W 1920 and width 800, x becomes 560.
        d.x = roundEven((W - d.width) / 2);
        d.y = roundEven((H - d.height) / 2);
    });
}

void CompositeEditorModel::presetAspect() {
    auto rt = selected();
    if (!rt)
        return;
    double sw = rt->sourceWidth(), sh = rt->sourceHeight();
    // Until the source reports its size, only an error message is shown and the layer is left
    // alone.
    if (!(sw > 0 && sh > 0)) {
        layerError.set("Proporção da fonte ainda desconhecida.");
        return;
    }
    LayerData s = rt->definition->snapshot();
    // The aspect ratio of the visible part of the source, with each axis keeping at least 5%. A
    // 1920x1080 source without crops gives about 1.778, so a width of 960 gets a height of 540.
    double a =
        (std::max(1 - s.cropLeft - s.cropRight, 0.05) * sw) / (std::max(1 - s.cropTop - s.cropBottom, 0.05) * sh);
    preset([&](LayerData &d) { d.height = roundEven(d.width / a); });
}

void CompositeEditorModel::presetNoCrop() {
    auto rt = selected();
    if (!rt)
        return;
    auto layer = rt->definition;
    // With no side and a value of 0, setCrop clears all four crops.
    preset([&](LayerData &d) { setCrop(d, layer, std::nullopt, 0); });
}

void CompositeEditorModel::presetPip(std::string_view corner) {
    auto [W, H] = canvasSize();
    Rect place = pip(W, H, corner);
    preset([&](LayerData &d) {
        d.x = place.x;
        d.y = place.y;
        d.width = place.w;
        d.height = place.h;
    });
}

void CompositeEditorModel::presetAutoFit() {
    auto rt = selected();
    if (!rt)
        return;
    InputGeometry place;
    // Grid cells return to their default place, stored crops included. Other modes fit to the real
    // or nominal size with every crop cleared.
    if (gridMode()) {
        place = basePlace(rt);
    } else {
        const MediaItem &input = *item_->model;
        bool known = rt->sourceWidth() >= 1 && rt->sourceHeight() >= 1;
        place = InputGeometry::fit(known ? rt->sourceWidth() : double(input.width),
                                   known ? rt->sourceHeight() : double(input.height));
        place.cropLeft = place.cropTop = place.cropRight = place.cropBottom = 0;
    }
    preset([&](LayerData &d) { place.apply(d); });
}

// ---- Layer list and saving ----

void CompositeEditorModel::applyAudioSourceRule(LayerData &data) const {
    const auto &layers = renderer_->layers();
    // A new layer becomes the audio source only when no existing layer already is one.
    data.isAudioSource = std::none_of(layers.begin(), layers.end(), [](const std::shared_ptr<LayerRuntime> &runtime) {
        return runtime->definition->get(&LayerData::isAudioSource);
    });
}

void CompositeEditorModel::addLayer(std::shared_ptr<CompositeLayer> layer) {
    // Clamped before the renderer sees it. The new runtime is then listed, published and selected.
    layer->clamp();
    auto runtime = renderer_->addLayer(std::move(layer));
    setAlways(listRevision, listRevision() + 1);
    publishStage();
    select(runtime);
}

void CompositeEditorModel::addFromList(const std::shared_ptr<MediaItemViewModel> &row) {
    if (!row || !row->model)
        return;
    const MediaItem &input = *row->model;
    auto [W, H] = canvasSize();
    auto layer = std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = layerKindOf(input.kind);
        d.source = input.path;
        d.name = row->name();
        // File layers always loop. Audio layers are placed at the origin at 8x8 and loop as well.
        d.loop = input.loop || d.kind == LayerSourceKind::file;
        if (d.kind == LayerSourceKind::audio) {
            d.x = d.y = 0;
            d.width = d.height = 8;
            d.loop = true;
        } else if (input.width >= 1 && input.height >= 1) {
            Rect fitted = fitAspect(W, H, double(input.width), double(input.height));
            d.x = fitted.x;
            d.y = fitted.y;
            d.width = fitted.w;
            d.height = fitted.h;
        }
        if (d.kind == LayerSourceKind::file || d.kind == LayerSourceKind::audio)
            applyAudioSourceRule(d);
    });
    addLayer(std::move(layer));
}

void CompositeEditorModel::addFile(LayerSourceKind kind, const std::string &title,
                                   const std::vector<std::string> &extensions) {
    // Without a file asker (grid mode) nothing is added. A cancelled or empty choice also adds
    // nothing.
    if (!askFile_)
        return;
    auto path = askFile_(title, extensions);
    if (!path || path->empty())
        return;
    auto layer = std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = kind;
        d.source = *path;
        d.name = fileStem(*path);
        if (kind == LayerSourceKind::audio) {
            d.x = d.y = 0;
            d.width = d.height = 8;
        }
        // Every kind but image is considered for the audio source.
        if (kind != LayerSourceKind::image)
            applyAudioSourceRule(d);
    });
    addLayer(std::move(layer));
}

void CompositeEditorModel::addImage() {
    addFile(LayerSourceKind::image, "Imagem para a camada",
            std::vector<std::string>(MediaItem::imageExtensions.begin(), MediaItem::imageExtensions.end()));
}

void CompositeEditorModel::addVideo() {
    addFile(LayerSourceKind::file, "Vídeo para a camada",
            {".mp4", ".mov", ".mkv", ".avi", ".m4v", ".webm", ".wmv", ".mxf", ".ts", ".mpg", ".gif"});
}

void CompositeEditorModel::addAudio() {
    addFile(LayerSourceKind::audio, "Áudio para a camada",
            std::vector<std::string>(MediaItem::audioExtensions.begin(), MediaItem::audioExtensions.end()));
}

void CompositeEditorModel::addColor(const std::string &hex) {
    addLayer(std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = LayerSourceKind::color;
        d.source = hex;
        d.name = "Cor " + hex;
    }));
}

void CompositeEditorModel::addTimer() {
    auto count = layersOfKind(*renderer_, LayerSourceKind::timer);
    auto [W, H] = canvasSize();
    double s = referenceScale(W, H);
    addLayer(std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = LayerSourceKind::timer;
        // The name is numbered after the existing timers: with two already present, the new one is
        // "Timer 3".
        d.name = count == 0 ? "Timer" : "Timer " + std::to_string(count + 1);
        // Sizes are reference pixels scaled to the canvas, which puts the timer near the top right
        // corner.
        d.x = roundEven(W - 600 * s);
        d.y = roundEven(40 * s);
        d.width = roundEven(560 * s);
        d.height = roundEven(160 * s);
        d.loop = false;
    }));
}

void CompositeEditorModel::addText() {
    auto count = layersOfKind(*renderer_, LayerSourceKind::text);
    auto [W, H] = canvasSize();
    double s = referenceScale(W, H);
    addLayer(std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = LayerSourceKind::text;
        d.name = count == 0 ? "Texto" : "Texto " + std::to_string(count + 1);
        d.source = "Texto";
        d.x = roundEven(160 * s);
        d.y = roundEven(H - 220 * s);
        // The width mirrors the left margin on the right, so the text band stays centred.
        d.width = W - 2 * d.x;
        d.height = roundEven(140 * s);
        d.loop = false;
        d.showBackground = false;
    }));
}

void CompositeEditorModel::addPattern() {
    addLayer(std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = LayerSourceKind::pattern;
        d.name = "Padrão de teste";
        d.loop = false;
    }));
}

void CompositeEditorModel::removeSelected() {
    auto rt = selected();
    if (!rt)
        return;
    renderer_->removeLayer(rt);
    setAlways(listRevision, listRevision() + 1);
    // Selecting nothing clears the fields and republishes the stage without the removed layer.
    select(nullptr);
}

void CompositeEditorModel::move(int delta) {
    auto rt = selected();
    if (!rt)
        return;
    const auto &layers = renderer_->layers();
    auto found = std::find(layers.begin(), layers.end(), rt);
    if (found == layers.end())
        return;
    int index = int(found - layers.begin());
    // The target is the current index plus delta.
    renderer_->moveLayer(rt, index + delta);
    setAlways(listRevision, listRevision() + 1);
    publishStage();
    if (onInvalidate)
        onInvalidate();
}

bool CompositeEditorModel::save() {
    const auto &layers = renderer_->layers();
    if (gridMode()) {
        std::vector<CellEdit> edits;
        // Cells pair with layers by index, and extra layers or cells are skipped.
        for (std::size_t i = 0; i < layers.size() && i < gridCells_.size(); ++i) {
            InputGeometry g = InputGeometry::from(layers[i]->definition->snapshot());
            std::optional<InputGeometry> placed;
            // A cell keeps geometry only when its layer differs from the default place. An edit is
            // recorded only when that differs from what the cell already holds.
            if (!samePlace(g, basePlace(layers[i])))
                placed = g;
            if (!samePlace(placed, gridCells_[i].geometry))
                edits.emplace_back(gridCells_[i].ref, placed);
        }
        // cellEdits_ is replaced on every call, and the result tells whether any cell changed.
        cellEdits_ = std::move(edits);
        return !cellEdits_.empty();
    }
    MediaItem &input = *item_->model;
    if (adjustOnly_) {
        if (layers.empty())
            return false;
        const auto &first = layers.front();
        InputGeometry g = InputGeometry::from(first->definition->snapshot());
        bool known = first->sourceWidth() >= 1 && first->sourceHeight() >= 1;
        double w = known ? first->sourceWidth() : double(input.width);
        double h = known ? first->sourceHeight() : double(input.height);
        // Geometry equal to an auto-fit for the real, else nominal, size is cleared, so the input
        // keeps following its source.
        input.geometry = g.isAutoFit(w, h) ? std::nullopt : std::optional<InputGeometry>(g);
        return true;
    }
    // A blank name keeps the input's old name.
    if (auto trimmed = trimBlanks(name()); !trimmed.empty())
        input.name = std::string(trimmed);
    std::vector<std::shared_ptr<CompositeLayer>> copies;
    // Clones are saved, so later edits in the renderer do not alias the saved layers.
    for (const auto &runtime : layers)
        copies.push_back(runtime->definition->clone());
    input.layers = std::move(copies);
    input.nextId = next();
    input.nextTransition = nextFade() ? TransitionKind::fade : TransitionKind::cut;
    // An unparsable or negative delay becomes 0.
    input.nextAfterSeconds = std::max<std::int64_t>(parseWhole(nextAfter()).value_or(0), 0);
    return true;
}

} // namespace dorv
