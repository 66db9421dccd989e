// Decoding of a 1920x1080 Hap Q frame (Snappy, 4 chunks) made by the ffmpeg program's Hap encoder.
// Reports frames per second and the heap allocations per frame after the first (which must be 0).
#include "DorvCore/util/HapFrameDecoder.h"

#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {
std::atomic<long> allocations{0};
}

// Every heap allocation of the program passes here, so the benchmark can count those made while decoding.
// The replacement pairs malloc with free on purpose, which the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    std::free(p);
}

namespace {

std::vector<std::vector<std::uint8_t>> makeFrames(const std::string &codec, int chunks) {
    dorv::test::TempDir dir;
    dorv::test::MediaMaker::VideoSpec spec;
    spec.codec = codec;
    spec.width = 1920;
    spec.height = 1080;
    spec.seconds = 0.2;
    spec.hapCompressor = "snappy";
    spec.hapChunks = chunks;
    const auto clip = dorv::test::MediaMaker::makeVideo(dir.path(), "clip", spec);
    std::vector<std::vector<std::uint8_t>> frames;
    for (const auto &packet : dorv::test::MediaMaker::extractVideoPackets(clip, dir.path() / "packets")) {
        std::ifstream in(packet, std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return frames;
}

void hapDecode(benchmark::State &state, const std::string &codec, int chunks) {
    const auto frames = makeFrames(codec, chunks);
    dorv::HapFrameDecoder decoder;
    if (frames.empty() || !decoder.decode(frames[0])) {
        state.SkipWithError("no decodable frame");
        return;
    }
    const long before = allocations.load();
    std::size_t next = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        if (!decoder.decode(frames[next]))
            state.SkipWithError("refused");
        bytes += std::int64_t(decoder.texture(0).size());
        benchmark::DoNotOptimize(decoder.texture(0).data());
        next = (next + 1) % frames.size();
    }
    const long made = allocations.load() - before;
    state.SetBytesProcessed(bytes);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs_per_frame"] = double(made) / double(state.iterations());
    if (made != 0)
        state.SkipWithError("the decoder allocated after the first frame");
}

} // namespace

BENCHMARK_CAPTURE(hapDecode, hapQ_1080p_snappy_4chunks, std::string("hap_q"), 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(hapDecode, hap_1080p_snappy_1chunk, std::string("hap"), 1)->Unit(benchmark::kMicrosecond);
