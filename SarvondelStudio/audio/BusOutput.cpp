/*
 * Opens one playback stream for a bus and reports its health. The constructor resolves the name
 * through the device catalog, or keeps an empty uid for the default output, and gives the backend
 * a pull callback that drains the shared OutputRing. error() reports an open failure first, then a
 * vanished device or an ended stream. The mutex guards stream_ and disposed_ between dispose() and
 * the queries.
 */
#include "SarvondelStudio/audio/BusOutput.h"

#include "SarvondelStudio/audio/AudioDeviceCatalog.h"

namespace dorv {

// The leading NUL character keeps this name apart from any ordinary device name.
const std::string BusOutput::kDefaultName = std::string(1, '\0') + "default";

BusOutput::BusOutput(std::shared_ptr<AudioBackend> backend, std::string deviceName)
    : backend_(std::move(backend)), deviceName_(std::move(deviceName)), ring_(std::make_shared<OutputRing>()) {
    std::string nameInMessages = "a saída padrão do sistema";
    if (deviceName_ != kDefaultName) {
        std::optional<AudioEndpointInfo> device = AudioDeviceCatalog::find(*backend_, deviceName_, false);
        // With no device found there is no stream: isOpen() stays false and error() keeps
        // returning this text.
        if (!device) {
            openError_ = "Dispositivo não encontrado: " + deviceName_;
            return;
        }
        deviceUid_ = device->uid;
        nameInMessages = deviceName_;
    }
    std::shared_ptr<OutputRing> ring = ring_; // the stream's own reference, dropped with the stream
    AudioBackend::Opened opened = backend_->openPlayback(deviceUid_, nameInMessages, [ring](float *dst, int frames) {
        return static_cast<int>(ring->readAvailable(dst, frames));
    });
    if (opened.stream)
        stream_ = std::move(opened.stream);
    else
        openError_ = opened.error;
}

BusOutput::~BusOutput() {
    dispose();
}

std::optional<std::string> BusOutput::error() const {
    if (openError_)
        return openError_;
    bool streamEnded = false;
    {
        std::lock_guard hold(mutex_);
        streamEnded = stream_ && !stream_->alive();
    }
    // The default output follows the system's choice; an ended stream there is a lost server.
    if ((!deviceUid_.empty() && !backend_->isAlive(deviceUid_, false)) || streamEnded)
        return "Dispositivo desconectado: " +
               (deviceUid_.empty() ? std::string("a saída padrão do sistema") : deviceName_);
    return std::nullopt;
}

void BusOutput::dispose() {
    // The stream is moved out under the lock and destroyed when this function returns, after the
    // lock is released, so its teardown never runs while mutex_ is held.
    std::unique_ptr<AudioStream> stream;
    {
        std::lock_guard hold(mutex_);
        if (disposed_)
            return;
        disposed_ = true;
        stream = std::move(stream_);
    }
}

bool BusOutput::isOpen() const {
    std::lock_guard hold(mutex_);
    return stream_ != nullptr;
}

std::int64_t BusOutput::serverUnderflows() const {
    std::lock_guard hold(mutex_);
    return stream_ ? stream_->underflows() : 0;
}

} // namespace dorv
