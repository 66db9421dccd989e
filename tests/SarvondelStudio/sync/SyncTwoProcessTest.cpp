// Two running programs linked over 127.0.0.1, each with its own home, data folder and port and the same
// PIN: the slave mirrors the master's project and program with a copy of its media, records along, is
// told when a stopped master misses a stream hand-over, takes over from a killed master, comes back from
// a stall only forward to the master's PROGRAM or grid columns, and both end cleanly. A computer without
// the PIN is refused; with sync switched off nothing listens.
#include "SyncTwoProcessAttention.h"
#include "SyncTwoProcessPeer.h"
#include "core/FreePort.h"
#include "core/MediaMaker.h"
#include "core/NullSyncHost.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"
#include "core/TestPrograms.h"

#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/EncodingSettings.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectMode.h"
#include "DorvCore/model/ProjectSettings.h"
#include "DorvCore/projectfile/ProjectSerializer.h"
#include "DorvCore/sync/SyncEngine.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

using namespace dorv;
using namespace std::chrono_literals;
using dorv::test::SyncPeerProcess;

namespace {

constexpr const char *twoProcessPin = "2468";

std::string twoProcessSha256(const std::string &path) {
    const auto result = test::runProcess({"sha256sum", path});
    return result.exitCode == 0 ? result.out.substr(0, 64) : std::string("(none: " + path + ")");
}

// True while the process exists and is no zombie.
bool twoProcessRunning(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close, 4, ") Z ") != 0;
}

// The 2 s a program has to end, stretched by how many runnable tasks share each core this test may use:
// on a machine loaded beyond its cores every wait inside the quit takes that much longer. `runnable` is a
// load measured over a shorter stretch, counted where it is higher than the one-minute average.
double twoProcessQuitBudget(double runnable = 0) {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    load = std::max(load, runnable);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return 2.0 * std::max(1.0, load / std::max(1, cores));
}

// How many tasks were runnable, on average, while it ran (sampled every 20 ms, itself left out): the load of
// a few seconds, where the one-minute average still shows the quiet before them.
class TwoProcessRunnable {
public:
    TwoProcessRunnable()
        : thread_([this] {
              while (!done_) {
                  std::ifstream stat("/proc/stat");
                  for (std::string key; stat >> key;)
                      if (key == "procs_running") {
                          double running = 0;
                          stat >> running;
                          sum_ += std::max(0.0, running - 1);
                          ++count_;
                          break;
                      }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~TwoProcessRunnable() { stop(); }
    double mean() {
        stop();
        return count_ ? sum_ / count_ : 0;
    }

private:
    void stop() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::atomic<bool> done_{false};
    double sum_ = 0;
    int count_ = 0;
    std::thread thread_;
};

bool twoProcessStartsWith(const std::string &text, const std::string &prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Every line of the program's sync logs so far.
std::string twoProcessSyncLog(const SyncPeerProcess &peer) {
    std::string lines;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(peer.dataDir() / "logs", error))
        if (twoProcessStartsWith(entry.path().filename().string(), "sync-")) {
            std::ifstream in(entry.path());
            lines += std::string(std::istreambuf_iterator<char>(in), {});
        }
    return lines;
}

// What a program showed, as its history command tells it ("<ns> <state>|" each): every change of state
// with the monotonic time it happened.
struct TwoProcessShown {
    std::int64_t ns = 0;
    std::string state;
};

std::vector<TwoProcessShown> twoProcessHistory(const std::string &answer) {
    std::vector<TwoProcessShown> shown;
    std::stringstream entries(answer);
    for (std::string entry; std::getline(entries, entry, '|');) {
        const auto space = entry.find(' ');
        if (space == std::string::npos)
            continue;
        shown.push_back({std::stoll(entry.substr(0, space)), entry.substr(space + 1)});
    }
    return shown;
}

std::int64_t twoProcessNs(SyncPeerProcess::Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// How a slave came back to its master's state after a reunion: `shown` is what it showed (a state is one
// name, or one per grid layer joined by ","), `master` what the master showed, and `final` what the master
// shows now. From the pair being back the slave may show, part by part, only what it showed then or what
// the master showed since the pair was back by the first of the two to know it (the master's whole project
// tells its state at that moment, which the slave, busy after a stall, may take in later): anything else
// is a state the master had already left, replayed.
struct TwoProcessReunion {
    std::string firstShown; // what the slave showed when the pair was back
    // From the pair being back, or the master reaching `final` when that came later, to the slave showing
    // `final` for good.
    std::optional<double> equalAfterMs;
    std::vector<std::string> older; // states the master had left before the pair, each with when

    TwoProcessReunion(const std::vector<TwoProcessShown> &shown, const std::vector<TwoProcessShown> &master,
                      const std::string &final, std::int64_t pairedNs, std::int64_t masterPairedNs) {
        auto parts = [](const std::string &state) {
            std::vector<std::string> out;
            std::stringstream in(state);
            for (std::string part; std::getline(in, part, ',');)
                out.push_back(part);
            return out;
        };
        // The last state of a history at the pair, and every one after it.
        auto fromPair = [&](const std::vector<TwoProcessShown> &history, std::int64_t pairNs) {
            std::size_t first = 0;
            while (first + 1 < history.size() && history[first + 1].ns <= pairNs)
                ++first;
            return first;
        };
        if (shown.empty())
            return;
        const std::size_t first = fromPair(shown, pairedNs);
        firstShown = shown[first].state;
        std::vector<std::set<std::string>> allowed;
        auto allow = [&](const std::string &state) {
            const auto each = parts(state);
            allowed.resize(std::max(allowed.size(), each.size()));
            for (std::size_t p = 0; p < each.size(); ++p)
                allowed[p].insert(each[p]);
        };
        allow(firstShown);
        for (std::size_t i = master.empty() ? 0 : fromPair(master, std::min(pairedNs, masterPairedNs));
             i < master.size(); ++i)
            allow(master[i].state);
        const std::int64_t bothNs = std::max(pairedNs, master.empty() ? pairedNs : master.back().ns);
        for (std::size_t i = first; i < shown.size(); ++i) {
            const double afterMs = double(std::max<std::int64_t>(0, shown[i].ns - pairedNs)) / 1e6;
            const auto now = parts(shown[i].state);
            bool left = now.size() != allowed.size();
            for (std::size_t p = 0; p < now.size() && !left; ++p)
                left = !allowed[p].count(now[p]);
            if (left)
                older.push_back(shown[i].state + " at +" + std::to_string(std::llround(afterMs)) + " ms");
            if (shown[i].state == final) {
                if (!equalAfterMs)
                    equalAfterMs = double(std::max<std::int64_t>(0, shown[i].ns - bothNs)) / 1e6;
            } else {
                equalAfterMs.reset();
            }
        }
    }

    std::string equalText() const {
        return equalAfterMs ? std::to_string(std::llround(*equalAfterMs)) + " ms" : std::string("never");
    }

    std::string olderText() const {
        std::string text;
        for (const auto &entry : older)
            text += (text.empty() ? "" : ", ") + entry;
        return text.empty() ? "none" : text;
    }
};

// "Palco A" master of "Palco B" and B its slave again, linked, each by its own account; `logs` tells why not.
void expectLinkedAgain(SyncPeerProcess &a, SyncPeerProcess &b, const std::function<std::string()> &logs) {
    using namespace std::chrono_literals;
    EXPECT_EQ(a.askUntil(
                  "role", [](const std::string &r) { return r == "master linked Palco B"; }, 60s),
              "master linked Palco B")
        << logs();
    EXPECT_EQ(b.askUntil(
                  "role", [](const std::string &r) { return r == "slave linked Palco A"; }, 60s),
              "slave linked Palco A")
        << logs();
}

// When `peer` took `role` ("slave linked Palco A", "master linked Palco B") after `since`, by its own
// account: the moment its application took the link back; `fallback` when its role never changed.
SyncPeerProcess::Clock::time_point twoProcessPairedAt(SyncPeerProcess &peer, const std::string &role,
                                                      SyncPeerProcess::Clock::time_point since,
                                                      SyncPeerProcess::Clock::time_point fallback) {
    for (const auto &change : twoProcessHistory(peer.ask("roles").value_or("")))
        if (change.ns >= twoProcessNs(since) && change.state == role)
            return SyncPeerProcess::Clock::time_point(std::chrono::nanoseconds(change.ns));
    return fallback;
}

// A stranger dialing with another PIN: the engine alone, in the test program, answering nothing.
class StrangerHost final : public test::NullSyncHost {
public:
    void post(std::function<void()>) override {}
};

class SyncTwoProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(peerProgram()))
            GTEST_SKIP() << "the peer program is not built";
        if (!test::haveProgram("ffmpeg"))
            GTEST_SKIP() << "no ffmpeg";
    }

    static std::filesystem::path peerProgram() { return test::besideTestProgram("SyncTwoProcessPeer"); }

    // B's inputs once it holds a copy of `count` files in its folder of copies from the master.
    std::string copiedInputs(std::size_t count) {
        const std::string media = (b->home() / "Sincronizado").string() + "/";
        return b->askUntil(
            "inputs",
            [&](const std::string &inputs) {
                std::size_t copied = 0;
                for (std::size_t at = inputs.find(media); at != std::string::npos; at = inputs.find(media, at + 1))
                    ++copied;
                return copied == count;
            },
            std::chrono::seconds(180));
    }

    // A saved project in `folder` named `name`, with the file inputs given and, when given, its first
    // stream set up to publish to `streamUrl` with the key "chave".
    // With `grid`, a grid project of two layers by three columns: layer n plays the file n + column.
    static std::string savedProject(const std::filesystem::path &folder, const std::string &name,
                                    const std::vector<std::string> &files = {}, const std::string &streamUrl = {},
                                    bool grid = false) {
        Project project;
        project.name = name;
        for (const auto &file : files)
            project.items.push_back(MediaItem::fromFile(file));
        if (grid && !files.empty()) {
            ProjectMode::start(*project.settings, ProjectMode::glimora);
            auto cells = std::make_shared<CompositionSettings>();
            cells->enabled = true;
            for (int c = 0; c < 3; ++c)
                cells->columns.push_back(std::make_shared<CompositionColumn>());
            for (std::size_t l = 0; l < 2; ++l) {
                auto layer = std::make_shared<CompositionLayer>();
                layer->transition = "Cut";
                for (std::size_t c = 0; c < 3; ++c)
                    layer->cells.push_back(std::make_shared<CompositionCell>(
                        cells->columns[c]->id, project.items[(l + c) % project.items.size()]->id));
                cells->layers.push_back(layer);
            }
            project.settings->composition = cells;
        }
        if (!streamUrl.empty()) {
            project.settings->encoding->normalize();
            StreamSettings &stream = project.settings->encoding->streams[0];
            stream.enabled = true;
            stream.service = "Personalizado";
            stream.url = streamUrl;
            stream.key = "chave";
        }
        std::filesystem::create_directories(folder);
        const std::string path = (folder / (name + ".dorv")).string();
        ProjectSerializer::save(project, path);
        return path;
    }

    // The master "Palco A" with a 5 s testsrc clip (`clip`) in its home, and `more` further clips named
    // "clip2", "clip3"… (`clips` holds them all), its first stream publishing to `streamUrl` when given.
    std::unique_ptr<SyncPeerProcess> startMaster(const std::vector<std::string> &environment = {},
                                                 const std::string &streamUrl = {}, int more = 0, bool grid = false) {
        const auto root = dir.file("a");
        std::filesystem::create_directories(root / "home" / "Shows");
        test::MediaMaker::VideoSpec spec;
        spec.seconds = 5;
        spec.pattern = "testsrc";
        clip = test::MediaMaker::makeVideo(root / "home" / "Shows", "clip", spec).string();
        clips = {clip};
        for (int i = 2; i < 2 + more; ++i)
            clips.push_back(
                test::MediaMaker::makeVideo(root / "home" / "Shows", "clip" + std::to_string(i), spec).string());
        const std::string project = savedProject(root / "home" / "Shows", "Culto", clips, streamUrl, grid);
        return std::make_unique<SyncPeerProcess>(
            peerProgram(), root, std::vector<std::string>{"--name", "Palco A", "--pin", twoProcessPin, project},
            environment);
    }

    // The future slave "Palco B", copying into home/Sincronizado and recording into home/Gravações.
    std::unique_ptr<SyncPeerProcess> startSlave() {
        const auto root = dir.file("b");
        const std::string project = savedProject(root / "home", "Vazio");
        return std::make_unique<SyncPeerProcess>(
            peerProgram(), root,
            // A stream's stop can take several seconds on a loaded machine (its feeders, then ffmpeg
            // finishing the file): B waits longer for the master's answer than the 5 s it waits in a show.
            std::vector<std::string>{
                "--name", "Palco B", "--pin", twoProcessPin, "--media", (root / "home" / "Sincronizado").string(),
                "--record", (root / "home" / "Gravações").string(), "--handover-timeout-ms", "20000", project});
    }

    // The port the program's sync engine listens on, once it does; 0 when it never does.
    static int syncPort(SyncPeerProcess &peer) {
        const std::string port = peer.askUntil(
            "port", [](const std::string &p) { return !p.empty() && p != "0"; }, 60s);
        return port.empty() ? 0 : std::stoi(port);
    }

    // B links to A as its slave; true once both say so.
    static bool link(SyncPeerProcess &a, SyncPeerProcess &b, int port) {
        if (b.ask("connect 127.0.0.1:" + std::to_string(port)) != std::optional<std::string>("ok"))
            return false;
        return b.askUntil(
                   "role", [](const std::string &r) { return r == "slave linked Palco A"; }, 60s) ==
                   "slave linked Palco A" &&
               a.askUntil(
                   "role", [](const std::string &r) { return r == "master linked Palco B"; }, 60s) ==
                   "master linked Palco B";
    }

    // Ends the program by SIGTERM and checks that it went within 2 s, leaving no sync thread running at
    // the end of its event loop and none of the child processes it had before.
    static void quitsCleanly(SyncPeerProcess &peer, const std::string &who) {
        const std::set<int> children = peer.children();
        const auto start = SyncPeerProcess::Clock::now();
        peer.signal(SIGTERM);
        const auto threads = peer.readLine(start + 60s);
        const auto status = peer.waitExit(60s);
        const double seconds = std::chrono::duration<double>(SyncPeerProcess::Clock::now() - start).count();
        ASSERT_TRUE(status.has_value()) << who << " still runs 60 s after SIGTERM";
        EXPECT_EQ(*status, 0) << who << ": " << peer.log();
        EXPECT_LE(seconds, twoProcessQuitBudget()) << who << " took that long to end";
        ASSERT_TRUE(threads.has_value() && twoProcessStartsWith(*threads, "THREADS ")) << who;
        // The file-key worker has ended with the sync controller, and every thread of the sync engine
        // (its loop, listener, beacons, handshakes, dials, copies and connections) was joined by it.
        std::stringstream names(threads->substr(8));
        for (std::string name; std::getline(names, name, '|');) {
            EXPECT_NE(name.rfind("dorv.sync", 0), 0u) << who << " still runs the thread " << name;
            EXPECT_NE(name.rfind("Dorv sync", 0), 0u) << who << " still runs the thread " << name;
        }
        for (int child : children)
            EXPECT_FALSE(twoProcessRunning(child)) << who << " left its child " << child << " running";
    }

    // Starts A (with `more` clips beside `clip`, a grid project with `grid`) and B and links B to A as its
    // slave.
    void startLinked(const std::string &streamUrl = {}, int more = 0, bool grid = false) {
        a = startMaster({}, streamUrl, more, grid);
        port = syncPort(*a);
        ASSERT_GT(port, 0) << a->log();
        b = startSlave();
        ASSERT_GT(syncPort(*b), 0) << b->log();
        ASSERT_TRUE(link(*a, *b, port)) << a->log() << b->log();
    }

    test::TempDir dir;
    std::string clip;
    std::vector<std::string> clips;
    int port = 0;
    std::unique_ptr<SyncPeerProcess> a;
    std::unique_ptr<SyncPeerProcess> b;
};

} // namespace

TEST_F(SyncTwoProcesses, ASlaveCopiesPlaysAndRecordsAlongRefusesAStrangerAndBothEndStandalone) {
    ASSERT_NO_FATAL_FAILURE(startLinked());
    EXPECT_TRUE(a->sockets().tcpListening.count(port)) << "the sync port is among the program's own sockets";
    EXPECT_EQ(b->ask("question"), std::optional<std::string>("CONECTAR COMO SLAVE"));
    // The status line said so, before the master's project was loaded.
    const std::string texts = b->askUntil(
        "texts", [](const std::string &t) { return t.find("Projeto do master carregado") != std::string::npos; }, 60s);
    EXPECT_NE(texts.find("|SLAVE de Palco A: este computador espelha o master. Os comandos ficam no master.|"),
              std::string::npos)
        << texts;

    // A's TAKE: B plays its own copy of the clip, made in its media folder.
    ASSERT_TRUE(twoProcessStartsWith(a->ask("take clip").value_or(""), "ok "));
    const std::string media = (b->home() / "Sincronizado").string();
    const std::string program = b->askUntil(
        "program", [&](const std::string &p) { return p.find(" " + media + "/") != std::string::npos; }, 120s);
    const auto space = program.find(' ');
    ASSERT_NE(space, std::string::npos) << "B's PROGRAM never played a local copy: " << program << "\n" << b->log();
    const std::string copy = program.substr(space + 1);
    EXPECT_TRUE(twoProcessStartsWith(copy, media + "/")) << copy;
    EXPECT_EQ(twoProcessSha256(copy), twoProcessSha256(clip));

    // Record-along: A records, and B records too, its file marked as the slave's.
    const std::string records = (a->home() / "Gravações").string();
    std::filesystem::create_directories(records);
    ASSERT_EQ(a->ask("record " + records), std::optional<std::string>("ok"));
    EXPECT_NE(a->askUntil(
                  "recording", [](const std::string &r) { return r != "-"; }, 60s),
              "-")
        << a->log();
    const std::string along = b->askUntil(
        "recording", [](const std::string &r) { return r.find("_SLAVE") != std::string::npos; }, 60s);
    EXPECT_NE(along.find("_SLAVE"), std::string::npos) << along << "\n" << b->log();
    EXPECT_TRUE(twoProcessStartsWith(along, (b->home() / "Gravações").string())) << along;

    // A computer without the PIN dials A and is refused; A keeps its slave.
    {
        auto settings = std::make_shared<SyncSettings>();
        settings->port = 0;
        settings->discoveryPort = 0;
        settings->pin = "1357";
        settings->machineName = "Estranho";
        auto host = std::make_shared<StrangerHost>();
        auto stranger =
            SyncEngine::create(host, settings, std::make_shared<SyncStore>(std::nullopt),
                               SyncIdentity("Estranho", "1.0"), NullSyncLog::shared(), SystemMonotonicClock::shared());
        stranger->start();
        stranger->connectAsSlave("127.0.0.1:" + std::to_string(port));
        const auto deadline = SyncPeerProcess::Clock::now() + 60s;
        while (stranger->status().message.value_or("").find("Senha") == std::string::npos &&
               SyncPeerProcess::Clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        const SyncStatus status = stranger->status();
        EXPECT_EQ(status.message.value_or(""), "Senha da sincronia diferente nos dois computadores.");
        EXPECT_NE(status.role, SyncRole::slave);
        EXPECT_FALSE(status.connected);
        stranger->dispose();
        EXPECT_EQ(a->ask("role"), std::optional<std::string>("master linked Palco B"));
    }

    // A stops recording, and so does B; its file stays.
    ASSERT_EQ(a->ask("stoprecord"), std::optional<std::string>("ok"));
    auto stopped = [](const std::string &r) { return r == "-"; };
    EXPECT_EQ(a->askUntil("recording", stopped, 120s), "-");
    EXPECT_EQ(b->askUntil("recording", stopped, 120s), "-") << b->ask("texts").value_or("");
    EXPECT_TRUE(std::filesystem::exists(along)) << along;
    for (SyncPeerProcess *peer : {a.get(), b.get()}) {
        const auto deadline = SyncPeerProcess::Clock::now() + 120s;
        while (!peer->children("ffmpeg").empty() && SyncPeerProcess::Clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(peer->children("ffmpeg").empty()) << "the recording's ffmpeg ends once its file is finished";
    }

    // DESCONECTAR on B: both computers are standalone.
    ASSERT_EQ(b->ask("disconnect"), std::optional<std::string>("ok"));
    EXPECT_EQ(b->ask("question"), std::optional<std::string>("DESCONECTAR?"));
    auto standalone = [](const std::string &r) { return twoProcessStartsWith(r, "standalone alone"); };
    EXPECT_EQ(b->askUntil("role", standalone, 60s), "standalone alone Palco A");
    EXPECT_EQ(a->askUntil("role", standalone, 60s), "standalone alone Palco B");
    const std::string off = "|Sincronia desligada: este computador está independente.|";
    EXPECT_NE(b->askUntil(
                   "texts", [&](const std::string &t) { return t.find(off) != std::string::npos; }, 30s)
                  .find(off),
              std::string::npos);

    // Both end within 2 s.
    quitsCleanly(*a, "A");
    quitsCleanly(*b, "B");
}

TEST_F(SyncTwoProcesses, AStoppedMasterMissesTheStreamHandOver) {
    ASSERT_NO_FATAL_FAILURE(startLinked());

    // A no longer answers; B asks it for the streams while the link still looks up.
    a->signal(SIGSTOP);
    ASSERT_EQ(b->ask("takestream"), std::optional<std::string>("ok"));
    EXPECT_EQ(b->ask("question"), std::optional<std::string>("ASSUMIR A TRANSMISSÃO?"));
    const std::string failed =
        "Assumir transmissão|O outro computador não respondeu: a transmissão não foi iniciada aqui.";
    EXPECT_EQ(b->askUntil(
                  "alert", [&](const std::string &t) { return t == failed; }, 60s),
              failed)
        << b->log();
    EXPECT_EQ(b->askUntil(
                  "text", [&](const std::string &t) { return failed.find(t) != std::string::npos; }, 10s),
              "O outro computador não respondeu: a transmissão não foi iniciada aqui.");
    // Running again, A answers before it is asked to end.
    a->signal(SIGCONT);
    EXPECT_TRUE(a->ask("role", 60s).has_value());
    quitsCleanly(*b, "B");
    quitsCleanly(*a, "A");
}

TEST_F(SyncTwoProcesses, AMasterStalledPastTheLinkTimeoutIsFollowedAgainWhenItWakes) {
    ASSERT_NO_FATAL_FAILURE(startLinked());
    ASSERT_TRUE(twoProcessStartsWith(a->ask("take clip").value_or(""), "ok "));
    EXPECT_NE(b->askUntil(
                   "texts",
                   [](const std::string &t) { return t.find("Projeto do master carregado") != std::string::npos; }, 60s)
                  .find("Projeto do master carregado"),
              std::string::npos);
    // B's program follows A's before the stall.
    EXPECT_NE(b->askUntil(
                  "programname", [](const std::string &p) { return p != "-"; }, 120s),
              "-");

    // A stalls past the link time-out while B's main thread is busy: B's engine takes over, and its
    // application publishes nothing of its own before A is back.
    ASSERT_TRUE(b->tell("hold"));
    a->signal(SIGSTOP);
    auto logged = [](SyncPeerProcess &peer, const std::string &text) {
        const auto deadline = SyncPeerProcess::Clock::now() + 60s;
        for (;;) {
            if (twoProcessSyncLog(peer).find(text) != std::string::npos)
                return true;
            if (SyncPeerProcess::Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
    };
    const bool tookOver = logged(*b, "assumiu como MASTER");
    a->signal(SIGCONT);
    ASSERT_TRUE(tookOver) << twoProcessSyncLog(*b);
    const bool met = logged(*b, "reencontro com Palco A");
    ASSERT_TRUE(b->tell("go"));
    EXPECT_EQ(b->readLine(SyncPeerProcess::Clock::now() + 60s), std::optional<std::string>("ok"));
    ASSERT_TRUE(met) << twoProcessSyncLog(*b);

    // Nothing changed on either side: the master that never stopped being one stays, B follows it again.
    EXPECT_EQ(b->askUntil(
                  "role", [](const std::string &r) { return r == "slave linked Palco A"; }, 60s),
              "slave linked Palco A");
    EXPECT_EQ(a->askUntil(
                  "role", [](const std::string &r) { return r == "master linked Palco B"; }, 60s),
              "master linked Palco B");
    for (SyncPeerProcess *peer : {a.get(), b.get()})
        EXPECT_EQ(twoProcessSyncLog(*peer).find("dois masters"), std::string::npos) << twoProcessSyncLog(*peer);
    quitsCleanly(*a, "A");
    quitsCleanly(*b, "B");
}

TEST_F(SyncTwoProcesses, ASlaveStoppedWhileItsMasterCutsComesBackAsItsSlaveOnItsProgram) {
    ASSERT_NO_FATAL_FAILURE(startLinked({}, 2));
    std::vector<std::string> names;
    for (const auto &path : clips)
        names.push_back(std::filesystem::path(path).stem().string());
    auto nameIn = [](const std::string &answer) {
        const auto space = answer.find(' ');
        return space == std::string::npos ? answer : answer.substr(space + 1);
    };
    // B holds a copy of every clip and plays the first one.
    ASSERT_TRUE(twoProcessStartsWith(a->ask("take " + names[0]).value_or(""), "ok "));
    const std::string copies = copiedInputs(names.size());
    ASSERT_EQ(nameIn(b->askUntil(
                  "programname", [&](const std::string &p) { return nameIn(p) == names[0]; }, 60s)),
              names[0])
        << copies << "\n"
        << twoProcessSyncLog(*b);

    auto logs = [&] { return "A:\n" + twoProcessSyncLog(*a) + "\nB:\n" + twoProcessSyncLog(*b); };
    // B stands still for this long while A's operator cuts at a show's pace.
    for (const auto stall : {4000ms, 8000ms}) {
        SCOPED_TRACE(std::to_string(stall.count()) + " ms");
        const std::string before = nameIn(b->ask("programname").value_or(""));
        const bool promotedBefore = twoProcessSyncLog(*b).find("assumiu como MASTER") != std::string::npos;
        b->signal(SIGSTOP);
        const auto stopped = SyncPeerProcess::Clock::now();
        std::string last = before;
        int cuts = 0;
        while (SyncPeerProcess::Clock::now() - stopped < stall || last == before) {
            last = names[std::size_t(++cuts) % names.size()];
            ASSERT_TRUE(twoProcessStartsWith(a->ask("take " + last).value_or(""), "ok "));
            std::this_thread::sleep_for(350ms);
        }
        b->signal(SIGCONT);
        const auto resumed = SyncPeerProcess::Clock::now();

        // One master and one slave again, linked.
        expectLinkedAgain(*a, *b, logs);
        const auto relinked = twoProcessPairedAt(*b, "slave linked Palco A", resumed, SyncPeerProcess::Clock::now());
        const auto masterRelinked = twoProcessPairedAt(*a, "master linked Palco B", resumed, relinked);
        // B shows what A shows, however many of the cuts it missed.
        EXPECT_EQ(nameIn(a->ask("programname").value_or("")), last);
        const std::string onB = nameIn(b->askUntil(
            "programname", [&](const std::string &p) { return nameIn(p) == last; }, 10s));
        const double seconds = std::chrono::duration<double>(SyncPeerProcess::Clock::now() - relinked).count();
        EXPECT_EQ(onB, last) << logs();
        // B goes only forward from what it showed when the pair was back, and stays on A's input.
        b->askUntil(
            "programname", [&](const std::string &p) { return nameIn(p) != last; },
            std::chrono::duration_cast<std::chrono::milliseconds>(relinked + 3s - SyncPeerProcess::Clock::now()));
        const TwoProcessReunion reunion(twoProcessHistory(b->ask("programs").value_or("")),
                                        twoProcessHistory(a->ask("programs").value_or("")), last,
                                        twoProcessNs(relinked), twoProcessNs(masterRelinked));
        EXPECT_TRUE(reunion.older.empty()) << "after " << reunion.firstShown << ": " << reunion.olderText() << "\n"
                                           << logs();
        EXPECT_EQ(nameIn(b->ask("programname").value_or("")), last) << logs();
        const bool promoted = !promotedBefore && twoProcessSyncLog(*b).find("assumiu como MASTER") != std::string::npos;
        std::printf("stall %lld ms, %d cuts: B on %s (A on %s) %.2f s after the link was back (for good %s); "
                    "inputs A had left, on the way: %s; B %s\n",
                    static_cast<long long>(stall.count()), cuts, onB.c_str(), last.c_str(), seconds,
                    reunion.equalText().c_str(), reunion.olderText().c_str(),
                    promoted ? "took over meanwhile and handed back" : "never took over");
        EXPECT_EQ(b->ask("role"), std::optional<std::string>("slave linked Palco A"));
        EXPECT_EQ(a->ask("role"), std::optional<std::string>("master linked Palco B"));
    }
    // Nobody was refused for a PIN it never got wrong, and the operator was never asked to choose.
    for (SyncPeerProcess *peer : {a.get(), b.get()}) {
        const std::string log = twoProcessSyncLog(*peer);
        EXPECT_EQ(log.find("recusado por um tempo"), std::string::npos) << log;
        EXPECT_EQ(log.find("dois masters"), std::string::npos) << log;
    }
    quitsCleanly(*a, "A");
    quitsCleanly(*b, "B");
}

TEST_F(SyncTwoProcesses, ASlaveStoppedWhileItsMasterFiresColumnsComesBackOnlyForwardToTheMastersColumns) {
    ASSERT_NO_FATAL_FAILURE(startLinked({}, 2, true));
    // B holds a copy of every clip and shows the master's first column on both layers.
    const std::string copies = copiedInputs(clips.size());
    ASSERT_TRUE(twoProcessStartsWith(a->ask("fire 1").value_or(""), "ok ")) << a->log();
    ASSERT_EQ(b->askUntil(
                  "columns", [](const std::string &c) { return c == "1,1"; }, 60s),
              "1,1")
        << copies << "\n"
        << twoProcessSyncLog(*b);

    auto logs = [&] { return "A:\n" + twoProcessSyncLog(*a) + "\nB:\n" + twoProcessSyncLog(*b); };
    int column = 1;
    // B stands still for this long while A's operator fires columns 3, 2 and 1 in turn every 0.35 s: never
    // the column after the one on air, whose clips the grid keeps ready, so that each start waits for its
    // first picture. Each stall is taken twice: whether an old start is still waiting when the pair is back
    // depends on how the two programs were scheduled.
    for (const auto stall : {2500ms, 4000ms, 2500ms, 4000ms}) {
        SCOPED_TRACE(std::to_string(stall.count()) + " ms");
        const int shownBefore = column;
        TwoProcessRunnable runnable;
        b->signal(SIGSTOP);
        const auto stopped = SyncPeerProcess::Clock::now();
        int fires = 0;
        // The first round ends on the column B shows, the second on another.
        const bool endOnShown = stall == 2500ms;
        while (SyncPeerProcess::Clock::now() - stopped < stall || (column == shownBefore) != endOnShown) {
            column = (column + 1) % 3 + 1;
            ASSERT_TRUE(twoProcessStartsWith(a->ask("fire " + std::to_string(column)).value_or(""), "ok ")) << a->log();
            std::this_thread::sleep_until(stopped + ++fires * 350ms);
        }
        b->signal(SIGCONT);
        const auto resumed = SyncPeerProcess::Clock::now();

        expectLinkedAgain(*a, *b, logs);
        const auto paired = twoProcessPairedAt(*b, "slave linked Palco A", resumed, SyncPeerProcess::Clock::now());
        const auto masterPaired = twoProcessPairedAt(*a, "master linked Palco B", resumed, paired);
        const std::string final = std::to_string(column) + "," + std::to_string(column);
        // A's last start may still wait for its first picture on a loaded machine.
        EXPECT_EQ(a->askUntil(
                      "columns", [&](const std::string &c) { return c == final; }, 10s),
                  final);
        // B reaches A's columns and is watched 3 s from the pair for any step back.
        const std::string reached = b->askUntil(
            "columns", [&](const std::string &c) { return c == final; }, 10s);
        b->askUntil(
            "columns", [&](const std::string &c) { return c != final; },
            std::chrono::duration_cast<std::chrono::milliseconds>(paired + 3s - SyncPeerProcess::Clock::now()));
        const TwoProcessReunion reunion(twoProcessHistory(b->ask("columnhistory").value_or("")),
                                        twoProcessHistory(a->ask("columnhistory").value_or("")), final,
                                        twoProcessNs(paired), twoProcessNs(masterPaired));
        std::printf("stall %lld ms, %d columns fired: B showed %s when the pair was back, A's %s %s after both "
                    "were there; columns A had left, on the way: %s\n",
                    static_cast<long long>(stall.count()), fires, reunion.firstShown.c_str(), final.c_str(),
                    reunion.equalText().c_str(), reunion.olderText().c_str());
        EXPECT_EQ(reached, final) << logs();
        EXPECT_TRUE(reunion.older.empty()) << "after " << reunion.firstShown << ": " << reunion.olderText()
                                           << "\nA: " << a->ask("columnhistory").value_or("")
                                           << "\nB: " << b->ask("columnhistory").value_or("") << "\n"
                                           << logs();
        ASSERT_TRUE(reunion.equalAfterMs.has_value()) << logs();
        // The 1 s B has to reach A's columns, stretched as the quit's budget is on a loaded machine.
        EXPECT_LE(*reunion.equalAfterMs, 1000 * twoProcessQuitBudget(runnable.mean()) / 2) << logs();
        EXPECT_EQ(b->ask("role"), std::optional<std::string>("slave linked Palco A"));
    }
    for (SyncPeerProcess *peer : {a.get(), b.get()})
        EXPECT_EQ(twoProcessSyncLog(*peer).find("dois masters"), std::string::npos) << twoProcessSyncLog(*peer);
    quitsCleanly(*a, "A");
    quitsCleanly(*b, "B");
}

TEST_F(SyncTwoProcesses, AKilledMasterIsTakenOverWithABannerAndAnUrgentWindow) {
    ASSERT_NO_FATAL_FAILURE(startLinked());
    const unsigned long window = std::stoul(b->ask("window").value_or("0"));
    test::AttentionWatch attention;
    ASSERT_TRUE(attention.listening());
    attention.takeFocus();
    EXPECT_FALSE(attention.demanded(window, 0ms)) << "nothing asks for attention while linked";

    a->signal(SIGKILL);
    EXPECT_EQ(b->askUntil(
                  "role", [](const std::string &r) { return twoProcessStartsWith(r, "master"); }, 60s),
              "master alone Palco A");
    const std::string banner = b->ask("banner").value_or("");
    EXPECT_TRUE(twoProcessStartsWith(banner, "O MASTER Palco A parou de responder às ")) << banner;
    EXPECT_NE(banner.find("este computador assumiu como MASTER"), std::string::npos) << banner;
    EXPECT_EQ(b->ask("text"), std::optional<std::string>("Este computador assumiu como MASTER."));
    EXPECT_TRUE(attention.demanded(window, 30s)) << "B's main window asks for the operator's attention";
    quitsCleanly(*b, "B");
}

TEST_F(SyncTwoProcesses, WithSyncSwitchedOffNothingListens) {
    a = startMaster({"DORV_DISABLE_SYNC=1"});
    // The program is up once it answers; its engine never starts.
    EXPECT_EQ(a->askUntil(
                  "inputs", [&](const std::string &i) { return i == clip; }, 60s),
              clip)
        << a->log();
    EXPECT_EQ(a->ask("port"), std::optional<std::string>("0"));
    const auto sockets = a->sockets();
    EXPECT_TRUE(sockets.tcpListening.empty()) << *sockets.tcpListening.begin();
    EXPECT_TRUE(sockets.udp.empty()) << *sockets.udp.begin();
    quitsCleanly(*a, "A");
}

TEST_F(SyncTwoProcesses, AStreamHandOverMovesThePublishingToTheSlave) {
    // An RTMP server that takes one publisher: each `ffmpeg -listen 1` lets go of its port once it has
    // accepted one, so the next one can wait on the same port for the slave.
    const int rtmp = test::freeLoopbackPort();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(rtmp) + "/live";
    std::vector<pid_t> listeners;
    auto listen = [&](const std::string &name) {
        std::vector<std::string> args{"ffmpeg", "-nostdin", "-loglevel", "fatal", "-listen", "1", "-i", url + "/chave"};
        for (const char *output : {"-c", "copy", "-f", "flv"})
            args.push_back(output);
        args.push_back(dir.file(name).string());
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) == 0)
            listeners.push_back(pid);
        return pid;
    };
    auto eventually = [](const std::function<bool()> &done) {
        const auto deadline = SyncPeerProcess::Clock::now() + 60s;
        for (;;) {
            if (done())
                return true;
            if (SyncPeerProcess::Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
    };
    // Someone listens on the port (the system's socket table, in hex, state 0A).
    auto listening = [&] {
        char needle[16];
        std::snprintf(needle, sizeof needle, ":%04X ", rtmp);
        std::ifstream in("/proc/net/tcp");
        for (std::string line; std::getline(in, line);)
            if (line.find(needle) != std::string::npos && line.find(needle) < 20 &&
                line.find(" 0A ") != std::string::npos)
                return true;
        return false;
    };
    auto received = [&](const std::string &name) {
        std::error_code error;
        const auto size = std::filesystem::file_size(dir.file(name), error);
        return !error && size > 0;
    };
    const pid_t first = listen("a.flv");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(eventually(listening)) << "no ffmpeg listening";

    ASSERT_NO_FATAL_FAILURE(startLinked(url));
    ASSERT_TRUE(twoProcessStartsWith(a->ask("take clip").value_or(""), "ok "));

    ASSERT_EQ(a->ask("stream"), std::optional<std::string>("ok"));
    auto on = [](const std::string &s) { return s == "yes"; };
    auto off = [](const std::string &s) { return s == "no"; };
    EXPECT_EQ(a->askUntil("streaming", on, 60s), "yes") << a->log();
    ASSERT_TRUE(eventually([&] { return received("a.flv"); })) << "A's stream never arrived";
    ASSERT_TRUE(eventually([&] { return !listening(); })) << "the first ffmpeg still holds the port";
    ASSERT_GT(listen("b.flv"), 0);
    ASSERT_TRUE(eventually(listening)) << "the second ffmpeg is not listening";

    // B takes the stream over: A stops publishing, B publishes to the same address.
    ASSERT_EQ(b->ask("takestream"), std::optional<std::string>("ok"));
    EXPECT_EQ(b->ask("question"), std::optional<std::string>("ASSUMIR A TRANSMISSÃO?"));
    EXPECT_EQ(b->askUntil("streaming", on, 60s), "yes") << b->ask("alert").value_or("") << b->ask("texts").value_or("");
    EXPECT_EQ(a->askUntil("streaming", off, 60s), "no");
    EXPECT_TRUE(eventually([&] { return ::waitpid(first, nullptr, WNOHANG) == first; }))
        << "A's publishing did not end";
    EXPECT_TRUE(eventually([&] { return received("b.flv"); })) << "B's stream never arrived";
    quitsCleanly(*a, "A");
    quitsCleanly(*b, "B");
    for (pid_t pid : listeners) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// A second start on the slave's computer hands the slave files of its own (a file manager's "open"): the
// slave keeps mirroring its master's show, says where files are opened, and goes on following the master.
TEST_F(SyncTwoProcesses, ASlaveHandedFilesKeepsItsMastersShowAndSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(startLinked({}, 1));
    auto nameIn = [](const std::string &answer) { return answer.substr(answer.find(' ') + 1); };
    auto shows = [&](const std::string &name) {
        return nameIn(b->askUntil(
                   "programname", [&](const std::string &p) { return nameIn(p) == name; }, 60s)) == name;
    };
    // B plays its own copy of the clip A put on PROGRAM.
    const std::string take = a->ask("take clip").value_or("(no answer)");
    ASSERT_TRUE(twoProcessStartsWith(take, "ok ")) << take << "\n" << a->log();
    copiedInputs(2);
    ASSERT_TRUE(shows("clip")) << twoProcessSyncLog(*b);
    const std::string project = b->ask("project").value_or("");
    ASSERT_TRUE(twoProcessStartsWith(project, "Culto ")) << project;

    const auto own = b->home() / "Meus";
    const std::string other = savedProject(own, "Outro");
    test::MediaMaker::VideoSpec spec;
    spec.seconds = 1;
    const std::string video = test::MediaMaker::makeVideo(own, "local", spec).string();
    for (const std::string &paths : {other, video, other + "|" + video}) {
        SCOPED_TRACE(paths);
        EXPECT_EQ(b->ask("open " + paths),
                  std::optional<std::string>("SLAVE: abra ou adicione arquivos no master (Palco A)."));
        EXPECT_EQ(b->ask("project"), std::optional<std::string>(project));
        // Only copies of the master's two clips (two alike clips may come to share one copy).
        const std::string inputs = b->ask("inputs").value_or("");
        EXPECT_EQ(std::count(inputs.begin(), inputs.end(), '|'), 1) << inputs;
        EXPECT_EQ(inputs.find(own.string()), std::string::npos) << inputs;
        EXPECT_EQ(nameIn(b->ask("programname").value_or("")), "clip");
    }
    // The master's next TAKE plays on the slave.
    ASSERT_TRUE(twoProcessStartsWith(a->ask("take clip2").value_or(""), "ok "));
    EXPECT_TRUE(shows("clip2")) << twoProcessSyncLog(*b);
    EXPECT_EQ(b->ask("role"), std::optional<std::string>("slave linked Palco A"));
    quitsCleanly(*a, "A");
    quitsCleanly(*b, "B");
}
