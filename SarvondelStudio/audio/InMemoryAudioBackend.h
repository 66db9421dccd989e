#pragma once
#include "SarvondelStudio/audio/AudioBackend.h"

#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace dorv {

// A sound system held in memory: devices are added and removed by hand, and the caller plays the part of
// the device threads by pulling from playbacks and pushing into recordings. Used by the engine's tests.
class InMemoryAudioBackend : public AudioBackend, public std::enable_shared_from_this<InMemoryAudioBackend> {
public:
    InMemoryAudioBackend() = default;

    // Adds an output and its monitor source (uid + ".monitor", description "Monitor of " + name).
    void addOutput(const std::string &uid, const std::string &name, int channels = 2);
    void addCapture(const std::string &uid, const std::string &name, int channels, double rate);
    void remove(const std::string &uid);
    void setDefaultOutput(const std::string &uid);
    // The next open of a stream on this uid fails at `step` with `status`.
    void failNextOpen(const std::string &uid, const std::string &step, int status);

    // Device side: pulls `frames` from the playback open on `uid` (or on the default output for ""). Empty
    // when nothing plays there. Also feeds every record stream on the output's monitor.
    std::optional<std::vector<float>> pull(const std::string &uid, int frames);
    // Device side: delivers interleaved frames to every record stream on `uid`.
    void push(const std::string &uid, const float *src, int frames);
    int playbackCount(const std::string &uid) const;
    int recordCount(const std::string &uid) const;

    std::vector<AudioEndpointInfo> endpoints() override;
    std::string defaultOutputUid() override;
    bool isAlive(const std::string &uid, bool capture) override;
    Opened openPlayback(const std::string &uid, const std::string &name, Pull pull) override;
    Opened openRecord(const std::string &uid, const std::string &name, int channels, int rate, Push push) override;

private:
    struct Stream {
        std::string uid;
        bool playback = false;
        Pull pull;
        Push push;
        bool dead = false;
    };
    class Handle;
    void close(int id);
    bool streamAlive(int id) const;
    std::string resolve(const std::string &uid) const; // lock held

    mutable std::recursive_mutex mutex_;
    std::vector<AudioEndpointInfo> devices_;
    std::string defaultOutput_;
    std::map<std::string, std::pair<std::string, int>> failures_;
    std::map<int, Stream> streams_;
    // The record streams of each source, so that a push finds its streams without a walk over all.
    std::unordered_map<std::string, std::vector<int>> records_;
    int nextId_ = 0;
};

} // namespace dorv
