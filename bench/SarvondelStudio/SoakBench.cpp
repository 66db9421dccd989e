// A long show run by the built program, as an operator's control surface would run it: the program on a
// private X server with its own home, data folder and sound server (null sinks), a generated project of
// 1080p H.264 clips made by the ffmpeg program, and the show driven through the HTTP control API. The
// process is sampled from /proc every 5 s; a line per minute gives RSS, PSS, threads, descriptors, child
// processes, the runtimes open and CPU, and the end gives the growth per minute over the part after the
// warm-up, how far RSS swings between two commands, where the memory sits (main heap, malloc arenas, other
// anonymous mappings, files) and how the program quit. Runtimes are counted by the descriptors open on the
// project's clips: a runtime of an input holds its clip open twice, for its picture and for its sound.
//
// Before the first command the loaded project is measured at rest (what the inputs cost before any
// TAKE); compare with DORV_SOAK_INPUTS=0 for the cost of one input.
//
//   DORV_SOAK_MINUTES       length of the show (10; 0 measures the project at rest only)
//   DORV_SOAK_MODE          "switcher" (PreviewInput + Cut every 2 s, Fade every fifth step) or "grid"
//                           (TriggerColumn of the next column every 2 s)
//   DORV_SOAK_INPUTS        inputs in the project (16; 0 gives an empty project)
//   DORV_SOAK_LAYERS, DORV_SOAK_COLUMNS   the grid's size (8 × 8); cells cycle through the inputs
//   DORV_SOAK_STEP_SECONDS  time between two commands (2)
//   DORV_SOAK_IDLE_SECONDS  the measurement at rest before the show (30)
//   DORV_SOAK_CLIP_SECONDS  length of the clips (20), 1920x1080 at 30 fps with a sine track
// The environment is passed on to the program (MALLOC_ARENA_MAX and the like reach it).
// Run it niced on a shared machine: nice -n 10 build/bench/SoakBench
#include "../../tests/SarvondelStudio/app/ProgramHarness.h"
#include "../../tests/SarvondelStudio/remote/RemoteTestSupport.h"
#include "PulseTestServer.h"

#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectMode.h"
#include "DorvCore/projectfile/ProjectSerializer.h"

#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace dorv;
using namespace dorv::test;
using Clock = std::chrono::steady_clock;

namespace {

// The whole number in `name`, or `fallback` when it is unset or not a number at or above `least`.
int setting(const char *name, int fallback, int least = 1) {
    const char *text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= least && value <= 100000 ? int(value) : fallback;
}

// The whole file, or "" when it cannot be read; a /proc file of a process that ends while it is read
// fails with an exception from the stream buffer.
std::string readText(const std::filesystem::path &path) {
    std::ifstream in(path);
    try {
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure &) {
        return {};
    }
}

struct Answer {
    int status = 0; // 0: no answer
    std::string body;
};

// One GET on a fresh connection, waiting at most 10 s for the whole answer.
Answer httpGet(int port, const std::string &target) {
    Answer answer;
    const int fd = connectTo(port);
    if (fd < 0)
        return answer;
    sendText(fd, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::string text = readAll(fd, 10);
    ::close(fd);
    if (text.rfind("HTTP/1.1 ", 0) == 0 && text.size() >= 12)
        answer = {std::atoi(text.c_str() + 9), bodyOf(text)};
    return answer;
}

// What /proc tells of the process at one moment.
struct Sample {
    double seconds = 0; // since the show began
    double rssMiB = 0;
    double pssMiB = 0;
    int threads = 0;
    int descriptors = 0;
    int children = 0;
    int runtimes = 0;
    double cpuSeconds = 0; // user + system since the start of the process
};

double kibLine(const std::string &text, const std::string &key) {
    const auto at = text.find("\n" + key);
    if (at == std::string::npos)
        return 0;
    return std::atof(text.c_str() + at + 1 + key.size()) / 1024.0;
}

int countEntries(const std::filesystem::path &folder) {
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

int childrenOf(int pid) {
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string status = readText(it->path() / "status");
        const auto at = status.find("\nPPid:");
        if (at != std::string::npos && std::atoi(status.c_str() + at + 6) == pid)
            ++count;
    }
    return count;
}

// Descriptors of the process open on the clips of the project in `folder`, halved: the runtimes open.
int runtimesOf(int pid, const std::filesystem::path &folder) {
    const std::string clips = (folder / "input").string();
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
        std::error_code gone;
        if (std::filesystem::read_symlink(it->path(), gone).string().rfind(clips, 0) == 0 && !gone)
            ++count;
    }
    return count / 2;
}

double cpuSecondsOf(int pid) {
    const std::string text = readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index)
        if (index == 14 || index == 15)
            ticks += std::stoll(field);
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

Sample sample(int pid, Clock::time_point start, const std::filesystem::path &clips) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    Sample s;
    s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string status = readText(proc / "status");
    s.rssMiB = kibLine(status, "VmRSS:");
    s.pssMiB = kibLine("\n" + readText(proc / "smaps_rollup"), "Pss:");
    s.threads = countEntries(proc / "task");
    s.descriptors = countEntries(proc / "fd");
    s.children = childrenOf(pid);
    s.runtimes = runtimesOf(pid, clips);
    s.cpuSeconds = cpuSecondsOf(pid);
    return s;
}

// Resident memory by kind of mapping: the main heap, malloc's thread arenas (anonymous, aligned to and at
// most the 64 MiB an arena reserves), other anonymous mappings (large allocations, GPU buffers, stacks
// without a name), file mappings, and the rest.
std::string memorySplit(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, double> rss;
    std::map<std::string, int> count;
    std::string kind;
    constexpr unsigned long long arenaSize = 64ull << 20;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') != std::string::npos && line.find(':') > line.find(' ')) {
            unsigned long long from = 0, to = 0;
            std::sscanf(line.c_str(), "%llx-%llx", &from, &to);
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode, name;
            fields >> range >> perms >> offset >> device >> inode;
            std::getline(fields, name);
            name.erase(0, name.find_first_not_of(' '));
            if (name == "[heap]")
                kind = "heap";
            else if (name.empty())
                kind = from % arenaSize == 0 && to - from <= arenaSize ? "arenas" : "other anonymous";
            else if (name[0] == '/')
                kind = "files";
            else
                kind = "other";
            ++count[kind];
            continue;
        }
        if (line.rfind("Rss:", 0) == 0)
            rss[kind] += std::atof(line.c_str() + 4) / 1024.0;
    }
    std::string out;
    for (const char *name : {"heap", "arenas", "other anonymous", "files", "other"}) {
        char text[96];
        std::snprintf(text, sizeof text, "%s%s %.0f MiB (%d)", out.empty() ? "" : ", ", name, rss[name], count[name]);
        out += text;
    }
    return out;
}

// A 1080p H.264 clip with a sine track, made once; every input is a copy of it under its own name.
std::filesystem::path makeClip(const std::filesystem::path &folder, int seconds) {
    const std::filesystem::path path = folder / "clip.mp4";
    const auto made = runProcess({"ffmpeg",    "-hide_banner",
                                  "-nostdin",  "-loglevel",
                                  "error",     "-y",
                                  "-f",        "lavfi",
                                  "-i",        "testsrc2=size=1920x1080:rate=30",
                                  "-f",        "lavfi",
                                  "-i",        "sine=frequency=440:sample_rate=48000",
                                  "-t",        std::to_string(seconds),
                                  "-c:v",      "libx264",
                                  "-preset",   "veryfast",
                                  "-pix_fmt",  "yuv420p",
                                  "-g",        "60",
                                  "-c:a",      "aac",
                                  "-shortest", path.string()});
    if (made.exitCode != 0) {
        std::fprintf(stderr, "the ffmpeg program could not make the clip: %s\n", made.err.c_str());
        return {};
    }
    return path;
}

std::string makeProject(const std::filesystem::path &folder, const std::filesystem::path &clip, bool grid, int inputs,
                        int layers, int columns) {
    Project project;
    project.name = grid ? "Soak grade" : "Soak switcher";
    ProjectMode::start(*project.settings, grid ? ProjectMode::glimora : ProjectMode::dorv);
    for (int i = 0; i < inputs; ++i) {
        const auto file = folder / ("input" + std::to_string(i + 1) + ".mp4");
        std::filesystem::copy_file(clip, file, std::filesystem::copy_options::overwrite_existing);
        auto item = MediaItem::fromFile(file.string());
        item->loop = true;
        project.items.push_back(item);
    }
    if (grid) {
        auto composition = CompositionEdits::create(layers, columns);
        composition->enabled = true;
        for (int l = 0; l < int(composition->layers.size()); ++l)
            for (int c = 0; c < int(composition->columns.size()) && inputs > 0; ++c)
                composition->layers[size_t(l)]->cells.push_back(std::make_shared<CompositionCell>(
                    composition->columns[size_t(c)]->id, project.items[size_t((l * columns + c) % inputs)]->id));
        project.settings->composition = composition;
    }
    const std::string path = (folder / "soak.dorv").string();
    ProjectSerializer::save(project, path);
    return path;
}

// Least-squares slope of RSS over time, in MiB per minute, of the samples from `from` seconds on.
double growthPerMinute(const std::vector<Sample> &samples, double from) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample &s : samples)
        if (s.seconds >= from) {
            const double x = s.seconds / 60.0;
            n += 1, sx += x, sy += s.rssMiB, sxx += x * x, sxy += x * s.rssMiB;
        }
    const double d = n * sxx - sx * sx;
    return n >= 3 && d != 0 ? (n * sxy - sx * sy) / d : 0;
}

void printSample(const char *label, const Sample &s, double cpuShare, const std::string &range = {},
                 const std::string &runtimeRange = {}) {
    std::printf(
        "%-8s RSS %7.1f MiB%s  PSS %7.1f MiB  threads %4d  fds %4d  children %2d  runtimes %3d%s  CPU %6.1f %%\n",
        label, s.rssMiB, range.c_str(), s.pssMiB, s.threads, s.descriptors, s.children, s.runtimes,
        runtimeRange.c_str(), cpuShare * 100);
    std::fflush(stdout);
}

double rssOf(int pid) {
    return kibLine("\n" + readText("/proc/" + std::to_string(pid) + "/status"), "VmRSS:");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int minutes = setting("DORV_SOAK_MINUTES", 10, 0);
    const std::string modeText = std::getenv("DORV_SOAK_MODE") ? std::getenv("DORV_SOAK_MODE") : "switcher";
    const bool grid = modeText == "grid";
    if (!grid && modeText != "switcher") {
        std::fprintf(stderr, "DORV_SOAK_MODE is \"switcher\" or \"grid\"\n");
        return 2;
    }
    const int inputs = setting("DORV_SOAK_INPUTS", 16, 0);
    const int layers = setting("DORV_SOAK_LAYERS", 8);
    const int columns = setting("DORV_SOAK_COLUMNS", 8);
    const int step = setting("DORV_SOAK_STEP_SECONDS", 2);
    const int idleSeconds = setting("DORV_SOAK_IDLE_SECONDS", 30);
    const int clipSeconds = setting("DORV_SOAK_CLIP_SECONDS", 20);

    const auto program = ProgramHarness::programPath();
    if (!std::filesystem::exists(program)) {
        std::fprintf(stderr, "the program is not built: %s\n", program.c_str());
        return 1;
    }
    TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    PulseTestServer sound;
    if (!sound.failure().empty()) {
        std::fprintf(stderr, "no private sound server: %s\n", sound.failure().c_str());
        return 1;
    }
    ProgramHarness harness;
    if (!harness.displayReady()) {
        std::fprintf(stderr, "no private X server (Xvfb)\n");
        return 1;
    }
    const std::filesystem::path clip = inputs > 0 ? makeClip(home.path(), clipSeconds) : std::filesystem::path();
    if (inputs > 0 && clip.empty())
        return 1;
    const std::string projectPath = makeProject(home.path(), clip, grid, inputs, layers, columns);

    const int httpPort = freePort(), tcpPort = freePort();
    std::filesystem::create_directories(harness.dataDir());
    std::ofstream(harness.dataDir() / "settings.json")
        << "{\"ApiEnabled\": true, \"ApiHttpPort\": " << httpPort << ", \"ApiTcpPort\": " << tcpPort
        << ", \"AutoSave\": false, \"CheckForUpdates\": false, \"MainWindowMaximized\": true}\n";

    std::printf("soak: %s mode, %d inputs of 1920x1080 H.264%s, a command every %d s for %d minutes\n",
                grid ? "grid" : "switcher", inputs,
                grid ? (", " + std::to_string(layers) + " layers x " + std::to_string(columns) + " columns").c_str()
                     : "",
                step, minutes);
    if (!harness.start({program.string(), projectPath})) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    const int pid = harness.pid();
    std::printf("program pid %d, HTTP API on port %d\n", pid, httpPort);
    std::fflush(stdout);
    const auto log = harness.dataHome() / "program.log";

    // Ready once the API lists the project's inputs.
    const auto readyBy = Clock::now() + std::chrono::minutes(5);
    for (;;) {
        if (!harness.running()) {
            std::fprintf(stderr, "the program ended at start:\n%s\n", readText(log).c_str());
            return 1;
        }
        const Answer state = httpGet(httpPort, "/api");
        int listed = 0;
        for (size_t at = 0; (at = state.body.find("<input ", at)) != std::string::npos; ++at)
            ++listed;
        if (state.status == 200 && listed >= inputs)
            break;
        if (Clock::now() > readyBy) {
            std::fprintf(stderr, "the API did not list the inputs within 5 minutes:\n%s\n", readText(log).c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // At rest: loaded, before any command. The first seconds of opening (probes, first pictures) pass first.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const auto restStart = Clock::now();
    const double restCpu = cpuSecondsOf(pid);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const Sample rest = sample(pid, restStart, home.path());
    printSample("at rest", rest, (rest.cpuSeconds - restCpu) / rest.seconds);
    std::printf("         %s\n", memorySplit(pid).c_str());
    std::fflush(stdout);

    if (minutes > 0) {
        const auto start = Clock::now();
        std::vector<Sample> samples{sample(pid, start, home.path())};
        Sample minuteStart = samples.front();
        int commands = 0, refused = 0, steps = 0, nextInput = 0, nextColumn = 0;
        const auto command = [&](const std::string &query) {
            const Answer answer = httpGet(httpPort, "/api/?" + query);
            ++commands;
            if (answer.status != 200) {
                if (++refused <= 5)
                    std::printf("         %s: %d %s\n", query.c_str(), answer.status, answer.body.c_str());
            }
        };
        const auto end = start + std::chrono::minutes(minutes);
        auto nextCommand = start, nextSample = start + std::chrono::seconds(5), nextPeek = start;
        int minute = 0;
        std::string splitEarly;
        // RSS and the runtimes open are also read every second, for the lowest and highest of each minute and
        // between two commands (fires swing them).
        double low = samples.front().rssMiB, high = low, peak = low;
        int fewest = samples.front().runtimes, most = fewest, mostEver = fewest;
        double stepLow = low, stepHigh = low;
        std::vector<double> swings;
        const auto endMinute = [&] {
            ++minute;
            const Sample &s = samples.back();
            char label[16], range[48], runtimeRange[32];
            std::snprintf(label, sizeof label, "min %d", minute);
            std::snprintf(range, sizeof range, " (%.0f to %.0f)", low, high);
            std::snprintf(runtimeRange, sizeof runtimeRange, " (%d to %d)", fewest, most);
            printSample(label, s, (s.cpuSeconds - minuteStart.cpuSeconds) / (s.seconds - minuteStart.seconds), range,
                        runtimeRange);
            minuteStart = s;
            low = high = s.rssMiB;
            fewest = most = s.runtimes;
            if (minute == 1)
                splitEarly = memorySplit(pid);
        };
        while (Clock::now() < end) {
            if (!harness.running()) {
                std::fprintf(stderr, "the program ended during the show:\n%s\n", readText(log).c_str());
                return 1;
            }
            const auto now = Clock::now();
            if (now >= nextCommand) {
                if (steps > 0)
                    swings.push_back(stepHigh - stepLow);
                stepLow = stepHigh = rssOf(pid);
                if (grid) {
                    command("Function=TriggerColumn&Column=" + std::to_string(nextColumn + 1));
                    nextColumn = (nextColumn + 1) % columns;
                } else if (inputs > 0) {
                    command("Function=PreviewInput&Input=" + std::to_string(nextInput + 1));
                    nextInput = (nextInput + 1) % inputs;
                    command(steps % 5 == 4 ? "Function=Fade" : "Function=Cut");
                }
                ++steps;
                nextCommand += std::chrono::seconds(step);
            }
            if (now >= nextPeek) {
                const double rss = rssOf(pid);
                low = std::min(low, rss);
                high = std::max(high, rss);
                peak = std::max(peak, rss);
                stepLow = std::min(stepLow, rss);
                stepHigh = std::max(stepHigh, rss);
                const int runtimes = runtimesOf(pid, home.path());
                fewest = std::min(fewest, runtimes);
                most = std::max(most, runtimes);
                mostEver = std::max(mostEver, runtimes);
                nextPeek += std::chrono::seconds(1);
            }
            if (now >= nextSample) {
                samples.push_back(sample(pid, start, home.path()));
                nextSample += std::chrono::seconds(5);
                if (samples.back().seconds >= (minute + 1) * 60.0 - 0.5)
                    endMinute();
            }
            std::this_thread::sleep_until(std::min({nextCommand, nextSample, nextPeek}));
        }
        // The last minute's line, when the end came just before its sample.
        samples.push_back(sample(pid, start, home.path()));
        if (minute < minutes)
            endMinute();
        const std::string splitLate = memorySplit(pid);
        const double warmUp = std::min(5.0, minutes / 2.0) * 60.0;
        const Sample &last = samples.back();
        std::printf("commands %d, refused %d\n", commands, refused);
        std::printf("RSS growth after minute %.0f: %+.2f MiB a minute (whole show %+.2f); peak RSS %.1f MiB, "
                    "last %.1f MiB\n",
                    warmUp / 60, growthPerMinute(samples, warmUp), growthPerMinute(samples, 0), peak, last.rssMiB);
        std::sort(swings.begin(), swings.end());
        if (!swings.empty())
            std::printf("RSS swing between two commands: median %.0f MiB, 9 in 10 below %.0f MiB, highest %.0f MiB; "
                        "runtimes open at most %d\n",
                        swings[swings.size() / 2], swings[swings.size() * 9 / 10], swings.back(), mostEver);
        std::printf("memory after minute 1: %s\n", splitEarly.c_str());
        std::printf("memory at the end:     %s\n", splitLate.c_str());
    }

    const auto quitFrom = Clock::now();
    const auto status = harness.stop(SIGTERM, std::chrono::seconds(60));
    const double quitSeconds = std::chrono::duration<double>(Clock::now() - quitFrom).count();
    if (!status) {
        std::printf("quit: still running 60 s after SIGTERM\n");
        return 1;
    }
    std::printf("quit: exit status %d after %.2f s\n", *status, quitSeconds);
    return *status == 0 ? 0 : 1;
}
