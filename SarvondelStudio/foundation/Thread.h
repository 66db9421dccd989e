#pragma once
#include <functional>
#include <memory>
#include <string>

namespace dorv {

// Quality-of-service classes passed to startThread. They order the threads against each other: a
// user-interactive thread gets a better scheduling priority than a utility one where the system allows it.
namespace ThreadQos {
inline constexpr int userInteractive = 33; // real-time work: compositors, decoders, the mixer
inline constexpr int userInitiated = 25;   // feeders, readers of child processes, the OSC receiver
inline constexpr int utility = 17;         // thumbnails, finders, feedback senders
} // namespace ThreadQos

// A started worker thread. Owned by exactly one object, which stops the body (a flag, a condition) and
// joins it in its teardown. Destroying a thread that was neither joined nor detached joins it.
class Thread {
public:
    Thread(); // no thread
    Thread(Thread &&other) noexcept;
    Thread &operator=(Thread &&other) noexcept;
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;
    ~Thread();

    // True until join() succeeded or detach() was called.
    bool joinable() const;
    // Waits until the body has returned. Must not be called from the thread itself.
    void join();
    // Waits at most `seconds` for the body to return: true when it did (the thread is then joined), false
    // when it is still running (it stays joinable, so the owner may wait again or detach it).
    bool joinFor(double seconds);
    // Lets the thread run on by itself; it cleans up when its body returns.
    void detach();
    // The full name given to startThread.
    const std::string &name() const;

    struct Impl; // the handle and the state shared with the running thread

private:
    explicit Thread(std::unique_ptr<Impl> impl);
    friend Thread startThread(std::string name, int qos, std::function<void()> body);
    std::unique_ptr<Impl> impl_;
};

// Starts a named thread with a 1 MiB stack that runs `body` once and ends when it returns. The kernel
// keeps only the first 15 bytes of the name (cut on a character boundary); currentThreadName() inside the
// body gives the whole name. `qos` is one of ThreadQos. Throws std::system_error when no thread can be
// made.
Thread startThread(std::string name, int qos, std::function<void()> body);

// Places the calling thread at the scheduling priority of `qos` (one of ThreadQos), relative to the
// priority the process started with, so that a thread started by a raised thread is not raised twice.
// The program's entry calls it for the main thread, which draws the windows and runs the engines' ticks:
// it is user-interactive like the decoders it waits for. Without the right to raise a priority the thread
// keeps the process's.
void setCurrentThreadQos(int qos);

// The full name of the calling thread: the name given to startThread, "main" on the thread that runs
// the Qt application, else the kernel's (possibly cut) name.
std::string currentThreadName();

// The longest prefix of `name` that fits `maxBytes` bytes without splitting a UTF-8 character.
std::string truncateThreadName(const std::string &name, std::size_t maxBytes = 15);

} // namespace dorv
