#include "SarvondelStudio/encoding/ChildProcess.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/encoding/FfmpegSession.h"
#include "SarvondelStudio/encoding/RecordingRepair.h"
#include "SarvondelStudio/encoding/StreamLog.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/Log.h"
#include "tests/SarvondelStudio/encoding/EncodingTestSupport.h"
#include "tests/SarvondelStudio/foundation/TestDataHome.h"

#include "core/ProcessRun.h"
#include "core/TempDir.h"
#include "core/TestPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/ioctl.h>
#include <thread>

namespace dorv {
namespace {

namespace fs = std::filesystem;
using test::spinUntil;

std::string probe(const fs::path &file) {
    return test::runProcess(
               {"ffprobe", "-v", "error", "-show_entries",
                "stream=codec_name,profile,color_space,sample_rate,channels,duration,nb_frames:format=duration", "-of",
                "default=nw=1", file.string()})
        .out;
}

double durationOf(const std::string &probed) {
    auto at = probed.rfind("duration=");
    return at == std::string::npos ? -1 : std::stod(probed.substr(at + 9));
}

// The duration the probe gives the stream of that codec, or -1.
double streamDuration(const std::string &probed, const std::string &codec) {
    auto at = probed.find("codec_name=" + codec + "\n");
    if (at == std::string::npos)
        return -1;
    auto d = probed.find("duration=", at);
    auto next = probed.find("codec_name=", at + 1);
    if (d == std::string::npos || (next != std::string::npos && d > next))
        return -1;
    try {
        return std::stod(probed.substr(d + 9));
    } catch (const std::exception &) {
        return -1;
    }
}

std::string contents(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Recorder {
    explicit Recorder(int w, int h, std::shared_ptr<const test::CutScript> cuts = nullptr) : host(w, h) {
        host.settings->recordFolder = dir.path().string();
        host.settings->encoder = VideoEncoder::auto_;
        vm = EncodingViewModel::create(test::borrow<EncodingHost>(host), test::borrow<EncodingPrompts>(prompts));
        host.program->cuts = cuts;
        host.taps->cuts = cuts;
        host.program->startClock(30);
        host.taps->startClock();
    }
    ~Recorder() {
        bool done = false;
        vm->shutdown([&] { done = true; });
        spinUntil([&] { return done; }, 15);
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (const auto &e : fs::directory_iterator(dir.path()))
            out.push_back(e.path());
        return out;
    }
    test::TempDir dir;
    test::FakeHost host;
    test::RecordingPrompts prompts;
    std::shared_ptr<EncodingViewModel> vm;
};

// Points the temporary folder of this process at a folder of the test's own, so that what other programs
// running beside it leave in /tmp does not count.
struct PrivateTempFolder {
    PrivateTempFolder() { ::setenv("TMPDIR", folder.path().c_str(), 1); }
    ~PrivateTempFolder() {
        if (previous)
            ::setenv("TMPDIR", previous->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::optional<std::string> previous =
        std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    test::TempDir folder;
};

TEST(RecordingTest, RecordsAFragmentedMp4AndFallsBackToSoftware) {
    FfmpegSession::resetProbes();
    PrivateTempFolder temp;
    auto pipeFolders = [] {
        std::set<fs::path> out;
        for (const auto &e : fs::directory_iterator(fs::temp_directory_path()))
            if (std::regex_match(e.path().filename().string(), std::regex("dorv-[0-9a-f]{32}")))
                out.insert(e.path());
        return out;
    };
    std::set<fs::path> before = pipeFolders();
    Recorder r(1280, 720);
    bool started = false, answered = false;
    auto asked = std::chrono::steady_clock::now();
    r.vm->startRecord(true, std::nullopt, "", [&](bool ok) {
        started = ok;
        answered = true;
    });
    EXPECT_EQ(r.vm->recordText(), "⏺ iniciando…");
    ASSERT_TRUE(spinUntil([&] { return answered; }, 40));
    ASSERT_TRUE(started) << (r.prompts.alerts.empty() ? "" : r.prompts.alerts[0].second);
    EXPECT_TRUE(r.vm->isRecording());
    EXPECT_EQ(pipeFolders().size(), before.size() + 1) << "the session keeps its pipes in a folder of its own";
    // The hardware encoder is missing here: the probe fails and x264 takes over, said in the status.
    EXPECT_NE(r.vm->statusText().find("(x264) · hardware (automático) indisponível, usando x264 (veja o log)"),
              std::string::npos)
        << r.vm->statusText();
    EXPECT_NE(r.vm->recordSession()->attemptLog().find("[probe VA-API]"), std::string::npos);
    auto startedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(spinUntil([&] { return r.vm->recordElapsed() >= 1.0; }, 30));
    EXPECT_EQ(r.vm->recordText().rfind("⏺ GRAVANDO 00:0", 0), 0u);
    spinUntil([&] { return std::chrono::steady_clock::now() - startedAt >= std::chrono::seconds(5); }, 10);
    double encoded = r.vm->recordElapsed();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    bool stopped = false;
    r.vm->stopRecord([&] { stopped = true; });
    ASSERT_TRUE(spinUntil([&] { return stopped; }, 15));
    ASSERT_EQ(r.files().size(), 1u);
    fs::path file = r.files()[0];
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex("SarvondelStudio_\\d{8}_\\d{6}\\.mp4")));
    EXPECT_EQ(r.vm->statusText(), "Gravação salva: " + file.string());
    std::string probed = probe(file);
    for (const char *expected :
         {"codec_name=h264", "profile=High", "color_space=bt709", "codec_name=aac", "sample_rate=48000", "channels=2"})
        EXPECT_NE(probed.find(expected), std::string::npos) << expected << "\n" << probed;
    // About 5 s after the start; never more picture than time went by (a loaded machine records less).
    EXPECT_LE(durationOf(probed), wall + 0.5) << probed;
    EXPECT_GE(durationOf(probed), encoded - 0.5) << probed;
    // A clean stop keeps the sound up to the last picture: ffmpeg is let finish what the pipes still hold.
    // (The sound may run longer: a loaded machine encodes fewer pictures than time went by.)
    EXPECT_GE(streamDuration(probed, "aac"), streamDuration(probed, "h264") - 0.25) << probed;
    EXPECT_NE(contents(file).find("moof"), std::string::npos);
    // No pipe folder is left behind.
    EXPECT_EQ(pipeFolders(), before);
}

// Where each stream of the file ends: the last packet's time plus its duration, by stream index.
std::map<int, double> streamEnds(const fs::path &file) {
    std::istringstream lines(
        test::runProcess({"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts_time,duration_time",
                          "-of", "csv=p=0", file.string()})
            .out);
    std::map<int, double> ends;
    std::string line;
    while (std::getline(lines, line)) {
        int index = 0;
        double pts = 0, duration = 0;
        if (std::sscanf(line.c_str(), "%d,%lf,%lf", &index, &pts, &duration) == 3)
            ends[index] = std::max(ends[index], pts + duration);
    }
    return ends;
}

// The one recording a recorder made; empty (and a failure) when it made none or several.
fs::path theRecording(Recorder &r) {
    std::vector<fs::path> recordings;
    for (const fs::path &file : r.files())
        if (file.extension() == ".mp4")
            recordings.push_back(file);
    EXPECT_EQ(recordings.size(), 1u);
    return recordings.size() == 1 ? recordings[0] : fs::path();
}

// Picture and sound of a recording at least `seconds` long end within 0.1 s of each other.
void expectTracksEndTogether(const fs::path &recording, double seconds) {
    std::map<int, double> ends = streamEnds(recording);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_GT(ends[0], seconds);
    EXPECT_NEAR(ends[1], ends[0], 0.1) << "picture ends at " << ends[0] << " s, sound at " << ends[1] << " s";
}

std::vector<double> numberLines(const std::string &text) {
    std::vector<double> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            out.push_back(std::strtod(line.c_str(), nullptr));
    return out;
}

// The power of one frequency in a stretch of samples (Goertzel).
double tonePower(const std::int16_t *samples, std::size_t n, double frequency) {
    const double w = 2 * std::cos(2 * 3.14159265358979 * frequency / 48000);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = samples[i] + w * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - w * s1 * s2;
}

// Where picture and sound of a file change scene, in seconds of the file's timeline: the first picture of
// each new shade, and the middle of the first 20 ms of each new tone that lasts.
struct SceneCuts {
    std::vector<double> picture;
    std::vector<double> sound;
};

SceneCuts sceneCuts(const fs::path &file) {
    SceneCuts cuts;
    const std::vector<double> times =
        numberLines(test::runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "frame=pts_time", "-of", "csv=p=0", file.string()})
                        .out);
    const std::string grey =
        test::runProcess({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v:0", "-vf", "scale=8:8,format=gray",
                          "-fps_mode", "passthrough", "-f", "rawvideo", "pipe:1"})
            .out;
    EXPECT_EQ(grey.size(), times.size() * 64) << file;
    int scene = -1;
    for (std::size_t k = 0; k < times.size() && (k + 1) * 64 <= grey.size(); ++k) {
        int sum = 0;
        for (std::size_t i = 0; i < 64; ++i)
            sum += static_cast<unsigned char>(grey[k * 64 + i]);
        const int now = sum / 64 > 120 ? 1 : 0;
        if (scene >= 0 && now != scene)
            cuts.picture.push_back(times[k]);
        scene = now;
    }
    const std::vector<double> soundStart =
        numberLines(test::runProcess({"ffprobe", "-v", "error", "-select_streams", "a:0", "-read_intervals", "%+#1",
                                      "-show_entries", "frame=pts_time", "-of", "csv=p=0", file.string()})
                        .out);
    const std::string pcm = test::runProcess({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac", "1",
                                              "-ar", "48000", "-f", "s16le", "pipe:1"})
                                .out;
    EXPECT_FALSE(soundStart.empty()) << file;
    const double start = soundStart.empty() ? 0 : soundStart[0];
    const auto *samples = reinterpret_cast<const std::int16_t *>(pcm.data());
    const std::size_t count = pcm.size() / 2, window = 960, step = 48, lasting = 20;
    // The power a whole window of the test's tone has; windows with less than a quarter of it are silence.
    const double full = std::pow(0.2 * 32767 * window / 2, 2);
    scene = -1;
    int candidate = -1;
    std::size_t candidateAt = 0, run = 0;
    for (std::size_t at = 0; at + window <= count; at += step) {
        const double low = tonePower(samples + at, window, test::CutScript::tones[0]);
        const double high = tonePower(samples + at, window, test::CutScript::tones[1]);
        if (std::max(low, high) < full / 4)
            continue;
        const int now = high > low ? 1 : 0;
        if (now == scene) {
            candidate = -1;
            continue;
        }
        if (now != candidate) {
            candidate = now;
            candidateAt = at;
            run = 0;
        }
        if (++run < lasting)
            continue;
        if (scene >= 0)
            cuts.sound.push_back(start + double(candidateAt + window / 2) / 48000);
        scene = now;
        candidate = -1;
    }
    return cuts;
}

// Stretches of silence longer than 10 ms between the first and the last sound of a file: (start, length)
// in seconds of the file's decoded sound.
std::vector<std::pair<double, double>> silences(const fs::path &file) {
    const std::string pcm = test::runProcess({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac", "1",
                                              "-ar", "48000", "-f", "s16le", "pipe:1"})
                                .out;
    const auto *samples = reinterpret_cast<const std::int16_t *>(pcm.data());
    const std::size_t count = pcm.size() / 2;
    // The test's tone never stays this near zero for more than a sample or two.
    auto quiet = [&](std::size_t i) { return std::abs(int(samples[i])) <= 100; };
    std::size_t first = 0, last = count;
    while (first < count && quiet(first))
        ++first;
    while (last > first && quiet(last - 1))
        --last;
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = first; i < last;) {
        std::size_t j = i;
        while (j < last && quiet(j))
            ++j;
        if (j - i > 480)
            out.emplace_back(double(i) / 48000, double(j - i) / 48000);
        i = std::max(j, i + 1);
    }
    return out;
}

// The share of the file's pictures that show the picture before them again: the test's pictures have
// grain that changes every time, so only a picture written again decodes (nearly) as the one before.
double repeatedShare(const fs::path &file) {
    const std::string grey =
        test::runProcess({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v:0", "-vf",
                          "scale=320:240,format=gray", "-fps_mode", "passthrough", "-f", "rawvideo", "pipe:1"})
            .out;
    const std::size_t size = 320 * 240, count = grey.size() / size;
    std::size_t repeated = 0;
    for (std::size_t k = 1; k < count; ++k) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < size; ++i)
            sum += std::abs(int(static_cast<unsigned char>(grey[k * size + i])) -
                            int(static_cast<unsigned char>(grey[(k - 1) * size + i])));
        if (double(sum) / double(size) < 1.0)
            ++repeated;
    }
    return count > 1 ? double(repeated) / double(count - 1) : 0;
}

// Every cut of the script is in the file, from the first, the sound at most 40 ms before and at most
// 60 ms after its picture, and the sound has no gap.
void expectTogether(const fs::path &file, int cutsMade) {
    const SceneCuts cuts = sceneCuts(file);
    std::string offsets;
    for (std::size_t k = 0; k < std::min(cuts.picture.size(), cuts.sound.size()); ++k)
        offsets += (k ? ", " : "") + std::to_string(std::lround((cuts.sound[k] - cuts.picture[k]) * 1000));
    const std::vector<std::pair<double, double>> gaps = silences(file);
    std::string holes;
    double silent = 0;
    for (const auto &[at, length] : gaps) {
        holes += " " + std::to_string(std::lround(length * 1000)) + " ms at " + std::to_string(at) + " s;";
        silent += length;
    }
    std::cout << file.filename().string() << " (" << durationOf(probe(file))
              << " s): sound after picture at each cut (ms): " << offsets << "; " << gaps.size() << " silences, "
              << std::lround(silent * 1000) << " ms:" << holes << "; repeated pictures "
              << std::lround(repeatedShare(file) * 100) << " %" << std::endl;
    EXPECT_TRUE(gaps.empty()) << file.filename() << ": silent" << holes;
    auto list = [](const std::vector<double> &times) {
        std::string out;
        for (double t : times)
            out += " " + std::to_string(t);
        return out;
    };
    ASSERT_EQ(cuts.picture.size(), std::size_t(cutsMade)) << file << ": picture cuts at" << list(cuts.picture);
    ASSERT_EQ(cuts.sound.size(), std::size_t(cutsMade)) << file << ": sound cuts at" << list(cuts.sound);
    for (int k = 0; k < cutsMade; ++k) {
        const double late = cuts.sound[std::size_t(k)] - cuts.picture[std::size_t(k)];
        EXPECT_TRUE(late >= -0.04 && late <= 0.06)
            << file.filename() << " cut " << k + 1 << " of " << cutsMade << ": the picture cuts at "
            << cuts.picture[std::size_t(k)] << " s, the sound " << std::lround(late * 1000) << " ms after it";
    }
}

// A show cut between two scenes (a picture and a continuous tone each) from its first second on, recorded
// and streamed to listeners on this machine; in the recording and in what every listener received, picture
// and sound cut together at every cut, and the sound never falls silent.
struct CutShow {
    std::string ffmpeg;                           // the encoder program, when not the one on the path
    int streams = 1;                              // listeners
    std::vector<std::pair<double, double>> holds; // the picture producer's stutters
    double firstCutIn = 0.5;                      // seconds from the start of the outputs to the first cut
    bool holdAfterMaking = false;                 // the producer stands still with the picture of its tick made
};

void expectCutsTogether(const CutShow &show) {
    auto script = std::make_shared<test::CutScript>();
    script->holds = show.holds;
    script->holdAfterMaking = show.holdAfterMaking;
    Recorder r(320, 240, script);
    r.host.settings->encoder = VideoEncoder::x264;
    if (!show.ffmpeg.empty())
        r.vm->ffmpegOverride = show.ffmpeg;
    std::vector<std::unique_ptr<test::Listener>> listeners;
    std::vector<int> ports;
    for (int i = 0; i < show.streams; ++i) {
        ports.push_back(test::freeLoopbackPort());
        const std::string key = "cuts" + std::to_string(i + 1);
        listeners.push_back(std::make_unique<test::Listener>(
            ports.back(), key, r.dir.file("received" + std::to_string(i + 1) + ".flv").string()));
        StreamSettings &stream = r.host.settings->streams[std::size_t(i)];
        stream.url = "rtmp://127.0.0.1:" + std::to_string(ports.back()) + "/live";
        stream.key = key;
        stream.enabled = true;
        stream.service = "Personalizado";
    }
    for (int port : ports)
        ASSERT_TRUE(spinUntil([&] { return test::listening(port); }, 30));
    bool started = false, answered = false;
    int streamsAnswered = 0;
    r.vm->startRecord(false, std::nullopt, "", [&](bool ok) {
        started = ok;
        answered = true;
    });
    for (int i = 0; i < show.streams; ++i)
        r.vm->streams()[std::size_t(i)]->start(false, [&] { ++streamsAnswered; });
    ASSERT_TRUE(spinUntil([&] { return answered && streamsAnswered == show.streams; }, 60));
    ASSERT_TRUE(started) << r.vm->statusText();
    for (int i = 0; i < show.streams; ++i)
        ASSERT_TRUE(r.vm->streams()[std::size_t(i)]->isLive()) << r.vm->streams()[std::size_t(i)]->lastError();
    // Six cuts 1.2 s apart, the first half a second from now (unless the show says otherwise); the
    // producers stop 1.5 s after the last, so what the encoders still hold is all they get.
    script->period = 1.2;
    script->count = 6;
    script->firstCut = Clock::seconds() + show.firstCutIn;
    spinUntil([&] { return Clock::seconds() > script->firstCut + 5 * 1.2 + 1.5; }, show.firstCutIn + 30);
    // Every output is still at work: none stopped itself on the way.
    EXPECT_TRUE(r.vm->isRecording()) << r.vm->statusText();
    for (int i = 0; i < show.streams; ++i)
        EXPECT_TRUE(r.vm->streams()[std::size_t(i)]->isLive()) << r.vm->streams()[std::size_t(i)]->stateText();
    r.host.program->stopClock();
    r.host.taps->stopClock();
    if (show.holdAfterMaking) {
        // The producer reads at its ticks' own moments and stands still longer when its thread wakes late.
        std::cout << "the producer's thread woke at the ticks it held after making (ms late):";
        for (double late : r.host.program->holdsCameLate)
            std::cout << " " << std::lround(late * 1000);
        std::cout << std::endl;
    }
    // ffmpeg works through what it holds; once its progress stands still the stop lets it finish the file.
    double last = -1;
    auto still = std::chrono::steady_clock::now();
    ASSERT_TRUE(spinUntil(
        [&] {
            auto now = std::chrono::steady_clock::now();
            if (r.vm->recordElapsed() != last) {
                last = r.vm->recordElapsed();
                still = now;
            }
            return now - still >= std::chrono::seconds(2);
        },
        120));
    bool stopped = false;
    int streamsStopped = 0;
    r.vm->stopRecord([&] { stopped = true; });
    for (int i = 0; i < show.streams; ++i)
        r.vm->streams()[std::size_t(i)]->stop([&] { ++streamsStopped; });
    ASSERT_TRUE(spinUntil([&] { return stopped && streamsStopped == show.streams; }, 60));
    for (const auto &listener : listeners)
        ASSERT_TRUE(spinUntil([&] { return !listener->process->isRunning(); }, 30));
    const fs::path recording = theRecording(r);
    ASSERT_FALSE(recording.empty());
    expectTracksEndTogether(recording, 0.5);
    expectTogether(recording, script->count);
    for (int i = 0; i < show.streams; ++i)
        expectTogether(r.dir.file("received" + std::to_string(i + 1) + ".flv"), script->count);
}

// The real ffmpeg made a few times slower than real time: x264's slowest presets on one thread. The
// recording's look-ahead is kept short: at the stop ffmpeg has a few seconds to encode the pictures it
// holds back, which a far-behind encoder on a busy machine would not manage with the preset's.
struct SlowFfmpeg {
    SlowFfmpeg() {
        std::ofstream(path) << "#!/bin/sh\n"
                               "n=$#\n"
                               "for a; do\n"
                               "  case $a in\n"
                               "    veryfast) a=slower ;;\n"
                               "    nal-hrd=vbr) a=$a:threads=1:lookahead-threads=1:rc-lookahead=10 ;;\n"
                               "    nal-hrd=cbr) a=$a:threads=1:lookahead-threads=1 ;;\n"
                               "  esac\n"
                               "  set -- \"$@\" \"$a\"\n"
                               "done\n"
                               "shift $n\n"
                               "exec ffmpeg \"$@\"\n";
        fs::permissions(path, fs::perms::owner_all);
    }
    test::TempDir bin;
    const fs::path path = bin.file("ffmpeg");
};

TEST(RecordingTest, AnEncoderFarBehindKeepsPictureAndSoundTogether) {
    // A slow ffmpeg records and streams at once: the picture feeders drop pictures while sound keeps
    // coming, and the encoders fall further behind all along.
    SlowFfmpeg slow;
    expectCutsTogether({slow.path.string(), 1, {}});
}

TEST(RecordingTest, EveryOutputOfSeveralFarBehindKeepsPictureAndSoundTogether) {
    // A recording and three streams, each its own slow ffmpeg competing for the same cores, so that they
    // fall behind by different amounts: each output loses picture and sound together and stays in step.
    SlowFfmpeg slow;
    expectCutsTogether({slow.path.string(), 3, {}});
}

TEST(RecordingTest, APictureStutterCostsPicturesNotSound) {
    // The picture producer stands still for 100-300 ms now and then, some ending just before a cut, while
    // the encoders keep up; a recording with three streams, and a recording alone.
    const std::vector<std::pair<double, double>> holds{{-0.3, 0.2}, {0.3, 0.1},  {0.75, 0.3}, {1.5, 0.25}, {2.05, 0.15},
                                                       {2.7, 0.3},  {3.3, 0.26}, {4.3, 0.2},  {5.2, 0.3}};
    for (int streams : {3, 0}) {
        SCOPED_TRACE(std::to_string(streams) + " streams");
        expectCutsTogether({"", streams, holds});
    }
}

TEST(RecordingTest, AProgramStandingStillLongerThanTheWatchWaitsIsRecordedOn) {
    // The picture producer stands still for 7 s half a second into a recording and a stream, longer than an
    // encoder may go without progress: their ffmpegs took all they were given, so they are waited for, not
    // ended. After the hold the show goes on with its cuts, picture and sound together.
    expectCutsTogether({"", 1, {{-8.0, 7.0}}, 8.5});
}

TEST(RecordingTest, AStopWhileTheEncoderIsBehindEndsPictureAndSoundTogether) {
    // The operator stops a recording whose encoder cannot keep up: ffmpeg holds seconds of pictures, more than
    // it encodes in the few seconds a stop used to give it. What it holds is encoded, and the last pictures
    // keep their sound.
    SlowFfmpeg slow;
    Recorder r(768, 432, std::make_shared<test::CutScript>());
    r.host.settings->encoder = VideoEncoder::x264;
    r.vm->ffmpegOverride = slow.path.string();
    bool started = false, answered = false;
    r.vm->startRecord(false, std::nullopt, "", [&](bool ok) {
        started = ok;
        answered = true;
    });
    ASSERT_TRUE(spinUntil([&] { return answered; }, 60));
    ASSERT_TRUE(started) << r.vm->statusText();
    // Behind: in two seconds the encoder gets through less than a second and a half of the show.
    ASSERT_TRUE(spinUntil([&] { return r.vm->recordElapsed() > 3; }, 60));
    const double mark = Clock::seconds(), markElapsed = r.vm->recordElapsed();
    spinUntil([&] { return Clock::seconds() - mark > 2; }, 10);
    ASSERT_LT(r.vm->recordElapsed() - markElapsed, 1.5) << "the encoder keeps up";
    bool stopped = false;
    const double asked = Clock::seconds();
    r.vm->stopRecord([&] { stopped = true; });
    EXPECT_EQ(r.vm->statusText().rfind("Finalizando a gravação: ", 0), 0u) << r.vm->statusText();
    ASSERT_TRUE(spinUntil([&] { return stopped; }, 90));
    std::cout << "the stop took " << Clock::seconds() - asked << " s" << std::endl;
    const fs::path recording = theRecording(r);
    ASSERT_FALSE(recording.empty());
    expectTracksEndTogether(recording, 3.0);
}

TEST(RecordingTest, AWholeProgramStandingStillLongerThanTheWatchWaitsRecordsOn) {
    // The program and its ffmpeg stand still for longer than an encoder may go without progress, as on a
    // machine that stalls or is paused and goes on. The watch stands still with the program: its last look
    // before and its first looks after find pipes full of what ffmpeg has not taken. Only the time it looked
    // counts, so the recording goes on.
    test::TempDir dir;
    const fs::path file = dir.file("show.mp4");
    ChildProcess::Options o;
    o.program = test::besideTestProgram("encoding_child_host");
    o.args = {"show", "/usr/bin/ffmpeg", "320", "240", file.string()};
    o.stdoutPipe = true;
    auto host = ChildProcess::launch(o);
    const int out = host->takeStdout();
    std::string line;
    for (char c; ::read(out, &c, 1) == 1 && c != '\n';)
        line += c;
    std::istringstream words(line);
    int ffmpeg = 0;
    std::string folder;
    words >> ffmpeg >> folder;
    ASSERT_GT(ffmpeg, 0) << line;
    // Whatever happens, nothing is left stopped or running.
    struct Cleanup {
        ~Cleanup() {
            ::kill(ffmpeg, SIGCONT);
            host->sendSignal(SIGKILL);
            host->waitFor(10);
            ::close(out);
        }
        int ffmpeg;
        std::shared_ptr<ChildProcess> host;
        int out;
    } cleanup{ffmpeg, host, out};
    // A reader of the test's own on the picture pipe sees what waits in it and takes nothing.
    const int look = ::open((folder + "/video.bgra").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(look, 0) << folder;
    const auto waiting = [&] {
        int count = 0;
        return ::ioctl(look, FIONREAD, &count) == 0 && count > 0;
    };
    ASSERT_EQ(::kill(ffmpeg, SIGSTOP), 0);
    ASSERT_TRUE(test::waitFor(waiting, 10));
    // The watch looks at the full pipe a few times; then the whole program stands still, its ffmpeg with it,
    // longer than the watch waits.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(::kill(host->pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(StreamLog::stallSeconds + 2));
    ASSERT_EQ(::kill(host->pid(), SIGCONT), 0);
    const double resumed = Clock::seconds();
    // The program goes on first: the watch's first looks after the stop find the pipe as full as before it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(waiting());
    const auto size = [&] {
        std::error_code error;
        const auto bytes = fs::file_size(file, error);
        return error ? 0 : bytes;
    };
    const auto before = size();
    ::kill(ffmpeg, SIGCONT);
    // ffmpeg goes on recording, for longer than the watch waits, and the program does not end it.
    EXPECT_TRUE(test::waitFor(
        [&] {
            return test::gone(ffmpeg) || (size() > before && Clock::seconds() - resumed > StreamLog::stallSeconds + 1);
        },
        60));
    EXPECT_FALSE(test::gone(ffmpeg));
    EXPECT_GT(size(), before);
    ::fcntl(out, F_SETFL, O_NONBLOCK);
    char said[256] = {};
    EXPECT_LE(::read(out, said, sizeof said - 1), 0) << said;
    ::close(look);
}

TEST(RecordingTest, ACutWhosePicturesAreHandedOverLateIsHeardWhereItIsSeen) {
    // At every cut the producer reads what is on air at its tick, makes the new scene's first picture and
    // then stands still 170-300 ms before it hands it over; after that it hands the ticks it owes at once or
    // skips them. A recording with three streams, and a recording and a stream after the producer stood
    // still 7 s: the cut's picture keeps the moment it was read at, so picture and sound cut together in
    // every output.
    const std::vector<std::pair<double, double>> late{{0, 0.22},   {1.2, 0.2}, {2.4, 0.25},
                                                      {3.6, 0.17}, {4.8, 0.3}, {6.0, 0.2}};
    std::vector<std::pair<double, double>> afterHold{{-8.0, 7.0}};
    afterHold.insert(afterHold.end(), late.begin(), late.end());
    {
        SCOPED_TRACE("3 streams");
        expectCutsTogether({"", 3, late, 0.5, true});
    }
    {
        SCOPED_TRACE("after a hold of 7 s");
        expectCutsTogether({"", 1, afterHold, 8.5, true});
    }
}

TEST(RecordingTest, KilledEncoderStopsTheRecordingAndLeavesAReadableFile) {
    Recorder r(320, 240);
    r.host.settings->encoder = VideoEncoder::x264;
    bool answered = false;
    r.vm->startRecord(true, std::nullopt, "_SLAVE", [&](bool) { answered = true; });
    ASSERT_TRUE(spinUntil([&] { return answered; }, 30));
    ASSERT_TRUE(r.vm->isRecording());
    EXPECT_EQ(r.vm->recordFile()->substr(r.vm->recordFile()->size() - 10), "_SLAVE.mp4");
    ASSERT_TRUE(spinUntil([&] { return r.vm->recordElapsed() >= 2.5; }, 30));
    int pid = r.vm->recordSession()->childPid();
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return !r.vm->isRecording(); }, 10));
    EXPECT_EQ(r.vm->statusText(), "A gravação parou (ffmpeg saiu com código 137).");
    EXPECT_EQ(r.vm->recordError(), "a gravação parou (código 137)");
    EXPECT_EQ(r.vm->recordText(), "● REC");
    ASSERT_EQ(r.prompts.alerts.size(), 1u);
    EXPECT_EQ(r.prompts.alerts[0].second.rfind("A gravação parou.\n\n", 0), 0u);
    std::string probed = probe(*r.vm->recordFile());
    EXPECT_NE(probed.find("codec_name=h264"), std::string::npos) << probed;
    EXPECT_GT(durationOf(probed), 1.0) << probed;
}

TEST(RecordingTest, AStalledEncoderStopsTheRecordingAndSaysWhy) {
    // ffmpeg stops where it stands (as one that waits for ever on a pipe does): the recording does not stay
    // "gravando"; it ends as one whose encoder died does, with the reason.
    Recorder r(320, 240);
    r.host.settings->encoder = VideoEncoder::x264;
    bool answered = false;
    r.vm->startRecord(true, std::nullopt, "", [&](bool) { answered = true; });
    ASSERT_TRUE(spinUntil([&] { return answered; }, 30));
    ASSERT_TRUE(r.vm->isRecording());
    ASSERT_TRUE(spinUntil([&] { return r.vm->recordElapsed() >= 1.0; }, 30));
    const int pid = r.vm->recordSession()->childPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(spinUntil([&] { return !r.vm->isRecording(); }, StreamLog::stallSeconds + 30));
    EXPECT_EQ(r.vm->statusText(), "A gravação parou (nada foi gravado em 6 s).");
    EXPECT_EQ(r.vm->recordError(), "a gravação parou (nada foi gravado em 6 s)");
    EXPECT_EQ(r.vm->recordText(), "● REC");
    ASSERT_EQ(r.prompts.alerts.size(), 1u);
    EXPECT_EQ(r.prompts.alerts[0].second, "A gravação parou.\n\nO ffmpeg não avançou: nada foi gravado em 6 s.");
    // The stopped ffmpeg was ended, and what it wrote before it stood still is readable.
    EXPECT_TRUE(spinUntil([&] { return test::gone(pid); }, 10));
    std::string probed = probe(*r.vm->recordFile());
    EXPECT_NE(probed.find("codec_name=h264"), std::string::npos) << probed;
}

TEST(RecordingTest, StopDuringStartLeavesNothingRunning) {
    Recorder r(320, 240);
    r.host.settings->encoder = VideoEncoder::x264;
    bool answered = false, started = true;
    r.vm->startRecord(false, std::nullopt, "", [&](bool ok) {
        started = ok;
        answered = true;
    });
    EXPECT_TRUE(r.vm->recordBusy());
    r.vm->toggleRecordNow(); // ignored while busy
    r.vm->stopRecord();      // an API or a master's stop: the start must not leave a recording
    ASSERT_TRUE(spinUntil([&] { return answered; }, 30));
    EXPECT_FALSE(started);
    EXPECT_FALSE(r.vm->isRecording());
    EXPECT_FALSE(r.vm->recordBusy());
    EXPECT_EQ(r.vm->recordText(), "● REC");
    EXPECT_TRUE(r.prompts.alerts.empty());
}

TEST(RecordingTest, StopDuringStartRemovesTheFileItOpened) {
    Recorder r(320, 240);
    r.host.settings->encoder = VideoEncoder::x264;
    // One picture and then none: ffmpeg opens the file, but the start waits for more encoded pictures.
    r.host.program->stopClock();
    bool answered = false;
    r.vm->startRecord(false, std::nullopt, "", [&](bool) { answered = true; });
    ASSERT_TRUE(spinUntil([&] { return r.host.program->handlerCount() > 0; }, 30));
    r.host.program->emit(r.host.program->picture(320, 240, 90), 0);
    ASSERT_TRUE(spinUntil([&] { return !r.files().empty(); }, 30));
    ASSERT_TRUE(r.vm->recordBusy());
    r.vm->stopRecord();
    ASSERT_TRUE(spinUntil([&] { return answered; }, 30));
    EXPECT_FALSE(r.vm->isRecording());
    EXPECT_TRUE(spinUntil([&] { return r.files().empty(); }, 15)) << r.files().front();
}

TEST(RecordingTest, FolderRulesAndFileNames) {
    Recorder r(320, 240);
    // A same-second file is never written over.
    std::string first = EncodingViewModel::recordingPath(r.dir.path().string(), 1781272985, "_SLAVE");
    std::ofstream(first) << "x";
    std::string second = EncodingViewModel::recordingPath(r.dir.path().string(), 1781272985, "_SLAVE");
    EXPECT_EQ(second.substr(0, second.size() - 6), first.substr(0, first.size() - 4));
    EXPECT_EQ(second.substr(second.size() - 6), "_2.mp4");

    // Blank and relative folders.
    r.host.settings->recordFolder = "   ";
    EXPECT_EQ(r.vm->recordFolder(), AppPaths::defaultRecordFolder());
    r.host.settings->recordFolder = " /a/b ";
    EXPECT_EQ(r.vm->recordFolder(), " /a/b ");

    // No ffmpeg: the operator is told, nothing starts.
    r.vm->ffmpegOverride = std::nullopt;
    const char *path = std::getenv("PATH");
    std::string saved = path ? path : "";
    bool answered = false;
    r.vm->ffmpegOverride.reset();
    ::setenv("PATH", "/nonexistent", 1);
    // The locator also looks in /usr/bin: only a missing program there can show the alert.
    if (!FfmpegLocator::find()) {
        r.vm->startRecord(true, std::nullopt, "", [&](bool) { answered = true; });
        EXPECT_TRUE(answered);
        EXPECT_EQ(r.vm->recordError(), "ffmpeg não encontrado");
    }
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(RecordingTest, UnfinishedRecordingIsTrimmedToItsLastFragment) {
    test::TempDir dir;
    fs::path file = dir.file("cut.mp4");
    auto made = test::runProcess({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                  "testsrc2=s=320x240:r=30", "-t", "4", "-c:v", "libx264", "-g", "30", "-f", "mp4",
                                  "-movflags", "+frag_keyframe+empty_moov+default_base_moof", file.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto whole = fs::file_size(file);
    ASSERT_EQ(RecordingRepair::completeLength(file.string()), whole);
    fs::resize_file(file, whole - 500); // a kill inside the last fragment
    RecordingRepair::markStarted(file.string());
    // A run that ended without finishing its recording: the next start repairs it and says so.
    std::ofstream(AppPaths::dataDir() + "/recordings-unfinished.txt", std::ios::app)
        << "999999 " << file.string() << "\n";
    test::FakeHost host(320, 240);
    test::RecordingPrompts prompts;
    auto vm = EncodingViewModel::create(test::borrow<EncodingHost>(host), test::borrow<EncodingPrompts>(prompts));
    EXPECT_LT(fs::file_size(file), whole - 500);
    EXPECT_EQ(RecordingRepair::completeLength(file.string()), fs::file_size(file));
    EXPECT_NE(vm->statusText().find("cut.mp4"), std::string::npos) << vm->statusText();
    auto read = test::runProcess({"ffprobe", "-v", "error", "-show_entries", "format=duration", file.string()});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_TRUE(read.err.empty()) << read.err;
}

TEST(RecordingTest, KilledApplicationTakesItsEncoderAlong) {
    test::TempDir dir;
    fs::path file = dir.file("host.mp4");
    ChildProcess::Options o;
    o.program = test::besideTestProgram("encoding_child_host");
    o.args = {"record", "/usr/bin/ffmpeg", file.string()};
    o.stdoutPipe = true;
    auto host = ChildProcess::launch(o);
    int out = host->takeStdout();
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out);
    ASSERT_FALSE(line.empty());
    int ffmpeg = std::stoi(line);
    // The application dies once a whole fragment is on disk, so what follows is the kill, not a slow start.
    auto holdsAFragment = [&] {
        auto length = RecordingRepair::completeLength(file.string());
        if (!length)
            return false;
        std::ifstream in(file, std::ios::binary);
        std::string bytes(*length, '\0');
        in.read(bytes.data(), std::streamsize(bytes.size()));
        return bytes.find("mdat") != std::string::npos;
    };
    ASSERT_TRUE(test::waitFor(holdsAFragment, 60));
    host->sendSignal(SIGKILL);
    ASSERT_TRUE(host->waitFor(10));
    EXPECT_TRUE(test::waitFor([&] { return test::gone(ffmpeg); }, 1.0));
    std::string probed = probe(file);
    EXPECT_NE(probed.find("codec_name=h264"), std::string::npos) << probed;
}

} // namespace
} // namespace dorv
