#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dorv {

// One audio device as the lists offer it. `uid` is the sound server's name of the device (stable, what
// streams open), `name` its description (what the operator sees and projects store).
struct AudioEndpointInfo {
    std::string name;
    std::string uid;
    bool isCapture = false;
    int channels = 0;
    double sampleRate = 0;
    // Outputs: the capture source that carries what plays on it (loopback). Captures: true when the source
    // is such a monitor of an output.
    std::string monitorUid;
    bool isMonitor = false;
    bool operator==(const AudioEndpointInfo &) const = default;
};

// An open playback or record stream; destroying it stops the stream for good. No callback runs once the
// destructor has returned.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // False once the server ended the stream (its device went away, the server died); it never comes
    // back by itself, also when a device of the same name returns.
    virtual bool alive() const = 0;
    // Playback: how often the server found the stream's buffer empty while playing. Any thread.
    virtual std::int64_t underflows() const { return 0; }
};

// What the mixer needs of a sound system. Implementations: the sound server's client library for users,
// and an in-memory system for tests. Thread-safe.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Fills `dst` with up to `frames` interleaved stereo frames, on the backend's own thread, and returns how
    // many it wrote. A sound server that queues audio takes what is there and asks for the rest later; a
    // device that must play something now plays silence for the rest.
    using Pull = std::function<int(float *dst, int frames)>;
    // Delivers `frames` interleaved frames of the stream's channel count, on the backend's own thread.
    using Push = std::function<void(const float *src, int frames)>;

    struct Opened {
        std::unique_ptr<AudioStream> stream; // null on failure
        std::string error;                   // the operator text of the failure
    };

    // Every output and capture device now (monitor sources flagged); empty without a server.
    virtual std::vector<AudioEndpointInfo> endpoints() = 0;
    // The uid of the system's default output now; empty when unknown.
    virtual std::string defaultOutputUid() = 0;
    // Whether the device with this uid exists now.
    virtual bool isAlive(const std::string &uid, bool capture) = 0;
    // Plays 48 kHz stereo float pulled from `pull` on output `uid` (empty: the system's default output).
    // `name` is the device name used in messages.
    virtual Opened openPlayback(const std::string &uid, const std::string &name, Pull pull) = 0;
    // Records `channels` channels of float at `rate` from capture source `uid`.
    virtual Opened openRecord(const std::string &uid, const std::string &name, int channels, int rate, Push push) = 0;
};

// The text of a failed set-up step: "Falha ao abrir <name>: <step> (<status>)."
std::string audioStepError(const std::string &name, const std::string &step, int status);

} // namespace dorv
