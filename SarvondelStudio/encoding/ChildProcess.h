#pragma once
// Child processes of the application (ffmpeg encodes, probes and conversions), started from an argument
// vector, never through a shell. A child shares the application's memory until it execs (clone with vfork
// semantics), so starting one copies nothing of a large, busy process. A child inherits only its three
// standard descriptors and dies with the application. One long-lived thread starts every child: the
// kernel's parent-death signal, which every child asks for, follows the thread that made it, so a child
// must not be made on a thread that may end before the application does.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dorv {

class ChildProcess : public std::enable_shared_from_this<ChildProcess> {
public:
    struct Options {
        std::string program;           // absolute path of the executable
        std::vector<std::string> args; // without the program name
        bool stdinPipe = false;        // else /dev/null
        bool stdoutPipe = false;       // else /dev/null
        bool stderrPipe = false;       // else /dev/null
        int nice = 0;                  // added to the child's scheduling niceness
    };

    // Starts the child and a thread that waits for its end. `onExit` receives the exit code (128 + the
    // signal number when a signal ended it) on that thread, after `isRunning()` became false. Throws
    // std::system_error when the program cannot be started (its errno).
    static std::shared_ptr<ChildProcess> launch(const Options &options, std::function<void(int)> onExit = nullptr);

    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    int pid() const { return pid_; }
    bool isRunning() const;
    // -1 while running.
    int exitCode() const;
    // Sends `sig` unless the child has already ended (so a reused pid is never hit). True when sent.
    bool sendSignal(int sig);
    // Waits at most `seconds` for the end; true when the child has ended.
    bool waitFor(double seconds);

    // The parent's ends of the pipes asked for (-1 otherwise); the caller takes ownership and closes them.
    int takeStdin();
    int takeStdout();
    int takeStderr();

private:
    ChildProcess() = default;
    void watch(std::function<void(int)> onExit);

    int pid_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    mutable std::mutex lock_;
    bool exited_ = false;
    int exitCode_ = -1;
    std::condition_variable ended_;
};

// Writes all bytes, repeating partial writes and writes interrupted by a signal. False on any other
// failure or on a write that wrote nothing.
bool writeAllBytes(int fd, const void *bytes, std::size_t count);

} // namespace dorv
