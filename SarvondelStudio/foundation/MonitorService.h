#pragma once
// The connected displays, for the output features. Screens come from Qt; the connector identity, the
// current mode and the native (preferred) modes come from the X RandR extension where the session has
// one, loaded at run time so the program also starts without it. Every call asks afresh. Main thread only.
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QScreen;

namespace dorv {

struct MonitorInfo {
    std::string deviceName;      // stable identity: the connector name ("HDMI-1"), else "display-<number>"
    int index = 0;               // position in the screen list; 0 is the primary screen
    std::uint32_t displayID = 0; // the display number (the RandR output, else one derived from the name)
    QRectF frame;                // the screen in logical pixels, desktop coordinates
    QRectF bounds;               // the display in device pixels, desktop coordinates
    int width = 0;               // current mode, pixels
    int height = 0;
    bool isPrimary = false;         // index 0
    std::string name;               // the display's own name (maker and model), else the connector name
    std::optional<int> nativeWidth; // largest native mode; nothing when unknown
    std::optional<int> nativeHeight;

    // "Monitor 1 (principal) · 3840x2160"; " (principal)" only for the primary screen.
    std::string displayName() const;
    bool operator==(const MonitorInfo &other) const;
};

struct MonitorInfoHash {
    std::size_t operator()(const MonitorInfo &info) const noexcept;
};

namespace MonitorService {

struct DisplayMode {
    int width = 0;
    int height = 0;
    bool native = false;
};

// One entry per screen, in the order of the screen list.
std::vector<MonitorInfo> getMonitors();
// The largest native mode of a display number; nothing when the display has none or is unknown.
std::optional<std::pair<int, int>> nativeSize(std::uint32_t displayID);
// The largest (by pixel area, the first on ties) native mode of a list, when its sides are positive.
std::optional<std::pair<int, int>> largestNative(const std::vector<DisplayMode> &modes);
// The display for an output: the one saved by name (letter case ignored), else the first non-primary
// display, else the first; nothing when there are none.
std::optional<MonitorInfo> chooseOutput(const std::optional<std::string> &savedName);
std::optional<MonitorInfo> chooseOutput(const std::vector<MonitorInfo> &monitors,
                                        const std::optional<std::string> &savedName);
// The Qt screen showing that monitor; null when it is no longer connected.
QScreen *screen(const MonitorInfo &monitor);

} // namespace MonitorService

} // namespace dorv
