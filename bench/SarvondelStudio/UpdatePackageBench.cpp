// Installing an update: verifying the signature of a 200 MB package and unpacking it (the checking pass
// and the writing pass), against the tar program unpacking the same package in the same run. Reports
// `vs_tar`, our time over tar's.
#include "SarvondelStudio/service/UpdatePackage.h"

#include "BenchMain.h"
#include "core/ProcessRun.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

using namespace dorv;
namespace fs = std::filesystem;

namespace {

// Fields of the generated package: `root` is the temporary folder holding all of it, `path` is the
// gzip tar, and `publicHex` is the raw 32-byte Ed25519 public key in lowercase hex.
struct Package {
    fs::path root;
    std::string path, publicHex;
};

// A folder like an installed app: half of it incompressible (like media and compressed data), half
// text-like (like code and tables), packed by tar and gzip to about 200 MB, then signed.
const Package &package() {
    // The static local's initializer runs once, on the first call, so every iteration and the
    // cleanup in main share one folder and one package.
    static const Package made = [] {
        Package p;
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather
        // than a pointer to a literal.
        char pattern[] = "/tmp/dorv-update-bench-XXXXXX";
        p.root = ::mkdtemp(pattern);
        fs::path app = p.root / "src" / "SarvondelStudio";
        fs::create_directories(app / "lib");
        // The fixed seed gives the same bytes on every run, so the compressed size and the work
        // stay the same between runs.
        std::mt19937_64 random(7);
        const char *words[] = {"frame ", "layer ", "deck ", "output ", "render ", "texture ", "shader ", "\n"};
        // 4 << 20 is 4 MiB; the 36 files of random bytes come to 144 MiB, which gzip cannot
        // shrink.
        std::vector<char> chunk(4 << 20);
        for (int i = 0; i < 36; ++i) {
            std::ofstream out(app / "lib" / ("part" + std::to_string(i)), std::ios::binary);
            for (auto &c : chunk)
                c = char(random());
            out.write(chunk.data(), std::streamsize(chunk.size()));
        }
        for (int i = 0; i < 50; ++i) {
            std::ofstream out(app / "lib" / ("text" + std::to_string(i)));
            // Each entry counts the word's length plus 3 digits, although `random() % 1000` prints
            // 1 to 3, so each text file lands close to 4 MiB.
            for (std::size_t written = 0; written < (4u << 20);) {
                const char *word = words[random() % 8];
                out << word << random() % 1000;
                written += std::strlen(word) + 3;
            }
        }
        p.path = (p.root / "package.tar.gz").string();
        // -C makes the archive's entries start at SarvondelStudio instead of carrying the
        // temporary path.
        test::runProcess({"tar", "-czf", p.path, "-C", (p.root / "src").string(), "SarvondelStudio"});
        std::string key = (p.root / "key.pem").string();
        test::runProcess({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key});
        // -rawin signs the package bytes as they are, as Ed25519 needs, and the signature goes
        // next to the package as `.sig`, where verify reads it.
        test::runProcess(
            {"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", p.path, "-out", p.path + ".sig"});
        std::string der = (p.root / "public.der").string();
        test::runProcess({"openssl", "pkey", "-in", key, "-pubout", "-outform", "DER", "-out", der});
        std::ifstream in(der, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A DER-encoded Ed25519 public key ends with the 32 bytes of the raw key, so only those
        // last 32 bytes are turned into hex.
        for (std::size_t i = bytes.size() - 32; i < bytes.size(); ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
            p.publicHex += hex;
        }
        std::fprintf(stderr, "package: %.1f MB\n", double(fs::file_size(p.path)) / 1e6);
        return p;
    }();
    return made;
}

double seconds(const std::function<void()> &work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_VerifyAndUnpackAgainstTar(benchmark::State &state) {
    const Package &p = package();
    fs::path ours = p.root / "ours", theirs = p.root / "tar";
    double oursTotal = 0, tarTotal = 0;
    // Both target folders are emptied and recreated first, so each unpack writes into an empty
    // folder.
    for (auto _ : state) {
        fs::remove_all(ours);
        fs::remove_all(theirs);
        fs::create_directories(ours);
        fs::create_directories(theirs);
        ::sync();
        double tar = seconds([&] { test::runProcess({"tar", "-xzf", p.path, "-C", theirs.string()}); });
        double mine = seconds([&] {
            // A true result means refusal; the `||` skips unpacking when verification already
            // failed.
            if (UpdatePackage::verify(p.path, p.path + ".sig", p.publicHex) ||
                UpdatePackage::unpack(p.path, ours.string()))
                state.SkipWithError("the package was refused");
        });
        // With UseManualTime only our time is reported; tar's time enters the counters alone.
        state.SetIterationTime(mine);
        oursTotal += mine;
        tarTotal += tar;
    }
    state.counters["tar_s"] = tarTotal / double(state.iterations());
    // A ratio of totals: for example, 3.0 s for ours over 2.4 s for tar across the three
    // iterations gives 1.25.
    state.counters["vs_tar"] = oursTotal / tarTotal;
    // Throughput counts the compressed package once per iteration, not the unpacked bytes.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(p.path)));
}
BENCHMARK(BM_VerifyAndUnpackAgainstTar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    PrivateDataHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(package().root, ignored);
    return 0;
}
