/*
 * Runs one ffmpeg child at low priority that writes to the target plus ".part", with two detached
 * reader threads: one drains standard output for progress lines, the other keeps a tail of
 * standard error. When the child exits, finished waits up to two seconds for both readers to end.
 * It then either deletes the part file or moves it onto the target without replacing anything, and
 * posts onDone to the main thread. The cancel flag, the error tail and the count of open readers
 * are shared under lock_. Every callback holds the job only weakly, so a released job stays
 * silent.
 */
#include "SarvondelStudio/encoding/ConversionJob.h"

#include "SarvondelStudio/encoding/ChildProcess.h"
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/foundation/Thread.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dorv {

namespace {

std::string repaired(const std::string &bytes) {
    // Invalid UTF-8, including a character split across two chunks, is replaced, so the text kept
    // is always valid UTF-8.
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

// Counts characters by skipping UTF-8 continuation bytes, so the cut never splits one: "héllo"
// with n=4 keeps "éllo".
std::string lastChars(const std::string &text, std::size_t n) {
    std::size_t count = 0, i = text.size();
    while (i > 0 && count < n) {
        --i;
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++count;
    }
    return text.substr(i);
}

// Reads a pipe to its end on a thread of its own, handing each chunk on.
void readAll(int fd, const char *name, std::function<void(const std::string &)> chunk, std::function<void()> ended) {
    Thread t = startThread(name, ThreadQos::utility, [fd, chunk = std::move(chunk), ended = std::move(ended)] {
        char buf[4096];
        for (;;) {
            // A read interrupted by a signal is retried; end of file or any other error ends the
            // loop, and the thread closes the descriptor itself.
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                chunk(std::string(buf, std::size_t(n)));
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        ::close(fd);
        if (ended)
            ended();
    });
    // The thread is detached, so nothing joins it; it reaches the job only through the weak
    // callbacks.
    t.detach();
}

} // namespace

ConversionJob::ConversionJob(ConversionPlan plan, double duration)
    : plan_(std::move(plan)), partPath_(plan_.target + ".part"), duration_(std::max(duration, 0.001)) {}

std::shared_ptr<ConversionJob> ConversionJob::create(ConversionPlan plan, double duration) {
    // The constructor is private, and weak_from_this in start needs a job owned by a shared_ptr.
    return std::shared_ptr<ConversionJob>(new ConversionJob(std::move(plan), duration));
}

std::optional<double> ConversionJob::fractionOf(const std::string &line, double duration) {
    static const std::string key = "out_time_us=";
    // "out_time_us=2500000" with a duration of 10 gives 0.25; other keys or trailing text give
    // none, negative or NaN values give 0, and values past the end are capped at 1.
    if (line.rfind(key, 0) != 0)
        return std::nullopt;
    std::string_view v(line);
    v.remove_prefix(key.size());
    double value = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), value);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size())
        return std::nullopt;
    double f = value / 1000000.0 / std::max(duration, 0.001);
    if (!(f > 0))
        return 0.0;
    return std::min(f, 1.0);
}

std::string ConversionJob::failureMessage(int status, const std::string &errorTail) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Keeps the last three non-empty lines joined by " · ": "a\n\nb\nc\nd" gives "b · c · d"; a
    // tail with no text falls back to the exit code.
    while (at <= errorTail.size()) {
        std::size_t end = errorTail.find('\n', at);
        std::string line = errorTail.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    std::string joined;
    for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
        joined += (joined.empty() ? "" : " · ") + lines[i];
    if (joined.empty())
        return "O ffmpeg parou (código " + std::to_string(status) + ").";
    return joined;
}

void ConversionJob::start(const std::string &ffmpeg, const std::string &source,
                          const std::vector<std::string> &h264Encoder) {
    ChildProcess::Options options;
    options.program = ffmpeg;
    options.args = plan_.arguments(source, partPath_, h264Encoder);
    options.stdoutPipe = true;
    options.stderrPipe = true;
    options.nice = 10; // the live show keeps the processor
    std::weak_ptr<ConversionJob> weak = weak_from_this();
    // The exit callback holds the job weakly: a job released before ffmpeg ends reports nothing.
    process_ = ChildProcess::launch(options, [weak](int status) {
        if (auto self = weak.lock())
            self->finished(status);
    });
    readAll(
        process_->takeStdout(), "Dorv convert out",
        [weak](const std::string &chunk) {
            if (auto self = weak.lock())
                self->onStdout(chunk);
        },
        [weak] {
            if (auto self = weak.lock())
                self->readerEnded();
        });
    readAll(
        process_->takeStderr(), "Dorv convert err",
        [weak](const std::string &chunk) {
            if (auto self = weak.lock()) {
                std::lock_guard guard(self->lock_);
                // Standard error is trimmed to its last 1500 characters, enough for
                // failureMessage's final lines.
                self->errorTail_ = lastChars(self->errorTail_ + repaired(chunk), 1500);
            }
        },
        [weak] {
            if (auto self = weak.lock())
                self->readerEnded();
        });
}

void ConversionJob::onStdout(const std::string &chunk) {
    // This runs on the reader thread: partial lines wait in lineBuffer_ for their newline, and
    // each progress value is posted to the main thread.
    lineBuffer_ += repaired(chunk);
    std::size_t nl;
    while ((nl = lineBuffer_.find('\n')) != std::string::npos) {
        std::string line = lineBuffer_.substr(0, nl);
        lineBuffer_.erase(0, nl + 1);
        if (auto f = fractionOf(line, duration_)) {
            postWhileAlive(weak_from_this(), [value = *f](ConversionJob &job) {
                if (job.onProgress)
                    job.onProgress(value);
            });
        }
    }
}

void ConversionJob::readerEnded() {
    {
        std::lock_guard guard(lock_);
        // Each reader decrements once when its pipe ends; finished waits for the count to reach
        // zero.
        --readersOpen_;
    }
    readersDone_.notify_all();
}

void ConversionJob::cancel() {
    {
        std::lock_guard guard(lock_);
        // The flag is set before the signal, so finished treats the exit as cancelled whatever
        // status ffmpeg returns.
        cancelled_ = true;
    }
    if (process_ && process_->isRunning())
        process_->sendSignal(SIGTERM);
}

void ConversionJob::finished(int status) {
    bool cancelled;
    std::string tail;
    {
        // The readers may still hold ffmpeg's last lines: wait (briefly) until both pipes have ended.
        std::unique_lock guard(lock_);
        // After two seconds it goes on even with a reader still open, and the tail may then miss
        // ffmpeg's last lines.
        readersDone_.wait_for(guard, std::chrono::seconds(2), [&] { return readersOpen_ == 0; });
        cancelled = cancelled_;
        tail = errorTail_;
    }
    std::optional<std::string> result;
    if (cancelled) {
        // A cancellation is reported as empty text, and its partial file is deleted.
        result = "";
        ::unlink(partPath_.c_str());
    } else if (status != 0) {
        result = failureMessage(status, tail);
        ::unlink(partPath_.c_str());
    } else if (::renameat2(AT_FDCWD, partPath_.c_str(), AT_FDCWD, plan_.target.c_str(), RENAME_NOREPLACE) != 0) {
        // Never over an existing file: Linux's plain rename would replace it silently.
        result = "Não foi possível salvar " + plan_.target + ": " + std::strerror(errno);
        ::unlink(partPath_.c_str());
    }
    // The result is posted only while the job is still alive; success leaves result empty, meaning
    // none.
    postWhileAlive(weak_from_this(), [result](ConversionJob &job) {
        if (job.onDone)
            job.onDone(result);
    });
}

} // namespace dorv
