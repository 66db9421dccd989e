/*
 * Spawns a child with posix_spawnp, with its standard streams wired to three pipes. A poll loop
 * then feeds stdin while draining stdout and stderr until both reach end of file or the deadline
 * passes, and afterwards the child is reaped. The Pipe guard closes whatever ends are still open
 * on every return path. The other helpers build environments and argument arrays for exec-style
 * calls, end a child, and search PATH.
 */
#include "core/ProcessRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace dorv::test {

namespace {
struct Pipe {
    int fd[2] = {-1, -1};
    // With close-on-exec, other children do not inherit these ends; the dup2 copies on 0, 1 and 2
    // do not keep the flag.
    Pipe() {
        if (pipe2(fd, O_CLOEXEC) != 0)
            fd[0] = fd[1] = -1;
    }
    ~Pipe() { closeBoth(); }
    void closeEnd(int i) {
        if (fd[i] >= 0)
            close(fd[i]);
        fd[i] = -1;
    }
    void closeBoth() {
        closeEnd(0);
        closeEnd(1);
    }
};
} // namespace

std::vector<std::string> environmentWith(const std::vector<std::string> &drop, const std::vector<std::string> &add) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        // Matching is by prefix: "DISPLAY=" drops only DISPLAY, while "DISPLAY" would also drop
        // DISPLAY_NUM=.
        if (std::none_of(drop.begin(), drop.end(), [&](const std::string &d) { return entry.rfind(d, 0) == 0; }))
            env.push_back(std::move(entry));
    }
    // Added entries follow the kept ones, and duplicates are not removed.
    env.insert(env.end(), add.begin(), add.end());
    return env;
}

std::vector<char *> execVector(std::vector<std::string> &strings) {
    std::vector<char *> out;
    out.reserve(strings.size() + 1);
    for (auto &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

void endChild(int pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    // Retries only when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

ProcessResult runProcess(const std::vector<std::string> &argv, const std::string &input, int limitSeconds) {
    ProcessResult result;
    if (argv.empty())
        return result;
    // The whole process ignores SIGPIPE from here on, so writing to a child that has closed its
    // stdin returns an error instead of killing the test.
    signal(SIGPIPE, SIG_IGN);
    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    std::vector<std::string> copy = argv;
    std::vector<char *> args = execVector(copy);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close the child's ends right away; while it still holds the write ends of
    // out and err, reading them would never see end of file.
    in.closeEnd(0);
    out.closeEnd(1);
    err.closeEnd(1);
    if (rc != 0)
        return result;

    size_t written = 0;
    // With nothing to send, the child sees end of file on stdin at once.
    if (input.empty())
        in.closeEnd(1);
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    bool killed = false;
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Past the deadline the child gets SIGKILL and reading stops; the waitpid below still
        // reaps it.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (out.fd[0] >= 0)
            fds[n++] = {out.fd[0], POLLIN, 0};
        if (err.fd[0] >= 0)
            fds[n++] = {err.fd[0], POLLIN, 0};
        if (in.fd[1] >= 0)
            fds[n++] = {in.fd[1], POLLOUT, 0};
        // The wait is capped at 1000 ms, so the deadline is checked at least once a second.
        if (poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == in.fd[1]) {
                // Writes may be partial, so `written` keeps the offset; a write error (such as
                // EPIPE once the child has closed stdin) or a finished input closes the pipe.
                ssize_t w = write(in.fd[1], input.data() + written, input.size() - written);
                if (w > 0)
                    written += size_t(w);
                if (w < 0 || written == input.size())
                    in.closeEnd(1);
                continue;
            }
            // A return of 0 (end of file, hang-up) or an error closes that end, and the loop ends
            // once both output ends are closed.
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            bool isOut = fds[i].fd == out.fd[0];
            if (r <= 0) {
                (isOut ? out : err).closeEnd(0);
            } else {
                (isOut ? result.out : result.err).append(buffer, size_t(r));
            }
        }
    }
    // Covers outputs that ended before all the input was written, so the child is not left blocked
    // on its stdin.
    in.closeEnd(1);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit that was not forced by the kill gives a real code; death by a signal
    // gives -1.
    result.exitCode = WIFEXITED(status) && !killed ? WEXITSTATUS(status) : -1;
    if (killed)
        result.err +=
            "\n" + argv[0] + " was still running after " + std::to_string(limitSeconds) + " s and was killed\n";
    return result;
}

bool haveProgram(const std::string &program) {
    const char *path = std::getenv("PATH");
    if (!path)
        return false;
    std::string paths = path;
    size_t start = 0;
    // Using <= keeps a trailing empty entry: "/usr/bin:" checks /usr/bin/ffmpeg and then the
    // relative "ffmpeg" in the current directory.
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos)
            end = paths.size();
        std::filesystem::path candidate = std::filesystem::path(paths.substr(start, end - start)) / program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace dorv::test
