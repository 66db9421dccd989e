// The control API under load, as ratios: HTTP requests per second from 8 concurrent clients (one request
// per connection, half /tally, half /api) against 8 clients polling at 60 fps, with the main thread's
// busy share at that load; the state document of 100 inputs against one 50 ms UI tick; tally and
// activators of 100 inputs against the 100 ms push. Run under a display (xvfb-run).
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/remote/ApiViewModel.h"
#include "SarvondelStudio/remote/RemoteController.h"
#include "SarvondelStudio/remote/RemoteShow.h"
#include "SarvondelStudio/remote/VmixState.h"
#include "core/FreePort.h"

#include <QApplication>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

using namespace dorv;
using Clock = std::chrono::steady_clock;

namespace {

int freePort() {
    return dorv::test::freeLoopbackPort(SOCK_STREAM);
}

// One GET on a fresh connection. Without a Connection header the read loop ends only when the
// server closes the socket, so each request waits for that close. A failed connect counts as a
// failure.
bool request(int port, const std::string &target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    const std::string text = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[16384];
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, std::size_t(got));
    ::close(fd);
    // A prefix test: true only when the answer starts with a 200 status line. An empty answer
    // after an early close counts as failed.
    return answer.rfind("HTTP/1.1 200", 0) == 0;
}

// Counts only the calling thread's CPU time. Called from main, the busy share is the main thread's
// and not the client threads'.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Wall-clock milliseconds per call, averaged over `rounds`, which must be above zero.
template <class F> double averageMs(F work, int rounds) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    AppSettings settings;
    settings.apiHttpPort = freePort();
    settings.apiTcpPort = freePort();
    MainViewModel vm(settings);
    // With 100 inputs loaded before serving, /api and the state documents below all carry 100
    // inputs.
    for (int i = 0; i < 100; ++i)
        vm.inputs().addLiveInput(MediaItem::fromSolidColor("#FF2040A0", "Entrada " + std::to_string(i + 1)), false);
    const int port = int(settings.apiHttpPort);

    // HTTP throughput with 8 clients for a few seconds, the main loop turning here.
    const double seconds = 4;
    std::atomic<bool> run{true};
    std::atomic<long> done{0}, failed{0};
    std::vector<std::thread> clients;
    const double cpuStart = threadCpuSeconds();
    const auto wallStart = Clock::now();
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            // The parity of n + c alternates each client's targets and staggers neighbours: at n =
            // 0, client 0 asks /api and client 1 asks /tally.
            for (long n = 0; run.load(); ++n)
                (request(port, (n + c) % 2 ? "/tally" : "/api") ? done : failed)++;
        });
    // Requests are answered only while this loop turns the event loop; a plain sleep here would
    // stall all eight clients.
    while (Clock::now() - wallStart < std::chrono::duration<double>(seconds))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    run = false;
    // Taken at the stop, so requests still in flight fall outside the timed window.
    const long counted = done;
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const double cpu = threadCpuSeconds() - cpuStart;
    // The clients end after their current request; keep serving it meanwhile.
    std::atomic<bool> joined{false};
    // Joining on the main thread would stop event processing. The clients' last requests would
    // then go unanswered and the joins would never return.
    std::thread joiner([&] {
        for (auto &t : clients)
            t.join();
        joined = true;
    });
    while (!joined)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    joiner.join();
    // The 480 is 8 clients at 60 requests a second each.
    const double perSecond = double(counted) / wall;
    std::printf("HTTP, 8 clients, half /tally half /api, 100 inputs: %.0f requests/s (%ld failed) = %.2f x the "
                "480/s of 8 clients at 60 fps; main thread busy %.0f%% of the time\n",
                perSecond, long(failed), perSecond / 480.0, 100.0 * cpu / wall);

    const RemoteShow &show = vm.remote().show();
    const double xmlMs = averageMs([&] { (void)VmixState::buildXml(show); }, 200);
    // An average of 0.5 ms, for example, prints 0.0100 of the tick.
    std::printf("state document, 100 inputs: %.3f ms = %.4f of one 50 ms UI tick\n", xmlMs, xmlMs / 50.0);
    const double pushMs = averageMs(
        [&] {
            // One snapshot per round is shared by tally and activators, so the composition is read
            // once for both.
            const auto snapshot = VmixState::compositionSnapshot(show);
            (void)VmixState::tally(show, snapshot);
            (void)VmixState::activators(show, snapshot);
        },
        1000);
    std::printf("tally + activators, 100 inputs: %.4f ms = %.5f of the 100 ms push\n", pushMs, pushMs / 100.0);

    bool finished = false;
    // Shutdown finishes through the callback while events are processed. After 30 s the loop gives
    // up, and the exit status is 0 either way.
    vm.shutdown([&] { finished = true; });
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!finished && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return 0;
}
