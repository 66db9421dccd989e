#pragma once
// The three load figures the operator watches during a show: CPU use of the whole computer, CPU use of
// this application and GPU use. Sampled once a second on a background thread; the figures live on the
// main thread, which is told through `changed` only when a figure actually changes.
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/Thread.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace dorv {

// A QObject only as the context of the deliveries its sampling thread queues: a delivery queued before the
// object is gone is dropped.
class SystemLoad : public QObject {
public:
    // Where the figures are read; tests point these at made-up files.
    struct Sources {
        std::string procStat = "/proc/stat";
        std::string drmRoot = "/sys/class/drm";
    };
    // Tick counters of all processors together.
    struct CpuTicks {
        std::uint64_t busy = 0;
        std::uint64_t total = 0;
    };

    explicit SystemLoad(QObject *parent = nullptr);
    SystemLoad(Sources sources, QObject *parent);
    ~SystemLoad() override; // stops and joins the sampling thread

    // Starts sampling: the first sample one second from now, then every second. A second call does
    // nothing. The first sample has no earlier counters, so the CPU figures move from the second on.
    void start();

    // Main thread only.
    double cpu() const { return cpu_; }                // whole computer, percent 0-100
    double appCpu() const { return appCpu_; }          // this process, percent of the whole computer
    std::optional<double> gpu() const { return gpu_; } // percent 0-100; nothing when no GPU figure exists
    QString tooltip() const;

    // The value rounded half away from zero, as a whole number with "%" ("46%" for 45.5).
    static QString percent(double value);

    // The aggregate "cpu" line of a /proc/stat text: busy = user + nice + system + irq + softirq + steal,
    // total = busy + idle + iowait. Nothing when the line is missing or malformed.
    static std::optional<CpuTicks> parseCpuTicks(const std::string &procStat);
    // Use between two readings in percent, clamped to 0-100. Nothing without an earlier reading or when
    // the total did not grow; a busy count that went down gives 0.
    static std::optional<double> cpuPercent(const std::optional<CpuTicks> &previous, const CpuTicks &now);
    // The largest "gpu_busy_percent" of the cards under `drmRoot` (card0, card1, ...), clamped to 0-100;
    // nothing when no card reports one.
    static std::optional<double> gpuUtilization(const std::string &drmRoot);

    // A figure changed (main thread).
    Signal<> changed;

private:
    void run();
    void sample();
    void deliver(std::optional<double> machine, std::optional<double> process, std::optional<double> gpu);

    Sources sources_;
    double cores_;
    double cpu_ = 0;
    double appCpu_ = 0;
    std::optional<double> gpu_;

    // Used by the sampling thread only.
    std::optional<CpuTicks> lastTicks_;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> lastProcess_; // (cpu, wall) nanoseconds

    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    Thread thread_;
};

} // namespace dorv
