// Converting an input's file into the project format: the plan, the checks, the job and the swap to the
// new file, at once or when the input has left the air.
#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/Branding.h"
#include "DorvCore/util/FileSizeFormatting.h"
#include "SarvondelStudio/encoding/ConversionJob.h"
#include "SarvondelStudio/encoding/FfmpegSession.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/MediaProbe.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <sys/statvfs.h>
#include <unistd.h>

namespace dorv {

namespace {

// Log file name shared by the start, failure, cancellation and completion entries written below.
constexpr const char *convertLog = "convert.log";

// Returns everything before the last slash, so "/a/b.mov" gives "/a". A path with no slash gives
// an empty string, and "/x" also gives an empty string because the slash sits at index 0.
std::string folderOf(const std::string &path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Returns everything after the last slash, so "/a/b.mov" gives "b.mov". A path without a slash
// comes back whole, and one ending in a slash gives an empty string.
std::string lastComponent(const std::string &path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// The copy is used only to build the plan. The row's own model keeps its geometry, and
// applyConversion puts that geometry back in grid mode.
std::shared_ptr<MediaItem> MainViewModel::conversionSource(const MediaItemViewModel &item) const {
    // In the grid a placement stays an adjustment: nothing is cropped into the file.
    if (composition && composition->isEnabled() && item.model->geometry) {
        auto copy = CompositionEdits::copyOfInput(*item.model);
        copy->geometry.reset();
        return copy;
    }
    return item.model;
}

// Probed matrices are cached per path in conversionMatrices. An empty string records "probed, none
// found", so a second call for that path returns nullopt without probing again.
std::optional<std::string> MainViewModel::colorMatrix(const std::string &path) {
    if (auto it = conversionMatrices.find(path); it != conversionMatrices.end())
        return it->second.empty() ? std::nullopt : std::optional<std::string>(it->second);
    std::optional<std::string> probed = MediaProbe::colorMatrix(path);
    conversionMatrices[path] = probed.value_or("");
    return probed;
}

// Returns nullopt when the input's folder is known and writable. A path without a folder, or an
// unwritable folder, falls back to the "Convertidos" folder under the default record folder.
std::optional<std::string> MainViewModel::conversionFolder(const MediaItemViewModel &item) const {
    std::string folder = folderOf(item.model->path);
    if (!folder.empty() && ::access(folder.c_str(), W_OK) == 0)
        return std::nullopt;
    return AppPaths::defaultRecordFolder() + "/Convertidos";
}

// The target folder may not exist yet, because it is created only after this check. The walk
// therefore climbs to the nearest existing ancestor: for "/m/x/Convertidos/a.mp4" with Convertidos
// missing it measures "/m/x", and an empty result becomes "/". The result is the blocks available
// to unprivileged users times the fragment size. It is nullopt when statvfs fails.
std::optional<std::int64_t> MainViewModel::freeSpace(const std::string &forFile) {
    std::string path = folderOf(forFile);
    std::error_code ec;
    while (path.size() > 1 && !std::filesystem::exists(path, ec))
        path = folderOf(path);
    if (path.empty())
        path = "/";
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::int64_t(st.f_bavail) * std::int64_t(st.f_frsize);
}

std::vector<std::string> MainViewModel::h264Encoder(const ConversionPlan &plan) {
    if (plan.codec != ConversionCodec::h264)
        return {};
    std::int64_t kbps = ProjectFormat::h264Kbps(plan.width, plan.height, plan.fps);
    auto gop = std::max<std::int64_t>(1, std::int64_t(std::round(plan.fps)));
    // The hardware encoder is not certain here: the conversion runs on x264, as every encode falls back to.
    return {"-c:v",       "libx264",
            "-profile:v", "high",
            "-b:v",       std::to_string(kbps) + "k",
            "-maxrate",   std::to_string(kbps * 3 / 2) + "k",
            "-bufsize",   std::to_string(kbps * 2) + "k",
            "-g",         std::to_string(gop)};
}

// Never defers in grid mode. Otherwise it is true only when this very row is loaded on the program
// deck and that deck is not idle.
bool MainViewModel::waitsForAir(const MediaItemViewModel &item) const {
    if (composition && composition->isEnabled())
        return false;
    return switcher && switcher->program() && switcher->program()->item().get() == &item && !switcher->isProgramIdle();
}

// Null rows and inputs already converting, keyed by model id, are ignored. The job is registered
// in conversions only after start succeeds, so a refused start leaves nothing behind and can be
// retried.
void MainViewModel::startConversion(const std::shared_ptr<MediaItemViewModel> &item, ConversionCodec codec) {
    if (!item || conversions.count(item->model->id))
        return;
    auto source = conversionSource(*item);
    auto plan =
        ProjectFormat::plan(*source, outputFrameRate(), codec, conversionFolder(*item), colorMatrix(item->model->path),
                            [](const std::string &p) { return std::filesystem::exists(p); });
    if (!plan) {
        statusText.set(item->name() + " já está no formato do projeto.");
        return;
    }
    auto ffmpeg = FfmpegLocator::find();
    if (!ffmpeg) {
        Alerts::error("ffmpeg não foi encontrado.\n\nA conversão usa o programa ffmpeg. Instale-o pelo gerenciador de "
                      "pacotes do sistema (pacote ffmpeg).");
        return;
    }
    // An unknown free space skips the check. Otherwise the estimate plus a 1,000,000,000-byte
    // margin must fit: an estimate of 3 GB with 3.5 GB free is refused.
    if (auto free = freeSpace(plan->target); free && *free < plan->estimatedBytes + 1000000000) {
        Alerts::ask(Alerts::Style::warning,
                    QString::fromStdString("Espaço insuficiente para converter " + item->name() + ": precisa de ~" +
                                           FileSizeFormatting::format(plan->estimatedBytes) + " e há " +
                                           FileSizeFormatting::format(*free) + " livres."),
                    {"OK"}, 0);
        return;
    }
    std::error_code ec;
    // A failure to create the folder is kept in ec and not reported here.
    std::filesystem::create_directories(folderOf(plan->target), ec);
    auto job = ConversionJob::create(*plan, item->model->duration);
    // The callbacks hold the row and the controller weakly, so the job keeps neither alive and
    // does nothing once either is gone.
    std::weak_ptr<MediaItemViewModel> weakItem = item;
    QPointer<MainViewModel> self(this);
    // The percentage is truncated, so 0.999 shows 99%.
    job->onProgress = [weakItem](double fraction) {
        if (auto row = weakItem.lock())
            row->setConversionText("CONVERTENDO " + std::to_string(int(fraction * 100)) + "%");
    };
    // Copied because plan is a local optional that ends with this call, while onDone runs later.
    ConversionPlan planCopy = *plan;
    // The running entry is erased before finishConversion, so a pending swap or a new conversion
    // of the same input is no longer blocked by it.
    job->onDone = [self, weakItem, planCopy](std::optional<std::string> error) {
        auto row = weakItem.lock();
        if (!self || !row)
            return;
        self->conversions.erase(row->model->id);
        self->finishConversion(row, planCopy, error);
    };
    try {
        job->start(*ffmpeg, item->model->path, h264Encoder(*plan));
    } catch (const std::exception &e) {
        Alerts::error(QString::fromStdString(std::string("Não foi possível iniciar a conversão: ") + e.what()));
        return;
    }
    conversions[item->model->id] = job;
    item->setConversionText("CONVERTENDO 0%");
    statusText.set("Convertendo " + item->name() + ": " + plan->summary + ".");
    Log::write(convertLog, "início: " + item->model->path + " → " + plan->target + " (" + plan->summary + ")");
}

// A non-empty error is a failure and an empty string is a cancellation. No error at all is
// success.
void MainViewModel::finishConversion(const std::shared_ptr<MediaItemViewModel> &item, const ConversionPlan &plan,
                                     const std::optional<std::string> &error) {
    if (error && !error->empty()) {
        item->setConversionText(std::nullopt);
        statusText.set("A conversão de " + item->name() + " falhou.");
        Log::write(convertLog, "falhou: " + item->model->path + ": " + *error);
        Alerts::error(QString::fromStdString("A conversão de " + item->name() + " falhou.\n\n" + *error));
        return;
    }
    if (error) {
        item->setConversionText(std::nullopt);
        statusText.set("Conversão de " + item->name() + " cancelada.");
        Log::write(convertLog, "cancelada: " + item->model->path);
        return;
    }
    Log::write(convertLog, "pronto: " + plan.target);
    // An input removed from the list while converting keeps the new file on disk, but nothing is
    // swapped.
    const auto &rows = items();
    if (std::find(rows.begin(), rows.end(), item) == rows.end())
        return;
    if (waitsForAir(*item)) {
        pendingConversions[item->model->id] = plan;
        item->setConversionText("CONVERTIDO: ENTRA AO SAIR DO PGM");
        statusText.set(item->name() + " convertido: o arquivo novo entra quando ele sair do PGM.");
        schedulePendingConversions();
        return;
    }
    applyConversion(item, plan);
}

// The original path is read before replaceSource overwrites it, so the message can name the
// original's folder. In grid mode the row keeps its own placement; otherwise the plan's geometry
// is used.
void MainViewModel::applyConversion(const std::shared_ptr<MediaItemViewModel> &item, const ConversionPlan &plan) {
    std::string original = item->model->path;
    std::optional<InputGeometry> geometry =
        composition && composition->isEnabled() ? item->model->geometry : plan.geometry;
    replaceSource(item, plan.target, geometry);
    item->setConversionText(std::nullopt);
    statusText.set(item->name() + " agora usa " + lastComponent(plan.target) + " (" + plan.summary +
                   "). O original continua em " + folderOf(original) + ".");
}

// Only one timer exists at a time. It polls every second until no pending swap remains.
void MainViewModel::schedulePendingConversions() {
    if (pendingConversionTimer)
        return;
    pendingConversionTimer = std::make_unique<QTimer>();
    pendingConversionTimer->setInterval(1000);
    QPointer<MainViewModel> self(this);
    QObject::connect(pendingConversionTimer.get(), &QTimer::timeout, [self] {
        if (self)
            self->applyPendingConversions();
    });
    pendingConversionTimer->start();
}

// The loop iterates a snapshot because erase and applyConversion change pendingConversions. Rows
// no longer in the list are dropped, rows still on air wait for the next tick, and the timer is
// destroyed once the map is empty.
void MainViewModel::applyPendingConversions() {
    auto snapshot = pendingConversions;
    for (const auto &[id, plan] : snapshot) {
        std::shared_ptr<MediaItemViewModel> row = rowWithId(id);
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
        pendingConversionTimer->stop();
        pendingConversionTimer.reset();
    }
}

// A running job is asked to cancel, and its outcome comes back through onDone. A pending swap is
// dropped with the converted file left in place. An input in neither map is left untouched.
void MainViewModel::cancelConversion(const std::shared_ptr<MediaItemViewModel> &item) {
    if (auto it = conversions.find(item->model->id); it != conversions.end()) {
        it->second->cancel();
        return;
    }
    if (pendingConversions.erase(item->model->id) == 0)
        return;
    item->setConversionText(std::nullopt);
    statusText.set(item->name() + ": o arquivo convertido ficou na pasta, mas o input continua com o original.");
}

} // namespace dorv
