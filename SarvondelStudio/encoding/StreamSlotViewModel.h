#pragma once
// One of the three stream destinations: at most one publishing ffmpeg session, its state texts, and the
// reconnect loop (2, 5, then every 10 s) after the connection drops. Main thread only.
#include "DorvCore/model/EncodingSettings.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dorv {

class StreamSlotViewModel : public std::enable_shared_from_this<StreamSlotViewModel> {
public:
    using Done = std::function<void()>;
    static constexpr std::array<double, 3> retryDelaysSec{2, 5, 10};

    StreamSlotViewModel(std::weak_ptr<EncodingViewModel> owner, int index);
    ~StreamSlotViewModel();

    void setOwner(std::weak_ptr<EncodingViewModel> owner) { owner_ = std::move(owner); }

    // ---- Observable state ----
    int index() const { return index_; }
    int revision() const { return revision_; }
    void bumpRevision();
    bool isLive() const { return isLive_; }
    bool isReconnecting() const { return isReconnecting_; }
    bool busy() const { return busy_; }
    const std::string &stateText() const { return stateText_; }
    double elapsed() const { return elapsed_; }
    const std::string &lastError() const { return lastError_; }
    std::shared_ptr<FfmpegSession> session() const { return session_; }
    Signal<> changed;

    // ---- Derived texts ----
    StreamSettings config() const;
    std::string name() const;
    std::string detail() const;
    std::string menuText() const;
    std::string liveSummary() const;
    std::string via(const std::string &prefix) const;
    static std::string busName(AudioBusId bus);

    // ---- Operations ----
    // Starts publishing; `interactive` as for EncodingViewModel's operations. Returns the refusal when the
    // start ended at once (not set up, the key of a stream on air, no ffmpeg, an address or a network
    // adapter that cannot be used); `done` runs in every case.
    std::optional<std::string> start(bool interactive, Done done = nullptr);
    void stop(Done done = nullptr);
    void toggle(Done done = nullptr);
    void setState(bool live, bool reconnecting, const std::string &text);

private:
    struct StartResult {
        bool ok = false;
        bool cancelled = false;
        std::string reason; // a refusal of ours, said as it is; empty: read from ffmpeg's error
    };
    void tryStart(const EncodingViewModel::Prepared &prepared, std::function<void(StartResult)> done);
    void onDropped(const std::shared_ptr<FfmpegSession> &session, int code, const std::string &message);
    void reconnectStep(std::uint64_t generation, int attempt, std::string hint);
    void onProgress(const std::shared_ptr<FfmpegSession> &session, const EncodeProgress &progress);
    void notify() { changed.emit(); }

    std::weak_ptr<EncodingViewModel> owner_;
    std::shared_ptr<FfmpegSession> session_;
    std::shared_ptr<FfmpegSession> pending_; // the session a start is still waiting for
    bool reconnecting_ = false;              // a reconnect loop runs
    std::uint64_t reconnectGeneration_ = 0;  // a new loop or a stop ends the older ones
    bool busy_ = false;
    std::string lastError_;
    int index_;
    int revision_ = 0;
    bool isLive_ = false;
    bool isReconnecting_ = false;
    std::string stateText_ = "parado";
    double elapsed_ = 0;
};

} // namespace dorv
