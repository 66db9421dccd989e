// Decoding cost of the OSC codec: the largest datagram it accepts (65,536 bytes, 256 messages in four
// nested bundles) and a typical one-message datagram from a control surface.
#include "DorvCore/live/OscCodec.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace dorv;

namespace {

void putSize(std::vector<std::uint8_t> &out, std::size_t size) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(size >> shift));
}

std::vector<std::uint8_t> wrap(const std::vector<std::vector<std::uint8_t>> &elements) {
    std::vector<std::uint8_t> out(OscCodec::bundleTag.begin(), OscCodec::bundleTag.end());
    putSize(out, 0); // time tag 1: at once
    putSize(out, 1);
    for (const auto &e : elements) {
        putSize(out, e.size());
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

std::vector<std::uint8_t> maximalDatagram() {
    // 16 + 3 x (4 + 16) bytes of bundle framing, then 256 x (4 + message) bytes.
    const OscMessage base{
        "/composition/layers/16/clips/100/connect",
        {OscValue::Int(1), OscValue::Float(0.5f), OscValue::String(std::string(179, 'x')), OscValue::Double(0.25)}};
    std::vector<std::vector<std::uint8_t>> messages(256, OscCodec::encode(base));
    const std::size_t framing = 16 + 3 * 20 + 256 * 4;
    std::size_t total = framing + 256 * messages[0].size();
    if (total > OscCodec::maxPacketBytes)
        std::abort();
    messages.back().resize(messages.back().size() + (OscCodec::maxPacketBytes - total), 0); // trailing bytes
    auto datagram = wrap({wrap({wrap({wrap(messages)})})});
    if (datagram.size() != OscCodec::maxPacketBytes || OscCodec::parse(datagram).size() != 256)
        std::abort();
    return datagram;
}

void parseMaximal(benchmark::State &state) {
    const auto datagram = maximalDatagram();
    for (auto _ : state)
        benchmark::DoNotOptimize(OscCodec::parse(datagram));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(datagram.size()));
}
BENCHMARK(parseMaximal);

void parseTypical(benchmark::State &state) {
    const auto datagram = OscCodec::encode({"/composition/layers/1/video/opacity", {OscValue::Float(0.5f)}});
    for (auto _ : state)
        benchmark::DoNotOptimize(OscCodec::parse(datagram));
}
BENCHMARK(parseTypical);

} // namespace
