#pragma once
// Helpers of the switcher tests: clips of one colour made by the ffmpeg program, inputs made from them,
// waiting with the Qt loop running, and the centre pixel of a presenter's newest picture.
#include "../render/RenderTestSupport.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace dorv::test {

// A 320 x 180 clip of one colour, `seconds` long, with a 1 kHz sine when `withAudio`.
inline std::filesystem::path colourClip(const std::filesystem::path &folder, const std::string &colour, double seconds,
                                        bool withAudio = false) {
    auto out = folder / (colour + "-" + std::to_string(int(seconds * 1000)) + (withAudio ? "-a" : "") + ".mp4");
    std::vector<std::string> args{"ffmpeg", "-v",    "error", "-y",
                                  "-f",     "lavfi", "-i",    "color=c=" + colour + ":size=320x180:rate=25"};
    if (withAudio)
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000"});
    args.insert(args.end(), {"-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                             "yuv420p", "-g", "5"});
    if (withAudio)
        args.insert(args.end(), {"-c:a", "aac", "-shortest"});
    args.push_back(out.string());
    auto result = runProcess(args);
    if (result.exitCode != 0)
        throw std::runtime_error("ffmpeg: " + result.err);
    return out;
}

inline std::shared_ptr<MediaItemViewModel> inputOf(const std::filesystem::path &path) {
    return std::make_shared<MediaItemViewModel>(MediaItem::fromFile(path.string()));
}

// Runs the Qt loop until `done` holds or `seconds` passed; true when it holds.
inline bool eventually(const std::function<bool()> &done, double seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// The centre pixel of the presenter's newest picture; none before the first picture.
inline std::optional<Bgra> centre(const FramePresenter &presenter) {
    auto latest = presenter.latest();
    if (!latest.picture)
        return std::nullopt;
    return pixelAt(*latest.picture, latest.picture->width() / 2, latest.picture->height() / 2);
}

// Reds and blues as the compositor gives them back from the clips (limited-range video, some tolerance).
inline bool isRed(std::optional<Bgra> p) {
    return p && p->r > 200 && p->g < 60 && p->b < 60;
}
inline bool isBlue(std::optional<Bgra> p) {
    return p && p->b > 200 && p->g < 60 && p->r < 60;
}
inline bool isBlack(std::optional<Bgra> p) {
    return p && p->r < 20 && p->g < 20 && p->b < 20;
}

// How many threads of this process carry `name`.
inline int threadsNamed(const std::string &name) {
    int count = 0;
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string text;
        std::getline(comm, text);
        if (text == name)
            ++count;
    }
    closedir(dir);
    return count;
}

// A small canvas keeps the software renderer quick; restored when the test ends.
struct SmallCanvas {
    CompositeCanvas::Size saved = CompositeCanvas::current();
    SmallCanvas() { CompositeCanvas::set(320, 180); }
    ~SmallCanvas() { CompositeCanvas::set(saved.width, saved.height); }
};

} // namespace dorv::test
