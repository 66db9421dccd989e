#pragma once
// Shared pieces of the input tests: short clips made once per run by the ffmpeg program, waiting for
// probes, and answering the confirmation panel.
#include "ControllerTestSupport.h"
#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <map>

namespace dorv::test {

// A copy of a clip of `seconds` (made once per run) at `path`.
inline std::filesystem::path clipAt(const std::filesystem::path &path, double seconds = 2.0) {
    static TempDir cache;
    static std::map<double, std::filesystem::path> made;
    auto found = made.find(seconds);
    if (found == made.end()) {
        MediaMaker::VideoSpec spec;
        spec.width = 160;
        spec.height = 120;
        spec.seconds = seconds;
        found =
            made.emplace(seconds, MediaMaker::makeVideo(cache.path(), "clip" + std::to_string(int(seconds * 10)), spec))
                .first;
    }
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(found->second, path, std::filesystem::copy_options::overwrite_existing);
    return path;
}

inline bool probed(const std::shared_ptr<MediaItemViewModel> &row) {
    return QTest::qWaitFor([&] { return !row->isProbing(); }, 30000);
}

// The confirmation panel on screen, or null.
inline ConfirmStopView *visibleConfirmation() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *panel = dynamic_cast<ConfirmPanel *>(widget); panel && panel->isVisible())
            return panel->findChild<ConfirmStopView *>();
    return nullptr;
}

// Waits for the confirmation panel and clicks its STOP (`yes`) or KEEP button.
inline bool answerConfirmation(bool yes) {
    ConfirmStopView *view = nullptr;
    if (!QTest::qWaitFor([&] { return (view = visibleConfirmation()) != nullptr; }, 5000))
        return false;
    QTest::mouseClick(yes ? view->stopButton() : view->keepButton(), Qt::LeftButton);
    return QTest::qWaitFor([] { return !ConfirmStopWindow::isShowing(); }, 5000);
}

// A main window the confirmations can be shown on.
class HostWindow {
public:
    HostWindow() {
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    QMainWindow window;
};

} // namespace dorv::test
