#pragma once
// The operator's side of recording and streaming: the recording session, the three stream slots and the
// GPU scaler shared by the encoders, with the texts and flags the toolbar, menus and status line show.
// Main thread only. Starting and stopping an encode blocks on ffmpeg, so it runs on a worker thread and
// its outcome comes back to the main thread; `done` callbacks run there when an operation has finished.
#include "DorvCore/model/EncodingSettings.h"
#include "SarvondelStudio/encoding/EncodeJob.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorv {

class BusTapSource;
class ComposedFrameSource;
class FfmpegSession;
class SharedEncoderScaler;
class StreamSlotViewModel;

// What the view model needs of the controller that owns it.
class EncodingHost {
public:
    virtual ~EncodingHost() = default;
    // The open project's encoding section (edited in place by the settings sheet).
    virtual std::shared_ptr<EncodingSettings> encodingSettings() = 0;
    // The program picture, its current size and rate; null when there is none.
    virtual std::shared_ptr<ComposedFrameSource> programSource() = 0;
    virtual std::pair<int, int> programSize() = 0;
    virtual double programFrameRate() = 0;
    // The mixer as the source of bus sound; null when there is no mixer.
    virtual std::shared_ptr<BusTapSource> busTaps() = 0;
    // The application setting that lets large program pictures be scaled on the GPU.
    virtual bool gpuEncoderScale() = 0;
};

// The questions and alerts of recording and streaming; the application shows them as modal alerts and
// the stop confirmation, tests answer them.
class EncodingPrompts {
public:
    enum class Style { warning, informational, critical };
    virtual ~EncodingPrompts() = default;
    virtual void alert(Style style, const std::string &informative) = 0;
    // `answer(true)` only for the stop button; false when a confirmation is already up.
    virtual void confirmStop(const std::string &title, const std::string &detail, const std::string &note,
                             const std::string &stop, const std::string &keep, std::function<void(bool)> answer) = 0;
};

class EncodingViewModel : public std::enable_shared_from_this<EncodingViewModel> {
public:
    using Done = std::function<void()>;

    // What every encode job is built from.
    struct Prepared {
        std::string ffmpeg;
        std::shared_ptr<BusTapSource> mixer;
        std::shared_ptr<ComposedFrameSource> program;
        std::pair<int, int> programSize{0, 0};
        double programRate = 30;
        std::shared_ptr<EncodingSettings> encoding;
        std::shared_ptr<SharedEncoderScaler> scaler;

        EncodeJob make(const std::string &target, int bitrate, AudioBusId bus,
                       const std::optional<std::string> &localAddress) const;
    };

    // The view model normalises the project's encoding section and makes its three slots.
    static std::shared_ptr<EncodingViewModel> create(std::shared_ptr<EncodingHost> host,
                                                     std::shared_ptr<EncodingPrompts> prompts);
    ~EncodingViewModel();

    // ---- Observable state (read on the main thread; `changed` after every change) ----
    bool isRecording() const { return isRecording_; }
    bool isStreaming() const { return isStreaming_; }
    bool recordBusy() const { return recordBusy_; }
    double recordElapsed() const { return recordElapsed_; }
    const std::string &recordText() const { return recordText_; }
    const std::string &streamText() const { return streamText_; }
    const std::string &statusText() const { return statusText_; }
    const std::optional<std::string> &recordFile() const { return recordFile_; }
    const std::optional<std::string> &recordError() const { return recordError_; }
    const std::vector<std::shared_ptr<StreamSlotViewModel>> &streams() const { return streams_; }
    std::shared_ptr<FfmpegSession> recordSession() const { return record_; }
    // The notice that recordings left unfinished by an earlier run were repaired at start-up, until the
    // first project shown has said it too; empty when there was nothing to repair.
    std::string takeRepairNotice() { return std::exchange(repairNotice_, std::string()); }
    Signal<> changed;
    // The operator must be sent to the recording and streaming settings.
    Signal<> settingsRequested;

    // An operation started with `interactive` asks the operator through the prompts (alerts, the settings
    // sheet). One started without (a remote caller, a follower) shows no window: its refusals go to the
    // status line, and those known at once are also returned to the caller.

    // ---- Recording ----
    void toggleRecord(Done done = nullptr);
    void toggleRecordNow(Done done = nullptr);
    // `done` receives whether a recording runs when the start has settled. Returns the refusal when the
    // start ended at once (no ffmpeg, no recording folder); none when a recording runs or is starting.
    std::optional<std::string> startRecord(bool interactive, const std::optional<std::string> &folder,
                                           const std::string &suffix, std::function<void(bool)> done = nullptr);
    // Stops the recording; a start still under way is abandoned and records nothing.
    void stopRecord(Done done = nullptr);
    std::optional<Prepared> preflight(bool interactive);

    // ---- Streaming ----
    void toggleStream(Done done = nullptr);
    void toggleStreamNow(Done done = nullptr);
    // Starts every enabled, configured stream; the refusal when none could start at once (none set up, two
    // with one key, no ffmpeg). Each stream then starts and fails on its own.
    std::optional<std::string> startStreams(bool interactive, Done done = nullptr);

    // ---- Shared ----
    std::string recordFolder() const;
    std::string frameSizeNote() const;
    void refreshStreamState();
    void shutdown(Done done);
    void setStatusText(const std::string &text);
    // Says on the status line that there is no ffmpeg, for a caller that is asked nothing; the same text.
    std::string refuseWithoutFfmpeg();

    static std::string describe(const FfmpegSession &session);
    static std::string joinNames(const std::vector<std::string> &names);
    static std::string configuredEncoderName(VideoEncoder encoder);
    static void log(const std::string &title, const FfmpegSession &session);
    static std::string hint(const std::string &text);
    // Errors longer than 900 characters are shown as "…" and their last 900.
    static std::string cut900(const std::string &text);
    // "SarvondelStudio_" + yyyyMMdd_HHmmss + suffix + ".mp4" in `folder`, with "_2", "_3", … before
    // ".mp4" when that file already exists.
    static std::string recordingPath(const std::string &folder, std::int64_t unixSeconds, const std::string &suffix);

    EncodingHost &host() { return *host_; }
    EncodingPrompts &prompts() { return *prompts_; }
    const std::shared_ptr<SharedEncoderScaler> &scaler() const { return scaler_; }

    // Tests: the folder from which ffmpeg is taken instead of the locator (empty: the locator).
    std::optional<std::string> ffmpegOverride;

private:
    EncodingViewModel(std::shared_ptr<EncodingHost> host, std::shared_ptr<EncodingPrompts> prompts);
    void onRecordFailed(const std::shared_ptr<FfmpegSession> &session, int code, const std::string &message);
    void onRecordProgress(const std::shared_ptr<FfmpegSession> &session, const EncodeProgress &progress);
    void stopSlotsFrom(std::size_t index, Done done);
    // Starts the slots one after the other; the refusals of those that ended at once go to `refusals`.
    static void startInTurn(std::vector<std::shared_ptr<StreamSlotViewModel>> slots, std::size_t index,
                            bool interactive, Done done,
                            const std::shared_ptr<std::map<std::size_t, std::string>> &refusals = nullptr);
    void notify() { changed.emit(); }

    std::shared_ptr<EncodingHost> host_;
    std::shared_ptr<EncodingPrompts> prompts_;
    std::shared_ptr<FfmpegSession> record_;
    std::shared_ptr<FfmpegSession> pendingRecord_; // the session a start is still waiting for
    bool recordBusy_ = false;
    bool recordInteractive_ = false;
    double recordElapsed_ = 0;
    bool isRecording_ = false;
    std::string recordText_ = "● REC";
    bool isStreaming_ = false;
    std::string streamText_ = "⬆ STREAM";
    std::string statusText_;
    std::string repairNotice_;
    std::optional<std::string> recordFile_;
    std::optional<std::string> recordError_;
    std::vector<std::shared_ptr<StreamSlotViewModel>> streams_;
    std::shared_ptr<SharedEncoderScaler> scaler_;
};

// Runs `work` on a new worker thread and `then` with its result on the main thread.
void runOffMain(const char *name, std::function<void()> work, std::function<void()> then);

} // namespace dorv
