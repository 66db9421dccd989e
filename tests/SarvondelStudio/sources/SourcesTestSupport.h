#pragma once
// What the live-source tests share: a data folder of their own, the stand-in NDI runtime (loaded by
// the program's own loader from the folder the build puts it in), waiting with the Qt event loop
// running, and reading the logs.
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/sources/NdiRuntime.h"
#include "tests/SarvondelStudio/foundation/TestDataHome.h"
#include "tests/support/core/TestPrograms.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace dorv::test {

inline const std::string fakeNdiRoot = besideTestProgram("fake_ndi");

// Unless a loader scenario runs, the complete stand-in is what this process loads.
inline const bool fakeNdiChosen = [] {
    if (!std::getenv("DORV_NDI_SCENARIO"))
        ::setenv("NDI_RUNTIME_DIR_V6", (fakeNdiRoot + "/complete").c_str(), 1);
    return true;
}();

// Runs the event loop until `done` holds or `seconds` pass; the result of `done` at the end.
inline bool waitUntil(const std::function<bool()> &done, double seconds = 20) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > qint64(seconds * 1000))
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The whole text of a log file of the data folder, after every queued line was written.
inline std::string logText(const std::string &file) {
    Log::flush();
    std::ifstream in(AppPaths::dataDir() + "/logs/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A control function of the loaded stand-in runtime.
template <typename Fn> Fn fakeNdi(const char *name, const std::string &variant = "complete") {
    sources::NdiRuntime::functions(); // loads the runtime the first time
    void *library = dlopen((fakeNdiRoot + "/" + variant + "/libndi.so.6").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        throw std::runtime_error("the stand-in NDI runtime is not loaded");
    auto fn = reinterpret_cast<Fn>(dlsym(library, name));
    dlclose(library);
    if (!fn)
        throw std::runtime_error(std::string("no ") + name);
    return fn;
}

} // namespace dorv::test
