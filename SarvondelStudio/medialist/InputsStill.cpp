// The picture an input shows at this moment, as a PNG file beside it and a new input below it.
#include "SarvondelStudio/medialist/InputsController.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/Branding.h"
#include "DorvCore/util/InputSnapshotName.h"
#include "SarvondelStudio/medialist/InputsHost.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/FrameCompositor.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/PixelBuffers.h"

#include <QFile>
#include <QImage>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>

namespace dorv {

namespace {

// The folder part of a path; a bare file name gives an empty string, which the callers treat as no
// folder at all.
std::string folderOf(const std::string &path) {
    return std::filesystem::path(path).parent_path().string();
}

// Writes `image` as a PNG into a file that must not exist yet: an existing file (or one made by another
// program in the meantime) is never replaced.
bool writeNewPng(const QImage &image, const std::string &path) {
    QFile file(QString::fromStdString(path));
    // NewOnly makes the open fail when the path already exists, so a name that was free when
    // picked but taken since is refused, not overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    bool written = image.save(&file, "PNG") && file.flush();
    file.close();
    // An error from the final flush or close shows in file.error(); on any failure the partial
    // file is removed so no broken PNG stays under that name.
    if (!written || file.error() != QFileDevice::NoError) {
        file.remove();
        return false;
    }
    return true;
}

} // namespace

// The first of these that gives a non-empty folder wins: the input file's own folder for a present
// file input, then the project file's folder, then a subfolder named after the product in the
// user's Pictures folder (or home folder). E.g. an input at /media/a/clip.mov writes into
// /media/a.
std::string InputsController::snapshotFolder(const MediaItemViewModel &row) const {
    const MediaItem &item = *row.model;
    if (item.kind == MediaKind::file && !row.isMissing()) {
        std::string folder = folderOf(item.path);
        if (!folder.empty())
            return folder;
    }
    if (const auto path = host_.projectPath()) {
        std::string folder = folderOf(*path);
        if (!folder.empty())
            return folder;
    }
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return (std::filesystem::path(pictures.toStdString()) / Branding::productName).string();
}

void InputsController::createImage(const std::shared_ptr<MediaItemViewModel> &target) {
    // A copy: the caller may pass an element of the list this changes.
    std::shared_ptr<MediaItemViewModel> row = target;
    // One status text serves every exit below that has no picture to save: no runtime, no layer
    // with a readable frame, or a composition that gives no image.
    const std::string nothing =
        row->name() + ": sem imagem agora para criar a foto (mande o input para o preview e pause no ponto).";
    auto runtime = row->runtime();
    if (!runtime) {
        host_.setStatus(nothing);
        return;
    }
    std::vector<LayerInput> layers;
    bool anyFrame = false;
    for (const auto &layer : runtime->snapshot()) {
        LayerInput input;
        input.layer = layer->definition->snapshot();
        input.frame = layer->compositorFrame();
        input.autoFit = layer->autoFitFlag();
        // Gain 1 and alpha blending compose each layer as it is, without the row's volume or any
        // grid blend.
        input.gain = 1.0;
        input.blend = BlendMode::alpha;
        // Layers without a frame still go into the list; only when none of them has one is there
        // nothing to save.
        anyFrame = anyFrame || (input.frame && input.frame->read());
        layers.push_back(std::move(input));
    }
    if (!anyFrame) {
        host_.setStatus(nothing);
        return;
    }
    auto canvas = CompositeCanvas::current();
    QImage image;
    {
        // A compositor of its own at the full canvas size over opaque black, scoped so it is gone
        // before the file work starts.
        FrameCompositor compositor(int(canvas.width), int(canvas.height), std::nullopt, std::nullopt, {0, 0, 0, 1});
        auto composed = compositor.compose(layers, {}, 0, 0);
        if (composed)
            image = PixelBuffers::toImage(*composed, true);
    }
    if (image.isNull()) {
        host_.setStatus(nothing);
        return;
    }

    std::string folder = snapshotFolder(*row);
    std::optional<double> position;
    // Only timed, non-composite inputs get a position in the name, in seconds: 12345 ms becomes
    // 12.345.
    if (runtime->timing() && !row->model->isComposite())
        position = double(runtime->livePositionMs()) / 1000.0; // read from the sources now, also while paused
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        host_.setStatus("Não foi possível salvar a imagem em " + folder + ": " + error.message());
        return;
    }
    // The candidate test below decides which names count as taken; writeNewPng still refuses a
    // name taken after this check.
    std::string path = InputSnapshotName::unique(
        folder, InputSnapshotName::name(row->name(), position), [](const std::string &candidate) {
            std::error_code ignored;
            // symlink_status looks at a link itself, so a dangling symlink also counts as taken
            // and is never written through.
            return std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored));
        });
    if (!writeNewPng(image, path)) {
        host_.setStatus("Não foi possível salvar a imagem em " + folder + ".");
        return;
    }

    // The new row is only looked for when the list grew, and is then taken as its last element.
    std::size_t before = items().size();
    addPaths({path});
    if (items().size() > before) {
        auto added = items().back();
        const auto &rows = items();
        auto source = std::find(rows.begin(), rows.end(), row);
        if (source != rows.end()) {
            // Puts the still directly below its source row and selects it; if the source row is no
            // longer in the list, the still stays at the end and is not selected.
            moveItem(added, int(source - rows.begin()) + 1);
            selectedItem.set(added);
        }
    }
    host_.setStatus("Imagem criada de " + row->name() + ": " + path);
}

} // namespace dorv
