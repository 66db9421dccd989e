#pragma once
// Loopback clients for the control API's tests. The server hands its work to the main thread, so a
// client runs on its own thread while the test's main thread keeps the event loop turning.
#include "core/FreePort.h"
#include "core/ProcessRun.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace dorv::test {

// A port that nothing listens on right now.
inline int freePort() {
    return freeLoopbackPort(SOCK_STREAM);
}

// A connection to 127.0.0.1, from another loopback address (such as "127.0.0.2") when `source` is given.
inline int connectTo(int port, const char *source = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline void sendText(int fd, const std::string &text) {
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// Everything the peer sends until it closes, or until `seconds` pass.
inline std::string readAll(int fd, double seconds = 20) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0)
            continue;
        char buffer[8192];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        out.append(buffer, std::size_t(got));
    }
    return out;
}

// Runs `work` on a thread while the main loop turns; its result.
template <class F> auto offMain(F work, int timeoutMs = 30000) {
    auto future = std::async(std::launch::async, std::move(work));
    (void)QTest::qWaitFor([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          timeoutMs);
    return future.get();
}

// One HTTP exchange on a fresh connection: the whole answer.
inline std::string http(int port, const std::string &request, const char *source = nullptr) {
    return offMain([port, request, source] {
        const int fd = connectTo(port, source);
        if (fd < 0)
            return std::string("(no connection)");
        sendText(fd, request);
        std::string answer = readAll(fd);
        ::close(fd);
        return answer;
    });
}

inline std::string get(int port, const std::string &target, const std::string &extra = {}) {
    return http(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
}

inline std::string statusLine(const std::string &answer) {
    return answer.substr(0, answer.find("\r\n"));
}
inline std::string bodyOf(const std::string &answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}
inline std::string headerOf(const std::string &answer, const std::string &name) {
    const auto at = answer.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    const auto start = at + name.size() + 4;
    return answer.substr(start, answer.find("\r\n", start) - start);
}

// A TCP session of the line protocol, read line by line.
class LineClient {
public:
    explicit LineClient(int port) : fd_(connectTo(port)) {}
    ~LineClient() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    void send(const std::string &text) { sendText(fd_, text); }
    // The next line (without CR LF), waiting with the main loop turning; "(timeout)" or "(closed)".
    std::string line(int timeoutMs = 10000) {
        std::string result = "(timeout)";
        (void)QTest::qWaitFor(
            [&] {
                if (takeLine(result))
                    return true;
                pollfd pfd{fd_, POLLIN, 0};
                if (::poll(&pfd, 1, 0) > 0) {
                    char buffer[8192];
                    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
                    if (got <= 0) {
                        result = "(closed)";
                        return true;
                    }
                    pending_.append(buffer, std::size_t(got));
                }
                return takeLine(result);
            },
            timeoutMs);
        return result;
    }
    // Exactly `count` bytes, waiting with the main loop turning.
    std::string bytes(std::size_t count, int timeoutMs = 10000) {
        (void)QTest::qWaitFor(
            [&] {
                pollfd pfd{fd_, POLLIN, 0};
                if (pending_.size() < count && ::poll(&pfd, 1, 0) > 0) {
                    char buffer[8192];
                    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
                    if (got > 0)
                        pending_.append(buffer, std::size_t(got));
                }
                return pending_.size() >= count;
            },
            timeoutMs);
        std::string out = pending_.substr(0, count);
        pending_.erase(0, out.size());
        return out;
    }
    // Whatever arrives within `ms`, the loop turning.
    std::string drain(int ms) {
        QTest::qWait(ms);
        pollfd pfd{fd_, POLLIN, 0};
        while (::poll(&pfd, 1, 0) > 0) {
            char buffer[8192];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            pending_.append(buffer, std::size_t(got));
        }
        return std::exchange(pending_, std::string());
    }

private:
    bool takeLine(std::string &out) {
        const auto end = pending_.find("\r\n");
        if (end == std::string::npos)
            return false;
        out = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        return true;
    }
    int fd_;
    std::string pending_;
};

} // namespace dorv::test
