#pragma once
// One capture device played as a layer's video. Layers showing the same source text share one of these
// through LiveSources. It finds the device its request names, opens it in the requested format (or the
// device's own), writes every picture into its slot, reports its state as one operator text at a time,
// and when the device goes away waits for it and reopens it by itself when it comes back. Every step is
// written to "capture.log".
#include "SarvondelStudio/render/LayerSourceProviders.h"
#include "SarvondelStudio/sources/CaptureBackend.h"
#include "SarvondelStudio/sources/CaptureRequest.h"
#include "SarvondelStudio/sources/SerialQueue.h"

#include <memory>
#include <string>

namespace dorv::sources {

// Operator texts of the capture source.
namespace CaptureText {
inline constexpr const char *permission =
    "Sem permissão para usar câmeras e placas de captura: o usuário precisa pertencer ao grupo video.";
inline constexpr const char *notFound = "Dispositivo de captura não encontrado: ";
inline constexpr const char *disconnected = "Dispositivo de captura desconectado: ";
} // namespace CaptureText

class CaptureDeviceSource : public dorv::CaptureDeviceSource, public std::enable_shared_from_this<CaptureDeviceSource> {
public:
    // Opens nothing yet. `backend` defaults to the process's device layer.
    static std::shared_ptr<CaptureDeviceSource> make(const std::string &source,
                                                     std::shared_ptr<CaptureBackend> backend = nullptr);
    ~CaptureDeviceSource() override;

    const std::string &source() const { return source_; }
    const CaptureRequest &request() const { return request_; }

    std::shared_ptr<FrameSlot> frame() const override;
    bool loop() const override;
    void setLoop(bool loop) override;
    void setExternalClock(std::function<double()> clock) override;
    Signal<> &ended() override;
    Signal<std::string> &failed() override;
    Signal<int, int> &sourceSize() override;
    // Only the first call on a source that is not disposed opens the device.
    void start() override;
    // Closes the device for good; waits at most 1 s for it to be closed.
    void dispose() override;
    double activeFrameRate() const override;

    // For tests: true while the device is missing and a plug-in would reopen it; true while open.
    bool waitingForDevice() const;
    bool isOpen() const;
    // How many times the device was opened.
    int openings() const;

    struct Shared;

private:
    CaptureDeviceSource(const std::string &source, std::shared_ptr<CaptureBackend> backend);
    void begin();
    void openSession();
    void sessionEnded(const CaptureFault &fault, int generation);
    void deviceDisconnected(int generation);
    void devicesChanged();
    void teardown();
    bool isCurrent(int generation) const;
    std::string deviceLabel() const;

    std::string source_;
    CaptureRequest request_;
    std::shared_ptr<CaptureBackend> backend_;
    std::shared_ptr<Shared> shared_;
    SerialQueue queue_;
    // Touched only on the queue.
    std::unique_ptr<CaptureStream> stream_;
    std::optional<DeviceInfo> device_;
    SignalToken connectToken_;
    bool begun_ = false;
};

} // namespace dorv::sources
