#pragma once
// A UDP peer on loopback for the OSC server's tests. The server's feedback waits for the main thread, so
// every wait here keeps the event loop turning.
#include "../../DorvCore/composition/GridFixture.h"
#include "../../DorvCore/composition/RecordingControl.h"
#include "core/FreePort.h"

#include "DorvCore/composition/CompositionApiSnapshot.h"
#include "DorvCore/live/OscCodec.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/remote/OscHost.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace dorv::test {

// A UDP port that nothing uses right now.
inline int freeUdpPort() {
    return freeLoopbackPort(SOCK_DGRAM);
}

class UdpPeer {
public:
    // Bound to 127.0.0.1 on `port` (0: any free port).
    explicit UdpPeer(int port = 0) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(std::uint16_t(port));
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~UdpPeer() { ::close(fd_); }
    UdpPeer(const UdpPeer &) = delete;
    UdpPeer &operator=(const UdpPeer &) = delete;

    bool bound() const { return bound_; }
    int port() const { return port_; }

    void sendBytes(int port, const std::vector<std::uint8_t> &bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(std::uint16_t(port));
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    void send(int port, const OscMessage &message) { sendBytes(port, OscCodec::encode(message)); }
    // A query for the address: its one argument is the text "?".
    void query(int port, const std::string &address) { send(port, {address, {OscValue::String("?")}}); }

    // Everything received so far, decoded; a datagram that is not one message counts as "(bad)".
    std::vector<OscMessage> &received() {
        pull();
        return received_;
    }
    // Waits, the main loop turning, until `done` holds for what was received.
    bool waitFor(const std::function<bool(const std::vector<OscMessage> &)> &done, int timeoutMs = 15000) {
        return QTest::qWaitFor(
            [&] {
                pull();
                return done(received_);
            },
            timeoutMs);
    }
    bool waitForCount(std::size_t count, int timeoutMs = 15000) {
        return waitFor([count](const auto &list) { return list.size() >= count; }, timeoutMs);
    }
    bool waitForAddress(const std::string &address, int timeoutMs = 15000) {
        return waitFor([&](const auto &list) { return count(list, address) > 0; }, timeoutMs);
    }
    static std::size_t count(const std::vector<OscMessage> &list, const std::string &address) {
        std::size_t n = 0;
        for (const auto &message : list)
            n += message.address == address;
        return n;
    }

private:
    void pull() {
        pollfd pfd{fd_, POLLIN, 0};
        while (::poll(&pfd, 1, 0) > 0) {
            std::vector<std::uint8_t> buffer(65536);
            const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (got < 0)
                break;
            buffer.resize(std::size_t(got));
            auto messages = OscCodec::parse(std::span<const std::uint8_t>(buffer));
            if (messages.size() == 1)
                received_.push_back(std::move(messages.front()));
            else
                received_.push_back({"(bad)", {}});
        }
    }
    int fd_;
    int port_ = 0;
    bool bound_ = false;
    std::vector<OscMessage> received_;
};

// The application as the server sees it: a recording grid of two layers and three columns, a
// snapshot with a name for every layer, column and cell, the commit times and a slave switch.
class FakeApp : public OscApp {
public:
    FakeApp() {
        control.grid = makeGrid(2, 3);
        snapshot.emplace();
        snapshot->master = 100;
        for (int c = 1; c <= 3; ++c) {
            CompositionApiColumn column;
            column.number = c;
            column.name = "Coluna " + std::to_string(c);
            snapshot->columns.push_back(column);
        }
        for (int l = 1; l <= 2; ++l) {
            CompositionApiLayer layer;
            layer.number = l;
            layer.name = "Camada " + std::to_string(l);
            for (int c = 1; c <= 3; ++c) {
                CompositionApiCell cell;
                cell.column = c;
                cell.name = "clipe " + std::to_string(l) + "." + std::to_string(c);
                layer.cells.push_back(cell);
            }
            snapshot->layers.push_back(layer);
        }
    }

    bool isSlave() const override { return slave.load(); }
    CompositionControl &compositionControl() override { return control; }
    void commitPending() override { commitTimes.push_back(Clock::seconds()); }
    std::optional<CompositionApiSnapshot> compositionSnapshot() override { return snapshot; }

    // Main thread only, like every call of the server.
    RecordingControl control;
    std::optional<CompositionApiSnapshot> snapshot;
    std::vector<double> commitTimes;
    std::atomic<bool> slave{false};
};

class LogLines {
public:
    void add(const std::string &line) {
        std::lock_guard guard(lock_);
        lines_.push_back(line);
    }
    std::size_t count(const std::string &line) const {
        std::lock_guard guard(lock_);
        return std::size_t(std::count(lines_.begin(), lines_.end(), line));
    }
    std::vector<std::string> all() const {
        std::lock_guard guard(lock_);
        return lines_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

} // namespace dorv::test
