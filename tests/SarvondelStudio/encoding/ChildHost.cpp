// Started by the encoding tests: registers children the way an encode does, then waits to be killed.
//   children <program> <n>   n children running `<program> 60`; prints their pids, one per line
//   record <ffmpeg> <file>    records a 320x240 test picture into <file>; prints the ffmpeg pid
//   show <ffmpeg> <width> <height> <target>...
//                             encodes a grainy picture and a tone to each target (a file or an rtmp://
//                             address) at once; prints a line "<ffmpeg pid> <pipe folder>" per target once
//                             all run, then "ended <n> <code>" when the encode to the n-th target (from 0)
//                             ends by itself
#include "SarvondelStudio/encoding/BusFeeder.h"
#include "SarvondelStudio/encoding/ChildProcess.h"
#include "SarvondelStudio/encoding/ChildProcesses.h"
#include "SarvondelStudio/encoding/FfmpegSession.h"
#include "SarvondelStudio/encoding/RawVideoFeeder.h"
#include "tests/SarvondelStudio/encoding/EncodingTestSupport.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace dorv;

int main(int argc, char **argv) {
    if (argc < 4)
        return 2;
    std::signal(SIGPIPE, SIG_IGN);
    ChildProcesses::installExitHandlers();
    std::string mode = argv[1];
    if (mode == "children") {
        for (int i = 0; i < std::stoi(argv[3]); ++i) {
            ChildProcess::Options o;
            o.program = argv[2];
            o.args = {"60"};
            auto child = ChildProcess::launch(o);
            ChildProcesses::registerChild(child, {});
            std::printf("%d\n", child->pid());
        }
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    if (mode == "record") {
        auto program = std::make_shared<test::FakeProgram>(320, 240);
        program->startClock(30);
        EncodeJob job;
        job.frameWidth = 320;
        job.frameHeight = 240;
        job.frameRate = 30;
        job.fps = 30;
        job.captureAudio = false;
        job.target = argv[3];
        job.videoSource = [program](int fd, const std::shared_ptr<EncodeClock> &clock) {
            return RawVideoFeeder::create(*program, fd, clock);
        };
        auto session = FfmpegSession::create(argv[2], job);
        session->start();
        std::printf("%d\n", session->childPid());
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    if (mode == "show" && argc >= 6) {
        auto program = std::make_shared<test::FakeProgram>(std::stoi(argv[3]), std::stoi(argv[4]));
        program->cuts = std::make_shared<test::CutScript>();
        auto taps = std::make_shared<test::FakeTaps>();
        program->startClock(30);
        taps->startClock();
        std::vector<std::shared_ptr<FfmpegSession>> sessions;
        std::vector<SignalToken> ends;
        for (int i = 5; i < argc; ++i) {
            EncodeJob job;
            job.frameWidth = program->width;
            job.frameHeight = program->height;
            job.frameRate = 30;
            job.fps = 30;
            job.target = argv[i];
            job.videoSource = [program](int fd, const std::shared_ptr<EncodeClock> &clock) {
                return RawVideoFeeder::create(*program, fd, clock);
            };
            job.audioSource = [taps](int fd, double prefix, const std::shared_ptr<EncodeClock> &clock) {
                return BusFeeder::create(taps, AudioBusId::master, fd, prefix, clock);
            };
            auto session = FfmpegSession::create(argv[2], job);
            const int n = i - 5;
            ends.push_back(session->failed.add([n](int code, const std::string &) {
                std::printf("ended %d %d\n", n, code);
                std::fflush(stdout);
            }));
            session->start();
            sessions.push_back(session);
        }
        for (const auto &session : sessions)
            std::printf("%d %s\n", session->childPid(), session->fifoFolder().value_or("").c_str());
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    return 2;
}
