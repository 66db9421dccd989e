/*
 * Samples three load figures once a second on a worker thread: whole-machine CPU from the tick
 * counters in a /proc/stat text, this process's CPU share from its CPU clock against a raw
 * monotonic clock, and GPU use from each DRM card's busy file. run sleeps on the condition
 * variable until each deadline, sample turns two readings into percentages using state that only
 * the worker touches, and the result is queued to the object's thread, where deliver stores it.
 * The destructor sets stopping_ under the lock and notifies, so the wait ends at once, before it
 * joins.
 */
#include "SarvondelStudio/foundation/SystemLoad.h"

#include <QMetaObject>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace dorv {

namespace {

// An unreadable file gives an empty text, which callers treat as no reading: no "cpu " line, or no
// number to parse.
std::string readSmallFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::uint64_t nanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    // Example: 2 s and 500 ns give 2000000500.
    return std::uint64_t(now.tv_sec) * 1000000000ull + std::uint64_t(now.tv_nsec);
}

} // namespace

SystemLoad::SystemLoad(QObject *parent) : SystemLoad(Sources(), parent) {}

SystemLoad::SystemLoad(Sources sources, QObject *parent)
    : QObject(parent), sources_(std::move(sources)),
      cores_(std::max(1.0, static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN)))) {}

SystemLoad::~SystemLoad() {
    {
        std::lock_guard guard(lock_);
        // Setting the flag under the lock means run cannot test the predicate, miss the flag and
        // then sleep through the notify.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void SystemLoad::start() {
    if (thread_.joinable())
        return;
    thread_ = startThread("Dorv system load", ThreadQos::utility, [this] { run(); });
}

void SystemLoad::run() {
    // The first sample comes one second after start, not at once.
    auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::unique_lock guard(lock_);
    while (!stopping_) {
        // The predicate makes spurious wakeups wait again; only a set stopping_ returns true
        // before the deadline.
        if (wake_.wait_until(guard, next, [this] { return stopping_; }))
            break;
        // The lock is released while files are read, so the destructor can set stopping_ without
        // waiting; the next wait sees the flag.
        guard.unlock();
        sample();
        guard.lock();
        // Stepping the deadline, rather than taking now plus one second, keeps the period from
        // drifting by the time each sample takes.
        next += std::chrono::seconds(1);
        // After a long stall (a suspended machine), sample again one second from now.
        if (next < std::chrono::steady_clock::now())
            next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
}

void SystemLoad::sample() {
    std::optional<double> machine;
    if (auto ticks = parseCpuTicks(readSmallFile(sources_.procStat))) {
        machine = cpuPercent(lastTicks_, *ticks);
        lastTicks_ = ticks; // kept also when this sample gives no figure
    }

    std::uint64_t cpuTime = nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    std::uint64_t wall = nanoseconds(CLOCK_MONOTONIC_RAW);
    std::optional<double> process;
    // With no earlier reading, no elapsed wall time or a CPU clock that went back, there is no
    // figure; this also avoids a division by zero and an unsigned wrap. Example: 0.4 s of CPU over
    // 1 s of wall time on 4 cores gives 0.4 / 1 / 4 * 100 = 10%.
    if (lastProcess_ && wall > lastProcess_->second && cpuTime >= lastProcess_->first) {
        double share = double(cpuTime - lastProcess_->first) / double(wall - lastProcess_->second) / cores_ * 100.0;
        process = std::clamp(share, 0.0, 100.0);
    }
    lastProcess_ = std::make_pair(cpuTime, wall);

    // An empty result is passed on as it is, so deliver can clear an earlier GPU figure.
    std::optional<double> gpu = gpuUtilization(sources_.drmRoot);
    // Queued to this object: dropped by Qt if the object is gone before it runs.
    QMetaObject::invokeMethod(
        this, [this, machine, process, gpu] { deliver(machine, process, gpu); }, Qt::QueuedConnection);
}

// Runs on the object's thread. A missing CPU figure keeps the last stored one, but a missing GPU
// figure replaces it with nothing.
void SystemLoad::deliver(std::optional<double> machine, std::optional<double> process, std::optional<double> gpu) {
    bool moved = false;
    if (machine && *machine != cpu_) {
        cpu_ = *machine;
        moved = true;
    }
    if (process && *process != appCpu_) {
        appCpu_ = *process;
        moved = true;
    }
    // Optional comparison: two empties are equal, and an empty against a value counts as a change.
    if (gpu != gpu_) {
        gpu_ = gpu;
        moved = true;
    }
    if (moved)
        changed.emit();
}

QString SystemLoad::tooltip() const {
    return QStringLiteral("CPU: uso total do computador (o Sarvondel Studio usa ") + percent(appCpu_) +
           QStringLiteral("). GPU: uso da placa de vídeo. Amarelo a partir de 70% e vermelho a partir de 90%: "
                          "perto do limite, o vídeo pode engasgar.");
}

QString SystemLoad::percent(double value) {
    // NaN and infinities become 0, and the clamp keeps the cast to long long in range. std::round
    // rounds halves away from zero: -2.5 gives -3.
    double rounded = std::isfinite(value) ? std::round(value) : 0.0;
    rounded = std::clamp(rounded, -1e15, 1e15);
    return QString::number(static_cast<long long>(rounded)) + QLatin1Char('%');
}

std::optional<SystemLoad::CpuTicks> SystemLoad::parseCpuTicks(const std::string &procStat) {
    std::istringstream lines(procStat);
    for (std::string line; std::getline(lines, line);) {
        // A prefix test on "cpu " with its space, so the per-processor lines "cpu0", "cpu1"...
        // never match.
        if (line.rfind("cpu ", 0) != 0)
            continue;
        std::vector<std::uint64_t> fields;
        const char *at = line.data() + 4;
        const char *end = line.data() + line.size();
        while (at < end) {
            while (at < end && *at == ' ')
                ++at;
            if (at == end)
                break;
            std::uint64_t value = 0;
            // Any character that does not start a number, such as a trailing '\r', or a value too
            // large for 64 bits, rejects the whole line.
            auto [next, error] = std::from_chars(at, end, value);
            if (error != std::errc())
                return std::nullopt;
            fields.push_back(value);
            at = next;
        }
        // Fields past the eighth are ignored; fields five to eight that are missing count as 0.
        if (fields.size() < 4)
            return std::nullopt;
        auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : 0; };
        // user nice system idle iowait irq softirq steal (guest time is already part of user)
        CpuTicks ticks;
        // Example: user 100, nice 0, system 50, idle 800, iowait 10, irq 5, softirq 5, steal 0
        // give busy 160 and total 970.
        ticks.busy = field(0) + field(1) + field(2) + field(5) + field(6) + field(7);
        ticks.total = ticks.busy + field(3) + field(4);
        return ticks;
    }
    return std::nullopt;
}

std::optional<double> SystemLoad::cpuPercent(const std::optional<CpuTicks> &previous, const CpuTicks &now) {
    // A total that stayed equal gives no elapsed ticks; one that went down means the counters
    // restarted.
    if (!previous || now.total <= previous->total)
        return std::nullopt;
    // The unsigned difference is cast to signed, so a busy count that dropped goes negative and
    // clamps to 0. Example: 160/970 followed by 260/1370 gives 100 / 400 = 25%.
    double busy = double(static_cast<std::int64_t>(now.busy - previous->busy));
    double total = double(now.total - previous->total);
    return std::clamp(busy / total * 100.0, 0.0, 100.0);
}

std::optional<double> SystemLoad::gpuUtilization(const std::string &drmRoot) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::optional<double> largest;
    // Any iteration error, a missing drmRoot included, ends the scan with what was found so far.
    for (fs::directory_iterator it(drmRoot, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        // Cards only ("card0"), not their connectors ("card0-HDMI-A-1").
        if (name.size() <= 4 || name.rfind("card", 0) != 0 ||
            !std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::string text = readSmallFile((it->path() / "device" / "gpu_busy_percent").string());
        std::int64_t value = 0;
        auto begin = text.data(), stop = text.data() + text.size();
        while (begin < stop && *begin == ' ')
            ++begin;
        // Only the leading number is read, so a trailing newline is ignored; a negative value
        // parses and then clamps to 0.
        auto [next, parseError] = std::from_chars(begin, stop, value);
        if (parseError != std::errc() || next == begin)
            continue;
        double clamped = std::clamp(double(value), 0.0, 100.0);
        // Example: card0 at 12 and card1 at 80 give 80.
        largest = largest ? std::max(*largest, clamped) : clamped;
    }
    return largest;
}

} // namespace dorv
