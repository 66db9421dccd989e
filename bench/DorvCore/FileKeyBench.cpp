// The content key of a 4 GiB file whose pages are not in memory, against the dd program reading the
// same five regions (one dd run per region, as a shell user would), and against five plain preads in
// this process. Before every measured run the file's pages are dropped from the cache; the counter
// "resident_pages" shows how many pages of the sampled regions were still cached when the run began.
// Counters: key_ms, dd_ms, pread_ms, and the ratios dd_over_key and pread_over_key (above 1: the key
// was faster than its peer; the goal is at least 0.9).
//
// The file is written once (real blocks, no holes) in the temporary folder and removed at the end.
#include "DorvCore/sync/FileKey.h"

#include "core/ProcessRun.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace dorv;

namespace {

constexpr std::int64_t fileSize = std::int64_t(4) << 30;

// The benchmark's file, made on first use and removed when the program ends.
class BigFile {
public:
    static const std::string &path() {
        static BigFile file;
        return file.path_;
    }
    ~BigFile() { std::filesystem::remove(path_); }

private:
    BigFile() {
        path_ = (std::filesystem::temp_directory_path() / ("dorv-filekey-bench-" + std::to_string(getpid()) + ".bin"))
                    .string();
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error("cannot create " + path_);
        std::mt19937_64 generator(42);
        std::vector<std::uint64_t> block(std::size_t(8 << 20) / sizeof(std::uint64_t));
        for (std::int64_t written = 0; written < fileSize;) {
            for (auto &word : block)
                word = generator();
            ssize_t n = ::write(fd, block.data(), block.size() * sizeof(std::uint64_t));
            if (n <= 0)
                throw std::runtime_error("cannot write " + path_);
            written += n;
        }
        ::fsync(fd);
        ::close(fd);
    }
    std::string path_;
};

// Drops the file's pages from the cache (they are clean after the fsync) and tells how many pages of
// the sampled regions are still resident.
long dropPages(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    void *map = ::mmap(nullptr, std::size_t(fileSize), PROT_READ, MAP_SHARED, fd, 0);
    long resident = 0;
    if (map != MAP_FAILED) {
        long page = ::sysconf(_SC_PAGESIZE);
        for (const auto &region : FileKey::regions(fileSize)) {
            std::int64_t start = region.offset / page * page;
            std::size_t length = std::size_t(region.offset + region.length - start);
            std::vector<unsigned char> state((length + std::size_t(page) - 1) / std::size_t(page));
            if (::mincore(static_cast<char *>(map) + start, length, state.data()) == 0)
                for (unsigned char s : state)
                    resident += s & 1;
        }
        ::munmap(map, std::size_t(fileSize));
    }
    ::close(fd);
    return resident;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void readRegionsWithDd(const std::string &path) {
    for (const auto &region : FileKey::regions(fileSize)) {
        auto result = test::runProcess({"dd", "if=" + path, "of=/dev/null", "bs=" + std::to_string(region.length),
                                        "count=1", "skip=" + std::to_string(region.offset),
                                        "iflag=skip_bytes,count_bytes,fullblock", "status=none"});
        if (result.exitCode != 0)
            throw std::runtime_error("dd failed: " + result.err);
    }
}

void readRegionsWithPread(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(1 << 20);
    for (const auto &region : FileKey::regions(fileSize))
        benchmark::DoNotOptimize(::pread(fd, buffer.data(), std::size_t(region.length), off_t(region.offset)));
    ::close(fd);
}

} // namespace

static void BM_FileKeyColdAgainstDd(benchmark::State &state) {
    const std::string &path = BigFile::path();
    double key = 0, dd = 0, plain = 0;
    long resident = 0;
    // The first hash of the process pays for loading the crypto library's algorithms; not measured.
    benchmark::DoNotOptimize(FileKey::computeData("warm-up"));
    for (auto _ : state) {
        resident += dropPages(path);
        auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(FileKey::computePath(path));
        double keySeconds = seconds(started);
        state.SetIterationTime(keySeconds);
        key += keySeconds;

        resident += dropPages(path);
        started = std::chrono::steady_clock::now();
        readRegionsWithDd(path);
        dd += seconds(started);

        resident += dropPages(path);
        started = std::chrono::steady_clock::now();
        readRegionsWithPread(path);
        plain += seconds(started);
    }
    auto runs = double(state.iterations());
    state.counters["key_ms"] = key / runs * 1000;
    state.counters["dd_ms"] = dd / runs * 1000;
    state.counters["pread_ms"] = plain / runs * 1000;
    state.counters["dd_over_key"] = dd / key;
    state.counters["pread_over_key"] = plain / key;
    state.counters["resident_pages"] = double(resident);
}
BENCHMARK(BM_FileKeyColdAgainstDd)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
