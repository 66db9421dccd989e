/*
 * Starts Xvfb with `-displayfd` on a pipe, so that the server picks the display number and writes
 * it back. The constructor then reads that number with a 60 s deadline. Every failure leaves
 * `name_` empty.
 */
#include "PrivateXServer.h"

#include "core/ProcessRun.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dorv::test {

PrivateXServer::PrivateXServer(const std::vector<std::string> &screens) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // The argument vector is built before the fork, so the child only makes system calls.
    std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(fds[1])};
    for (std::size_t i = 0; i < screens.size(); ++i)
        args.insert(args.end(), {"-screen", std::to_string(i), screens[i]});
    args.insert(args.end(), {"+extension", "GLX", "-nolisten", "tcp", "-noreset"});
    std::vector<char *> argv = execVector(args);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl, the death signal would never come, so the child quits
        // instead.
        if (::getppid() != parent)
            ::_exit(127);
        ::fcntl(fds[1], F_SETFD, 0); // the server writes its display number here
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvp("Xvfb", argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's copy of the write end is already closed, so once the child exits, reading gives
    // end of file and the loop ends.
    if (pid < 0) {
        ::close(fds[0]);
        return;
    }
    pid_ = pid;
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // The 200 ms poll lets the loop check the deadline while the server is silent.
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char c;
        // The number ends at a newline, at end of file or on a read error.
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (!number.empty())
        name_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    endChild(pid_);
}

} // namespace dorv::test
