// The sync link between two running programs, printed as ratios (below 1 is within the limit unless said):
//  1. take: the master's TAKE to the slave's program change inside its applyTake (both times on the
//     machine's monotonic clock), p50 and p99 against one frame at 60 fps (16.7 ms);
//  2. keys: the gaps between ticks of the 20 Hz UI clock while the content keys of a 4 GiB (sparse) file
//     are computed again and again for 5 s: how many ticks came more than one period late, and the
//     longest gap against the period;
//  3. copy: a 1 GiB media file copied from the master into a slave that plays a clip, against the plain
//     path of the same bytes on this machine (a file read into a loopback socket, written out by
//     recv/write/fsync): the median of the copy's rate over the plain one and its spread (at least 0.8
//     is the goal).
// The programs are SyncTwoProcessPeer from the tests' build folder, on the display the bench is given.
// Usage: SyncLinkBench [takes, default 200] [copy rounds, default 3] [take|keys|copy: only that]
//                      [ms between takes, default 0: the next TAKE as soon as the slave followed]
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/projectfile/ProjectSerializer.h"
#include "DorvCore/syncdoc/FileIndex.h"
#include "SarvondelStudio/foundation/UiClock.h"
#include "SarvondelStudio/sync/SyncFileInfo.h"
#include "core/TempDir.h"
#include "tests/SarvondelStudio/sync/SyncTwoProcessPeer.h"

#include "BenchMain.h"

#include <QApplication>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace dorv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::SyncPeerProcess;

namespace {

constexpr double frameMs = 1000.0 / 60.0;
constexpr double tickMs = 50.0;

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

bool run(const std::string &command) {
    return std::system(command.c_str()) == 0;
}

fs::path peerProgram() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tests" / "SyncTwoProcessPeer";
}

std::string savedProject(const fs::path &folder, const std::string &name,
                         std::vector<std::shared_ptr<MediaItem>> items) {
    Project project;
    project.name = name;
    project.items = std::move(items);
    fs::create_directories(folder);
    const std::string path = (folder / (name + ".dorv")).string();
    ProjectSerializer::save(project, path);
    return path;
}

// The master "Palco A" (two colours and a looping clip) and its slave "Palco B", linked.
struct Pair {
    explicit Pair(const fs::path &root) {
        const fs::path aHome = root / "a" / "home";
        fs::create_directories(aHome);
        clip = (aHome / "clip.mp4").string();
        run("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=1280x720:rate=30 -t 10 -c:v libx264 -pix_fmt yuv420p "
            "'" +
            clip + "'");
        auto looping = MediaItem::fromFile(clip);
        looping->loop = true;
        const std::string projectA = savedProject(aHome, "Culto",
                                                  {MediaItem::fromSolidColor("#FFC02020", "Vermelho"),
                                                   MediaItem::fromSolidColor("#FF2020C0", "Azul"), looping});
        const std::string projectB = savedProject(root / "b" / "home", "Vazio", {});
        media = (root / "b" / "home" / "Sincronizado").string();
        a = std::make_unique<SyncPeerProcess>(peerProgram(), root / "a",
                                              std::vector<std::string>{"--name", "Palco A", "--pin", "2468", projectA});
        b = std::make_unique<SyncPeerProcess>(
            peerProgram(), root / "b",
            std::vector<std::string>{"--name", "Palco B", "--pin", "2468", "--media", media, projectB});
        const std::string port = a->askUntil(
            "port", [](const std::string &p) { return !p.empty() && p != "0"; }, 60s);
        b->askUntil(
            "port", [](const std::string &p) { return !p.empty() && p != "0"; }, 60s);
        b->ask("connect 127.0.0.1:" + port);
        linked =
            b->askUntil(
                "role", [](const std::string &r) { return r == "slave linked Palco A"; }, 60s) ==
                "slave linked Palco A" &&
            b->askUntil(
                 "texts",
                 [](const std::string &t) { return t.find("Projeto do master carregado") != std::string::npos; }, 60s)
                    .find("Projeto do master carregado") != std::string::npos;
    }
    ~Pair() {
        for (auto *peer : {a.get(), b.get()})
            if (peer) {
                peer->signal(SIGTERM);
                peer->waitExit(30s);
            }
    }

    std::string clip;
    std::string media;
    std::unique_ptr<SyncPeerProcess> a;
    std::unique_ptr<SyncPeerProcess> b;
    bool linked = false;
};

// The time in a "<ns> <name>" answer, or -1.
std::int64_t timeOf(const std::string &answer, const std::string &name) {
    const auto space = answer.find(' ');
    if (space == std::string::npos || answer.substr(space + 1) != name)
        return -1;
    return std::stoll(answer.substr(0, space));
}

void takeLatency(Pair &pair, int takes, int gapMs) {
    std::vector<double> ms;
    for (int i = 0; i < takes; ++i) {
        // An operator's pace: the slave's window has settled after the last TAKE.
        std::this_thread::sleep_for(std::chrono::milliseconds(i > 0 ? gapMs : 0));
        const std::string name = i % 2 ? "Azul" : "Vermelho";
        const std::string took = pair.a->ask("take " + name).value_or("");
        if (took.rfind("ok ", 0) != 0) {
            std::printf("take: the master refused: %s\n", took.c_str());
            return;
        }
        const std::int64_t at = std::stoll(took.substr(3));
        const std::string seen = pair.b->askUntil(
            "programname", [&](const std::string &p) { return timeOf(p, name) >= at; }, 10s);
        const std::int64_t changed = timeOf(seen, name);
        if (changed < at) {
            std::printf("take %d: the slave did not follow within 10 s (%s)\n", i, seen.c_str());
            continue;
        }
        ms.push_back(double(changed - at) / 1e6);
    }
    const double p50 = percentile(ms, 0.5), p99 = percentile(ms, 0.99);
    std::printf("take: %zu takes %d ms apart, p50 %.2f ms (ratio %.3f), p99 %.2f ms (ratio %.3f) against %.1f ms\n",
                ms.size(), gapMs, p50, p50 / frameMs, p99, p99 / frameMs, frameMs);
}

void keyTicks(const fs::path &root, double seconds) {
    const fs::path big = root / "grande.mov";
    { std::ofstream out(big, std::ios::binary); }
    fs::resize_file(big, std::uintmax_t(4) << 30);
    auto index = std::make_shared<FileIndex>();
    SyncFileInfo files(index);
    int arrived = 0;
    files.keyArrived = [&] { ++arrived; };
    std::vector<double> ticks;
    UiClock::shared().add(1, [&] { ticks.push_back(Clock::seconds() * 1000); });
    pumpUntil([&] { return ticks.size() >= 3; }, 5);
    ticks.clear();
    const double start = Clock::seconds();
    int rounds = 0;
    for (int i = 0; Clock::seconds() - start < seconds; ++i, ++rounds) {
        // A new modification time each round: the index no longer holds the key, which is computed again.
        const long when = 1000000000L + 10L * i; // beyond the index's 2 s tolerance
        timeval times[2]{{when, 0}, {when, 0}};
        ::utimes(big.c_str(), times);
        files.info(big.string());
        if (!pumpUntil([&] { return arrived > i; }, 60)) {
            std::printf("keys: no key after 60 s\n");
            return;
        }
    }
    const double elapsed = Clock::seconds() - start;
    int late = 0;
    double longest = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        const double gap = ticks[i] - ticks[i - 1];
        longest = std::max(longest, gap);
        late += gap > 2 * tickMs ? 1 : 0;
    }
    std::printf("keys: %d keys of a 4 GiB file in %.2f s, %zu ticks, %d late by more than a period, longest gap "
                "%.1f ms (ratio %.2f to the period)\n",
                rounds, elapsed, ticks.size(), late, longest, longest / tickMs);
    fs::remove(big);
}

// The plain path: the file read into a loopback socket, received and written out, then fsync; MiB/s.
double plainCopy(const fs::path &source, const fs::path &target) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    ::listen(listener, 1);
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        const int in = ::open(source.c_str(), O_RDONLY);
        std::vector<char> buffer(1 << 20);
        for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) > 0;)
            for (ssize_t sent = 0; sent < got;) {
                const ssize_t n = ::send(fd, buffer.data() + sent, std::size_t(got - sent), 0);
                if (n <= 0)
                    break;
                sent += n;
            }
        ::close(in);
        ::close(fd);
    });
    const int connection = ::accept(listener, nullptr, nullptr);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> buffer(1 << 20);
    std::int64_t total = 0;
    for (ssize_t got; (got = ::recv(connection, buffer.data(), buffer.size(), 0)) > 0; total += got)
        if (::write(out, buffer.data(), std::size_t(got)) != got)
            break;
    ::fsync(out);
    ::close(out);
    sender.join();
    ::close(connection);
    ::close(listener);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove(target);
    return double(total) / (1 << 20) / seconds;
}

void copyIntoPlayingSlave(Pair &pair, const fs::path &root, int rounds) {
    // About 1 GiB of raw 1280x720 frames: a file both programs can open.
    const fs::path base = root / "base.mov";
    if (!run("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=1280x720:rate=25 -frames:v 388 -c:v rawvideo "
             "-pix_fmt rgb24 '" +
             base.string() + "'")) {
        std::printf("copy: ffmpeg could not make the file\n");
        return;
    }
    const double mib = double(fs::file_size(base)) / (1 << 20);
    if (pair.a->ask("take clip").value_or("").rfind("ok ", 0) != 0 ||
        pair.b->askUntil(
                  "programname", [](const std::string &p) { return p.find(" clip") != std::string::npos; }, 60s)
                .find(" clip") == std::string::npos) {
        std::printf("copy: the slave does not play the clip\n");
        return;
    }
    std::vector<double> plain, ratios;
    for (int round = 0; round < rounds; ++round)
        plain.push_back(plainCopy(base, root / "plain.bin"));
    const double plainMedian = percentile(plain, 0.5);
    for (int round = 0; round < rounds; ++round) {
        // Other content each round (a few bytes at the middle, where the content key samples), so the
        // slave cannot find an earlier copy by its key.
        const fs::path file = pair.a->home() / ("grande" + std::to_string(round) + ".mov");
        fs::copy_file(base, file, fs::copy_options::overwrite_existing);
        {
            std::fstream patch(file, std::ios::in | std::ios::out | std::ios::binary);
            patch.seekp(std::streamoff(fs::file_size(file) / 2));
            patch << "round " << round << " " << std::chrono::steady_clock::now().time_since_epoch().count();
        }
        const std::string copyPrefix = pair.media + "/";
        const std::string name = file.filename().string();
        const auto start = std::chrono::steady_clock::now();
        pair.a->ask("add " + file.string());
        const std::string inputs = pair.b->askUntil(
            "inputs",
            [&](const std::string &i) {
                return i.find(copyPrefix) != std::string::npos && i.find(name) != std::string::npos;
            },
            600s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (inputs.find(name) == std::string::npos) {
            std::printf("copy %d: no copy on the slave within 600 s\n", round);
            continue;
        }
        const double rate = mib / seconds;
        ratios.push_back(rate / plainMedian);
        std::printf("copy %d: %.0f MiB in %.2f s, %.0f MiB/s\n", round, mib, seconds, rate);
    }
    if (ratios.empty())
        return;
    std::printf("copy: plain path median %.0f MiB/s (%.0f..%.0f); copy into a playing slave: median ratio %.2f "
                "(%.2f..%.2f)\n",
                plainMedian, *std::min_element(plain.begin(), plain.end()),
                *std::max_element(plain.begin(), plain.end()), percentile(ratios, 0.5),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
}

} // namespace

int main(int argc, char **argv) {
    const int takes = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string only = argc > 3 ? argv[3] : "";
    const int gapMs = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
    PrivateDataHome home;
    ::setenv("DORV_DISABLE_SYNC", "1", 1); // this process runs no engine; the peers drop the switch
    QApplication app(argc, argv);
    test::TempDir dir;
    if (only.empty() || only == "keys")
        keyTicks(dir.path(), 5);
    if (only == "keys")
        return 0;
    if (!fs::exists(peerProgram())) {
        std::printf("no %s: build the sync tests first\n", peerProgram().c_str());
        return 1;
    }
    Pair pair(dir.path());
    if (!pair.linked) {
        std::printf("the two programs did not link\n%s\n%s\n", pair.a->log().c_str(), pair.b->log().c_str());
        return 1;
    }
    if (only.empty() || only == "take")
        takeLatency(pair, takes, gapMs);
    if (only.empty() || only == "copy")
        copyIntoPlayingSlave(pair, dir.path(), rounds);
    return 0;
}
