// Bringing new inputs into the open project: files and folders, live and generated inputs, a grid
// cell's own copy, and a new file for an existing input.
#include "SarvondelStudio/main/MainViewModel.h"

#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"

#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/composition/CompositionRules.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/main/InputPaths.h"
#include "SarvondelStudio/medialist/LiveThumbnails.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/SupportedMedia.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/MediaProbe.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <filesystem>

namespace dorv {

// The same files the add dialog offers.
const std::array<std::string_view, 32> MainViewModel::videoExtensions = supportedMediaExtensions;

// Matches the extension from MediaItem::fileExtension against the same list the add dialog offers.
bool MainViewModel::isMediaPath(const std::string &path) {
    std::string extension = MediaItem::fileExtension(path);
    return std::find(videoExtensions.begin(), videoExtensions.end(), extension) != videoExtensions.end();
}

// The model joins the project and the row joins items, set as a whole new list. It does not call
// itemsChanged; each caller does.
std::shared_ptr<MediaItemViewModel> MainViewModel::appendInput(std::shared_ptr<MediaItem> item) {
    project()->items.push_back(item);
    auto row = std::make_shared<MediaItemViewModel>(std::move(item));
    auto rows = items();
    rows.push_back(row);
    items.set(std::move(rows));
    return row;
}

// itemsChanged runs even when nothing was added. The project is marked dirty only when something
// was. Outside a grid, the last row is selected only if nothing was selected before.
void MainViewModel::addPaths(const std::vector<std::string> &paths) {
    std::vector<std::shared_ptr<MediaItemViewModel>> added;
    // With a grid bound, the new inputs go into its cells from the selection on.
    bool forGrid = composition && composition->model() && compositionVM;
    addPaths(paths, forGrid, added);
    itemsChanged();
    if (added.empty())
        return;
    markDirty();
    if (forGrid) {
        compositionVM->placeNewItems(added);
        return;
    }
    statusText.set(std::to_string(added.size()) + " arquivo(s) adicionado(s).");
    if (!selectedItem() && !items().empty())
        selectedItem.set(items().back());
}

// InputPaths::expand receives isMediaPath as its filter. With lazy runtimes enabled, timeline
// media placed into a grid gets its runtime later; every other input gets the runtime policy now.
void MainViewModel::addPaths(const std::vector<std::string> &paths, bool forGrid,
                             std::vector<std::shared_ptr<MediaItemViewModel>> &added) {
    for (const auto &path : InputPaths::expand(paths, &MainViewModel::isMediaPath)) {
        auto row = appendInput(MediaItem::fromFile(path));
        if (forGrid && appSettings.compositionLazyRuntimes && CompositionRules::isTimelineMedia(*row->model))
            row->lazyRuntime = true;
        else
            applyRuntimePolicy(*row);
        attachTokensOnly(row);
        probeInput(row);
        added.push_back(row);
    }
}

// If probing throws, the file size is still read, so a failed input can show its size next to the
// error.
void MainViewModel::probeInput(const std::shared_ptr<MediaItemViewModel> &row) {
    row->setIsProbing(true);
    std::string path = row->model->path;
    // The task owns a copy of the prober (a folder and a width) and the row, so neither the controller
    // nor the list has to outlive it; results land on the main thread only while the controller exists.
    QPointer<MainViewModel> self(this);
    // Copied so the background task does not reach into the controller's prober.
    MediaProbe prober = *probe;
    QThreadPool::globalInstance()->start([self, prober, path, row]() mutable {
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
        // Results are applied on the main thread and dropped if the controller is gone. A
        // successful probe also clears any earlier error.
        postToMain([self, row = std::move(row), info = std::move(info), error = std::move(error), size] {
            if (!self)
                return;
            MediaItem &item = *row->model;
            if (info) {
                item.duration = info->duration;
                item.width = info->width;
                item.height = info->height;
                item.fps = info->fps;
                item.codec = info->codec;
                item.sizeBytes = info->sizeBytes;
                item.thumbnailPath = info->thumbnailPath;
                row->setError(std::nullopt);
            } else {
                row->setError(error);
                if (size > 0)
                    item.sizeBytes = size;
            }
            row->setIsProbing(false);
            row->refreshFromModel();
        });
    });
}

// Unlike file inputs, this is not probed, and it becomes the selection. It goes into a grid cell
// only when place is true and a grid is bound.
std::shared_ptr<MediaItemViewModel> MainViewModel::addLiveInput(std::shared_ptr<MediaItem> item, bool place) {
    auto row = appendInput(std::move(item));
    applyRuntimePolicy(*row);
    attachTokensOnly(row);
    itemsChanged();
    selectedItem.set(row);
    markDirty();
    if (place && composition && composition->model() && compositionVM)
        compositionVM->placeNewItems({row});
    return row;
}

// Returns null when the id is unknown or the rules say the input is not copied with its own input.
std::shared_ptr<MediaItemViewModel> MainViewModel::copyInputForGrid(const Uuid &id) {
    auto source = rowOf(id);
    if (!source || !CompositionRules::copiedWithOwnInput(*source->model))
        return nullptr;
    auto row = appendInput(CompositionEdits::copyOfInput(*source->model));
    if (appSettings.compositionLazyRuntimes && CompositionRules::isTimelineMedia(*row->model))
        row->lazyRuntime = true;
    else
        applyRuntimePolicy(*row);
    attachTokensOnly(row);
    probeInput(row);
    itemsChanged();
    markDirty();
    return row;
}

// onPreview is taken before the runtime is rebuilt, so the preview deck reloads the row it was
// showing. Probing again refreshes the metadata for the new file.
void MainViewModel::replaceSource(const std::shared_ptr<MediaItemViewModel> &target, const std::string &path,
                                  std::optional<InputGeometry> geometry) {
    // A copy: the caller may pass an element of the list this changes.
    std::shared_ptr<MediaItemViewModel> row = target;
    row->model->path = path;
    row->model->geometry = geometry;
    bool onPreview = switcher && switcher->preview()->item() == row;
    rebuildRuntime(row, row->isOverlay());
    if (onPreview)
        switcher->loadPreview(row);
    composition->itemSourceChanged(row->id());
    probeInput(row);
    refreshOverlays();
    if (thumbnails)
        thumbnails->update(items());
    markDirty();
}

// Linear search over items by id, returning null when none matches.
std::shared_ptr<MediaItemViewModel> MainViewModel::rowOf(const Uuid &id) const {
    for (const auto &row : items())
        if (row->id() == id)
            return row;
    return nullptr;
}

} // namespace dorv
