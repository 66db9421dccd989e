#pragma once
// Process-wide pieces the entry sets up once: the crash logger, the termination signals routed into the
// quit sequence, and the local socket through which a second start hands its files to the running
// program.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

class QSocketNotifier;

namespace dorv {

namespace CrashLog {
inline constexpr const char *file = "dorv-crash.log";
// Installs a terminate handler that writes the uncaught exception (its type, ": ", its message, a line
// feed and the call stack) synchronously into the crash log, then lets the process end as it would.
void install();
// The entry text for an exception of `type` with `message` and the stack lines.
std::string entry(const std::type_info *type, const std::string &message, const std::vector<std::string> &stack);
} // namespace CrashLog

// SIGTERM, SIGINT and SIGHUP handled on the main loop: each runs `onSignal` there (the handler itself only
// writes a byte to a pipe).
class TerminationSignals : public QObject {
public:
    explicit TerminationSignals(std::function<void(int)> onSignal, QObject *parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void(int)> onSignal_;
    QSocketNotifier *notifier_ = nullptr;
};

// One program per user. The program holds the claim (an exclusive lock on a user-only file beside the
// socket) from before it decides to run until it ends, and from the claim on it listens on the user-only
// local socket, on a thread of its own, so a start is answered while the main thread is busy. A later start
// connects and sends its file paths (one absolute path a line, an empty line at the end); the program
// answers that it took them, and acts on them only once the start says it got that answer: a start that
// gave up before is never acted on. The paths go to `onPaths` on the main thread; what arrived before an
// object listened is kept for it. Only absolute paths are taken; anything else in the message is dropped.
class OpenForwarding : public QObject {
public:
    // The socket path: $XDG_RUNTIME_DIR (or the data folder) + "/sarvondel-studio.sock".
    static QString socketPath();
    // The claim's file, beside the socket: "sarvondel-studio.lock".
    static QString claimPath();
    // What a start does: takes the claim (kept until the process ends; its descriptor closes on exec),
    // starts listening and runs, or hands `paths` to the program that holds it. The hand-over counts once
    // that program answered. While it does not (it is stopped, ending, or cannot listen), the hand-over is
    // tried again until `patienceMs` have passed; a holder that ends meanwhile leaves the claim to this start.
    // While it waits, `meanwhile` is called about every 50 ms with the milliseconds waited.
    enum class Start { run, handedOver, unanswered };
    static Start claimOrHandOver(const QStringList &paths, int patienceMs,
                                 const std::function<void(int)> &meanwhile = {});
    // Sends `paths` to a running program; true when it answered within `timeoutMs` that it took them.
    static bool forward(const QStringList &paths, int timeoutMs = 2000);
    // The absolute paths in a received message, in order.
    static QStringList parse(const QByteArray &message);

    explicit OpenForwarding(std::function<void(const QStringList &)> onPaths, QObject *parent = nullptr);
    ~OpenForwarding() override;
    // Starts listening, or takes on the listening this process began when it took the claim. Only the
    // holder of the claim listens, and only it replaces a socket file left at the path (by a program that
    // ended without removing it). False when another program holds the claim, one object of this process
    // listens already, or the socket could not be made: `error` then says why. Listening ends with this
    // object or when the application quits.
    bool listen();
    const QString &error() const { return error_; }

private:
    void deliver();
    void stop();

    std::function<void(const QStringList &)> onPaths_;
    QSocketNotifier *arrived_ = nullptr;
    QString error_;
};

} // namespace dorv
