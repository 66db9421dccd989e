#pragma once
// Helpers of the sync socket tests: waiting for a condition with a deadline, plain loopback sockets to
// play the other side, and the process's threads and descriptors as the kernel lists them.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace dorv::test {

// Polls `condition` until it holds or `timeoutMs` passed; the result is the last answer.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline sockaddr_in loopback(int port, const char *address = "127.0.0.1") {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    inet_pton(AF_INET, address, &to.sin_addr);
    return to;
}

// A listening TCP socket on 127.0.0.1 (or another loopback address) with a port of the system's choice
// (or the one given).
struct LoopbackServer {
    int fd = -1;
    int port = 0;
    explicit LoopbackServer(int backlog = 16, int wantedPort = 0, const char *host = "127.0.0.1") {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto address = loopback(wantedPort, host);
        ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(fd, backlog);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~LoopbackServer() {
        if (fd >= 0)
            ::close(fd);
    }
    int accept(int timeoutMs = 10000) const {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) <= 0)
            return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

// A connected TCP client, optionally from another loopback source address; -1 on failure.
inline int dial(int port, const char *from = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
        auto source = loopback(0, from);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0) {
            ::close(fd);
            return -1;
        }
    }
    auto to = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool writeAll(int fd, const std::string &bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        at += std::size_t(sent);
    }
    return true;
}

// Reads what arrives within `timeoutMs`; stops early at end of stream. `closed` tells whether it ended.
inline std::string readFor(int fd, int timeoutMs, bool *closed = nullptr) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (closed)
        *closed = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return got;
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, int(left.count())) <= 0)
            return got;
        char buffer[65536];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (closed)
                *closed = true;
            return got;
        }
        got.append(buffer, std::size_t(n));
    }
}

// True once the peer has closed its end (end of stream or reset) within the time-out.
inline bool peerClosed(int fd, int timeoutMs = 10000) {
    bool closed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!closed && std::chrono::steady_clock::now() < deadline)
        readFor(fd, 100, &closed);
    return closed;
}

// The names in a folder, without "." and "..".
inline std::vector<std::string> entriesOf(const char *folder) {
    std::vector<std::string> names;
    DIR *listing = opendir(folder);
    if (!listing)
        return names;
    while (dirent *entry = readdir(listing))
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    closedir(listing);
    return names;
}

// The names of the process's threads.
inline std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    for (const std::string &task : entriesOf("/proc/self/task")) {
        std::ifstream comm("/proc/self/task/" + task + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

inline int threadsNamed(const std::string &name) {
    int count = 0;
    for (const auto &each : threadNames())
        count += each == name;
    return count;
}

// What descriptor `fd` refers to ("socket:[1234]"), or empty when it is closed.
inline std::string descriptorTarget(int fd) {
    char target[256] = {};
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, std::size_t(n)) : std::string();
}

// The process's open sockets, by descriptor and what it refers to. Other descriptors come and go
// with the runtime (the sanitizer opens pipes on any thread to probe memory), sockets only with us.
inline std::map<int, std::string> openSockets() {
    std::map<int, std::string> sockets;
    for (const std::string &entry : entriesOf("/proc/self/fd")) {
        const int fd = std::stoi(entry);
        const std::string target = descriptorTarget(fd);
        if (target.rfind("socket:", 0) == 0)
            sockets.emplace(fd, target);
    }
    return sockets;
}

} // namespace dorv::test
