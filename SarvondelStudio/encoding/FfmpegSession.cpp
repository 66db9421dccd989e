/*
 * Runs one ffmpeg encode as a child process and feeds it through named pipes in a private
 * temporary folder. `start` picks an encoder, with one probe result kept per process, and tries it
 * before falling back to x264. `tryStart` makes the folder and pipes, launches ffmpeg, reads its
 * standard error, hands the pipes to the job's video and audio sources, and waits until ffmpeg
 * counts frames. A watch thread then kills an ffmpeg that stops taking input. Every `Run` is one
 * attempt, and callbacks compare it with `run_` so that late events from an earlier attempt change
 * nothing; shared state lives under `gate_`.
 */
#include "SarvondelStudio/encoding/FfmpegSession.h"

#include "DorvCore/util/Clock.h"
#include "DorvCore/util/TextTrim.h"
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/encoding/ChildProcess.h"
#include "SarvondelStudio/encoding/ChildProcesses.h"
#include "SarvondelStudio/encoding/EncodeClock.h"
#include "SarvondelStudio/encoding/FfmpegCommand.h"
#include "SarvondelStudio/encoding/StreamLog.h"
#include "SarvondelStudio/foundation/Thread.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace dorv {

// One launched attempt. Threads and callbacks hold it weakly or by copy, and they act only while
// it is still `run_`.
struct FfmpegSession::Run {
    std::shared_ptr<ChildProcess> process;
    // Owned by the run and closed when the last holder lets go; `stop` writes "q\n" into it.
    int stdinFd = -1;
    // `exited` and `exitCode` are set by `onExited`, `stderrClosed` by the reader at end of file,
    // and `exitReported` makes `finishExit` act at most once.
    bool exited = false;
    int exitCode = -1;
    bool stderrClosed = false;
    bool exitReported = false;
    // Written by the standard-error reader only.
    std::int64_t frames = 0;
    std::int64_t drop = 0;
    double fps = 0;
    std::string bitrate;
    double elapsed = 0;
    std::int64_t size = 0;            // bytes written so far
    // Both start at -1, so the first "progress" block counts as an advance even when it reports 0
    // frames and 0 bytes.
    std::int64_t reportedFrames = -1; // frames and size at the last progress report
    std::int64_t reportedSize = -1;
    // Under the session's gate.
    double advancedAt = 0; // when a progress report last showed more frames or bytes (`Clock::seconds()`)
    // The watch's: when it last looked at the pipes (`Clock::seconds()`; -1 before its first look), and for
    // how much of the time it was looking since then the pipes held bytes at every look while the progress
    // stood still.
    double lookedAt = -1;
    double stillFor = 0;
    // Closing here ends ffmpeg's standard input only after every holder of the run has let it go.
    ~Run() {
        if (stdinFd >= 0)
            ::close(stdinFd);
    }
};

namespace {

// `stderrTail` returns at most this many code points of the collected error text.
constexpr std::size_t kTailChars = 1500;
// The watch looks at ffmpeg this often; two looks further apart than `kLookGap` mean that the watch, and
// with it the program or the whole machine, stood still in between.
constexpr double kLookEvery = 0.25;
constexpr double kLookGap = 1.0;

void pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string errnoText(int e) {
    return std::strerror(e);
}

// Bytes written into the pipe that its reader has not taken yet; 0 without a pipe.
int unread(int pipe) {
    // FIONREAD on a pipe gives the bytes still queued; a failed call counts as an empty pipe, so
    // the watch sees no waiting input.
    int count = 0;
    if (pipe < 0 || ::ioctl(pipe, FIONREAD, &count) != 0)
        return 0;
    return count;
}

// Invalid UTF-8 repaired, never rejected.
std::string repairUtf8(const std::string &bytes) {
    // Qt replaces invalid sequences with the replacement character, so error text with broken
    // bytes still reaches the logs.
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

// The last `n` characters (code points) of a UTF-8 text.
std::string lastChars(const std::string &text, std::size_t n) {
    // Walks backwards and counts only bytes that are not continuation bytes (10xxxxxx), so the cut
    // lands on a lead byte and never splits a character. For "aé" (61 C3 A9) and n=1: A9 is
    // skipped, C3 counts, and substr(1) gives "é".
    std::size_t count = 0;
    std::size_t i = text.size();
    while (i > 0 && count < n) {
        --i;
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++count;
    }
    return text.substr(i);
}

// `from_chars` rejects a leading '+', so it is dropped here. Anything that is not a whole integer
// gives 0: "+12" gives 12, while "12kB" and "N/A" give 0.
std::int64_t parseInt(std::string_view v) {
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    std::int64_t out = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return (r.ec == std::errc() && r.ptr == v.data() + v.size()) ? out : 0;
}

// Unlike `parseInt`, a failure is reported, so an "N/A" time leaves the previous `elapsed` in
// place.
std::optional<std::int64_t> parseIntOpt(std::string_view v) {
    std::int64_t out = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size())
        return std::nullopt;
    return out;
}

// Infinite or NaN values also give 0, like text that does not parse.
double parseDouble(std::string_view v) {
    double out = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return (r.ec == std::errc() && r.ptr == v.data() + v.size() && std::isfinite(out)) ? out : 0;
}

// Guards both result maps below, which every session in the process shares.
std::mutex probeGate;
// Encoder probe results by encoder name; `pickEncoder` reads and writes only the "h264_vaapi"
// entry.
std::map<std::string, bool> &encoderOk() {
    static std::map<std::string, bool> map;
    return map;
}
// Results of `localAddressSupported`, one per ffmpeg path; `resetProbes` leaves them in place.
std::map<std::string, bool> &localAddrOk() {
    static std::map<std::string, bool> map;
    return map;
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------------------

FfmpegSession::FfmpegSession(std::string ffmpegPath, EncodeJob job)
    : ffmpeg_(std::move(ffmpegPath)), job_(std::move(job)) {}

// SIGPIPE is ignored once per process, so a write into a pipe whose reader is gone returns EPIPE
// instead of ending the program. The session lives in a shared_ptr because its threads and
// callbacks use `weak_from_this`.
std::shared_ptr<FfmpegSession> FfmpegSession::create(std::string ffmpegPath, EncodeJob job) {
    static std::once_flag sigpipe;
    std::call_once(sigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });
    ChildProcesses::installExitHandlers();
    return std::shared_ptr<FfmpegSession>(new FfmpegSession(std::move(ffmpegPath), std::move(job)));
}

// `stopping_` is set first, so an exit seen during the clean-up is not reported through `failed`.
FfmpegSession::~FfmpegSession() {
    gate_.withLock([&] { stopping_ = true; });
    cleanup();
}

bool FfmpegSession::isCancelled() const {
    return gate_.withLock([&] { return stopping_; });
}

// ---- Reading state -------------------------------------------------------------------------------------

VideoEncoder FfmpegSession::encoderUsed() const {
    return gate_.withLock([&] { return encoderUsed_; });
}
std::int64_t FfmpegSession::framesEncoded() const {
    return gate_.withLock([&] { return framesEncoded_; });
}
std::string FfmpegSession::commandLine() const {
    return gate_.withLock([&] { return commandLine_; });
}
std::string FfmpegSession::attemptLog() const {
    return gate_.withLock([&] { return attemptLog_; });
}
std::string FfmpegSession::stderrTail() const {
    return gate_.withLock([&] { return lastChars(stderrText_, kTailChars); });
}
bool FfmpegSession::stalled() const {
    return gate_.withLock([&] { return stalled_; });
}
// True only when something other than x264 was asked for and x264 ran. Under `auto_` it is true
// only if an attempt was logged; an explicit hardware choice counts whenever x264 ended up used.
bool FfmpegSession::encoderFellBack() const {
    return gate_.withLock([&] {
        if (job_.encoder == VideoEncoder::x264 || encoderUsed_ != VideoEncoder::x264)
            return false;
        if (job_.encoder == VideoEncoder::auto_)
            return !attemptLog_.empty();
        return true;
    });
}
// Gives 0 when there is no current run or no process yet.
int FfmpegSession::childPid() const {
    return gate_.withLock([&] { return run_ && run_->process ? run_->process->pid() : 0; });
}
std::optional<std::string> FfmpegSession::fifoFolder() const {
    return gate_.withLock([&] { return fifoDir_; });
}

// ---- Encoder choice ------------------------------------------------------------------------------------

void FfmpegSession::resetProbes() {
    // Forgets only the encoder probes, so the next `pickEncoder` probes again.
    std::lock_guard guard(probeGate);
    encoderOk().clear();
}

// Every non-x264 choice shares the one cached "h264_vaapi" result. The probe runs outside the
// lock, so two sessions can probe at the same time, and the last one to finish writes the entry.
VideoEncoder FfmpegSession::pickEncoder() {
    if (job_.encoder == VideoEncoder::x264)
        return VideoEncoder::x264;
    if (isCancelled())
        throw FfmpegSessionCancelled();
    std::optional<bool> known;
    {
        std::lock_guard guard(probeGate);
        if (auto it = encoderOk().find("h264_vaapi"); it != encoderOk().end())
            known = it->second;
    }
    if (!known) {
        known = probeEncoder(job_.encoder);
        std::lock_guard guard(probeGate);
        encoderOk()["h264_vaapi"] = *known;
    }
    return *known ? job_.encoder : VideoEncoder::x264;
}

// A one-off encode with `probeArgs`. Exit code 0 within 10 s means the encoder works. A cancel
// kills the probe and throws, and a launch error or nonzero exit is written to the attempt log.
bool FfmpegSession::probeEncoder(VideoEncoder encoder) {
    std::string name = FfmpegCommand::encoderName(encoder);
    ChildProcess::Options options;
    options.program = ffmpeg_;
    options.args = FfmpegCommand::probeArgs(encoder);
    options.stderrPipe = true;
    std::shared_ptr<ChildProcess> process;
    try {
        process = ChildProcess::launch(options);
    } catch (const std::exception &error) {
        appendAttemptLog("[probe " + name + "] " + error.what() + "\n\n");
        return false;
    }
    ChildProcesses::registerChild(process, {});
    // Stays empty until the reader thread has read to end of file. It is shared, so the detached
    // thread can outlive this call.
    auto bytes = std::make_shared<Locked<std::optional<std::string>>>();
    int fd = process->takeStderr();
    // Standard error is read on its own thread, so ffmpeg never blocks on a full pipe while this
    // thread polls for its exit.
    Thread reader = startThread("Dorv ffmpeg probe", ThreadQos::utility, [fd, bytes] {
        std::string all;
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                all.append(buf, std::size_t(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        ::close(fd);
        bytes->setWrapped(all);
    });
    reader.detach();
    double t0 = Clock::seconds();
    while (process->isRunning()) {
        // Both a cancel and the 10 s limit kill the probe. Only a cancel throws; the time limit
        // counts as an unusable encoder and adds nothing to the log.
        if (isCancelled() || Clock::seconds() - t0 > 10) {
            process->sendSignal(SIGKILL);
            process->waitFor(2);
            ChildProcesses::unregisterChild(process);
            if (isCancelled())
                throw FfmpegSessionCancelled();
            return false;
        }
        pause(0.02);
    }
    // Gives the reader up to 2 s to hand over the output after the exit; past that, the log entry
    // may be empty.
    double waitStart = Clock::seconds();
    while (!bytes->wrapped() && Clock::seconds() - waitStart < 2)
        pause(0.01);
    bool ok = process->exitCode() == 0;
    if (!ok)
        appendAttemptLog("[probe " + name + "] " +
                         std::string(TextTrim::ascii(StreamLog::mask(repairUtf8(bytes->wrapped().value_or(""))),
                                                     TextTrim::asciiBlanksAndBreaks)) +
                         "\n\n");
    ChildProcesses::unregisterChild(process);
    return ok;
}

// Asks ffmpeg's TCP protocol help whether it lists a `local_addr` option. Any launch error counts
// as no, and the answer is cached per path.
bool FfmpegSession::localAddressSupported(const std::string &ffmpegPath) {
    {
        std::lock_guard guard(probeGate);
        if (auto it = localAddrOk().find(ffmpegPath); it != localAddrOk().end())
            return it->second;
    }
    bool ok = false;
    ChildProcess::Options options;
    options.program = ffmpegPath;
    options.args = {"-hide_banner", "-h", "protocol=tcp"};
    options.stdoutPipe = true;
    try {
        auto process = ChildProcess::launch(options);
        int fd = process->takeStdout();
        std::string all;
        char buf[4096];
        double t0 = Clock::seconds();
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                all.append(buf, std::size_t(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
            // The time is checked only after a read returns, so one blocked read is not cut short
            // by this check.
            if (Clock::seconds() - t0 > 10)
                break;
        }
        ::close(fd);
        // Waits up to 5 s for the help program to end, then kills it.
        if (!process->waitFor(5))
            process->sendSignal(SIGKILL);
        ok = all.find("local_addr") != std::string::npos;
    } catch (const std::exception &) {
        ok = false;
    }
    std::lock_guard guard(probeGate);
    localAddrOk()[ffmpegPath] = ok;
    return ok;
}

// ---- Starting ------------------------------------------------------------------------------------------

void FfmpegSession::start() {
    // Up to two attempts: the chosen encoder, then x264 when the first choice was something else.
    try {
        VideoEncoder first = pickEncoder();
        std::vector<VideoEncoder> candidates{first};
        if (first != VideoEncoder::x264)
            candidates.push_back(VideoEncoder::x264);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (isCancelled())
                throw FfmpegSessionCancelled();
            if (tryStart(candidates[i])) {
                if (auto run = gate_.withLock([&] { return run_; }))
                    startWatch(run);
                return;
            }
            // Lets the reader take in ffmpeg's last lines, so the tail shows why this attempt
            // failed.
            drainStderr();
            std::string tail = stderrTail();
            appendAttemptLog("[" + FfmpegCommand::encoderName(candidates[i]) + "] falhou:\n" +
                             std::string(TextTrim::ascii(tail, TextTrim::asciiBlanksAndBreaks)) + "\n\n");
            // Removes this attempt's process, pipes and folder; the next attempt makes a new
            // folder.
            cleanup();
            bool stream = FfmpegCommand::isStream(job_.target);
            // A server that never answered is not the encoder's fault: another encoder would wait as long.
            bool silent = stream && tail.find(StreamLog::noAnswerLine()) != std::string::npos;
            bool outputError =
                silent || FfmpegCommand::isOutputError(tail, stream ? StreamLog::mask(job_.target) : std::string());
            // An output error ends the attempts, because another encoder would meet the same
            // output. The last candidate ends them too. The message then tells a silent server, a
            // refused stream and any other failure apart.
            if (outputError || i + 1 == candidates.size()) {
                if (isCancelled())
                    throw FfmpegSessionCancelled();
                std::string prefix = "O FFmpeg não conseguiu iniciar a codificação.\n\n";
                if (silent)
                    prefix = "O servidor de transmissão não respondeu.\n\n";
                else if (outputError && stream)
                    prefix = "A plataforma recusou a conexão (a chave pode estar em uso por outro emissor, ou o "
                             "servidor/chave estão errados).\n\n";
                throw FfmpegSessionError(prefix + tail);
            }
        }
        throw FfmpegSessionError("O FFmpeg não conseguiu iniciar a codificação.\n\n");
    } catch (...) {
        cleanup();
        if (isCancelled())
            throw FfmpegSessionCancelled();
        throw;
    }
}

// Returns false for failures where another encoder may do better. It throws for a refused target,
// for a folder or pipe that cannot be made, and for a cancel while the child starts.
bool FfmpegSession::tryStart(VideoEncoder encoder) {
    gate_.withLock([&] {
        // The error text and frame count start fresh, so the tail and the frame checks below
        // describe this attempt only.
        stderrText_.clear();
        framesEncoded_ = 0;
    });
    if (auto reason = FfmpegCommand::refuseTarget(job_.target))
        throw FfmpegSessionError("O FFmpeg não conseguiu iniciar a codificação.\n\nDestino recusado (" + *reason +
                                 "): " + StreamLog::mask(job_.target));
    // A random UUID in lower case without dashes names the folder; `mkdir` with 0700 fails if the
    // name already exists.
    std::string hex = TextTrim::asciiLowercased(Uuid::random().toString());
    std::erase(hex, '-');
    std::string folder = (std::filesystem::temp_directory_path() / ("dorv-" + hex)).string();
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw FfmpegSessionError("Não foi possível criar a pasta temporária " + folder + ": " + errnoText(errno));
    // Recorded right after it exists, so `cleanup` removes the folder even when a later step
    // throws.
    gate_.withLock([&] { fifoDir_ = folder; });
    std::string videoPath = folder + "/video.bgra";
    bool withAudio = job_.captureAudio && job_.audioSource;
    std::optional<std::string> audioPath;
    if (withAudio)
        audioPath = folder + "/audio.pcm";
    std::vector<std::string> fifos;
    // The video pipe is always made, the audio pipe only when sound is captured; `fifos` lists
    // what was made for the child registry.
    for (const auto &path : {std::optional<std::string>(videoPath), audioPath}) {
        if (!path)
            continue;
        if (::mkfifo(path->c_str(), 0600) != 0)
            throw FfmpegSessionError("Não foi possível criar o pipe " + *path + ": " + errnoText(errno));
        fifos.push_back(*path);
    }
    std::vector<std::string> args = FfmpegCommand::buildArgs(job_, encoder, videoPath, audioPath, true);
    gate_.withLock([&] { commandLine_ = FfmpegCommand::printable(args); });
    // A stop that came while the folder was being made ends the attempt before any child exists.
    if (isCancelled())
        return false;

    auto run = std::make_shared<Run>();
    std::weak_ptr<FfmpegSession> weakSelf = weak_from_this();
    std::weak_ptr<Run> weakRun = run;
    ChildProcess::Options options;
    options.program = ffmpeg_;
    options.args = args;
    options.stdinPipe = true;
    options.stderrPipe = true;
    // The exit may be reported before `launch` returns; the run is current by then.
    gate_.withLock([&] { run_ = run; });
    std::shared_ptr<ChildProcess> process;
    try {
        // The exit callback holds both the session and the run weakly, so it neither keeps them
        // alive nor acts once either is gone.
        process = ChildProcess::launch(options, [weakSelf, weakRun](int code) {
            auto self = weakSelf.lock();
            auto r = weakRun.lock();
            if (self && r)
                self->onExited(r, code);
        });
    } catch (...) {
        // A launch that throws leaves no run behind for `cleanup` or the watch.
        gate_.withLock([&] { run_.reset(); });
        throw;
    }
    int stderrFd = process->takeStderr();
    // Under the gate: if `cleanup` replaced `run_` or a stop began during the launch, this child
    // belongs to no one.
    bool abandoned = gate_.withLock([&] {
        run->process = process;
        run->stdinFd = process->takeStdin();
        return run_ != run || stopping_;
    });
    if (abandoned) {
        // A dispose ran while the child was being made: nobody else will end it.
        process->sendSignal(SIGKILL);
        ::close(stderrFd);
        throw FfmpegSessionCancelled();
    }
    ChildProcesses::registerChild(process, fifos);
    // A child that ended before it was registered is forgotten again.
    if (!process->isRunning())
        ChildProcesses::unregisterChild(process);
    startStderrReader(run, stderrFd);

    // Blocks until ffmpeg opens the pipe for reading, or gives up.
    std::optional<int> videoFd = connectFifo(videoPath, run);
    if (!videoFd)
        return false;
    double t0 = Clock::seconds();
    gate_.withLock([&] { videoPipe_ = *videoFd; });
    // One clock at the input frame rate, shared by both sources.
    auto clock = std::make_shared<EncodeClock>(FfmpegCommand::rates(job_.frameRate, job_.fps).input.fps());
    try {
        // A missing source, or one that returns no feeder, fails this attempt. The reason goes
        // into the error text, so it appears in the tail and the attempt log.
        auto feeder = job_.videoSource ? job_.videoSource(*videoFd, clock) : nullptr;
        if (!feeder)
            throw std::runtime_error("sem fonte");
        gate_.withLock([&] { video_ = feeder; });
    } catch (const std::exception &error) {
        appendStderr(std::string("Fonte de vídeo indisponível: ") + error.what());
        return false;
    }
    if (withAudio) {
        std::optional<int> audioFd = connectFifo(*audioPath, run);
        if (!audioFd)
            return false;
        gate_.withLock([&] { audioPipe_ = *audioFd; });
        try {
            // The audio source gets the seconds that passed since the video pipe was connected.
            auto feeder = job_.audioSource(*audioFd, Clock::seconds() - t0, clock);
            if (!feeder)
                throw std::runtime_error("sem fonte");
            gate_.withLock([&] { audio_ = feeder; });
        } catch (const std::exception &error) {
            appendStderr(std::string("Fonte de áudio indisponível: ") + error.what());
            return false;
        }
    }
    // Waits until ffmpeg has counted 3 frames, until it exits, or until the deadline passes.
    double deadline = Clock::seconds() + StreamLog::startDeadlineSeconds;
    while (Clock::seconds() < deadline) {
        if (isCancelled())
            throw FfmpegSessionCancelled();
        bool exited = gate_.withLock([&] { return run->exited; });
        if (exited)
            return false;
        if (framesEncoded() >= 3)
            break;
        pause(0.1);
    }
    // A final check under the gate. Only success records the encoder, marks the session started
    // and sets the first `advancedAt`, from which the watch counts.
    return gate_.withLock([&] {
        if (run->exited)
            return false;
        if (framesEncoded_ == 0) {
            // ffmpeg counts pictures only once the output is open: a stream still at none waits on its server.
            if (FfmpegCommand::isStream(job_.target))
                appendStderrLocked(StreamLog::noAnswerLine());
            return false;
        }
        encoderUsed_ = encoder;
        started_ = true;
        run->advancedAt = Clock::seconds();
        return true;
    });
}

// A detached thread that looks every `kLookEvery` seconds. It ends when the session or the run is
// gone, or when `watch` says to stop.
void FfmpegSession::startWatch(const std::shared_ptr<Run> &run) {
    std::weak_ptr<FfmpegSession> weakSelf = weak_from_this();
    std::weak_ptr<Run> weakRun = run;
    Thread watch = startThread("Dorv ffmpeg watch", ThreadQos::utility, [weakSelf, weakRun] {
        for (;;) {
            pause(kLookEvery);
            auto self = weakSelf.lock();
            auto r = weakRun.lock();
            if (!self || !r || !self->watch(r))
                return;
        }
    });
    watch.detach();
}

// Returns whether to keep watching. It kills ffmpeg when input has waited in the pipes without
// progress for `StreamLog::stallSeconds` of looking time.
bool FfmpegSession::watch(const std::shared_ptr<Run> &run) {
    std::shared_ptr<ChildProcess> process;
    const bool goesOn = gate_.withLock([&] {
        if (run != run_ || stopping_ || run->exited)
            return false;
        // An ffmpeg stands still only when it leaves input in its pipes: one that has taken everything it
        // was given (the program stood still, so no picture came, and the sound waits for the pictures) is
        // waiting, not stopped. The pipes are looked at under the gate, which the clean-up takes before it
        // closes them.
        const double now = Clock::seconds();
        const bool waiting = unread(videoPipe_) > 0 || unread(audioPipe_) > 0;
        // Only the time the watch was looking counts. Between two looks far apart the program stood still
        // (the machine paused, the process stopped): what ffmpeg did meanwhile is unknown, and pipes found
        // full before and after say nothing of it (they are full again a moment after the program goes
        // on), so the count starts again.
        const double step = run->lookedAt < 0 ? 0 : now - run->lookedAt;
        run->lookedAt = now;
        if (!waiting || step > kLookGap)
            run->stillFor = 0;
        else
            run->stillFor = std::min(run->stillFor + step, now - run->advancedAt);
        if (run->stillFor < StreamLog::stallSeconds)
            return true;
        // ffmpeg takes nothing of what waits for it and neither encodes nor sends: it ends as a dropped
        // connection does, and says why.
        stalled_ = true;
        appendStderrLocked(StreamLog::stallLine(FfmpegCommand::isStream(job_.target)));
        // The kill is sent after the gate is released; the exit then arrives through `onExited`.
        process = run->process;
        return false;
    });
    if (process)
        process->sendSignal(SIGKILL);
    return goesOn;
}

// A non-blocking open for writing fails with ENXIO while no reader has the pipe open. It retries
// every 20 ms and gives up after 15 s, on exit or on cancel. The descriptor is then set back to
// blocking, so feeders wait for ffmpeg.
std::optional<int> FfmpegSession::connectFifo(const std::string &path, const std::shared_ptr<Run> &run) {
    double first = Clock::seconds();
    for (;;) {
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0)
                ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            // A 1080p picture is 8 MB: a larger pipe lets ffmpeg take it in fewer wake-ups.
            ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
            return fd;
        }
        int e = errno;
        // Other open errors fail at once and are written to the error text.
        if (e == EINTR || e == ENXIO) {
            bool exited = gate_.withLock([&] { return run->exited; });
            if (exited || Clock::seconds() - first > 15 || isCancelled())
                return std::nullopt;
            pause(0.02);
            continue;
        }
        appendStderr("Não foi possível abrir o pipe " + path + ": " + errnoText(e));
        return std::nullopt;
    }
}

// ---- Stopping ------------------------------------------------------------------------------------------

void FfmpegSession::stop() {
    // `stopping_` is set first, so this exit is never reported through `failed` and the watch
    // stops.
    std::shared_ptr<Run> run = gate_.withLock([&] {
        stopping_ = true;
        return run_;
    });
    if (!run)
        return;
    auto exited = [&] { return gate_.withLock([&] { return run->exited; }); };
    auto waitExit = [&](double seconds) {
        double t0 = Clock::seconds();
        while (!exited() && Clock::seconds() - t0 < seconds)
            pause(0.02);
        return exited();
    };
    if (!exited()) {
        // Ending both inputs lets ffmpeg encode what the pipes still hold and close the file; "q" would
        // drop the sound queued behind the picture. An encoder that is behind holds seconds of pictures
        // (its input queue, the pipe) and takes longer than real time for them: it is waited for while it
        // encodes, since "q" would end the picture some pictures after the sound (the encoder's look-ahead
        // is written out, the sound of its moments is not). "q", then SIGKILL, only for an ffmpeg that
        // hangs.
        std::shared_ptr<Disposable> video, audio;
        int videoPipe = -1, audioPipe = -1;
        gate_.withLock([&] {
            // Taken out under the gate, so `cleanup` later finds nothing left to dispose or close.
            video = std::exchange(video_, nullptr);
            audio = std::exchange(audio_, nullptr);
            videoPipe = std::exchange(videoPipe_, -1);
            audioPipe = std::exchange(audioPipe_, -1);
        });
        // Each feeder gets 1.5 s to finish; closing the pipes afterwards gives ffmpeg end of file.
        for (const auto &feeder : {video, audio})
            if (feeder)
                feeder->finish(1.5);
        for (int fd : {videoPipe, audioPipe})
            if (fd >= 0)
                ::close(fd);
        // Working: its progress moved in the last 5 s.
        const double ended = Clock::seconds();
        // Waits at most `finishSeconds` from the end of input, and at most 5 s after the later of
        // that end and the last advance. With no advance after the end, that is 5 s.
        const auto working = [&] {
            const double now = Clock::seconds();
            const double advancedAt = gate_.withLock([&] { return run->advancedAt; });
            return now - ended < finishSeconds && now - std::max(ended, advancedAt) < 5;
        };
        while (!exited() && working())
            pause(0.02);
        // Still running: "q" on standard input, 2 s, then SIGKILL.
        if (!exited()) {
            int fd = gate_.withLock([&] { return run->stdinFd; });
            if (fd >= 0)
                writeAllBytes(fd, "q\n", 2);
            if (!waitExit(2) && run->process && run->process->isRunning())
                run->process->sendSignal(SIGKILL);
        }
    }
    cleanup();
}

// Ends at once without letting ffmpeg finish its file.
void FfmpegSession::dispose() {
    gate_.withLock([&] { stopping_ = true; });
    cleanup();
}

// Everything is taken out under the gate and replaced with empty values, so a second call, from
// the destructor for example, finds nothing left to do.
void FfmpegSession::cleanup() {
    std::shared_ptr<Run> run;
    std::shared_ptr<Disposable> video, audio;
    std::optional<std::string> folder;
    int videoPipe = -1, audioPipe = -1;
    gate_.withLock([&] {
        run = std::exchange(run_, nullptr);
        video = std::exchange(video_, nullptr);
        audio = std::exchange(audio_, nullptr);
        folder = std::exchange(fifoDir_, std::nullopt);
        videoPipe = std::exchange(videoPipe_, -1);
        audioPipe = std::exchange(audioPipe_, -1);
    });
    if (run && run->process) {
        bool exited = gate_.withLock([&] { return run->exited; });
        // Ended before this returns, so whoever cleans up may remove what ffmpeg wrote.
        if (!exited && run->process->sendSignal(SIGKILL))
            run->process->waitFor(2);
        // A process without a pid was never registered.
        if (run->process->pid() > 0)
            ChildProcesses::unregisterChild(run->process);
    }
    // ffmpeg is gone or going, so a writer blocked on a full pipe meets EPIPE.
    if (video)
        video->dispose();
    if (audio)
        audio->dispose();
    if (videoPipe >= 0)
        ::close(videoPipe);
    if (audioPipe >= 0)
        ::close(audioPipe);
    // Removes the two fixed pipe names; without audio that unlink just fails. `rmdir` removes only
    // an empty folder.
    if (folder) {
        ::unlink((*folder + "/video.bgra").c_str());
        ::unlink((*folder + "/audio.pcm").c_str());
        ::rmdir(folder->c_str());
    }
}

// ---- Exit and standard error ---------------------------------------------------------------------------

void FfmpegSession::onExited(const std::shared_ptr<Run> &run, int code) {
    // The exit is reported once standard error is closed, so the tail holds ffmpeg's last words.
    // Otherwise a thread reports it after 3 s. Either path may come first, and `exitReported`
    // stops the second.
    bool stderrClosed = gate_.withLock([&] {
        run->exited = true;
        run->exitCode = code;
        return run->stderrClosed;
    });
    if (run->process && run->process->pid() > 0)
        ChildProcesses::unregisterChild(run->process);
    if (stderrClosed) {
        finishExit(run);
        return;
    }
    std::weak_ptr<FfmpegSession> weakSelf = weak_from_this();
    std::weak_ptr<Run> weakRun = run;
    Thread later = startThread("Dorv ffmpeg exit", ThreadQos::utility, [weakSelf, weakRun] {
        pause(3.0);
        auto self = weakSelf.lock();
        auto r = weakRun.lock();
        if (self && r)
            self->finishExit(r);
    });
    later.detach();
}

// Reports only the current run, and only once it had started, was not stopped and had encoded
// frames. Failures during `start` are reported by `start` itself.
void FfmpegSession::finishExit(const std::shared_ptr<Run> &run) {
    std::optional<int> code = gate_.withLock([&]() -> std::optional<int> {
        if (!run->exited || run->exitReported)
            return std::nullopt;
        run->exitReported = true;
        if (run == run_ && started_ && !stopping_ && framesEncoded_ > 0)
            return run->exitCode;
        return std::nullopt;
    });
    // Emitted outside the gate, with the tail read afterwards.
    if (code)
        failed.emit(*code, stderrTail());
}

// The run is held strongly, so its progress fields outlive the session's hold on it, and the
// session weakly. Lines end at '\r' or '\n', and "\r\n" counts as one break: "a\r\nb\n" gives "a"
// and "b".
void FfmpegSession::startStderrReader(const std::shared_ptr<Run> &run, int fd) {
    std::weak_ptr<FfmpegSession> weakSelf = weak_from_this();
    Thread reader = startThread("Dorv ffmpeg stderr", ThreadQos::userInitiated, [weakSelf, run, fd] {
        std::string line;
        char buf[4096];
        bool lastWasCR = false;
        auto deliver = [&] {
            if (auto self = weakSelf.lock())
                self->onStderrLine(run, repairUtf8(line));
            line.clear();
        };
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i) {
                char c = buf[i];
                if (c == '\r') {
                    deliver();
                    lastWasCR = true;
                    continue;
                }
                if (c == '\n') {
                    if (!lastWasCR)
                        deliver();
                    lastWasCR = false;
                    continue;
                }
                lastWasCR = false;
                line += c;
            }
        }
        if (!line.empty())
            deliver();
        ::close(fd);
        // At end of file the run is marked closed, and an exit that has already arrived is
        // reported now.
        if (auto self = weakSelf.lock()) {
            self->gate_.withLock([&] { run->stderrClosed = true; });
            self->finishExit(run);
        }
    });
    reader.detach();
}

// A line counts as progress when it is "key=value" with a key of 1 to 23 characters and no blank
// anywhere, or when it starts with "bitrate=" or "speed=". For example, "frame=120" counts, while
// "Stream #0: x=y" has blanks and does not.
bool FfmpegSession::isProgressLine(std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    if (eq >= 1 && eq <= 23 && line.find(' ') == std::string_view::npos)
        return true;
    return line.substr(0, 8) == "bitrate=" || line.substr(0, 6) == "speed=";
}

// Other lines are masked and kept only for the current run. Progress values are written to the run
// without the gate; only this reader thread writes them.
void FfmpegSession::onStderrLine(const std::shared_ptr<Run> &run, const std::string &line) {
    if (!isProgressLine(line)) {
        std::string masked = StreamLog::mask(line);
        gate_.withLock([&] {
            if (run == run_)
                appendStderrLocked(masked);
        });
        return;
    }
    auto eq = line.find('=');
    std::string key = line.substr(0, eq);
    std::string value = std::string(TextTrim::ascii(std::string_view(line).substr(eq + 1), TextTrim::asciiBlanks));
    if (key == "frame") {
        run->frames = parseInt(value);
        gate_.withLock([&] {
            if (run == run_)
                framesEncoded_ = run->frames;
        });
    } else if (key == "fps") {
        run->fps = parseDouble(value);
    } else if (key == "bitrate") {
        run->bitrate = value;
    } else if (key == "total_size") {
        run->size = parseInt(value);
    } else if (key == "drop_frames") {
        run->drop = parseInt(value);
    } else if (key == "out_time_us" || key == "out_time_ms") {
        if (auto us = parseIntOpt(value))
            run->elapsed = double(*us) / 1000000.0;
    } else if (key == "progress") {
        // A "progress" line ends each block. It counts as an advance when frames or bytes grew
        // since the last block.
        const bool advanced = run->frames > run->reportedFrames || run->size > run->reportedSize;
        run->reportedFrames = run->frames;
        run->reportedSize = run->size;
        bool current = gate_.withLock([&] {
            if (advanced)
                run->advancedAt = Clock::seconds();
            return run == run_;
        });
        // Only the current run emits progress, and it does so outside the gate.
        if (current)
            progress.emit(EncodeProgress{run->elapsed, run->fps, run->bitrate, run->frames, run->drop});
    }
}

void FfmpegSession::appendStderr(const std::string &line) {
    gate_.withLock([&] { appendStderrLocked(line); });
}

// Past 20000 bytes the text is cut to its last 10000 code points, so the tail stays bounded.
void FfmpegSession::appendStderrLocked(const std::string &line) {
    stderrText_ += line + "\n";
    if (stderrText_.size() > 20000)
        stderrText_ = lastChars(stderrText_, 10000);
}

void FfmpegSession::appendAttemptLog(const std::string &text) {
    gate_.withLock([&] { attemptLog_ += text; });
}

// Waits up to 2 s while ffmpeg has exited but its error pipe is still open. It returns at once if
// ffmpeg is still running.
void FfmpegSession::drainStderr() {
    std::shared_ptr<Run> run = gate_.withLock([&] { return run_; });
    if (!run)
        return;
    double t0 = Clock::seconds();
    while (Clock::seconds() - t0 < 2) {
        bool waiting = gate_.withLock([&] { return run->exited && !run->stderrClosed; });
        if (!waiting)
            return;
        pause(0.02);
    }
}

// ---- Locator -------------------------------------------------------------------------------------------

namespace FfmpegLocator {

namespace {

// A regular file that neither group nor others may write, and that this process may execute.
bool usable(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    return ::access(path.c_str(), X_OK) == 0;
}

} // namespace

// Candidates in order: the program's folder, each absolute PATH entry, /usr/bin and
// /usr/local/bin; the first usable one wins. With PATH "/opt/x: bin :" only "/opt/x/ffmpeg" is
// added, because " bin " trims to a relative path and the empty entries are skipped.
std::optional<std::string> findIn(const std::string &programFolder, const char *pathValue) {
    std::vector<std::string> candidates;
    if (!programFolder.empty())
        candidates.push_back(programFolder + "/ffmpeg");
    if (pathValue) {
        std::string_view all(pathValue);
        std::size_t at = 0;
        // `<=` lets a trailing colon yield one last, empty entry, which is then skipped.
        while (at <= all.size()) {
            std::size_t end = all.find(':', at);
            std::string entry = std::string(
                TextTrim::ascii(all.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at),
                                TextTrim::asciiBlanks));
            if (!entry.empty() && entry.front() == '/')
                candidates.push_back(entry + "/ffmpeg");
            if (end == std::string_view::npos)
                break;
            at = end + 1;
        }
    }
    candidates.push_back("/usr/bin/ffmpeg");
    candidates.push_back("/usr/local/bin/ffmpeg");
    for (const auto &c : candidates)
        if (usable(c))
            return c;
    return std::nullopt;
}

// The folder of the running program, from /proc/self/exe; when that link cannot be read, no
// program folder is tried.
std::optional<std::string> find() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return findIn(ec ? std::string() : exe.parent_path().string(), std::getenv("PATH"));
}

} // namespace FfmpegLocator

} // namespace dorv
