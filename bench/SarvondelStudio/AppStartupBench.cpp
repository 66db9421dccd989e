// The program as the operator starts it, on a private X server: how long until the main window is shown,
// and how much of one core the main thread of an idle window with a switcher project uses over 10 s
// (goal: below 2 %). Prints the figures and their ratio to the goal.
#include "../../tests/SarvondelStudio/app/ProgramHarness.h"
#include "BenchSettings.h"

#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace dorv::test;
using Clock = std::chrono::steady_clock;

namespace {
// utime + stime of one thread, in clock ticks.
long long threadTicks(int pid, int tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::stoll(field);
        if (index == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return utime + stime;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int rounds = int(benchSetting("DORV_BENCH_ROUNDS", 3));
    double idleSeconds = benchSetting("DORV_BENCH_IDLE_SECONDS", 10);
    double bestStart = 1e9;
    double worstIdle = 0;
    for (int round = 0; round < rounds; ++round) {
        ProgramHarness harness;
        if (!harness.displayReady()) {
            std::fprintf(stderr, "no private X server (Xvfb)\n");
            return 1;
        }
        auto begin = Clock::now();
        if (!harness.start({ProgramHarness::programPath().string()})) {
            std::fprintf(stderr, "the program did not start\n");
            return 1;
        }
        auto window = harness.waitWindow(
            [](const TopWindow &w) {
                return w.name.rfind("Sarvondel Studio ", 0) == 0 && w.name.find(" · ") != std::string::npos;
            },
            std::chrono::seconds(120));
        if (!window) {
            std::fprintf(stderr, "no main window\n");
            return 1;
        }
        double startSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
        bestStart = std::min(bestStart, startSeconds);
        // Let the start-up settle (first paints, the load sampler's first second), then measure.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        long long before = threadTicks(harness.pid(), harness.pid());
        auto from = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        long long after = threadTicks(harness.pid(), harness.pid());
        double wall = std::chrono::duration<double>(Clock::now() - from).count();
        double share = double(after - before) / double(sysconf(_SC_CLK_TCK)) / wall;
        worstIdle = std::max(worstIdle, share);
        std::printf("round %d: main window after %.2f s; idle main thread %.2f %% of one core\n", round + 1,
                    startSeconds, share * 100);
        harness.stop(SIGTERM, std::chrono::seconds(60));
    }
    std::printf("start-up to main window shown: best %.2f s\n", bestStart);
    std::printf("idle main thread (switcher project, %.0f s): worst %.2f %% of one core = %.2f × the 2 %% goal\n",
                idleSeconds, worstIdle * 100, worstIdle * 100 / 2.0);
    return 0;
}
