// The sync engine against its limits, printed as ratios (below 1 is within the limit unless said):
//  1. the clock offset a slave measures over loopback, its error against 1 ms, with the slave's clock
//     set 5000 ms ahead;
//  2. publishEvent on the master to applyEvent on the slave's host, the 99th percentile against one
//     frame at 60 fps (16.7 ms);
//  3. a media copy through the file channel (key check and fsync included) against the plain path of the
//     same bytes: a file read into a loopback socket and written out by recv/write/fsync (at least 0.8
//     is the goal: the copy's rate over the plain one).
// Usage: SyncEngineBench [copy MiB, default 1024] [copy rounds, default 3] [clock|events|copy: only that]
#include "DorvCore/sync/FileKey.h"
#include "DorvCore/sync/SyncEngine.h"
#include "tests/DorvCore/sync/HostMainThread.h"
#include "tests/support/core/NullSyncHost.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace dorv;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class BenchHost final : public test::NullSyncHost {
public:
    void post(std::function<void()> work) override { main_.post(std::move(work)); }
    void applyProjection(const std::shared_ptr<ProjectionUpdate> &update) override {
        std::lock_guard guard(recordMutex);
        projected.clear();
        for (const auto &item : update->projection.items)
            projected.push_back(item->path);
    }
    void applyEvent(const SyncEvent &event, double) override {
        std::lock_guard guard(recordMutex);
        arrived.emplace_back(event.eventSeq, Clock::now());
    }

    std::mutex recordMutex;
    std::vector<std::pair<std::int64_t, Clock::time_point>> arrived;
    std::vector<std::string> projected;

private:
    test::HostMainThread main_;
};

struct SkewedClock final : MonotonicClock {
    double skew = 0;
    double nowMs() const override { return SystemMonotonicClock::shared().nowMs() + skew; }
};

// The engines' log lines with the time each was written, to show where a copy spends its time.
class TimedLog final : public SyncLog {
public:
    void write(const std::string &line) override {
        std::lock_guard guard(mutex_);
        lines_.emplace_back(Clock::now(), line);
    }
    // When the first line holding `text` was written.
    std::optional<Clock::time_point> when(const std::string &text) {
        std::lock_guard guard(mutex_);
        for (const auto &[at, line] : lines_)
            if (line.find(text) != std::string::npos)
                return at;
        return std::nullopt;
    }
    void clear() {
        std::lock_guard guard(mutex_);
        lines_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, std::string>> lines_;
};

TimedLog timedLog;

struct Side {
    Side(const std::string &name, const MonotonicClock &clock, std::shared_ptr<SyncStore> given = nullptr,
         std::string media = {}) {
        settings->pin = "2468";
        settings->machineName = name;
        settings->port = 0;
        settings->discoveryPort = 0;
        settings->mediaFolder = std::move(media);
        if (given)
            store = given;
        engine = SyncEngine::create(host, settings, store, SyncIdentity(name, "1.0"), timedLog, clock);
        engine->start();
        waitFor([&] { return engine->listeningPort() > 0; }, 10000);
    }
    ~Side() { engine->dispose(); }
    std::shared_ptr<BenchHost> host = std::make_shared<BenchHost>();
    std::shared_ptr<SyncSettings> settings = std::make_shared<SyncSettings>();
    std::shared_ptr<SyncStore> store = std::make_shared<SyncStore>(std::nullopt);
    std::shared_ptr<SyncEngine> engine;
};

bool linkSides(Side &master, Side &slave) {
    slave.engine->connectAsSlave("127.0.0.1:" + std::to_string(master.engine->listeningPort()));
    return waitFor(
        [&] {
            return slave.engine->status().role == SyncRole::slave && master.engine->status().role == SyncRole::master &&
                   slave.engine->status().connected;
        },
        20000);
}

void clockOffset() {
    SkewedClock skewed;
    skewed.skew = 5000;
    Side master("Master", SystemMonotonicClock::shared());
    Side slave("Slave", skewed);
    if (!linkSides(master, slave)) {
        std::printf("clock offset: link failed\n");
        return;
    }
    // Four pongs a second; the estimate settles on the best round trip within a few seconds.
    waitFor([&] { return slave.engine->status().clockQuality != "medindo"; }, 20000);
    std::this_thread::sleep_for(std::chrono::seconds(8));
    std::vector<double> errors;
    for (int i = 0; i < 50; ++i) {
        const double measured = slave.engine->masterNow() - slave.engine->now();
        errors.push_back(std::fabs(measured + 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double worst = *std::max_element(errors.begin(), errors.end());
    std::printf("clock offset error over loopback: %.4f ms (rtt %.3f ms); ratio to 1 ms: %.4f\n", worst,
                slave.engine->status().rttMs, worst / 1.0);
}

void eventLatency() {
    Side master("Master", SystemMonotonicClock::shared());
    Side slave("Slave", SystemMonotonicClock::shared());
    if (!linkSides(master, slave)) {
        std::printf("event latency: link failed\n");
        return;
    }
    auto doc = std::make_shared<SyncDocument>();
    doc->name = "Show";
    master.engine->publishDocument(doc);
    waitFor([&] { return slave.engine->status().phase == SyncPhase::ready; }, 10000);
    // Events seq 1..n are sent at about 30 per second, as an operator's fastest cuts and API bursts.
    const int count = 600;
    std::vector<Clock::time_point> sent(count + 1);
    for (int i = 1; i <= count; ++i) {
        sent[std::size_t(i)] = Clock::now();
        master.engine->publishEvent(SyncEvent(SyncEventKind::take));
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    waitFor(
        [&] {
            std::lock_guard guard(slave.host->recordMutex);
            return slave.host->arrived.size() >= std::size_t(count);
        },
        20000);
    std::vector<double> latencies;
    {
        std::lock_guard guard(slave.host->recordMutex);
        for (const auto &[seq, at] : slave.host->arrived)
            if (seq >= 1 && seq <= count)
                latencies.push_back(std::chrono::duration<double, std::milli>(at - sent[std::size_t(seq)]).count());
    }
    if (latencies.empty()) {
        std::printf("event latency: nothing arrived\n");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    const double p99 = latencies[std::min(latencies.size() - 1, std::size_t(double(latencies.size()) * 0.99))];
    std::printf("publishEvent -> applyEvent: %zu of %d, p50 %.3f ms, p99 %.3f ms; p99 ratio to 16.7 ms: %.4f\n",
                latencies.size(), count, latencies[latencies.size() / 2], p99, p99 / 16.7);
}

// 256 KiB on page boundaries, as cat and dd allocate theirs: the system copies aligned bytes from and to
// files much faster than bytes at an odd address, and the peer must not be handicapped by its buffer.
class PageBuffer {
public:
    PageBuffer() : bytes_(static_cast<char *>(std::aligned_alloc(4096, 256 * 1024))) {}
    ~PageBuffer() { std::free(bytes_); }
    PageBuffer(const PageBuffer &) = delete;
    PageBuffer &operator=(const PageBuffer &) = delete;
    char *data() { return bytes_; }
    std::size_t size() const { return 256 * 1024; }

private:
    char *bytes_;
};

// The plain path: read the file, send it over a loopback socket, the other side recv/write/fsync.
double plainCopySeconds(const std::string &source, const std::string &target) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    const auto start = Clock::now();
    Clock::time_point received;
    std::thread sender([&] {
        int out = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(out, reinterpret_cast<sockaddr *>(&address), sizeof address);
        int in = ::open(source.c_str(), O_RDONLY);
        PageBuffer buffer;
        for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) > 0;)
            for (ssize_t at = 0; at < got;) {
                const ssize_t sent = ::send(out, buffer.data() + at, std::size_t(got - at), MSG_NOSIGNAL);
                if (sent <= 0)
                    break;
                at += sent;
            }
        ::close(in);
        ::close(out);
    });
    int connection = ::accept(listener, nullptr, nullptr);
    int file = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    PageBuffer buffer;
    for (ssize_t got; (got = ::recv(connection, buffer.data(), buffer.size(), 0)) > 0;)
        if (::write(file, buffer.data(), std::size_t(got)) != got)
            break;
    received = Clock::now();
    ::fsync(file);
    ::close(file);
    ::close(connection);
    sender.join();
    ::close(listener);
    const double total = msSince(start) / 1000;
    std::printf("  plain phases: %.3f s sending, %.3f s flush\n",
                std::chrono::duration<double>(received - start).count(),
                total - std::chrono::duration<double>(received - start).count());
    return total;
}

// Reads the whole file, so that both paths start with its pages in memory: the file server drops the
// pages it has sent, and neither path may find the file colder than the other.
void warm(const std::string &path) {
    int in = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(1024 * 1024);
    while (::read(in, buffer.data(), buffer.size()) > 0) {
    }
    ::close(in);
}

// One copy through the engines, from publication to the slave playing its own copy.
double syncCopySeconds(const std::string &source, const std::string &key, std::int64_t size, const fs::path &media) {
    // The master plays the file under a path the slave cannot see, so the slave copies it.
    const std::string remote = "/nonexistent-" + Uuid::random().toString() + "/clip.mov";
    auto slaveStore = std::make_shared<SyncStore>(std::nullopt);
    auto masterStore = std::make_shared<SyncStore>(std::nullopt);
    auto record = masterStore->partner(slaveStore->nodeId(), "Slave", "Linux");
    record->projections = {ProjectionEntry{"File|x||", remote, source}};
    masterStore->data().lastPartnerId = slaveStore->nodeId();
    Side master("Master", SystemMonotonicClock::shared(), masterStore);
    Side slave("Slave", SystemMonotonicClock::shared(), slaveStore, media.string());
    if (!linkSides(master, slave))
        return -1;
    auto doc = std::make_shared<SyncDocument>();
    doc->name = "Show";
    SyncItem clip;
    clip.kind = MediaKind::file;
    clip.name = "clip";
    clip.path = remote;
    doc->items = {clip};
    SyncFileRef ref;
    ref.path = remote;
    ref.name = "clip.mov";
    ref.size = size;
    ref.key = key;
    doc->files = {ref};
    const std::string slaveMedia = media.string();
    timedLog.clear();
    const auto start = Clock::now();
    master.engine->publishDocument(doc);
    const bool done = waitFor(
        [&] {
            std::lock_guard guard(slave.host->recordMutex);
            return slave.host->projected.size() == 1 && slave.host->projected.front().rfind(slaveMedia, 0) == 0;
        },
        600000);
    if (!done)
        return -1;
    const double total = msSince(start) / 1000;
    const auto began = timedLog.when("copiando ");
    const auto sent = timedLog.when("arquivo enviado");
    const auto copied = timedLog.when("copiado: ");
    if (began && sent && copied) {
        auto seconds = [](Clock::time_point from, Clock::time_point to) {
            return std::chrono::duration<double>(to - from).count();
        };
        std::printf("  sync phases: %.3f s to the copy's start, %.3f s sending, %.3f s flush and check, %.3f s to "
                    "the projection\n",
                    seconds(start, *began), seconds(*began, *sent), seconds(*sent, *copied),
                    total - seconds(start, *copied));
    }
    return total;
}

void mediaCopy(std::int64_t mib, int rounds) {
    const fs::path dir = fs::temp_directory_path() / ("dorv-sync-bench-" + Uuid::random().toString());
    fs::create_directories(dir / "master");
    const std::string source = (dir / "master" / "clip.mov").string();
    {
        std::ofstream out(source, std::ios::binary);
        std::vector<char> block(1024 * 1024);
        for (std::int64_t i = 0; i < mib; ++i) {
            for (std::size_t j = 0; j < block.size(); j += 64)
                block[j] = char(i + std::int64_t(j));
            out.write(block.data(), std::streamsize(block.size()));
        }
    }
    const std::int64_t size = mib * 1024 * 1024;
    const std::string key = FileKey::computePath(source);
    // Both paths write a new file of the same size in the same folder and flush it; every run starts
    // with the source read through once; the order alternates from round to round, so neither path
    // always follows the other's flush.
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double plain = 0;
        double synced = 0;
        for (int turn = 0; turn < 2; ++turn) {
            // The removal of the previous copy settles on the disk before the next one starts.
            ::sync();
            std::this_thread::sleep_for(std::chrono::seconds(3));
            warm(source);
            if ((turn == 0) == (round % 2 == 0)) {
                plain = plainCopySeconds(source, (dir / "plain").string());
                fs::remove(dir / "plain");
            } else {
                synced = syncCopySeconds(source, key, size, dir / "slave");
                fs::remove_all(dir / "slave");
            }
        }
        if (synced <= 0) {
            std::printf("media copy round %d: did not finish\n", round + 1);
            continue;
        }
        const double mibs = double(mib);
        ratios.push_back(plain / synced);
        std::printf("media copy of %lld MiB, round %d (%s first): sync %.1f MiB/s, plain %.1f MiB/s; ratio %.3f\n",
                    static_cast<long long>(mib), round + 1, round % 2 == 0 ? "plain" : "sync", mibs / synced,
                    mibs / plain, plain / synced);
    }
    fs::remove_all(dir);
    if (ratios.empty())
        return;
    std::sort(ratios.begin(), ratios.end());
    std::printf("media copy ratio (sync/plain, goal at least 0.8): median %.3f, lowest %.3f over %zu rounds\n",
                ratios[ratios.size() / 2], ratios.front(), ratios.size());
}

} // namespace

int main(int argc, char **argv) {
    const std::int64_t mib = argc > 1 ? std::max<std::int64_t>(16, std::atoll(argv[1])) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string only = argc > 3 ? argv[3] : "";
    if (only.empty() || only == "clock")
        clockOffset();
    if (only.empty() || only == "events")
        eventLatency();
    if (only.empty() || only == "copy")
        mediaCopy(mib, rounds);
    return 0;
}
