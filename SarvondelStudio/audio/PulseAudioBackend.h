#pragma once
#include "SarvondelStudio/audio/AudioBackend.h"

#include <memory>

namespace dorv {

// The sound server of the desktop (a PulseAudio daemon, or PipeWire's compatible server) through its
// client library: one threaded main loop and one connection, streams of float audio, and a device list
// kept current by the server's change notices, so lookups ask nothing of the server. When the server goes
// away every stream ends and the list empties; the connection is tried again every second.
class PulseAudioBackend : public AudioBackend {
public:
    // Connects to the server PULSE_SERVER names, or the session's default; never fails (without a server
    // there are no devices).
    static std::shared_ptr<PulseAudioBackend> create();
    ~PulseAudioBackend() override;
    PulseAudioBackend(const PulseAudioBackend &) = delete;
    PulseAudioBackend &operator=(const PulseAudioBackend &) = delete;

    // Waits at most `seconds` until the device list reflects a live connection; true when it does.
    bool waitUntilReady(double seconds);
    bool connected() const;

    std::vector<AudioEndpointInfo> endpoints() override;
    std::string defaultOutputUid() override;
    bool isAlive(const std::string &uid, bool capture) override;
    Opened openPlayback(const std::string &uid, const std::string &name, Pull pull) override;
    Opened openRecord(const std::string &uid, const std::string &name, int channels, int rate, Push push) override;

    struct Impl;

private:
    PulseAudioBackend();
    std::shared_ptr<Impl> impl_;
};

} // namespace dorv
