// Converting an input's file into the project format: the plan, the checks, the job and the swap to the
// new file, at once or when the input has left the air.
#include "SarvondelStudio/encoding/ConversionController.h"

#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/Branding.h"
#include "DorvCore/util/FileSizeFormatting.h"
#include "SarvondelStudio/encoding/ConversionJob.h"
#include "SarvondelStudio/encoding/FfmpegSession.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/FreeSpace.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/MediaProbe.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QTimer>

#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace dorv {

namespace {

constexpr const char *convertLog = "convert.log";

// Returns everything before the last slash, or empty when there is none; "/clip.mov" also gives
// empty, which freeSpace turns into "/".
std::string folderOf(const std::string &path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Returns the text after the last slash, or the whole path when it has none; the status line after
// a swap shows only this name.
std::string lastComponent(const std::string &path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// self_ is a heap cell holding this pointer, and jobs capture it only weakly; once the controller
// is destroyed their completion callbacks fail to lock it and return without touching anything.
ConversionController::ConversionController(InputsController &inputs, ConversionHost host, ConversionAlerts alerts)
    : alerts(std::move(alerts)), inputs_(inputs), host_(std::move(host)),
      self_(std::make_shared<ConversionController *>(this)) {}

ConversionController::~ConversionController() = default;

bool ConversionController::gridOn() const {
    // A grid engine that no longer exists counts as off, so its inputs then wait for the air like
    // any deck input.
    auto grid = host_.grid.lock();
    return grid && grid->isEnabled();
}

std::shared_ptr<MediaItem> ConversionController::conversionSource(const MediaItemViewModel &item) const {
    // In the grid a placement stays an adjustment: nothing is cropped into the file.
    if (gridOn() && item.model->geometry) {
        // The plan is made from a copy without geometry, so the input's own placement is left as
        // it is.
        auto copy = CompositionEdits::copyOfInput(*item.model);
        copy->geometry.reset();
        return copy;
    }
    return item.model;
}

std::optional<std::string> ConversionController::colorMatrix(const std::string &path) {
    // A probe that found nothing is cached as empty text and mapped back to none here, so each
    // path is probed only once either way.
    if (auto it = conversionMatrices.find(path); it != conversionMatrices.end())
        return it->second.empty() ? std::nullopt : std::optional<std::string>(it->second);
    std::optional<std::string> probed = MediaProbe::colorMatrix(path);
    conversionMatrices[path] = probed.value_or("");
    return probed;
}

std::optional<std::string> ConversionController::conversionFolder(const MediaItemViewModel &item) const {
    // None means the file goes beside the original; a source with no folder, or a folder this
    // process cannot write, sends it to Convertidos under the default record folder.
    std::string folder = folderOf(item.model->path);
    if (!folder.empty() && ::access(folder.c_str(), W_OK) == 0)
        return std::nullopt;
    return AppPaths::defaultRecordFolder() + "/Convertidos";
}

std::optional<std::int64_t> ConversionController::freeSpace(const std::string &forFile) {
    std::string folder = folderOf(forFile);
    // For "/clip.mov" the folder is empty, so the root is asked; for a bare "clip.mov" the empty
    // folder is passed on as it is.
    return FreeSpace::available(folder.empty() && !forFile.empty() && forFile.front() == '/' ? "/" : folder);
}

std::vector<std::string> ConversionController::h264Encoder(const ConversionPlan &plan) {
    // Other codecs get no encoder arguments from here.
    if (plan.codec != ConversionCodec::h264)
        return {};
    std::int64_t kbps = ProjectFormat::h264Kbps(plan.width, plan.height, plan.fps);
    // Roughly one keyframe per second: 29.97 fps gives a GOP of 30, and any rate that rounds to 0
    // still gives 1. At 8000 kbps the limits become 12000k maxrate and 16000k buffer.
    auto gop = std::max<std::int64_t>(1, std::int64_t(std::round(plan.fps)));
    // The hardware encoder is not certain here: the conversion runs on x264, as every encode falls back to.
    return {"-c:v",       "libx264",
            "-profile:v", "high",
            "-b:v",       std::to_string(kbps) + "k",
            "-maxrate",   std::to_string(kbps * 3 / 2) + "k",
            "-bufsize",   std::to_string(kbps * 2) + "k",
            "-g",         std::to_string(gop)};
}

bool ConversionController::waitsForAir(const MediaItemViewModel &item) const {
    // Only without the grid does an on-air input delay the swap; with the grid the file is
    // replaced at once, even on air.
    return !gridOn() && onAir(item);
}

bool ConversionController::onAir(const MediaItemViewModel &item) const {
    auto switcher = host_.switcher.lock();
    // Compares the program deck's item with this very view model by address; a program that is
    // idle does not count as on air.
    return switcher && switcher->program() && switcher->program()->item().get() == &item && !switcher->isProgramIdle();
}

void ConversionController::startConversion(const std::shared_ptr<MediaItemViewModel> &item, ConversionCodec codec) {
    // An input that already has a running job is ignored, because jobs are keyed by the model's
    // id.
    if (!item || conversions.count(item->model->id))
        return;
    auto source = conversionSource(*item);
    auto plan =
        ProjectFormat::plan(*source, frameRate(), codec, conversionFolder(*item), colorMatrix(item->model->path),
                            [](const std::string &p) { return std::filesystem::exists(p); });
    // No plan is reported as the source already being in the project format.
    if (!plan) {
        host_.setStatus(item->name() + " já está no formato do projeto.");
        return;
    }
    auto ffmpeg = FfmpegLocator::find();
    if (!ffmpeg) {
        if (alerts.error)
            alerts.error("ffmpeg não foi encontrado.\n\nA conversão usa o programa ffmpeg. Instale-o pelo gerenciador "
                         "de pacotes do sistema (pacote ffmpeg).");
        return;
    }
    // Asks for the estimate plus 1 GB of headroom: an estimate of 3 GB needs 4 GB free. When free
    // space cannot be read, nothing blocks the start.
    if (auto free = freeSpace(plan->target); free && *free < plan->estimatedBytes + 1000000000) {
        if (alerts.warning)
            alerts.warning("Espaço insuficiente para converter " + item->name() + ": precisa de ~" +
                           FileSizeFormatting::format(plan->estimatedBytes) + " e há " +
                           FileSizeFormatting::format(*free) + " livres.");
        return;
    }
    std::error_code ec;
    // Errors creating the folder are ignored here; the start goes ahead regardless.
    std::filesystem::create_directories(folderOf(plan->target), ec);
    auto job = ConversionJob::create(*plan, item->model->duration);
    std::weak_ptr<MediaItemViewModel> weakItem = item;
    std::weak_ptr<ConversionController *> self = self_;
    // The fraction is truncated to a whole percent: 0.457 shows 45%.
    job->onProgress = [weakItem](double fraction) {
        if (auto row = weakItem.lock())
            row->setConversionText("CONVERTENDO " + std::to_string(int(fraction * 100)) + "%");
    };
    // The plan is copied into the callback because the local optional is gone long before the job
    // ends.
    ConversionPlan planCopy = *plan;
    job->onDone = [self, weakItem, planCopy](std::optional<std::string> error) {
        auto row = weakItem.lock();
        auto controller = self.lock();
        if (!controller || !row)
            return;
        (*controller)->conversions.erase(row->model->id);
        (*controller)->finishConversion(row, planCopy, error);
    };
    // start throws when ffmpeg cannot be launched; no callback follows then, so the alert is given
    // here.
    try {
        job->start(*ffmpeg, item->model->path, h264Encoder(*plan));
    } catch (const std::exception &e) {
        if (alerts.error)
            alerts.error(std::string("Não foi possível iniciar a conversão: ") + e.what());
        return;
    }
    // The job is recorded only after a successful start, so a failed start leaves no entry that
    // would block a retry.
    conversions[item->model->id] = job;
    item->setConversionText("CONVERTENDO 0%");
    host_.setStatus("Convertendo " + item->name() + ": " + plan->summary + ".");
    Log::write(convertLog, "início: " + item->model->path + " → " + plan->target + " (" + plan->summary + ")");
}

void ConversionController::finishConversion(const std::shared_ptr<MediaItemViewModel> &item, const ConversionPlan &plan,
                                            const std::optional<std::string> &error) {
    // onDone's outcomes arrive here: text is a failure, empty text is a cancellation, and none is
    // success.
    if (error && !error->empty()) {
        item->setConversionText(std::nullopt);
        host_.setStatus("A conversão de " + item->name() + " falhou.");
        Log::write(convertLog, "falhou: " + item->model->path + ": " + *error);
        if (alerts.error)
            alerts.error("A conversão de " + item->name() + " falhou.\n\n" + *error);
        return;
    }
    if (error) {
        item->setConversionText(std::nullopt);
        host_.setStatus("Conversão de " + item->name() + " cancelada.");
        Log::write(convertLog, "cancelada: " + item->model->path);
        return;
    }
    Log::write(convertLog, "pronto: " + plan.target);
    const auto &rows = inputs_.items();
    // An input removed from the list while it converted gets nothing; the new file is only logged.
    if (std::find(rows.begin(), rows.end(), item) == rows.end())
        return;
    if (waitsForAir(*item)) {
        // The plan is parked by id and polled every second, until the input leaves the program or
        // the grid is turned on.
        pendingConversions[item->model->id] = plan;
        item->setConversionText("CONVERTIDO: ENTRA AO SAIR DO PGM");
        host_.setStatus(item->name() + " convertido: o arquivo novo entra quando ele sair do PGM.");
        schedulePendingConversions();
        return;
    }
    applyConversion(item, plan);
}

void ConversionController::applyConversion(const std::shared_ptr<MediaItemViewModel> &item,
                                           const ConversionPlan &plan) {
    std::string original = item->model->path;
    // With the grid on, the input keeps its current placement; otherwise the plan's geometry
    // applies.
    std::optional<InputGeometry> geometry = gridOn() ? item->model->geometry : plan.geometry;
    inputs_.replaceSource(item, plan.target, geometry);
    item->setConversionText(std::nullopt);
    host_.setStatus(item->name() + " agora usa " + lastComponent(plan.target) + " (" + plan.summary +
                    "). O original continua em " + folderOf(original) + ".");
}

void ConversionController::schedulePendingConversions() {
    // One timer serves every pending conversion; while it exists, further calls add nothing.
    if (pendingConversionTimer)
        return;
    pendingConversionTimer = std::make_unique<QTimer>();
    pendingConversionTimer->setInterval(1000);
    // The timer is the controller's own: it cannot fire once the controller is gone.
    QObject::connect(pendingConversionTimer.get(), &QTimer::timeout, [this] { applyPendingConversions(); });
    pendingConversionTimer->start();
}

void ConversionController::applyPendingConversions() {
    // Works on a copy because applying and erasing change pendingConversions during the loop; ids
    // whose input is gone are dropped.
    auto snapshot = pendingConversions;
    for (const auto &[id, plan] : snapshot) {
        std::shared_ptr<MediaItemViewModel> row = inputs_.rowOf(id);
        if (!row) {
            pendingConversions.erase(id);
            continue;
        }
        if (waitsForAir(*row))
            continue;
        pendingConversions.erase(id);
        applyConversion(row, plan);
    }
    if (pendingConversions.empty() && pendingConversionTimer) {
        // The timer is stopped and freed once nothing waits, so the next park creates a fresh one.
        pendingConversionTimer->stop();
        pendingConversionTimer.reset();
    }
}

void ConversionController::cancelConversion(const std::shared_ptr<MediaItemViewModel> &item) {
    if (auto it = conversions.find(item->model->id); it != conversions.end()) {
        // This only signals the job; the status and cleanup come later through finishConversion's
        // cancelled branch.
        it->second->cancel();
        return;
    }
    // A converted file that was waiting is dropped from the queue but stays on disk.
    if (pendingConversions.erase(item->model->id) == 0)
        return;
    item->setConversionText(std::nullopt);
    host_.setStatus(item->name() + ": o arquivo convertido ficou na pasta, mas o input continua com o original.");
}

} // namespace dorv
