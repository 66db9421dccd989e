#include "SarvondelStudio/encoding/ChildProcess.h"

#include "SarvondelStudio/foundation/Thread.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <future>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace dorv {

namespace {

struct SpawnRequest {
    const ChildProcess::Options *options;
    std::promise<std::pair<int, std::array<int, 3>>> result; // pid or -errno, pipe ends
};

void closeFd(int &fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// What the child needs between clone and exec, and the errno it leaves when it cannot exec.
struct ChildStart {
    const ChildProcess::Options *options;
    pid_t parent;
    int fds[3];
    char *const *argv;
    int error = 0;
};

// Runs in the child, which shares the parent's memory and runs on its own stack until it execs or ends:
// only async-signal-safe calls, no allocation, and nothing written but `error`. The parent is suspended
// meanwhile (vfork semantics), with every signal blocked, so no handler of the application runs here.
int childMain(void *arg) {
    auto *start = static_cast<ChildStart *>(arg);
    const ChildProcess::Options &o = *start->options;
    auto fail = [start] {
        start->error = errno;
        ::_exit(127);
    };
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != start->parent)
        ::_exit(127);
    // Dispositions go back to the default before the mask opens: a handler of the parent must never run
    // on the child's stack.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            ::sigaction(s, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (o.nice != 0)
        ::setpriority(PRIO_PROCESS, 0, o.nice);
    for (int i = 0; i < 3; ++i)
        if (::dup2(start->fds[i], i) < 0)
            fail();
    // Nothing else of the application leaks into the child.
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
        for (int fd = 3; fd < 65536; ++fd)
            ::close(fd);
    ::execv(o.program.c_str(), start->argv);
    fail();
    return 127;
}

// A child's stack: generous for the few calls above, made once for the spawning thread.
constexpr std::size_t kChildStackBytes = 256 * 1024;

std::pair<int, std::array<int, 3>> spawn(const ChildProcess::Options &o, void *stackTop) {
    std::array<int, 3> parentEnds{-1, -1, -1};
    int childEnds[3] = {-1, -1, -1};
    auto fail = [&](int e) {
        for (int &fd : parentEnds)
            closeFd(fd);
        for (int &fd : childEnds)
            closeFd(fd);
        return std::make_pair(-e, std::array<int, 3>{-1, -1, -1});
    };
    bool wants[3] = {o.stdinPipe, o.stdoutPipe, o.stderrPipe};
    for (int i = 0; i < 3; ++i) {
        if (wants[i]) {
            int p[2];
            if (::pipe2(p, O_CLOEXEC) != 0)
                return fail(errno);
            parentEnds[std::size_t(i)] = i == 0 ? p[1] : p[0];
            childEnds[i] = i == 0 ? p[0] : p[1];
        } else {
            childEnds[i] = ::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (childEnds[i] < 0)
                return fail(errno);
        }
    }
    std::vector<std::string> all;
    all.push_back(o.program);
    all.insert(all.end(), o.args.begin(), o.args.end());
    std::vector<char *> argv;
    for (auto &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ChildStart start{&o, ::getpid(), {childEnds[0], childEnds[1], childEnds[2]}, argv.data()};
    // The child shares this memory and the parent waits until it has exec'd or ended: no page of the
    // application is copied, however large it is.
    sigset_t all_signals, before;
    sigfillset(&all_signals);
    ::pthread_sigmask(SIG_SETMASK, &all_signals, &before);
    pid_t pid = ::clone(childMain, stackTop, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    int cloneErr = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (int &fd : childEnds)
        closeFd(fd);
    if (pid < 0)
        return fail(cloneErr);
    if (start.error != 0) {
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return fail(start.error);
    }
    return {pid, parentEnds};
}

// The one thread that starts children: it lives as long as the process.
class Spawner {
public:
    static Spawner &shared() {
        static Spawner *instance = new Spawner();
        return *instance;
    }

    std::pair<int, std::array<int, 3>> run(const ChildProcess::Options &options) {
        SpawnRequest request{&options, {}};
        auto future = request.result.get_future();
        {
            std::lock_guard guard(lock_);
            queue_.push_back(&request);
        }
        cv_.notify_one();
        return future.get();
    }

private:
    Spawner() {
        Thread t = startThread("Dorv spawner", ThreadQos::userInitiated, [this] { loop(); });
        t.detach();
    }

    void loop() {
        // Stacks grow down: the child starts at the top of the block.
        std::vector<char> stack(kChildStackBytes);
        void *stackTop = stack.data() + stack.size();
        for (;;) {
            SpawnRequest *request;
            {
                std::unique_lock guard(lock_);
                cv_.wait(guard, [&] { return !queue_.empty(); });
                request = queue_.front();
                queue_.pop_front();
            }
            request->result.set_value(spawn(*request->options, stackTop));
        }
    }

    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<SpawnRequest *> queue_;
};

int exitCodeOf(int status) {
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

} // namespace

std::shared_ptr<ChildProcess> ChildProcess::launch(const Options &options, std::function<void(int)> onExit) {
    auto [pid, ends] = Spawner::shared().run(options);
    if (pid < 0)
        throw std::system_error(-pid, std::generic_category(), options.program);
    std::shared_ptr<ChildProcess> child(new ChildProcess());
    child->pid_ = pid;
    child->stdin_ = ends[0];
    child->stdout_ = ends[1];
    child->stderr_ = ends[2];
    child->watch(std::move(onExit));
    return child;
}

void ChildProcess::watch(std::function<void(int)> onExit) {
    std::shared_ptr<ChildProcess> self = shared_from_this();
    Thread t = startThread("Dorv child wait", ThreadQos::utility, [self, onExit = std::move(onExit)] {
        // Wait without reaping, so the pid stays ours while a signal might still be sent to it.
        siginfo_t info{};
        while (::waitid(P_PID, id_t(self->pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        int code = -1;
        {
            std::lock_guard guard(self->lock_);
            int status = 0;
            while (::waitpid(self->pid_, &status, 0) < 0 && errno == EINTR) {
            }
            code = exitCodeOf(status);
            self->exited_ = true;
            self->exitCode_ = code;
        }
        self->ended_.notify_all();
        if (onExit)
            onExit(code);
    });
    t.detach();
}

ChildProcess::~ChildProcess() {
    closeFd(stdin_);
    closeFd(stdout_);
    closeFd(stderr_);
}

bool ChildProcess::isRunning() const {
    std::lock_guard guard(lock_);
    return !exited_;
}

int ChildProcess::exitCode() const {
    std::lock_guard guard(lock_);
    return exitCode_;
}

bool ChildProcess::sendSignal(int sig) {
    std::lock_guard guard(lock_);
    if (exited_)
        return false;
    return ::kill(pid_, sig) == 0;
}

bool ChildProcess::waitFor(double seconds) {
    std::unique_lock guard(lock_);
    return ended_.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return exited_; });
}

int ChildProcess::takeStdin() {
    std::lock_guard guard(lock_);
    return std::exchange(stdin_, -1);
}
int ChildProcess::takeStdout() {
    std::lock_guard guard(lock_);
    return std::exchange(stdout_, -1);
}
int ChildProcess::takeStderr() {
    std::lock_guard guard(lock_);
    return std::exchange(stderr_, -1);
}

bool writeAllBytes(int fd, const void *bytes, std::size_t count) {
    const auto *p = static_cast<const std::uint8_t *>(bytes);
    std::size_t written = 0;
    while (written < count) {
        ssize_t n = ::write(fd, p + written, count - written);
        if (n > 0)
            written += std::size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

} // namespace dorv
