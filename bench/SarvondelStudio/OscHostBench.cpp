// The OSC server end to end on loopback, printed as ratios:
//  - fader commands per second through the socket, the receiving thread and the main thread, against
//    eight layers of faders moved at 60 updates per second (480/s);
//  - the time a configured destination waits for the whole state of a full grid (16 layers x 100
//    columns), paced by the server's per-tick bound, against the 10 s between two full states.
#include "../../tests/DorvCore/composition/GridFixture.h"
#include "../../tests/DorvCore/composition/RecordingControl.h"
#include "BenchSettings.h"

#include "DorvCore/composition/CompositionApiSnapshot.h"
#include "DorvCore/live/OscCodec.h"
#include "DorvCore/live/ResolumeOscMap.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/remote/OscHost.h"

#include <QApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

using namespace dorv;

namespace {

class BenchApp : public OscApp {
public:
    // Returns false in every case, so the host is never treated as a slave during these runs.
    bool isSlave() const override { return false; }
    // The recording control stores each command the host applies in calls, which the command test
    // counts and then clears.
    CompositionControl &compositionControl() override { return control; }
    // Left empty, so nothing extra runs after commands.
    void commitPending() override {}
    // Returns the full grid set in main, which the host turns into the state sent to a
    // destination.
    std::optional<CompositionApiSnapshot> compositionSnapshot() override { return snapshot; }
    test::RecordingControl control;
    std::optional<CompositionApiSnapshot> snapshot;
};

// Builds 100 columns and 16 layers of 100 cells each, 1,600 named cells in all, numbered from 1 on
// every axis.
CompositionApiSnapshot fullGrid() {
    CompositionApiSnapshot snapshot;
    for (int c = 1; c <= 100; ++c) {
        CompositionApiColumn column;
        column.number = c;
        column.name = "Coluna " + std::to_string(c);
        snapshot.columns.push_back(column);
    }
    for (int l = 1; l <= 16; ++l) {
        CompositionApiLayer layer;
        layer.number = l;
        for (int c = 1; c <= 100; ++c) {
            CompositionApiCell cell;
            cell.column = c;
            cell.name = "clipe " + std::to_string(l) + "." + std::to_string(c);
            layer.cells.push_back(cell);
        }
        snapshot.layers.push_back(layer);
    }
    return snapshot;
}

// sin_port stays zero from value initialisation, so bind picks a free loopback port, and
// getsockname reads that port back into port.
int udpSocket(int &port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    // 8 << 20 asks for an 8 MiB receive buffer, so a burst of datagrams or a full state can queue
    // while the main loop is busy; the system may grant less.
    const int size = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return fd;
}

// Turns the main loop until `done` or the time-out.
template <class F> void waitFor(F done, double seconds) {
    // The wait ends either when done() returns true or at the deadline; the caller is not told
    // which one ended it.
    const double deadline = Clock::seconds() + seconds;
    // Each turn serves events for at most 5 ms before done() is checked again.
    while (!done() && Clock::seconds() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int freePort() {
    int port = 0;
    ::close(udpSocket(port));
    return port;
}

} // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    auto app = std::make_shared<BenchApp>();
    app->control.grid = test::makeGrid(16, 100);
    app->snapshot = fullGrid();

    // Commands: sent in bursts the socket buffer holds, each burst waited for.
    {
        OscHost host(app, [](const std::string &) {});
        const int port = freePort();
        // The port the host listens on comes from freePort.
        host.start(port, std::nullopt, 7001);
        int clientPort = 0;
        const int client = udpSocket(clientPort);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(std::uint16_t(port));
        const int total = int(benchSetting("OSC_BENCH_COMMANDS", 20000));
        const double start = Clock::seconds();
        int sent = 0;
        // At most 200 datagrams are sent per burst, then the loop waits until the control has
        // recorded that many calls, so the sender never gets far ahead of the receiver.
        while (sent < total) {
            int burst = 0;
            for (; burst < 200 && sent < total; ++burst, ++sent) {
                // Layers cycle 1 to 8 and opacity steps in hundredths; for example, sent 257 sets
                // layer 2 to 0.57.
                const auto packet =
                    OscCodec::encode({"/composition/layers/" + std::to_string(sent % 8 + 1) + "/video/opacity",
                                      {OscValue::Float(float(sent % 100) / 100)}});
                ::sendto(client, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            }
            waitFor([&] { return int(app->control.calls.size()) >= burst; }, 10);
            // Calls are cleared after each burst, so the next wait counts only the new burst.
            app->control.calls.clear();
        }
        const double seconds = Clock::seconds() - start;
        // The time includes the waits between bursts; for example, 20,000 commands in 4 s give
        // 5,000/s and a ratio of 10.4 against 480/s.
        const double perSecond = total / seconds;
        std::printf("OSC fader commands: %.0f/s end to end; need 480/s (8 layers at 60 Hz): ratio %.1f\n", perSecond,
                    perSecond / 480);
        ::close(client);
    }

    // Full state to a configured destination.
    {
        int listenerPort = 0;
        const int listener = udpSocket(listenerPort);
        // The expected count is the number of messages the map builds for the whole grid.
        const std::size_t stateSize = ResolumeOscMap::state(*app->snapshot).size();
        OscHost host(app, [](const std::string &) {});
        // The clock starts before host.start, so the host's start-up is included in the delivery
        // time.
        const double start = Clock::seconds();
        host.start(freePort(), "127.0.0.1", listenerPort);
        std::size_t received = 0;
        std::vector<char> buffer(65536);
        waitFor(
            [&] {
                pollfd pfd{listener, POLLIN, 0};
                // A poll timeout of 0 means queued datagrams are drained without blocking; each
                // datagram counts as one message, read into a 64 KiB buffer.
                while (::poll(&pfd, 1, 0) > 0 && ::recv(listener, buffer.data(), buffer.size(), 0) > 0)
                    ++received;
                return received >= stateSize;
            },
            60);
        const double seconds = Clock::seconds() - start;
        std::printf("OSC full state of %zu messages (16 x 100 grid) delivered in %.2f s, paced: %.2f of the 10 s "
                    "between full states (received %zu)\n",
                    stateSize, seconds, seconds / 10, received);
        ::close(listener);
    }
    return 0;
}
