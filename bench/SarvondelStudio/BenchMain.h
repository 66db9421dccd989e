#pragma once
// What the mains of the application's benchmarks share.
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/render/GpuContext.h"

#include <QApplication>
#include <QThread>
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

// A private data folder for the run, named in XDG_DATA_HOME and removed again when this goes: a benchmark
// never writes into the user's data folder.
class PrivateDataHome {
public:
    PrivateDataHome() {
        char pattern[] = "/tmp/dorv-bench-XXXXXX";
        if (const char *made = ::mkdtemp(pattern)) {
            root_ = made;
            ::setenv("XDG_DATA_HOME", made, 1);
        }
    }
    ~PrivateDataHome() {
        std::error_code ignored;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ignored);
    }
    PrivateDataHome(const PrivateDataHome &) = delete;
    PrivateDataHome &operator=(const PrivateDataHome &) = delete;

private:
    std::string root_;
};

// Turns the event loop until `done` holds; false when `seconds` pass first.
inline bool pumpUntil(const std::function<bool()> &done, double seconds) {
    const double deadline = dorv::Clock::seconds() + seconds;
    while (!done()) {
        if (dorv::Clock::seconds() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return true;
}

// The main of a benchmark that renders: shared GL contexts, numbers in the C locale as the application
// sets them, and the GPU context and a 1920x1080 canvas made before anything is timed.
inline int runRenderBenchmarks(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    dorv::GpuContext::shared();
    dorv::CompositeCanvas::set(1920, 1080);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
