#pragma once
#include "SarvondelStudio/audio/AudioBackend.h"
#include "SarvondelStudio/audio/OutputRing.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace dorv {

// Plays one mixer bus (or the solo bus) on one output device: the device's thread pulls the ring that the
// mixer thread writes. Opened at creation; a failure stays as its text, and the mixer replaces the output
// rather than it reopening itself.
class BusOutput {
public:
    // The name that selects the system's default output; no device can carry it.
    static const std::string kDefaultName;

    // Main thread; finds and opens the device at once.
    BusOutput(std::shared_ptr<AudioBackend> backend, std::string deviceName);
    ~BusOutput();
    BusOutput(const BusOutput &) = delete;
    BusOutput &operator=(const BusOutput &) = delete;

    // The current problem (a failed open, or "Dispositivo desconectado: " + name); nothing when healthy.
    std::optional<std::string> error() const;
    // Stops the stream once; later calls do nothing.
    void dispose();

    const std::string &deviceName() const { return deviceName_; }
    // The device's uid; empty for the default output and when not found.
    const std::string &deviceUid() const { return deviceUid_; }
    bool isOpen() const;
    const std::shared_ptr<OutputRing> &ring() const { return ring_; }
    // How often the sound server found the device's buffer empty; 0 without a stream.
    std::int64_t serverUnderflows() const;

private:
    std::shared_ptr<AudioBackend> backend_;
    std::string deviceName_;
    std::string deviceUid_;
    std::shared_ptr<OutputRing> ring_;
    std::optional<std::string> openError_;
    mutable std::mutex mutex_;
    std::unique_ptr<AudioStream> stream_;
    bool disposed_ = false;
};

} // namespace dorv
