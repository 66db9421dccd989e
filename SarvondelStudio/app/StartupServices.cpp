#include "SarvondelStudio/app/StartupServices.h"

#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/service/SystemReason.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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
using Clock = std::chrono::steady_clock;

// The claim this process holds, and for which path.
int claimFd = -1;
QString claimedPath;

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

// What the program answers once it has a start's message, and what the start sends back once it has that
// answer.
constexpr char taken[] = "ok\n";
constexpr qsizetype takenSize = sizeof taken - 1;
constexpr qsizetype messageLimit = 1 << 20; // far more than any list of paths

bool addressOf(const QByteArray &path, sockaddr_un &address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return true;
}

// The program's end of the socket: a thread of its own accepts starts, reads their messages, answers them
// and, once a start confirms that it got the answer, keeps its paths for the main thread and writes a byte
// to `wakeFd`. A connection closed before it confirmed (the start gave up) is dropped.
class Receiver {
public:
    // Listens at `path`; nothing, with `why`, when the socket could not be made. The socket is made in a
    // private folder, made the user's own, then moved to the path, so no one else ever can connect to it; a
    // socket file left at the path is replaced, a folder there is not.
    static std::unique_ptr<Receiver> open(const QString &path, QString *why) {
        auto fail = [&](int error) {
            if (why)
                *why = QString::fromStdString(systemReason(error));
            return nullptr;
        };
        const QByteArray target = QFile::encodeName(path);
        sockaddr_un address{};
        if (!addressOf(target, address))
            return fail(errno);
        QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath()) + "/.sarvondel-studio-XXXXXX";
        if (!::mkdtemp(folder.data()))
            return fail(errno);
        const QByteArray made = folder + "/s";
        auto receiver = std::unique_ptr<Receiver>(new Receiver);
        int error = 0;
        receiver->listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (receiver->listen_ < 0 || !addressOf(made, address) ||
            ::bind(receiver->listen_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::chmod(made.constData(), 0600) != 0 || ::listen(receiver->listen_, 64) != 0 ||
            ::rename(made.constData(), target.constData()) != 0)
            error = errno;
        ::unlink(made.constData());
        ::rmdir(folder.constData());
        struct stat placed {};
        if (!error && ::lstat(target.constData(), &placed) != 0)
            error = errno;
        if (!error &&
            (::pipe2(receiver->stop_, O_CLOEXEC) != 0 || ::pipe2(receiver->wake_, O_CLOEXEC | O_NONBLOCK) != 0))
            error = errno;
        if (error)
            return fail(error);
        receiver->path_ = target.toStdString();
        receiver->device_ = placed.st_dev;
        receiver->inode_ = placed.st_ino;
        receiver->thread_ = std::thread([raw = receiver.get()] { raw->run(); });
        return receiver;
    }

    ~Receiver() {
        if (thread_.joinable()) {
            [[maybe_unused]] ssize_t written = ::write(stop_[1], "x", 1);
            thread_.join();
        }
        // The socket file goes unless another program's replaced it meanwhile.
        struct stat now {};
        if (!path_.empty() && ::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_)
            ::unlink(path_.c_str());
        for (int fd : {listen_, stop_[0], stop_[1], wake_[0], wake_[1]})
            if (fd >= 0)
                ::close(fd);
    }

    const std::string &path() const { return path_; }
    int wakeFd() const { return wake_[0]; }

    // The oldest paths handed over and not yet taken.
    std::optional<QStringList> takeOne() {
        std::lock_guard lock(mutex_);
        if (arrived_.empty())
            return std::nullopt;
        QStringList paths = std::move(arrived_.front());
        arrived_.pop_front();
        return paths;
    }

private:
    Receiver() = default;

    struct Connection {
        int fd = -1;
        QByteArray buffer;
        bool answered = false;
        QStringList paths;
        Clock::time_point since;
    };

    // Reads what the start sent; false when its connection is done with.
    bool serve(Connection &start) {
        bool ended = false;
        char chunk[4096];
        for (;;) {
            ssize_t got = ::read(start.fd, chunk, sizeof chunk);
            if (got > 0) {
                start.buffer.append(chunk, got);
                if (start.buffer.size() > messageLimit)
                    return false;
            } else if (got == 0) {
                ended = true;
                break;
            } else if (errno == EINTR) {
                continue;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            } else {
                return false;
            }
        }
        if (!start.answered) {
            if (start.buffer != "\n" && !start.buffer.endsWith("\n\n"))
                return !ended;
            start.paths = OpenForwarding::parse(start.buffer);
            start.buffer.clear();
            start.answered = true;
            if (::send(start.fd, taken, takenSize, MSG_NOSIGNAL | MSG_DONTWAIT) != takenSize)
                return false;
            return !ended;
        }
        if (start.buffer.size() < takenSize)
            return !ended;
        if (start.buffer == QByteArray(taken, takenSize)) {
            {
                std::lock_guard lock(mutex_);
                arrived_.push_back(std::move(start.paths));
            }
            [[maybe_unused]] ssize_t written = ::write(wake_[1], "x", 1);
        }
        return false;
    }

    void run() {
        constexpr auto connectionLimit = std::chrono::seconds(30);
        constexpr std::size_t startsAtOnce = 64;
        std::vector<Connection> starts;
        std::vector<pollfd> watched;
        for (;;) {
            watched.assign({{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}});
            for (const Connection &start : starts)
                watched.push_back({start.fd, POLLIN, 0});
            if (::poll(watched.data(), nfds_t(watched.size()), 1000) < 0 && errno != EINTR)
                break;
            if (watched[0].revents)
                break;
            // Each start known before this look is served first, then the new ones join.
            std::vector<Connection> kept;
            const auto now = Clock::now();
            for (std::size_t i = 0; i < starts.size(); ++i) {
                Connection &start = starts[i];
                bool keep = watched[i + 2].revents ? serve(start) : now - start.since < connectionLimit;
                if (keep)
                    kept.push_back(std::move(start));
                else
                    ::close(start.fd);
            }
            starts = std::move(kept);
            if (watched[1].revents)
                for (int fd; (fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
                    if (starts.size() >= startsAtOnce) {
                        ::close(fd);
                        continue;
                    }
                    starts.push_back({fd, {}, false, {}, now});
                }
        }
        for (const Connection &start : starts)
            ::close(start.fd);
    }

    int listen_ = -1;
    int stop_[2] = {-1, -1};
    int wake_[2] = {-1, -1};
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::mutex mutex_;
    std::deque<QStringList> arrived_;
    std::thread thread_;
};

// This process's receiving end, from the claim on, and the one object that hands on what it receives.
std::unique_ptr<Receiver> receiver;
const OpenForwarding *listening = nullptr;

// Makes the receiving end at the socket path unless it is there; `why` says why it could not.
bool receive(QString *why = nullptr) {
    const QString path = OpenForwarding::socketPath();
    if (receiver && receiver->path() == QFile::encodeName(path).toStdString())
        return true;
    receiver.reset();
    receiver = Receiver::open(path, why);
    return receiver != nullptr;
}

// Waits until `fd` is ready for `events` or `deadline` passes, calling `tick` about every 50 ms.
bool waitReady(int fd, short events, Clock::time_point deadline, const std::function<void()> &tick) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd watched{fd, events, 0};
        int ready = ::poll(&watched, 1, int(std::min<long long>(left, 50)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
        if (tick)
            tick();
    }
}

enum class Handed { taken, notTaken, unanswered };

// One try at handing `message` to the program listening at the socket: `taken` once it answered and was
// told that its answer arrived; `unanswered` when `deadline` passed meanwhile; otherwise (nobody listens,
// the connection ended) `notTaken`.
Handed handOver(const QByteArray &message, Clock::time_point deadline, const std::function<void()> &tick) {
    sockaddr_un address{};
    if (!addressOf(QFile::encodeName(OpenForwarding::socketPath()), address))
        return Handed::notTaken;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Handed::notTaken;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return Handed::notTaken; // nobody listens, or too many starts wait to be accepted: tried again
    for (qsizetype sent = 0; sent < message.size();) {
        ssize_t wrote = ::send(fd, message.constData() + sent, std::size_t(message.size() - sent), MSG_NOSIGNAL);
        if (wrote > 0)
            sent += wrote;
        else if (wrote < 0 && errno == EINTR)
            continue;
        else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitReady(fd, POLLOUT, deadline, tick))
                return Clock::now() >= deadline ? Handed::unanswered : Handed::notTaken;
        } else
            return Handed::notTaken;
    }
    QByteArray answer;
    while (answer.size() < takenSize) {
        if (!waitReady(fd, POLLIN, deadline, tick))
            return Clock::now() >= deadline ? Handed::unanswered : Handed::notTaken;
        char chunk[16];
        ssize_t got = ::read(fd, chunk, std::size_t(takenSize - answer.size()));
        if (got > 0)
            answer.append(chunk, got);
        else if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return Handed::notTaken;
    }
    if (answer != QByteArray(taken, takenSize))
        return Handed::notTaken;
    // The program acts on the paths once this arrives; a program gone meanwhile cannot act on them either.
    return ::send(fd, taken, takenSize, MSG_NOSIGNAL) == takenSize ? Handed::taken : Handed::notTaken;
}

QByteArray messageOf(const QStringList &paths) {
    QByteArray message;
    for (const QString &path : paths)
        message += QFileInfo(path).absoluteFilePath().toUtf8() + '\n';
    message += '\n'; // an empty line ends the message
    return message;
}
} // namespace

OpenForwarding::Start OpenForwarding::claimOrHandOver(const QStringList &paths, int patienceMs,
                                                      const std::function<void(int)> &meanwhile) {
    const auto began = Clock::now();
    const auto deadline = began + std::chrono::milliseconds(patienceMs);
    const std::function<void()> tick = [&] {
        if (meanwhile)
            meanwhile(int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count()));
    };
    const QByteArray message = messageOf(paths);
    for (;;) {
        // A claim that cannot be taken at all (its folder cannot be written) decides nothing: the start runs.
        // The holder listens at once; a socket that cannot be made is said when the program listens.
        if (Claim claimed = takeClaim(); claimed != Claim::other) {
            if (claimed == Claim::held)
                receive();
            return Start::run;
        }
        if (handOver(message, deadline, tick) == Handed::taken)
            return Start::handedOver;
        if (Clock::now() >= deadline)
            return Start::unanswered;
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
    return handOver(messageOf(paths), Clock::now() + std::chrono::milliseconds(timeoutMs), {}) == Handed::taken;
}

OpenForwarding::OpenForwarding(std::function<void(const QStringList &)> onPaths, QObject *parent)
    : QObject(parent), onPaths_(std::move(onPaths)) {}

OpenForwarding::~OpenForwarding() {
    stop();
}

bool OpenForwarding::listen() {
    if (arrived_)
        return true;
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
    if (!receive(&why)) {
        error_ = "o canal " + socketPath() + " não pôde ser criado (" + why + ")";
        return false;
    }
    listening = this;
    // What arrived before (from the claim on) has its byte waiting already.
    arrived_ = new QSocketNotifier(receiver->wakeFd(), QSocketNotifier::Read, this);
    connect(arrived_, &QSocketNotifier::activated, this, &OpenForwarding::deliver);
    // Once the program ends, what a start hands over could no longer be opened: it is not taken. The
    // claim, held until the process ends, then leaves the next start to run.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &OpenForwarding::stop);
    return true;
}

void OpenForwarding::deliver() {
    char bytes[64];
    while (receiver && ::read(receiver->wakeFd(), bytes, sizeof bytes) > 0) {
    }
    // One message at a time: a question `onPaths` asks runs the event loop, which may deliver the next.
    QPointer<OpenForwarding> self(this);
    while (self && listening == this && receiver)
        if (std::optional<QStringList> paths = receiver->takeOne()) {
            if (onPaths_)
                onPaths_(*paths);
        } else {
            break;
        }
}

void OpenForwarding::stop() {
    if (listening != this)
        return;
    // Not deleted at once: this may run from its own signal.
    arrived_->setEnabled(false);
    arrived_->deleteLater();
    arrived_ = nullptr;
    receiver.reset();
    listening = nullptr;
}

} // namespace dorv
