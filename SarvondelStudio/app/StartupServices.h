#pragma once
// Process-wide pieces the entry sets up once: the crash logger, the termination signals routed into the
// quit sequence, and the local socket through which a second start hands its files to the running
// program.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

class QLocalServer;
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
// socket) from before it decides to run until it ends, and listens on the user-only local socket. A later
// start connects, sends its file paths (one absolute path a line) and ends; the running program hands them
// to `onPaths`. Only absolute paths are taken; anything else in the message is dropped. Main thread.
class OpenForwarding : public QObject {
public:
    // The socket path: $XDG_RUNTIME_DIR (or the data folder) + "/sarvondel-studio.sock".
    static QString socketPath();
    // The claim's file, beside the socket: "sarvondel-studio.lock".
    static QString claimPath();
    // What a start does: takes the claim (kept until the process ends; its descriptor closes on exec) and
    // runs, or hands `paths` to the program that holds it. While that
    // program holds it but does not answer yet (it is starting), the hand-over is tried again until
    // `patienceMs` have passed; a holder that ends meanwhile leaves the claim to this start.
    enum class Start { run, handedOver, unanswered };
    static Start claimOrHandOver(const QStringList &paths, int patienceMs);
    // Sends `paths` to a running program; true when one took them.
    static bool forward(const QStringList &paths, int timeoutMs = 2000);
    // The absolute paths in a received message, in order.
    static QStringList parse(const QByteArray &message);

    explicit OpenForwarding(std::function<void(const QStringList &)> onPaths, QObject *parent = nullptr);
    ~OpenForwarding() override;
    // Starts listening. Only the holder of the claim listens, and only it removes a socket file left at the
    // path (by a program that ended without removing it). False when another program holds the claim, one
    // object of this process listens already, or the socket could not be made: `error` then says why.
    bool listen();
    const QString &error() const { return error_; }

private:
    std::function<void(const QStringList &)> onPaths_;
    QLocalServer *server_ = nullptr;
    QString error_;
};

} // namespace dorv
