// The mixer left running on a private sound server: 16 capture inputs (two tone sources, one of them
// at 44.1 kHz) each sending to all four buses, the buses playing on four null sinks, two taps. At the end
// it prints the blocks played, the underruns (reads of an output ring that found too little while
// playing, plus the server's own underflow notices) per block, and the blocks the mixer skipped. Ring reads
// that found a block not yet mixed but were covered by the server's queue (no gap) are counted apart, and
// the scheduling the two sound threads got is shown.
//   AudioSoakBench [seconds]   (600 by default)
#include "PulseTestServer.h"

#include "SarvondelStudio/audio/AudioMixer.h"
#include "SarvondelStudio/audio/BusOutput.h"
#include "SarvondelStudio/audio/MixerInput.h"
#include "SarvondelStudio/audio/MixerSource.h"
#include "SarvondelStudio/audio/OutputRing.h"
#include "SarvondelStudio/audio/PulseAudioBackend.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace dorv;

namespace {

constexpr int kInputs = 16;
constexpr std::array<AudioBusId, 4> kBuses{AudioBusId::master, AudioBusId::a, AudioBusId::b, AudioBusId::c};

class Silence : public MixerSource {
public:
    void read(float *out, int frames) override { std::fill(out, out + 2 * frames, 0.0f); }
};

// Counters summed over all buses; they run from the mixer's start, so main subtracts a snapshot
// taken after warm-up.
struct Counts {
    std::int64_t ringUnderruns = 0;
    std::int64_t serverUnderflows = 0;
    std::int64_t shortReads = 0;
};

Counts countsOf(const AudioMixer &mixer) {
    Counts counts;
    for (AudioBusId bus : kBuses)
        if (auto output = mixer.output(bus)) {
            counts.ringUnderruns += output->ring()->underruns();
            counts.serverUnderflows += output->serverUnderflows();
            // Short reads are kept apart from underruns, because the server's queue covered them
            // and no gap was heard.
            counts.shortReads += output->ring()->shortReads();
        }
    return counts;
}

// The scheduling of this process's thread with the kernel name `name`.
std::string schedulingOf(const std::string &name) {
    // Each entry under /proc/self/task is one thread of this process, named by its thread id, and
    // its comm file holds the thread's kernel name.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line != name)
            continue;
        const pid_t tid = std::stoi(entry.path().filename().string());
        // sched_getscheduler may return the policy with SCHED_RESET_ON_FORK set; masking that flag
        // lets the FIFO/RR comparison match.
        const int policy = ::sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
        if (policy == SCHED_FIFO || policy == SCHED_RR) {
            sched_param param{};
            ::sched_getparam(tid, &param);
            return std::string(policy == SCHED_FIFO ? "fifo " : "rr ") + std::to_string(param.sched_priority);
        }
        // getpriority can return -1 as a valid nice value, so errno is cleared first and read
        // afterwards to tell a failure apart; on failure the nice value is shown as 0.
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        return "ordinary, nice " + std::to_string(errno == 0 ? nice : 0);
    }
    // Reached when no thread has that exact kernel name.
    return "not found";
}

} // namespace

int main(int argc, char **argv) {
    // atof gives 0 for text that is not a number, and the max turns that into a 1 s run.
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 600.0;
    test::PulseTestServer server;
    // A non-empty failure means the private server did not come up; exit code 2 keeps this apart
    // from a run that was NOT CLEAN (1).
    if (!server.failure().empty()) {
        std::fprintf(stderr, "sound server: %s\n", server.failure().c_str());
        return 2;
    }
    auto backend = PulseAudioBackend::create();
    if (!backend->waitUntilReady(20)) {
        std::fprintf(stderr, "sound server: no connection\n");
        return 2;
    }

    auto settings = std::make_shared<AudioMixerSettings>();
    // The master bus keeps whatever device normalize gave it; only buses a, b and c are named
    // here.
    settings->normalize();
    settings->bus(AudioBusId::a).outputDevice = "PA Bus A";
    settings->bus(AudioBusId::b).outputDevice = "Src";
    settings->bus(AudioBusId::c).outputDevice = "Src 44k";
    for (int i = 0; i < kInputs; ++i) {
        AudioInputSettings input;
        input.name = "Entrada " + std::to_string(i + 1);
        // Even inputs read "Sine 440" and odd inputs read "Sine 44k", so half of the 16 inputs
        // come from the 44.1 kHz source.
        input.deviceName = i % 2 ? "Sine 44k" : "Sine 440";
        input.volume = 0.1;
        // The sends are cleared so each input has exactly one send per bus, four in all.
        input.sends.clear();
        for (AudioBusId bus : kBuses)
            input.sends.push_back(AudioSend(bus, true, 0, -1));
        settings->inputs.push_back(input);
    }
    auto mixer = AudioMixer::create(settings, std::make_shared<Silence>(), backend);
    mixer->reload(settings);
    std::atomic<std::int64_t> masterBlocks{0}, tapBlocks{0};
    // masterBlocks counts blocks that reach the master tap, and those counts become the
    // blocks-played figure.
    SignalToken masterTap = mixer->addTap(AudioBusId::master, [&](const float *, int) { ++masterBlocks; });
    SignalToken busTap = mixer->addTap(AudioBusId::a, [&](const float *, int) { ++tapBlocks; });
    mixer->start();

    // Any input or bus error found at start is counted, and any count makes the result NOT CLEAN.
    int problems = 0;
    for (const auto &input : mixer->inputs())
        if (auto error = input->error()) {
            std::fprintf(stderr, "%s: %s\n", input->settings().name.c_str(), error->c_str());
            ++problems;
        }
    for (AudioBusId bus : kBuses)
        if (auto error = mixer->outputError(bus)) {
            std::fprintf(stderr, "bus %d: %s\n", int(bus), error->c_str());
            ++problems;
        }

    // Warming up (streams priming, the server settling) is not part of the count.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Every figure in the reports is a difference from this snapshot, so the 2 s warm-up is left
    // out.
    const Counts before = countsOf(*mixer);
    const std::int64_t startBlocks = masterBlocks.load();
    const std::int64_t startSkipped = mixer->skippedBlocks();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    // Reports run on a fixed 60 s grid because nextReport is advanced by 60 s, not reset from now.
    // With 200 ms sleeps, each report can come up to about 200 ms late.
    auto nextReport = start + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (std::chrono::steady_clock::now() >= nextReport) {
            nextReport += std::chrono::seconds(60);
            const Counts now = countsOf(*mixer);
            std::printf("%6.0f s: blocks %lld, ring underruns %lld, server underflows %lld, covered short reads %lld\n",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                        static_cast<long long>(masterBlocks.load() - startBlocks),
                        static_cast<long long>(now.ringUnderruns - before.ringUnderruns),
                        static_cast<long long>(now.serverUnderflows - before.serverUnderflows),
                        static_cast<long long>(now.shortReads - before.shortReads));
            std::fflush(stdout);
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Counts after = countsOf(*mixer);
    const std::int64_t blocks = masterBlocks.load() - startBlocks;
    // Underruns are ring underruns plus server underflows; covered short reads are left out.
    const std::int64_t underruns =
        (after.ringUnderruns - before.ringUnderruns) + (after.serverUnderflows - before.serverUnderflows);
    const std::int64_t skipped = mixer->skippedBlocks() - startSkipped;
    // These per-bus lines are totals for the whole run, so unlike the summary below they include
    // the warm-up.
    for (AudioBusId bus : kBuses)
        if (auto output = mixer->output(bus))
            std::printf("bus %s: ring underruns %lld, server underflows %lld (whole run)\n",
                        std::string(busName(bus)).c_str(), static_cast<long long>(output->ring()->underruns()),
                        static_cast<long long>(output->serverUnderflows()));
    std::printf("mixer thread: %s; connection thread: %s\n", schedulingOf("Dorv mixer").c_str(),
                schedulingOf("Dorv audio").c_str());
    // The taps are cancelled before dispose so the counters stop moving during teardown.
    masterTap.cancel();
    busTap.cancel();
    mixer->dispose();

    std::printf("seconds %.1f\n", elapsed);
    // Blocks are 10 ms, so about 100 play per second; for example, a 600 s run expects about
    // 60000.
    std::printf("blocks_played %lld (expected about %.0f)\n", static_cast<long long>(blocks), elapsed * 100);
    std::printf("block_rate_vs_realtime %.4f\n", elapsed > 0 ? blocks / (elapsed * 100) : 0.0);
    std::printf("ring_underruns %lld\n", static_cast<long long>(after.ringUnderruns - before.ringUnderruns));
    std::printf("server_underflows %lld\n", static_cast<long long>(after.serverUnderflows - before.serverUnderflows));
    std::printf("underruns_per_block %.6f\n", blocks > 0 ? double(underruns) / double(blocks) : 0.0);
    std::printf("covered_short_reads %lld\n", static_cast<long long>(after.shortReads - before.shortReads));
    std::printf("skipped_blocks %lld\n", static_cast<long long>(skipped));
    std::printf("set_up_problems %d\n", problems);
    // A run is clean only with no underruns, no skipped blocks, no set-up problems and at least
    // one block played. Exit codes are 0 for clean and 1 otherwise.
    const bool clean = underruns == 0 && skipped == 0 && problems == 0 && blocks > 0;
    std::printf("%s\n", clean ? "CLEAN" : "NOT CLEAN");
    return clean ? 0 : 1;
}
