#include "SarvondelStudio/app/StartupServices.h"

#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/service/SystemReason.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>

namespace dorv {

namespace CrashLog {

namespace {
std::string demangle(const std::type_info *type) {
    if (!type)
        return "unknown";
    int status = 0;
    char *name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && name) ? name : type->name();
    std::free(name);
    return out;
}

std::terminate_handler previous = nullptr;

[[noreturn]] void onTerminate() {
    const std::type_info *type = abi::__cxa_current_exception_type();
    if (type) {
        std::string message;
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception &error) {
            message = error.what();
        } catch (...) {
        }
        void *frames[64];
        int count = ::backtrace(frames, 64);
        std::vector<std::string> stack;
        if (char **symbols = ::backtrace_symbols(frames, count)) {
            for (int i = 0; i < count; ++i)
                stack.emplace_back(symbols[i]);
            std::free(symbols);
        }
        Log::writeNow(file, entry(type, message, stack));
    }
    if (previous)
        previous();
    std::abort();
}
} // namespace

std::string entry(const std::type_info *type, const std::string &message, const std::vector<std::string> &stack) {
    std::string out = demangle(type) + ": " + message + "\n";
    for (size_t i = 0; i < stack.size(); ++i) {
        if (i)
            out += "\n";
        out += stack[i];
    }
    return out;
}

void install() {
    std::terminate_handler old = std::set_terminate(onTerminate);
    if (old != onTerminate)
        previous = old;
}

} // namespace CrashLog

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int number) {
    unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> handler, QObject *parent)
    : QObject(parent), onSignal_(std::move(handler)) {
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(signalPipe[0], &byte, 1) == 1)
            if (onSignal_)
                onSignal_(byte);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

QString OpenForwarding::socketPath() {
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString folder = (!runtime.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(runtime)))
                         ? QString::fromLocal8Bit(runtime)
                         : QString::fromStdString(AppPaths::dataDir());
    return folder + "/sarvondel-studio.sock";
}

QString OpenForwarding::claimPath() {
    return QFileInfo(socketPath()).absolutePath() + "/sarvondel-studio.lock";
}

namespace {
// The claim this process holds, and for which path.
int claimFd = -1;
QString claimedPath;
// The one object of this process that listens.
const OpenForwarding *listening = nullptr;

enum class Claim { held, other, unavailable };

// Takes the claim, or finds it held here already; `why` says what kept a claim file from being opened.
Claim takeClaim(QString *why = nullptr) {
    const QString path = OpenForwarding::claimPath();
    if (claimFd >= 0 && claimedPath == path)
        return Claim::held;
    // Without a runtime folder the claim lives in the data folder, which a first start may not have yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        if (why)
            *why = QString::fromStdString(systemReason(errno));
        return Claim::unavailable;
    }
    int locked;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Claim::other;
        if (why)
            *why = QString::fromStdString(systemReason(error));
        return Claim::unavailable;
    }
    if (claimFd >= 0)
        ::close(claimFd);
    claimFd = fd;
    claimedPath = path;
    return Claim::held;
}
} // namespace

OpenForwarding::Start OpenForwarding::claimOrHandOver(const QStringList &paths, int patienceMs) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // A claim that cannot be taken at all (its folder cannot be written) decides nothing: the start runs.
        if (takeClaim() != Claim::other)
            return Start::run;
        if (forward(paths, 2000))
            return Start::handedOver;
        if (waited.elapsed() > patienceMs)
            return Start::unanswered;
        QThread::msleep(50);
    }
}

QStringList OpenForwarding::parse(const QByteArray &message) {
    QStringList out;
    for (const QByteArray &line : message.split('\n')) {
        QString path = QString::fromUtf8(line);
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0)))
            continue;
        out << path;
    }
    return out;
}

bool OpenForwarding::forward(const QStringList &paths, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    for (const QString &path : paths)
        message += QFileInfo(path).absoluteFilePath().toUtf8() + '\n';
    message += '\n'; // an empty line ends the message
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running program closes the connection once it has the paths.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

OpenForwarding::OpenForwarding(std::function<void(const QStringList &)> onPaths, QObject *parent)
    : QObject(parent), onPaths_(std::move(onPaths)) {}

OpenForwarding::~OpenForwarding() {
    if (listening == this)
        listening = nullptr;
    if (server_)
        server_->close();
}

bool OpenForwarding::listen() {
    if (server_)
        return server_->isListening();
    if (listening) {
        error_ = "este processo já recebe os arquivos";
        return false;
    }
    // Whoever holds the claim is the one program; a socket file at the path is then one left by a program
    // that ended, and is replaced.
    QString why;
    if (Claim claimed = takeClaim(&why); claimed != Claim::held) {
        error_ = claimed == Claim::other ? QString("outro processo do programa está aberto")
                                         : "a trava " + claimPath() + " não pôde ser aberta (" + why + ")";
        return false;
    }
    QString path = socketPath();
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        error_ = server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    listening = this;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            QPointer<QLocalSocket> guard(socket);
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::readyRead, this, [this, guard, buffer] {
                if (!guard)
                    return;
                *buffer += guard->readAll();
                constexpr qsizetype limit = 1 << 20; // far more than any list of paths
                bool complete = buffer->endsWith("\n\n") || *buffer == "\n";
                if (buffer->size() > limit) {
                    guard->abort();
                    return;
                }
                if (!complete)
                    return;
                QStringList paths = parse(*buffer);
                guard->disconnectFromServer();
                if (onPaths_)
                    onPaths_(paths);
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

} // namespace dorv
