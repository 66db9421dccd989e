#pragma once
// One ffmpeg child encoding one recording or one stream destination: it makes a private folder with two
// named pipes, starts ffmpeg on them, connects the picture and sound feeders, watches ffmpeg's standard
// error for progress and errors, falls back from the hardware encoder to x264, stops ffmpeg by ending its
// inputs before asking it to quit and before killing it, and reports an unexpected end once through `failed`.
// Once started, an ffmpeg that leaves what waits in its pipes untaken while its progress shows neither more
// pictures nor more bytes for `StreamLog::stallSeconds` of the time the session watched it is killed and
// reported through `failed` as well, its error output ending with the line that says so. One that took all
// it was given (a program that stands still) is waited for, and time the session itself stood still (a
// stopped or paused program or machine) does not count.
//
// `start()` and `stop()` block and belong on a worker thread; everything else may be called from any
// thread. Progress and failures are emitted on the session's own threads.
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/encoding/EncodeJob.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace dorv {

class ChildProcess;

// A start that failed; `what()` is the operator's Portuguese explanation.
class FfmpegSessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A start abandoned because the session was stopped or disposed meanwhile.
class FfmpegSessionCancelled : public std::runtime_error {
public:
    FfmpegSessionCancelled() : std::runtime_error("cancelado") {}
};

class FfmpegSession : public std::enable_shared_from_this<FfmpegSession> {
public:
    static std::shared_ptr<FfmpegSession> create(std::string ffmpegPath, EncodeJob job);
    ~FfmpegSession();
    FfmpegSession(const FfmpegSession &) = delete;
    FfmpegSession &operator=(const FfmpegSession &) = delete;

    // Returns once ffmpeg runs and encodes. Throws FfmpegSessionError, FfmpegSessionCancelled or the
    // launch's std::system_error; after a throw the session has been cleaned up.
    void start();
    // Ends the picture and sound inputs after what is queued and lets ffmpeg encode what it holds and
    // finish the file: as long as its progress moves (at most `finishSeconds`), and at least 5 s; then "q"
    // on its standard input, then SIGKILL. Cleans up.
    void stop();
    static constexpr double finishSeconds = 30;
    // Marks the session stopping and cleans up at once. Safe to call more than once.
    void dispose();

    VideoEncoder encoderUsed() const;
    std::int64_t framesEncoded() const;
    std::string commandLine() const; // masked
    std::string attemptLog() const;
    std::string stderrTail() const; // the last 1500 characters, masked
    bool encoderFellBack() const;
    // The end reported through `failed` came because ffmpeg stood still.
    bool stalled() const;
    const EncodeJob &job() const { return job_; }
    // The pid of the running ffmpeg (tests); 0 when none.
    int childPid() const;
    // The private pipe folder of the current attempt (tests).
    std::optional<std::string> fifoFolder() const;

    Signal<EncodeProgress> progress;
    Signal<int, std::string> failed;

    // Whether this ffmpeg can bind a TCP connection to a local address; asked once per program path.
    static bool localAddressSupported(const std::string &ffmpegPath);
    // Forgets the once-per-run encoder probe (tests).
    static void resetProbes();
    // The progress-or-error decision for one standard-error line (public for tests).
    static bool isProgressLine(std::string_view line);

    struct Run;

private:
    FfmpegSession(std::string ffmpegPath, EncodeJob job);
    VideoEncoder pickEncoder();
    bool probeEncoder(VideoEncoder encoder);
    bool tryStart(VideoEncoder encoder);
    std::optional<int> connectFifo(const std::string &path, const std::shared_ptr<Run> &run);
    void cleanup();
    void onExited(const std::shared_ptr<Run> &run, int code);
    void startStderrReader(const std::shared_ptr<Run> &run, int fd);
    void startWatch(const std::shared_ptr<Run> &run);
    bool watch(const std::shared_ptr<Run> &run); // false: the watch ends
    void onStderrLine(const std::shared_ptr<Run> &run, const std::string &line);
    void appendStderr(const std::string &line);
    void appendStderrLocked(const std::string &line);
    void appendAttemptLog(const std::string &text);
    void drainStderr();
    void finishExit(const std::shared_ptr<Run> &run);
    bool isCancelled() const;

    const std::string ffmpeg_;
    const EncodeJob job_;
    mutable UnfairLock gate_;
    std::string stderrText_;
    std::shared_ptr<Run> run_;
    std::shared_ptr<Disposable> video_;
    std::shared_ptr<Disposable> audio_;
    int videoPipe_ = -1;
    int audioPipe_ = -1;
    std::optional<std::string> fifoDir_;
    bool started_ = false;
    bool stopping_ = false;
    bool stalled_ = false;
    VideoEncoder encoderUsed_ = VideoEncoder::x264;
    std::string attemptLog_;
    std::int64_t framesEncoded_ = 0;
    std::string commandLine_;
};

// The first usable ffmpeg: next to the running program, on each absolute PATH entry, /usr/bin,
// /usr/local/bin. Only regular executable files that neither group nor others may write.
namespace FfmpegLocator {
std::optional<std::string> find();
// The same rule over a given program folder and PATH value.
std::optional<std::string> findIn(const std::string &programFolder, const char *pathValue);
} // namespace FfmpegLocator

} // namespace dorv
