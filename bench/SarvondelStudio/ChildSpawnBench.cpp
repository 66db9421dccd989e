// Starting a child while the application holds a large, touched heap and many threads, against starting it
// from a small one: the time `ChildProcess::launch` takes, printed as the ratio large / small (near 1 when
// starting copies nothing of the application). DORV_BENCH_HEAP_MB sets the large heap (1024 MB by default),
// DORV_BENCH_STARTS the number of children started per side (40 by default).
#include "SarvondelStudio/encoding/ChildProcess.h"

#include "BenchSettings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace dorv;

namespace {

// The median time of `count` launches of /bin/true, each awaited before the next.
double medianLaunchSeconds(int count) {
    std::vector<double> times;
    ChildProcess::Options o;
    o.program = "/bin/true";
    for (int i = 0; i < count; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto child = ChildProcess::launch(o);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        child->waitFor(10);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    const int starts = int(benchSetting("DORV_BENCH_STARTS", 40));
    const std::size_t heapBytes = std::size_t(benchSetting("DORV_BENCH_HEAP_MB", 1024)) << 20;
    medianLaunchSeconds(3); // the spawning thread and the program's pages are made before timing
    const double small = medianLaunchSeconds(starts);

    // A large resident heap, and threads that keep touching it as a busy application does.
    std::unique_ptr<char[]> heap(new char[heapBytes]);
    std::memset(heap.get(), 1, heapBytes);
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 8; ++t)
        busy.emplace_back([&, t] {
            std::size_t at = std::size_t(t) * 4096;
            while (!stop.load(std::memory_order_relaxed)) {
                heap[at % heapBytes] += 1;
                at += 8 * 4096;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    const double large = medianLaunchSeconds(starts);
    stop = true;
    for (auto &t : busy)
        t.join();

    std::printf("child start: %.3f ms with a small heap, %.3f ms with %zu MB resident and 8 busy threads; "
                "ratio %.2f (near 1: nothing of the application is copied)\n",
                small * 1000.0, large * 1000.0, heapBytes >> 20, large / small);
    return 0;
}
