#pragma once
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

namespace dorv::test {

// How long this process's threads stood ready to run but without a core (the kernel's run-queue delay of
// each, from /proc), from construction on: what a busy machine added to a wall-clock measure. A bound on
// wall time that allows for it stays strict on an idle machine and holds on a loaded one. Where the kernel
// does not keep the figure it reads 0, and the bound is as strict as without it.
class CoreWait {
public:
    CoreWait() : start_(read()) {}

    // The longest any one thread waited since construction (a thread started since counts from 0). A
    // thread that ended meanwhile is not counted.
    double longestSeconds() const {
        double longest = 0;
        for (const auto &[thread, waited] : read()) {
            auto before = start_.find(thread);
            longest = std::max(longest, waited - (before == start_.end() ? 0 : before->second));
        }
        return longest;
    }

private:
    static std::map<std::string, double> read() {
        std::map<std::string, double> waited;
        std::error_code error;
        for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
             it.increment(error)) {
            // "<on-cpu ns> <run-queue ns> <time slices>"
            std::ifstream stat(it->path() / "schedstat");
            unsigned long long running = 0, queued = 0;
            if (stat >> running >> queued)
                waited[it->path().filename().string()] = static_cast<double>(queued) / 1e9;
        }
        return waited;
    }

    std::map<std::string, double> start_;
};

// Wall time of `work` less the longest wait for a core of any of this process's threads meanwhile: the
// time `work` itself needed, for a bound that must hold on a busy machine too.
template <typename Work> double secondsLessCoreWait(Work &&work) {
    const CoreWait waited;
    const auto start = std::chrono::steady_clock::now();
    work();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return std::max(0.0, took - waited.longestSeconds());
}

} // namespace dorv::test
