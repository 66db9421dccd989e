/*
 * Builds the state behind the add-live-input dialog and the input item it hands back. start lists
 * capture devices and monitors, then starts NDI discovery, and picks the NDI tab only when the NDI
 * runtime loaded. NDI sources are re-read both from the finder's discovery signal and from a
 * 1.5-second timer. One receiver previews the chosen source and turns its published frames into
 * previewImage. Every setter goes through assign, so changed fires only on real changes. The
 * shared alive_ flag lets late handlers see that the model is gone. stop releases the timers, the
 * preview and the finder, and result turns the current tab's choice into a MediaItem or sets an
 * error.
 */
#include "SarvondelStudio/sources/AddInputModel.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/PixelBuffers.h"
#include "SarvondelStudio/sources/NdiDiscovery.h"
#include "SarvondelStudio/sources/NdiReceiver.h"
#include "SarvondelStudio/sources/NdiRuntime.h"

#include <QTimer>

#include <cmath>
#include <ctime>

namespace dorv::sources {
namespace {

} // namespace

AddInputModel::AddInputModel() = default;

// Clearing the flag before stop means any handler still firing during teardown finds it false and
// returns, because each handler holds only a weak reference to it.
AddInputModel::~AddInputModel() {
    *alive_ = false;
    stop();
}

void AddInputModel::setMode(Mode mode) {
    assign(mode_, mode);
}

void AddInputModel::setError(const std::string &error) {
    assign(error_, error);
}

void AddInputModel::setNdiSelected(std::optional<std::string> name) {
    assign(ndiSelected_, std::move(name));
}

void AddInputModel::setNdiName(const std::string &name) {
    assign(ndiName_, name);
}

void AddInputModel::setDevice(std::optional<CaptureDevice> device) {
    assign(device_, std::move(device));
}

void AddInputModel::setFormat(std::optional<CaptureFormat> format) {
    assign(format_, std::move(format));
}

void AddInputModel::setEveryRate(bool on) {
    assign(everyRate_, on);
}

void AddInputModel::setMonitor(std::optional<MonitorInfo> monitor) {
    assign(monitor_, std::move(monitor));
}

void AddInputModel::setScreenFps(int fps) {
    assign(screenFps_, fps);
}

void AddInputModel::setScreenCursor(bool on) {
    assign(screenCursor_, on);
}

// Capture and screens are listed before NDI starts, and the mode is chosen last, so a missing
// runtime lands the dialog on the capture tab.
void AddInputModel::start() {
    refreshCapture();
    refreshScreens();
    startNdi();
    setMode(NdiRuntime::functions() ? Mode::ndi : Mode::capture);
}

void AddInputModel::refreshCapture() {
    CaptureDevices::setLogFile("capture-devices.log");
    std::vector<CaptureDevice> listed = CaptureDevices::list();
    assign(devices_, listed);
    // The first listed device is preselected, or none when the list is empty; suggestFormat(false)
    // then replaces any earlier format with the suggestion for that device.
    setDevice(listed.empty() ? std::nullopt : std::optional<CaptureDevice>(listed.front()));
    suggestFormat(false);
    // With two devices the hint starts "2 dispositivo(s)."; with none it ends with the backend's
    // last diagnostic report.
    if (!listed.empty())
        assign(captureHint_,
               std::to_string(listed.size()) +
                   " dispositivo(s). Uma linha por resolução, já no formato de pixel mais leve que o dispositivo tem "
                   "nela (“Todas as taxas” mostra cada fps). Sem formato selecionado o driver escolhe o padrão; o "
                   "formato do projeto (sem compressão) já vem selecionado quando o dispositivo tem. Fontes NDI: use "
                   "o painel NDI (rede).");
    else
        assign(captureHint_, "Nenhum dispositivo de captura encontrado. Conecte a placa, feche outros programas que a "
                             "estejam usando (vMix, OBS) e clique em Atualizar.\nDiagnóstico: " +
                                 CaptureDevices::lastReport());
}

void AddInputModel::refreshScreens() {
    // Without a monitorList function the list is empty and no monitor is chosen.
    std::vector<MonitorInfo> listed = monitorList ? monitorList() : std::vector<MonitorInfo>{};
    assign(monitors_, listed);
    std::optional<MonitorInfo> chosen;
    // The first non-primary monitor in list order wins, and the first listed one is the fallback.
    // A single primary monitor is therefore chosen, and a primary/secondary/tertiary list yields
    // the secondary.
    for (const auto &m : listed)
        if (!m.isPrimary) {
            chosen = m;
            break;
        }
    if (!chosen && !listed.empty())
        chosen = listed.front();
    setMonitor(chosen);
}

void AddInputModel::startNdi() {
    // Without the runtime no finder or timer is created. The hint gathers the load error, if any,
    // and every checked path joined by "; ".
    if (!NdiRuntime::functions()) {
        assign(ndiAvailable_, false);
        assign(ndiCount_, std::string("NDI Runtime não encontrado"));
        std::string hint = std::string("Instale o NDI Runtime (") + ndiDownloadAddress +
                           ") para usar fontes NDI. Depois de instalar, reabra o Sarvondel Studio.";
        if (const auto &detail = NdiRuntime::error())
            hint += "\nDetalhe: " + *detail;
        hint += "\nLocais verificados: ";
        auto paths = NdiRuntime::candidatePaths();
        for (std::size_t i = 0; i < paths.size(); ++i)
            hint += (i ? "; " : "") + paths[i];
        assign(ndiHint_, hint);
        return;
    }
    // A second call, such as searching again, reuses the finder and only refreshes it, so the
    // discovery handler is never subscribed twice.
    if (finder_) {
        finder_->refresh();
    } else {
        // Finder construction can throw; the message goes to error and discovery stays off.
        try {
            finder_ = std::make_unique<NdiFinder>();
        } catch (const std::exception &failure) {
            setError(failure.what());
            return;
        }
        std::weak_ptr<bool> alive = alive_;
        finderToken_ = finder_->sourceDiscovered().add([this, alive](const std::string &) {
            if (alive.lock() && *alive.lock())
                updateNdiList();
        });
        finder_->refresh();
    }
    updateNdiList();
    // The poll timer is created once and re-reads the source list every 1500 ms, independent of
    // discovery events.
    if (!poll_) {
        poll_ = new QTimer();
        poll_->setInterval(1500);
        QObject::connect(poll_, &QTimer::timeout, [this] { updateNdiList(); });
        poll_->start();
    }
}

void AddInputModel::updateNdiList() {
    if (!finder_)
        return;
    std::vector<std::string> names = finder_->sources();
    // Comparing first keeps polls from emitting changed when nothing moved. A selection whose name
    // left the list is cleared.
    if (names != ndiSources_) {
        assign(ndiSources_, names);
        if (ndiSelected_ && std::find(names.begin(), names.end(), *ndiSelected_) == names.end())
            setNdiSelected(std::nullopt);
    }
    assign(ndiCount_, ndiSources_.empty() ? std::string(searching)
                                          : std::to_string(ndiSources_.size()) + " fonte(s) NDI encontrada(s)");
}

void AddInputModel::startPreview(const std::string &name, bool force) {
    // Unless forced, asking again for the source already previewed (compared case-insensitively)
    // keeps the running receiver. force reopens it to fetch a fresh picture.
    if (!force && preview_ && TextTrim::sameIgnoringCase(preview_->sourceName(), name))
        return;
    // Stopping first also resets the hint, the status and any shown image.
    stopPreview();
    std::shared_ptr<NdiReceiver> receiver;
    // If the receiver cannot be built, its message becomes the preview status and no preview runs.
    try {
        receiver = std::make_shared<NdiReceiver>(name);
    } catch (const std::exception &failure) {
        assign(previewStatus_, std::string(failure.what()));
        return;
    }
    // The receiver asks for low bandwidth, one frame and no audio, and publishes frames so
    // onPreviewFrame can read them from its slot.
    receiver->setLowBandwidth(true);
    receiver->setSingleFrame(true);
    receiver->setReceiveAudio(false);
    receiver->setPublishFrames(true);
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<NdiReceiver> weakReceiver = receiver;
    // The tokens are kept so stopPreview can cancel both handlers; the frame handler also drops
    // frames once the receiver itself is gone.
    previewTokens_.push_back(receiver->frameReceived().add([this, alive, weakReceiver] {
        auto held = alive.lock();
        if (held && *held && weakReceiver.lock())
            onPreviewFrame();
    }));
    previewTokens_.push_back(receiver->statusChanged().add([this, alive](const std::optional<std::string> &) {
        auto held = alive.lock();
        if (held && *held)
            updatePreviewStatus();
    }));
    receiver->start();
    preview_ = receiver;
    assign(previewHint_, std::string("Conectando…"));
    updatePreviewStatus();
    // The half-second tick polls the status only until the first frame counts: updatePreviewStatus
    // deletes it at that point.
    previewTick_ = new QTimer();
    previewTick_->setInterval(500);
    QObject::connect(previewTick_, &QTimer::timeout, [this] { updatePreviewStatus(); });
    previewTick_->start();
}

void AddInputModel::onPreviewFrame() {
    if (!preview_)
        return;
    // A missing frame or buffer, or a null conversion, keeps the previous image.
    auto frame = preview_->frame()->read();
    if (!frame || !frame->buffer)
        return;
    QImage image = PixelBuffers::toImage(*frame->buffer, true);
    if (image.isNull())
        return;
    previewImage_ = image;
    // The image is set directly, not through assign, so every decoded frame emits changed.
    changed.emit();
    updatePreviewStatus();
}

void AddInputModel::updatePreviewStatus() {
    if (!preview_)
        return;
    // Before any frame arrives, the status shows the receiver's own text or "Conectando…".
    if (preview_->framesReceived() < 1) {
        assign(previewStatus_, preview_->status().value_or("Conectando…"));
        return;
    }
    std::string time = "--";
    // The last frame's time is shown as local HH:MM:SS, or "--" when it has none.
    if (auto at = preview_->lastFrameAt()) {
        std::time_t t = std::chrono::system_clock::to_time_t(*at);
        std::tm local{};
        localtime_r(&t, &local);
        char buffer[16];
        std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
        time = buffer;
    }
    std::string rate;
    if (double fps = preview_->frameRate(); fps > 0) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, " @ %.2f fps", fps);
        rate = buffer;
        // This strips ".00": " @ 30.00 fps" becomes " @ 30 fps", while " @ 59.94 fps" is
        // unchanged.
        for (auto at = rate.find(".00"); at != std::string::npos; at = rate.find(".00"))
            rate.erase(at, 3);
    }
    assign(previewStatus_, "Quadro de " + time + " · " + std::to_string(preview_->width()) + "x" +
                               std::to_string(preview_->height()) + rate + " · ↻ pega outro");
    assign(previewHint_, std::string());
    // After the first reported frame, later updates come only from the frame and status signals.
    delete previewTick_;
    previewTick_ = nullptr;
}

void AddInputModel::stopPreview() {
    // The timer and tokens go before dispose, so no handler calls back into the model for this
    // receiver. changed fires only if an image was being shown.
    delete previewTick_;
    previewTick_ = nullptr;
    for (auto &token : previewTokens_)
        token.cancel();
    previewTokens_.clear();
    if (preview_) {
        preview_->dispose();
        preview_.reset();
    }
    if (!previewImage_.isNull()) {
        previewImage_ = QImage();
        changed.emit();
    }
    assign(previewHint_, std::string(pickSource));
    assign(previewStatus_, std::string());
}

void AddInputModel::stop() {
    // The poll timer and preview go first. The discovery token is cancelled before the finder
    // stops, so no discovery event reaches updateNdiList during shutdown.
    delete poll_;
    poll_ = nullptr;
    delete previewTick_;
    previewTick_ = nullptr;
    stopPreview();
    finderToken_.cancel();
    if (finder_) {
        finder_->stop();
        finder_.reset();
    }
}

std::vector<CaptureChoice> AddInputModel::choices() const {
    // Without a device the choices come from an empty format list.
    if (!device_)
        return CaptureDevices::choices({}, std::nullopt, programFps, everyRate_);
    return CaptureDevices::choices(device_->formats, device_->current, programFps, everyRate_);
}

std::string AddInputModel::signalHint() const {
    if (!device_ || !device_->current)
        return {};
    const CaptureFormat &current = *device_->current;
    std::string text = "Sinal atual: " + std::to_string(current.width) + "x" + std::to_string(current.height);
    if (current.frameRate >= 1)
        text += " @ " + std::to_string(current.frameRate) + " fps";
    return text + " (como o sistema informa: nas placas que acompanham a entrada é o que está conectado; trocou a "
                  "fonte, clique em Atualizar).";
}

// keepingPick keeps the current format while it is still among the choices, for example after
// toggling every rate. Otherwise the format suggested for the canvas size and programFps replaces
// it.
void AddInputModel::suggestFormat(bool keepingPick) {
    std::vector<CaptureFormat> candidates;
    for (const auto &choice : choices())
        candidates.push_back(choice.format);
    if (keepingPick && format_ && std::find(candidates.begin(), candidates.end(), *format_) != candidates.end())
        return;
    setFormat(CaptureDevices::suggested(candidates, int(CompositeCanvas::width()), int(CompositeCanvas::height()),
                                        programFps));
}

std::shared_ptr<MediaItem> AddInputModel::result() {
    // Clearing first means a successful result leaves no old message behind.
    setError("");
    switch (mode_) {
    case Mode::ndi: {
        // The selected list entry is used when the runtime is available and something is selected.
        // Otherwise the typed name is used, as TextTrim::ascii returns it with asciiBlanks; an
        // empty name becomes an error.
        std::string name = ndiAvailable_ && ndiSelected_
                               ? *ndiSelected_
                               : std::string(TextTrim::ascii(ndiName_, TextTrim::asciiBlanks));
        if (name.empty()) {
            setError("Selecione uma fonte NDI na lista ou digite o nome.");
            return nullptr;
        }
        auto item = std::make_shared<MediaItem>();
        item->kind = MediaKind::ndi;
        item->path = name;
        item->name = name;
        return item;
    }
    case Mode::capture: {
        if (!device_) {
            setError("Selecione um dispositivo.");
            return nullptr;
        }
        auto item = std::make_shared<MediaItem>();
        item->kind = MediaKind::capture;
        // Without a chosen format the device's default URL lets the driver pick. The name gets a
        // "(WxH@fps)" suffix only when a format is chosen.
        item->path = format_ ? format_->url : device_->defaultUrl;
        item->name = device_->friendlyName;
        if (format_)
            item->name += " (" + std::to_string(format_->width) + "x" + std::to_string(format_->height) + "@" +
                          std::to_string(format_->frameRate) + ")";
        return item;
    }
    case Mode::screen: {
        if (!monitor_) {
            setError("Selecione o monitor a capturar.");
            return nullptr;
        }
        // Built from the monitor's index, position, size, the screen fps and the cursor flag.
        return MediaItem::fromScreen(monitor_->index + 1, std::int64_t(monitor_->bounds.x()),
                                     std::int64_t(monitor_->bounds.y()), monitor_->width, monitor_->height, screenFps_,
                                     screenCursor_);
    }
    }
    // Reached only when mode_ holds none of the enumerated values.
    return nullptr;
}

} // namespace dorv::sources
