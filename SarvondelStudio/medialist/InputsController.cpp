// The inputs controller's state, and bringing new inputs into the open project: files and folders, live
// and generated inputs, a grid cell's own copy, and a new file for an existing input.
#include "SarvondelStudio/medialist/InputsController.h"

#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/Project.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/medialist/InputPaths.h"
#include "SarvondelStudio/medialist/InputsHost.h"
#include "SarvondelStudio/medialist/LiveThumbnails.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/SupportedMedia.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerStatus.h"
#include "SarvondelStudio/render/MediaProbe.h"

#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace dorv {

InputsController::InputsController(InputsHost &host, AppSettings &appSettings, InputsAsker asker,
                                   std::shared_ptr<const LayerRegistry> layers)
    : probe(std::make_unique<MediaProbe>(AppPaths::dataDir() + "/thumbs", 320)),
      thumbnails(std::make_shared<LiveThumbnails>()), host_(host), appSettings_(appSettings), asker_(std::move(asker)),
      layers_(std::move(layers)), self_(std::make_shared<InputsController *>(this)) {
    // The observer receives the previous selection.
    selectedItem.observe([this](const std::shared_ptr<MediaItemViewModel> &previous) { onSelectionChanged(previous); });
}

InputsController::~InputsController() = default;

// The same files the add dialog offers.
const std::array<std::string_view, 32> InputsController::videoExtensions = supportedMediaExtensions;

bool InputsController::isMediaPath(const std::string &path) {
    std::string extension = MediaItem::fileExtension(path);
    return std::find(videoExtensions.begin(), videoExtensions.end(), extension) != videoExtensions.end();
}

std::shared_ptr<MediaItemViewModel> InputsController::makeRow(std::shared_ptr<MediaItem> item) const {
    return std::make_shared<MediaItemViewModel>(std::move(item), layers_);
}

std::shared_ptr<MediaItemViewModel> InputsController::appendInput(std::shared_ptr<MediaItem> item) {
    // The project gets the item first; the row list is then copied, extended and set whole, so
    // observers see a single change.
    host_.project()->items.push_back(item);
    auto row = makeRow(std::move(item));
    auto rows = items();
    rows.push_back(row);
    items.set(std::move(rows));
    return row;
}

void InputsController::addPaths(const std::vector<std::string> &paths) {
    std::vector<std::shared_ptr<MediaItemViewModel>> added;
    // With a grid bound, the new inputs go into its cells from the selection on.
    bool forGrid = host_.gridBound();
    addPaths(paths, forGrid, added);
    // Runs even when nothing was added.
    itemsChanged();
    if (added.empty())
        return;
    host_.markDirty();
    if (forGrid) {
        host_.placeOnGrid(added);
        return;
    }
    // The status line and first selection apply only outside the grid; an existing selection is
    // kept.
    host_.setStatus(std::to_string(added.size()) + " arquivo(s) adicionado(s).");
    if (!selectedItem() && !items().empty())
        selectedItem.set(items().back());
}

void InputsController::addPaths(const std::vector<std::string> &paths, bool forGrid,
                                std::vector<std::shared_ptr<MediaItemViewModel>> &added) {
    for (const auto &path : InputPaths::expand(paths, &InputsController::isMediaPath)) {
        auto row = appendInput(MediaItem::fromFile(path));
        // With lazy runtimes enabled, timeline media bound for the grid skip the runtime policy.
        if (forGrid && appSettings_.compositionLazyRuntimes && CompositionRules::isTimelineMedia(*row->model))
            row->lazyRuntime = true;
        else
            applyRuntimePolicy(*row);
        attachTokensOnly(row);
        probeInput(row);
        added.push_back(row);
    }
}

void InputsController::probeInput(const std::shared_ptr<MediaItemViewModel> &row) {
    // The flag is cleared only in the posted result, so a probe dropped with the controller leaves
    // it set.
    row->setIsProbing(true);
    std::string path = row->model->path;
    // The task owns a copy of the prober (a folder and a width) and the row, so neither the controller
    // nor the list has to outlive it; results land on the main thread only while the controller exists.
    MediaProbe prober = *probe;
    // The weak self lets the result be dropped once the controller is gone.
    QThreadPool::globalInstance()->start([self = weak(), prober, path, row]() mutable {
        std::optional<MediaInfo> info;
        std::string error;
        std::int64_t size = 0;
        try {
            info = prober.probe(path);
        } catch (const std::exception &failure) {
            error = failure.what();
            std::error_code code;
            auto bytes = std::filesystem::file_size(path, code);
            size = code ? 0 : std::int64_t(bytes);
        }
        postWhileAlive(
            self, [row = std::move(row), info = std::move(info), error = std::move(error), size](InputsController *) {
                MediaItem &item = *row->model;
                if (info) {
                    item.duration = info->duration;
                    item.width = info->width;
                    item.height = info->height;
                    item.fps = info->fps;
                    item.codec = info->codec;
                    item.sizeBytes = info->sizeBytes;
                    item.thumbnailPath = info->thumbnailPath;
                    // A successful probe clears any error left by an earlier one.
                    row->setError(std::nullopt);
                } else {
                    row->setError(error);
                    // A failed probe overwrites the stored size only with a positive one.
                    if (size > 0)
                        item.sizeBytes = size;
                }
                row->setIsProbing(false);
                row->refreshFromModel();
            });
    });
}

// Live inputs get no probe. The new row is selected at once and placed on the grid only when asked
// and a grid is bound.
std::shared_ptr<MediaItemViewModel> InputsController::addLiveInput(std::shared_ptr<MediaItem> item, bool place) {
    auto row = appendInput(std::move(item));
    applyRuntimePolicy(*row);
    attachTokensOnly(row);
    itemsChanged();
    selectedItem.set(row);
    host_.markDirty();
    if (place && host_.gridBound())
        host_.placeOnGrid({row});
    return row;
}

std::shared_ptr<MediaItemViewModel> InputsController::copyInputForGrid(const Uuid &id) {
    auto source = rowOf(id);
    // Returns nullptr for an unknown id or an input whose rules do not give a copy its own input;
    // the copy is not placed on the grid here.
    if (!source || !CompositionRules::copiedWithOwnInput(*source->model))
        return nullptr;
    auto row = appendInput(CompositionEdits::copyOfInput(*source->model));
    if (appSettings_.compositionLazyRuntimes && CompositionRules::isTimelineMedia(*row->model))
        row->lazyRuntime = true;
    else
        applyRuntimePolicy(*row);
    attachTokensOnly(row);
    probeInput(row);
    itemsChanged();
    host_.markDirty();
    return row;
}

void InputsController::replaceSource(const std::shared_ptr<MediaItemViewModel> &target, const std::string &path,
                                     std::optional<InputGeometry> geometry) {
    // A copy: the caller may pass an element of the list this changes.
    std::shared_ptr<MediaItemViewModel> row = target;
    row->model->path = path;
    row->model->geometry = geometry;
    auto preview = host_.previewDeck();
    // Checked before the runtime is rebuilt; the preview is then reloaded with the rebuilt row.
    bool onPreview = preview && preview->item == row;
    rebuildRuntime(row, row->isOverlay());
    if (onPreview)
        host_.loadPreview(row);
    host_.gridInputChanged(row->id(), GridInputChange::source);
    probeInput(row);
    refreshOverlays();
    // Thumbnails may be absent, in which case this step is skipped.
    if (thumbnails)
        thumbnails->update(items());
    host_.markDirty();
}

std::shared_ptr<MediaItemViewModel> InputsController::rowOf(const Uuid &id) const {
    // Linear search by id; returns nullptr when no row has it.
    for (const auto &row : items())
        if (row->id() == id)
            return row;
    return nullptr;
}

} // namespace dorv
