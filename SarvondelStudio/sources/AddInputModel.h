#pragma once
// The model behind the add-live-input dialog: NDI sources seen on the network with a one-picture
// preview, capture devices with their formats, and the computer's monitors; the operator's choice on
// each of the three tabs; and the input item the dialog hands back. Main thread only. Every property
// announces a change on `changed` only when its value differs.
#include "SarvondelStudio/foundation/MonitorService.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/sources/CaptureDevices.h"

#include <QImage>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace dorv {
class MediaItem;
}

namespace dorv::sources {

class NdiFinder;
class NdiReceiver;

class AddInputModel {
public:
    enum class Mode { ndi, capture, screen };

    static constexpr const char *ndiHelp =
        "As fontes aparecem com o nome do computador e da saída, ex.: PPT1 (Display1). Se faltar alguma, confira "
        "se está na mesma rede e se o NDI Access Manager não tem grupos/IPs restringindo. Para espelhar um iPhone, "
        "instale nele o app NDI Capture (da NDI), na mesma rede Wi-Fi: a tela do telefone aparece nesta lista.";
    static constexpr const char *searching = "Procurando fontes NDI na rede…";
    static constexpr const char *pickSource = "Selecione uma fonte";

    AddInputModel();
    ~AddInputModel();
    AddInputModel(const AddInputModel &) = delete;
    AddInputModel &operator=(const AddInputModel &) = delete;

    Signal<> changed;

    // The project frame rate, set by the dialog before start.
    double programFps = 0;
    // Where the monitors come from (tests give their own lists).
    std::function<std::vector<MonitorInfo>()> monitorList = [] { return MonitorService::getMonitors(); };

    // Properties.
    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    const std::string &error() const { return error_; }
    void setError(const std::string &error);
    const std::vector<std::string> &ndiSources() const { return ndiSources_; }
    const std::optional<std::string> &ndiSelected() const { return ndiSelected_; }
    void setNdiSelected(std::optional<std::string> name);
    const std::string &ndiName() const { return ndiName_; }
    void setNdiName(const std::string &name);
    const std::string &ndiCount() const { return ndiCount_; }
    const std::string &ndiHint() const { return ndiHint_; }
    bool ndiAvailable() const { return ndiAvailable_; }
    const QImage &previewImage() const { return previewImage_; }
    const std::string &previewHint() const { return previewHint_; }
    const std::string &previewStatus() const { return previewStatus_; }
    const std::vector<CaptureDevice> &devices() const { return devices_; }
    const std::optional<CaptureDevice> &device() const { return device_; }
    void setDevice(std::optional<CaptureDevice> device);
    const std::optional<CaptureFormat> &format() const { return format_; }
    void setFormat(std::optional<CaptureFormat> format);
    bool everyRate() const { return everyRate_; }
    void setEveryRate(bool on);
    const std::string &captureHint() const { return captureHint_; }
    const std::vector<MonitorInfo> &monitors() const { return monitors_; }
    const std::optional<MonitorInfo> &monitor() const { return monitor_; }
    void setMonitor(std::optional<MonitorInfo> monitor);
    int screenFps() const { return screenFps_; }
    void setScreenFps(int fps);
    bool screenCursor() const { return screenCursor_; }
    void setScreenCursor(bool on);

    // Operations.
    void start();
    void stop();
    void refreshCapture();
    void refreshScreens();
    void startNdi();
    void updateNdiList();
    void startPreview(const std::string &name, bool force);
    void stopPreview();
    void updatePreviewStatus();
    void suggestFormat(bool keepingPick);
    std::vector<CaptureChoice> choices() const;
    std::string signalHint() const;
    std::shared_ptr<MediaItem> result();
    // The finder while NDI sources are listed (the dialog's "Procurar de novo" asks it to look again).
    NdiFinder *finder() const { return finder_.get(); }
    NdiReceiver *preview() const { return preview_.get(); }

private:
    template <typename T> void assign(T &field, T value) {
        if (field == value)
            return;
        field = std::move(value);
        changed.emit();
    }
    void onPreviewFrame();

    Mode mode_ = Mode::ndi;
    std::string error_;
    std::vector<std::string> ndiSources_;
    std::optional<std::string> ndiSelected_;
    std::string ndiName_;
    std::string ndiCount_ = searching;
    std::string ndiHint_ = ndiHelp;
    bool ndiAvailable_ = true;
    QImage previewImage_;
    std::string previewHint_ = pickSource;
    std::string previewStatus_;
    std::vector<CaptureDevice> devices_;
    std::optional<CaptureDevice> device_;
    std::optional<CaptureFormat> format_;
    bool everyRate_ = false;
    std::string captureHint_;
    std::vector<MonitorInfo> monitors_;
    std::optional<MonitorInfo> monitor_;
    int screenFps_ = 30;
    bool screenCursor_ = false;

    std::unique_ptr<NdiFinder> finder_;
    SignalToken finderToken_;
    QTimer *poll_ = nullptr;
    std::shared_ptr<NdiReceiver> preview_;
    std::vector<SignalToken> previewTokens_;
    QTimer *previewTick_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace dorv::sources
