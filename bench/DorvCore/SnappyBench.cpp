// Snappy block decoding, ours beside the reference library, on the same blocks. Each input has a
// "dorvDecode" and a "referenceDecode" run; the program ends with the ratio of their median throughputs
// (ours / reference, 1.2 or more is the goal). The incompressible input is one long literal per 64 KB,
// a plain memory copy on both sides, so its ratio stays near 1; a "plainCopy" run of the same bytes
// shows how close each side comes to one memcpy of the whole output. Runs are interleaved in random order and
// repeated, so that neither side gains from running first on a busy machine; flags given on the command
// line win.
#include "DorvCore/util/Snappy.h"

#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include <benchmark/benchmark.h>
#include <snappy.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string readWhole(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Human-written text: the licence texts every Debian system carries.
std::string textInput() {
    std::string text;
    for (const auto &entry : std::filesystem::directory_iterator("/usr/share/common-licenses"))
        if (entry.is_regular_file())
            text += readWhole(entry.path());
    if (text.empty())
        throw std::runtime_error("no text input");
    return text;
}

// The files of `folder` (and, with `recursive`, its subfolders) whose name ends in `extension`, in
// name order, up to `limit` bytes.
std::string filesIn(const std::filesystem::path &folder, const std::string &extension, std::size_t limit,
                    bool recursive) {
    std::vector<std::filesystem::path> paths;
    const auto take = [&](const std::filesystem::directory_entry &entry) {
        if (entry.is_regular_file() && entry.path().extension() == extension)
            paths.push_back(entry.path());
    };
    if (recursive)
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
            take(entry);
    else
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            take(entry);
    std::sort(paths.begin(), paths.end());
    std::string text;
    for (const auto &path : paths) {
        if (text.size() >= limit)
            break;
        text += readWhole(path);
    }
    text.resize(std::min(text.size(), limit));
    return text;
}

// Source code and JSON: the C++ library headers and CMake's JSON tables, which the build needs anyway.
std::string codeInput() {
    std::string text;
    for (const auto &entry : std::filesystem::directory_iterator("/usr/include/c++"))
        if (entry.is_directory() && std::filesystem::is_directory(entry.path() / "bits")) {
            text = filesIn(entry.path() / "bits", ".h", 1536 << 10, false);
            break;
        }
    for (const auto &entry : std::filesystem::directory_iterator("/usr/share"))
        if (entry.path().filename().string().starts_with("cmake"))
            text += filesIn(entry.path(), ".json", 512 << 10, true);
    if (text.size() < (1 << 20))
        throw std::runtime_error("no source code input");
    return text;
}

// Machine code and tables: this program's own file.
std::string mixedInput() {
    std::string binary = readWhole("/proc/self/exe");
    binary.resize(std::min<std::size_t>(binary.size(), 2 << 20));
    return binary;
}

// Runs of text (prose and source code) between runs of machine code, each from 200 bytes to 8 KB.
std::string textAndBinaryInput() {
    const std::string text = textInput() + codeInput();
    const std::string binary = mixedInput();
    std::mt19937 random(5);
    std::string data;
    std::size_t fromText = 0, fromBinary = 0;
    while (data.size() < (2 << 20)) {
        const std::size_t n = 200 + random() % 8000;
        data += text.substr(fromText % (text.size() - n), n);
        fromText += n;
        const std::size_t m = 200 + random() % 8000;
        data += binary.substr(fromBinary % (binary.size() - m), m);
        fromBinary += m;
    }
    return data;
}

// Long runs of zeros with a few random bytes between them, as in sparse tables and padded files.
std::string zerosInput() {
    std::mt19937 random(9);
    std::string data;
    while (data.size() < (2 << 20)) {
        data.append(500 + random() % 20000, '\0');
        for (unsigned k = random() % 64; k > 0; --k)
            data.push_back(char(random()));
    }
    return data;
}

std::string incompressibleInput() {
    std::mt19937_64 random(42);
    std::string data(1 << 20, '\0');
    for (auto &c : data)
        c = char(random());
    return data;
}

// The raw texture of a 1920x1080 Hap Q frame, as the Hap encoder stores it before its own compression.
std::string hapTextureInput() {
    dorv::test::TempDir dir;
    dorv::test::MediaMaker::VideoSpec spec;
    spec.codec = "hap_q";
    spec.width = 1920;
    spec.height = 1080;
    spec.seconds = 0.04;
    spec.hapCompressor = "none";
    const auto clip = dorv::test::MediaMaker::makeVideo(dir.path(), "texture", spec);
    const auto packets = dorv::test::MediaMaker::extractVideoPackets(clip, dir.path() / "packets");
    const std::string frame = readWhole(packets.at(0));
    // One uncompressed image section with the long size form: the texture starts at byte 8.
    return frame.substr(8);
}

struct Input {
    std::string raw;
    std::string block;
};

const Input &input(const std::string &name) {
    static std::map<std::string, Input> inputs;
    auto found = inputs.find(name);
    if (found != inputs.end())
        return found->second;
    Input made;
    if (name == "text")
        made.raw = textInput();
    else if (name == "code")
        made.raw = codeInput();
    else if (name == "mixed")
        made.raw = mixedInput();
    else if (name == "textAndBinary")
        made.raw = textAndBinaryInput();
    else if (name == "zeros")
        made.raw = zerosInput();
    else if (name == "incompressible")
        made.raw = incompressibleInput();
    else
        made.raw = hapTextureInput();
    snappy::Compress(made.raw.data(), made.raw.size(), &made.block);
    return inputs.emplace(name, std::move(made)).first->second;
}

void dorvDecode(benchmark::State &state, const std::string &name) {
    const Input &in = input(name);
    std::string out(in.raw.size(), '\0');
    const std::span<const std::uint8_t> block(reinterpret_cast<const std::uint8_t *>(in.block.data()), in.block.size());
    const std::span<std::uint8_t> target(reinterpret_cast<std::uint8_t *>(out.data()), out.size());
    for (auto _ : state) {
        if (!dorv::Snappy::decompress(block, target))
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != in.raw)
        state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.raw.size()));
    state.counters["ratio"] = double(in.block.size()) / double(in.raw.size());
}

void referenceDecode(benchmark::State &state, const std::string &name) {
    const Input &in = input(name);
    std::string out(in.raw.size(), '\0');
    for (auto _ : state) {
        if (!snappy::RawUncompress(in.block.data(), in.block.size(), out.data()))
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.raw.size()));
    state.counters["ratio"] = double(in.block.size()) / double(in.raw.size());
}

// The floor for a block that is all literal: one memory copy of the decoded bytes.
void plainCopy(benchmark::State &state, const std::string &name) {
    const Input &in = input(name);
    std::string out(in.raw.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), in.raw.data(), in.raw.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.raw.size()));
}

} // namespace

BENCHMARK_CAPTURE(dorvDecode, text, std::string("text"));
BENCHMARK_CAPTURE(referenceDecode, text, std::string("text"));
BENCHMARK_CAPTURE(dorvDecode, code, std::string("code"));
BENCHMARK_CAPTURE(referenceDecode, code, std::string("code"));
BENCHMARK_CAPTURE(dorvDecode, textAndBinary, std::string("textAndBinary"));
BENCHMARK_CAPTURE(referenceDecode, textAndBinary, std::string("textAndBinary"));
BENCHMARK_CAPTURE(dorvDecode, zeros, std::string("zeros"));
BENCHMARK_CAPTURE(referenceDecode, zeros, std::string("zeros"));
BENCHMARK_CAPTURE(dorvDecode, mixed, std::string("mixed"));
BENCHMARK_CAPTURE(referenceDecode, mixed, std::string("mixed"));
BENCHMARK_CAPTURE(dorvDecode, incompressible, std::string("incompressible"));
BENCHMARK_CAPTURE(referenceDecode, incompressible, std::string("incompressible"));
BENCHMARK_CAPTURE(plainCopy, incompressible, std::string("incompressible"));
BENCHMARK_CAPTURE(dorvDecode, hapTexture, std::string("hapTexture"));
BENCHMARK_CAPTURE(referenceDecode, hapTexture, std::string("hapTexture"));

namespace {

// Prints the usual table, then the throughput ratio of each input.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median"))
                continue;
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end())
                throughput_[run.run_name.function_name] = rate->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto &[name, rate] : throughput_) {
            if (!name.starts_with("dorvDecode/"))
                continue;
            const std::string input = name.substr(name.find('/') + 1);
            const auto reference = throughput_.find("referenceDecode/" + input);
            if (reference != throughput_.end() && reference->second > 0)
                std::printf("ratio %-16s %.3f\n", input.c_str(), rate / reference->second);
            const auto copy = throughput_.find("plainCopy/" + input);
            if (copy != throughput_.end() && copy->second > 0 && reference != throughput_.end())
                std::printf("  against one memcpy: ours %.3f, reference %.3f\n", rate / copy->second,
                            reference->second / copy->second);
        }
    }

private:
    std::map<std::string, double> throughput_;
};

} // namespace

int main(int argc, char **argv) {
    std::vector<char *> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char repetitions[] = "--benchmark_repetitions=9";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {interleave, repetitions, aggregates});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
