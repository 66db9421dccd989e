// The frame path of a file copy: 256 KiB data blocks framed, cut out of a received stream (64 KiB
// reads) and split, against four plain memcpy of each block (the copies the path makes: into the sent
// frame, into the decoder's buffer, out as the payload, out as the block). The ratio of the two rates
// shows what the framing costs beyond its copies.
#include "DorvCore/sync/FrameCodec.h"
#include "DorvCore/sync/SyncProtocol.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace dorv;

namespace {
constexpr int blocks = 16;
const std::string block(SyncProtocol::chunkSize, 'x');
} // namespace

static void BM_FrameCodecDataBlocks(benchmark::State &state) {
    std::string stream;
    for (int i = 0; i < blocks; ++i)
        stream += FrameCodec::encodeData(std::int64_t(i) * SyncProtocol::chunkSize, block);
    for (auto _ : state) {
        FrameDecoder decoder;
        std::int64_t received = 0;
        for (std::size_t at = 0; at < stream.size(); at += 65536)
            decoder.feed(std::string_view(stream).substr(at, 65536), [&](std::uint8_t, std::string payload) {
                received += std::int64_t(FrameCodec::parseData(payload).bytes.size());
            });
        for (int i = 0; i < blocks; ++i)
            benchmark::DoNotOptimize(FrameCodec::encodeData(i, block));
        benchmark::DoNotOptimize(received);
    }
    state.SetBytesProcessed(state.iterations() * blocks * std::int64_t(block.size()));
}
BENCHMARK(BM_FrameCodecDataBlocks);

static void BM_FourMemcpyPerBlock(benchmark::State &state) {
    std::vector<char> frame(block.size() + 13), out(block.size());
    for (auto _ : state) {
        for (int i = 0; i < blocks * 2; ++i) {
            std::memcpy(frame.data() + 13, block.data(), block.size());
            std::memcpy(out.data(), frame.data() + 13, block.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * blocks * std::int64_t(block.size()));
}
BENCHMARK(BM_FourMemcpyPerBlock);
