#pragma once
// Helpers of the output tests: answering the confirmation panel, the second X screen of the two-screen
// server, and reading its pixels back through the X server.
#include "SarvondelStudio/foundation/MonitorService.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "core/ProcessRun.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

namespace dorv::test {

// A monitor of `width` x `height` as the monitor service lists it; the one of `index` 0 is the primary.
inline MonitorInfo fakeMonitor(const std::string &device, int index, int width, int height) {
    MonitorInfo info;
    info.deviceName = device;
    info.index = index;
    info.isPrimary = index == 0;
    info.width = width;
    info.height = height;
    return info;
}

// The same placed at the origin, with the display number `firstDisplayId` + `index`.
inline MonitorInfo fakePlacedMonitor(const std::string &device, int index, int width, int height,
                                     std::uint32_t firstDisplayId) {
    MonitorInfo info = fakeMonitor(device, index, width, height);
    info.displayID = firstDisplayId + std::uint32_t(index);
    info.frame = QRectF(0, 0, width, height);
    return info;
}

inline ConfirmPanel *visibleConfirmPanel() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *panel = dynamic_cast<ConfirmPanel *>(widget); panel && panel->isVisible())
            return panel;
    return nullptr;
}

// The confirmation that is up: its view, or null.
inline ConfirmStopView *visibleConfirmView() {
    ConfirmPanel *panel = visibleConfirmPanel();
    return panel ? panel->findChild<ConfirmStopView *>() : nullptr;
}

// The tests that need the second screen run on the two-screen server the test wrapper starts; there
// DORV_TWO_SCREENS is set and a missing second screen is a failure, elsewhere those tests are skipped.
inline bool twoScreensRequired() {
    return std::getenv("DORV_TWO_SCREENS") != nullptr;
}

// The RGB pixel at (x, y) of X screen `screen` of this display, read by the ffmpeg program.
inline std::optional<std::array<int, 3>> screenPixel(int screen, int width, int height, int x, int y) {
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ":0";
    if (auto dot = display.rfind('.'); dot != std::string::npos && dot > display.rfind(':'))
        display.erase(dot);
    auto result = runProcess(
        {"ffmpeg", "-v", "error", "-f", "x11grab", "-video_size", std::to_string(width) + "x" + std::to_string(height),
         "-i", display + "." + std::to_string(screen), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    if (result.exitCode != 0 || result.out.size() < at + 3)
        return std::nullopt;
    return std::array<int, 3>{int(static_cast<unsigned char>(result.out[at])),
                              int(static_cast<unsigned char>(result.out[at + 1])),
                              int(static_cast<unsigned char>(result.out[at + 2]))};
}

} // namespace dorv::test
