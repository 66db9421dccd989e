// Started by the encoding tests: registers children the way an encode does, then waits to be killed.
//   children <program> <n>   n children running `<program> 60`; prints their pids, one per line
//   record <ffmpeg> <file>    records a 320x240 test picture into <file>; prints the ffmpeg pid
#include "SarvondelStudio/encoding/ChildProcess.h"
#include "SarvondelStudio/encoding/ChildProcesses.h"
#include "SarvondelStudio/encoding/FfmpegSession.h"
#include "SarvondelStudio/encoding/RawVideoFeeder.h"
#include "tests/SarvondelStudio/encoding/EncodingTestSupport.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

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
    return 2;
}
