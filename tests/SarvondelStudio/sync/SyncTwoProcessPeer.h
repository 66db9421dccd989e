#pragma once
// Starts the program with a command line (SyncTwoProcessPeer, built beside the test programs) as a
// child process with a home, data, configuration and runtime folder of its own, and talks to it: one
// command line written, one answer line read. The children share the caller's X server. Shared by the
// two-process sync tests and the sync link benchmark; no GoogleTest in here.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace dorv::test {

class SyncPeerProcess {
public:
    using Clock = std::chrono::steady_clock;

    // `root` must exist; the peer's folders are made below it. `environment` entries ("NAME=value") are
    // added to the caller's environment, which loses its display-independent folders and the switch that
    // turns sync off in test programs.
    SyncPeerProcess(const std::filesystem::path &program, const std::filesystem::path &root,
                    const std::vector<std::string> &arguments, const std::vector<std::string> &environment = {})
        : root_(root) {
        for (const char *folder : {"home", "data", "config", "run"})
            std::filesystem::create_directories(root / folder);
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            bool drop = false;
            for (const char *name : {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=",
                                     "DORV_DISABLE_SYNC=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="})
                drop = drop || entry.rfind(name, 0) == 0;
            if (!drop)
                env.push_back(entry);
        }
        env.push_back("HOME=" + (root / "home").string());
        env.push_back("XDG_DATA_HOME=" + (root / "data").string());
        env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
        env.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char *> envp;
        for (auto &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{program.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string log = logPath().string();
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
            pid_ = pid;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }

    ~SyncPeerProcess() {
        if (toChild_ >= 0)
            ::close(toChild_);
        if (pid_ > 0 && !exit_) {
            ::kill(pid_, SIGCONT);
            ::kill(pid_, SIGKILL);
            waitExit(std::chrono::seconds(20));
        }
        if (fromChild_ >= 0)
            ::close(fromChild_);
    }
    SyncPeerProcess(const SyncPeerProcess &) = delete;
    SyncPeerProcess &operator=(const SyncPeerProcess &) = delete;

    int pid() const { return pid_; }
    const std::filesystem::path &root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path dataDir() const { return root_ / "data" / "Dorv"; }
    std::filesystem::path logPath() const { return root_ / "peer.log"; }
    std::string log() const {
        std::ifstream in(logPath());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The answer to `command`, or nothing when none came within `timeout`.
    std::optional<std::string> ask(const std::string &command,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const std::string line = command + "\n";
        if (toChild_ < 0 || ::write(toChild_, line.data(), line.size()) != ssize_t(line.size()))
            return std::nullopt;
        return readLine(Clock::now() + timeout);
    }

    // Sends `command` without waiting for its answer (read it with readLine).
    bool tell(const std::string &command) {
        const std::string line = command + "\n";
        return toChild_ >= 0 && ::write(toChild_, line.data(), line.size()) == ssize_t(line.size());
    }

    // Asks `command` until its answer satisfies `match`; the last answer either way.
    std::string askUntil(const std::string &command, const std::function<bool(const std::string &)> &match,
                         std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        std::string last;
        for (;;) {
            if (auto answer = ask(command))
                last = *answer;
            if (match(last) || Clock::now() > deadline)
                return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The next line the peer writes (THREADS after its end), or nothing by the deadline.
    std::optional<std::string> readLine(Clock::time_point deadline) {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || fromChild_ < 0)
                return std::nullopt;
            pollfd waiting{fromChild_, POLLIN, 0};
            if (::poll(&waiting, 1, int(left)) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t got = ::read(fromChild_, chunk, sizeof chunk);
            if (got <= 0)
                return std::nullopt;
            buffer_.append(chunk, std::size_t(got));
        }
    }

    bool running() {
        if (pid_ <= 0 || exit_)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        return true;
    }
    std::optional<int> waitExit(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (running()) {
            if (Clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return exit_;
    }
    void signal(int number) {
        if (pid_ > 0 && !exit_)
            ::kill(pid_, number);
    }

    // The process ids whose parent is the peer now; only those named `name` when one is given.
    std::set<int> children(const std::string &name = {}) const {
        std::set<int> found;
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string id = entry.path().filename().string();
            if (id.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream in(entry.path() / "stat");
            std::string stat;
            std::getline(in, stat);
            // pid (comm) state ppid ...: the name may hold spaces, so read after its closing parenthesis.
            const auto close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            char state = 0;
            int parent = 0;
            const auto open = stat.find('(');
            const bool named =
                name.empty() || (open != std::string::npos && stat.substr(open + 1, close - open - 1) == name);
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid_ && named)
                found.insert(std::stoi(id));
        }
        return found;
    }

    // The local TCP ports the peer listens on and the UDP ports it holds (its own sockets only).
    struct Sockets {
        std::set<int> tcpListening;
        std::set<int> udp;
    };
    Sockets sockets() const {
        std::set<std::string> inodes;
        std::error_code error;
        for (const auto &fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
            std::error_code ignored;
            const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
            if (target.rfind("socket:[", 0) == 0)
                inodes.insert(target.substr(8, target.size() - 9));
        }
        Sockets out;
        auto scan = [&](const char *table, bool tcp) {
            std::ifstream in("/proc/" + std::to_string(pid_) + "/net/" + table);
            std::string line;
            std::getline(in, line); // the heading
            while (std::getline(in, line)) {
                char local[128] = {}, remote[128] = {}, state[8] = {};
                unsigned long inode = 0;
                int slot = 0, uid = 0, timeout = 0;
                char queues[64] = {}, timer[64] = {}, retransmits[16] = {};
                if (std::sscanf(line.c_str(), " %d: %127s %127s %7s %63s %63s %15s %d %d %lu", &slot, local, remote,
                                state, queues, timer, retransmits, &uid, &timeout, &inode) != 10 ||
                    !inodes.count(std::to_string(inode)))
                    continue;
                const std::string address = local;
                const int port = std::stoi(address.substr(address.rfind(':') + 1), nullptr, 16);
                if (!tcp)
                    out.udp.insert(port);
                else if (std::string(state) == "0A")
                    out.tcpListening.insert(port);
            }
        };
        scan("tcp", true);
        scan("tcp6", true);
        scan("udp", false);
        scan("udp6", false);
        return out;
    }

private:
    std::filesystem::path root_;
    int pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::optional<int> exit_;
    std::string buffer_;
};

} // namespace dorv::test
