/*
 * Simulates a sound server in memory for tests: devices live in a list, each open stream gets an
 * integer id in a map, and the Handle returned to callers closes that id when destroyed. The test
 * drives the audio by hand: pull runs a playback's callback and echoes the result into the
 * output's monitor recordings, and push feeds record callbacks. Removing a device marks its
 * streams dead instead of erasing them, so alive() turns false while the handles live. One
 * recursive mutex guards everything, since several methods call others that lock it again.
 */
#include "SarvondelStudio/audio/InMemoryAudioBackend.h"

#include <algorithm>

namespace dorv {

class InMemoryAudioBackend::Handle : public AudioStream {
public:
    // Holding the backend by shared_ptr keeps it alive as long as any stream handle exists.
    Handle(std::shared_ptr<InMemoryAudioBackend> owner, int id) : owner_(std::move(owner)), id_(id) {}
    ~Handle() override { owner_->close(id_); }
    bool alive() const override { return owner_->streamAlive(id_); }

private:
    std::shared_ptr<InMemoryAudioBackend> owner_;
    int id_;
};

// Each output comes with a capture entry under uid + ".monitor", which recordings can open and
// pull feeds.
void InMemoryAudioBackend::addOutput(const std::string &uid, const std::string &name, int channels) {
    std::lock_guard hold(mutex_);
    devices_.push_back({name, uid, false, channels, 48000, uid + ".monitor", false});
    devices_.push_back({"Monitor of " + name, uid + ".monitor", true, channels, 48000, "", true});
}

void InMemoryAudioBackend::addCapture(const std::string &uid, const std::string &name, int channels, double rate) {
    std::lock_guard hold(mutex_);
    devices_.push_back({name, uid, true, channels, rate, "", false});
}

void InMemoryAudioBackend::remove(const std::string &uid) {
    std::lock_guard hold(mutex_);
    // The output's monitor entry goes with it.
    std::erase_if(devices_, [&](const AudioEndpointInfo &d) { return d.uid == uid || d.uid == uid + ".monitor"; });
    // Playbacks opened on "" die too when the removed uid is the current default output, since
    // resolve maps them to it.
    for (auto &[id, s] : streams_)
        if (resolve(s.uid) == uid || s.uid == uid + ".monitor")
            s.dead = true;
}

void InMemoryAudioBackend::setDefaultOutput(const std::string &uid) {
    std::lock_guard hold(mutex_);
    defaultOutput_ = uid;
}

// The failure is used once: the next open on this uid consumes and erases it, and a later call for
// the same uid replaces a pending one.
void InMemoryAudioBackend::failNextOpen(const std::string &uid, const std::string &step, int status) {
    std::lock_guard hold(mutex_);
    failures_[uid] = {step, status};
}

// An empty uid stands for the default output.
std::string InMemoryAudioBackend::resolve(const std::string &uid) const {
    return uid.empty() ? defaultOutput_ : uid;
}

std::optional<std::vector<float>> InMemoryAudioBackend::pull(const std::string &uid, int frames) {
    std::lock_guard hold(mutex_);
    const std::string target = resolve(uid);
    // Only the first live playback that resolves to the target is pulled; others on the same
    // output are skipped.
    for (auto &[id, s] : streams_) {
        if (s.playback && !s.dead && resolve(s.uid) == target) {
            std::vector<float> out(static_cast<size_t>(2 * frames)); // what the source leaves out stays silent
            s.pull(out.data(), frames);
            // Re-entering the mutex through push is allowed because it is recursive.
            push(target + ".monitor", out.data(), frames);
            return out;
        }
    }
    // With no live playback the monitor gets nothing either.
    return std::nullopt;
}

void InMemoryAudioBackend::push(const std::string &uid, const float *src, int frames) {
    std::lock_guard hold(mutex_);
    auto found = records_.find(uid);
    if (found == records_.end())
        return;
    // Only record streams registered under exactly this uid are fed, skipping dead ones.
    for (int id : found->second)
        if (auto s = streams_.find(id); s != streams_.end() && !s->second.dead)
            s->second.push(src, frames);
}

int InMemoryAudioBackend::playbackCount(const std::string &uid) const {
    std::lock_guard hold(mutex_);
    // Dead streams still count until their handle is destroyed; both sides are resolved, so "" and
    // the default uid match.
    return static_cast<int>(std::count_if(streams_.begin(), streams_.end(), [&](const auto &e) {
        return e.second.playback && resolve(e.second.uid) == resolve(uid);
    }));
}

int InMemoryAudioBackend::recordCount(const std::string &uid) const {
    std::lock_guard hold(mutex_);
    return static_cast<int>(std::count_if(streams_.begin(), streams_.end(),
                                          [&](const auto &e) { return !e.second.playback && e.second.uid == uid; }));
}

std::vector<AudioEndpointInfo> InMemoryAudioBackend::endpoints() {
    std::lock_guard hold(mutex_);
    return devices_;
}

std::string InMemoryAudioBackend::defaultOutputUid() {
    std::lock_guard hold(mutex_);
    return defaultOutput_;
}

bool InMemoryAudioBackend::isAlive(const std::string &uid, bool capture) {
    std::lock_guard hold(mutex_);
    // A uid matches only in the requested direction: an output uid is not alive as a capture.
    return std::any_of(devices_.begin(), devices_.end(),
                       [&](const AudioEndpointInfo &d) { return d.uid == uid && d.isCapture == capture; });
}

AudioBackend::Opened InMemoryAudioBackend::openPlayback(const std::string &uid, const std::string &name, Pull pull) {
    std::lock_guard hold(mutex_);
    // A pending failure wins even over a missing device.
    if (auto f = failures_.find(uid); f != failures_.end()) {
        Opened failed{nullptr, audioStepError(name, f->second.first, f->second.second)};
        failures_.erase(f);
        return failed;
    }
    // An empty uid skips the existence check, so the default output opens even when none is set.
    if (!uid.empty() && !isAlive(uid, false))
        return {nullptr, audioStepError(name, "connect_playback", -1)};
    // Ids start at 1 and are never reused.
    const int id = ++nextId_;
    streams_[id] = Stream{uid, true, std::move(pull), {}};
    // shared_from_this requires the backend itself to be owned by a shared_ptr.
    return {std::make_unique<Handle>(shared_from_this(), id), {}};
}

AudioBackend::Opened InMemoryAudioBackend::openRecord(const std::string &uid, const std::string &name, int, int,
                                                      Push push) {
    std::lock_guard hold(mutex_);
    if (auto f = failures_.find(uid); f != failures_.end()) {
        Opened failed{nullptr, audioStepError(name, f->second.first, f->second.second)};
        failures_.erase(f);
        return failed;
    }
    if (!isAlive(uid, true))
        return {nullptr, audioStepError(name, "connect_record", -1)};
    const int id = ++nextId_;
    streams_[id] = Stream{uid, false, {}, std::move(push)};
    // Indexed by source so that push and pull reach recordings without a walk over every stream.
    records_[uid].push_back(id);
    return {std::make_unique<Handle>(shared_from_this(), id), {}};
}

bool InMemoryAudioBackend::streamAlive(int id) const {
    std::lock_guard hold(mutex_);
    auto it = streams_.find(id);
    return it != streams_.end() && !it->second.dead;
}

void InMemoryAudioBackend::close(int id) {
    std::lock_guard hold(mutex_);
    // Record ids are also removed from their source's list, so push stops reaching them.
    if (auto s = streams_.find(id); s != streams_.end() && !s->second.playback)
        std::erase(records_[s->second.uid], id);
    streams_.erase(id);
}

} // namespace dorv
