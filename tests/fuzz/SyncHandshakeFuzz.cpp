// The first frames of a connection, as a stranger on the network sends them, against a running engine on
// 127.0.0.1: the first byte chooses an engine with a PIN or one without, the rest is written to a fresh
// connection, which then closes its sending side. Whatever arrives, the engine neither crashes nor stops
// ending the connection: every connection is closed by the engine within a bounded time.
#include "DorvCore/sync/SyncEngine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace dorv;

namespace {

class Target {
public:
    explicit Target(const std::string &pin) {
        auto settings = std::make_shared<SyncSettings>();
        settings->port = 0;
        settings->discoveryPort = 0;
        settings->pin = pin;
        settings->autoRejoin = false;
        SyncTimings timings;
        timings.helloTimeoutMs = 300;
        timings.consentTimeoutMs = 300;
        engine_ =
            SyncEngine::create({}, settings, std::make_shared<SyncStore>(std::nullopt), SyncIdentity("Fuzz", "1.0"),
                               NullSyncLog::shared(), SystemMonotonicClock::shared(), timings);
        engine_->start();
        while (engine_->listeningPort() <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Target() { engine_->dispose(); }
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;
    int port() const { return engine_->listeningPort(); }

private:
    std::shared_ptr<SyncEngine> engine_;
};

// Each input comes from a loopback address of its own: the engine refuses an address whose proofs keep
// failing, and caps the connections of one address, and later inputs must still reach the handshake.
int connectFrom(int port) {
    static std::uint32_t next = 0;
    next = next % 0xfffffe + 1;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7f000000u | next);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(std::uint16_t(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the engine closes the connection; false when it is still open after `timeoutMs`.
bool closedWithin(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, int(left)) <= 0)
            continue;
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    static Target withPin("2468");
    static Target withoutPin("");
    const Target &target = data[0] & 1 ? withPin : withoutPin;
    const int fd = connectFrom(target.port());
    if (fd < 0)
        return 0;
    for (std::size_t at = 1; at < size;) {
        const ssize_t sent = ::send(fd, data + at, size - at, MSG_NOSIGNAL);
        if (sent <= 0)
            break;
        at += std::size_t(sent);
    }
    ::shutdown(fd, SHUT_WR);
    // The engine ends a connection that has ended its side at once, and any other within its hello or
    // consent time-out: a connection it keeps has found a way past the handshake.
    if (!closedWithin(fd, 5000))
        std::abort();
    ::close(fd);
    return 0;
}
