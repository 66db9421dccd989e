/*
 * getMonitors walks Qt's screen list and gives each screen a distinct name. It then looks that
 * name up in a fresh readOutputs snapshot to take the RandR output id, the lit CRTC rectangle and
 * the native modes. Screens that RandR lacks get an id hashed from the name and sizes scaled from
 * Qt's geometry. screen() recomputes the same ids to map back. Each readOutputs call opens and
 * closes its own X display connection.
 */
#include "SarvondelStudio/foundation/MonitorService.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <map>
#include <mutex>

#include "SarvondelStudio/foundation/XLibs.h"

namespace dorv {

namespace {

// Holds one connected output. Its mode list keeps only the modes whose id appears in the screen
// resources' mode table.
struct RandrOutput {
    std::uint32_t id = 0;
    std::optional<QRect> crtc; // position and current size in pixels, when the output is lit
    std::vector<MonitorService::DisplayMode> modes;
};

// The connected outputs by name, read afresh.
std::map<std::string, RandrOutput> readOutputs() {
    std::map<std::string, RandrOutput> outputs;
    const XLibs &x = XLibs::shared();
    // Without the loaded X11 or RandR symbols, or without DISPLAY, the map is empty and every
    // screen falls back to Qt's data.
    if (!x.x11 || !x.randrOutputs || !std::getenv("DISPLAY"))
        return outputs;
    Display *display = x.openDisplay(nullptr);
    if (!display)
        return outputs;
    int eventBase = 0, errorBase = 0;
    if (x.queryExtension(display, &eventBase, &errorBase)) {
        if (XRRScreenResources *res = x.resources(display, x.defaultRoot(display))) {
            // Output infos name their modes only by id, so the ids are mapped to sizes once here.
            std::map<RRMode, std::pair<int, int>> modeSizes;
            for (int m = 0; m < res->nmode; ++m)
                modeSizes[res->modes[m].id] = {int(res->modes[m].width), int(res->modes[m].height)};
            for (int o = 0; o < res->noutput; ++o) {
                XRROutputInfo *info = x.outputInfo(display, res, res->outputs[o]);
                if (!info)
                    continue;
                if (info->connection == RR_Connected) {
                    RandrOutput out;
                    out.id = static_cast<std::uint32_t>(res->outputs[o]);
                    for (int m = 0; m < info->nmode; ++m) {
                        auto size = modeSizes.find(info->modes[m]);
                        if (size != modeSizes.end())
                            out.modes.push_back({size->second.first, size->second.second, m < info->npreferred});
                    }
                    if (info->crtc) {
                        if (XRRCrtcInfo *crtc = x.crtcInfo(display, res, info->crtc)) {
                            // A CRTC with a zero side leaves crtc empty, and the output is then
                            // treated like an unlit one.
                            if (crtc->width > 0 && crtc->height > 0)
                                out.crtc = QRect(crtc->x, crtc->y, int(crtc->width), int(crtc->height));
                            x.freeCrtcInfo(crtc);
                        }
                    }
                    // The key is built from nameLen bytes. A later output with the same name
                    // replaces the earlier entry.
                    outputs[std::string(info->name, static_cast<std::size_t>(info->nameLen))] = out;
                }
                x.freeOutputInfo(info);
            }
            x.freeResources(res);
        }
    }
    x.closeDisplay(display);
    return outputs;
}

// A display number for a screen RandR does not know: FNV-1a of its name, never 0.
std::uint32_t derivedId(const QString &name) {
    // This is FNV-1a over the name's UTF-8 bytes, using the 32-bit offset basis and prime. A
    // result of 0 becomes 1, so a derived id never equals the default displayID.
    std::uint32_t hash = 2166136261u;
    for (char byte : name.toStdString()) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

// The name a screen is known by. Separate X screens of one server all report the same name (Xvfb calls
// each of them "screen"), so every repeat after the first gets its occurrence number, which is its X
// screen number as Qt lists them in order: "screen", "screen:1".
QString distinctName(const QList<QScreen *> &screens, int index) {
    const QString name = screens[index]->name();
    int repeat = 0;
    for (int i = 0; i < index; ++i)
        if (screens[i]->name() == name)
            ++repeat;
    return repeat == 0 ? name : name + QLatin1Char(':') + QString::number(repeat);
}

std::uint32_t displayIdOf(const QString &name, const std::map<std::string, RandrOutput> &outputs) {
    auto found = outputs.find(name.toStdString());
    // Names RandR does not list, including the ":n" forms of repeated names, get the hashed id
    // instead.
    return found != outputs.end() ? found->second.id : derivedId(name);
}

bool equalsIgnoringCase(const std::string &a, const std::string &b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

std::string MonitorInfo::displayName() const {
    return "Monitor " + std::to_string(index + 1) + (isPrimary ? " (principal)" : "") + " · " + std::to_string(width) +
           "x" + std::to_string(height);
}

bool MonitorInfo::operator==(const MonitorInfo &o) const {
    return deviceName == o.deviceName && index == o.index && displayID == o.displayID && frame == o.frame &&
           bounds == o.bounds && width == o.width && height == o.height && isPrimary == o.isPrimary && name == o.name &&
           nativeWidth == o.nativeWidth && nativeHeight == o.nativeHeight;
}

std::size_t MonitorInfoHash::operator()(const MonitorInfo &m) const noexcept {
    std::size_t h = std::hash<std::string>()(m.deviceName);
    // Each field is folded in as h * 31 + hash. An absent native side mixes a fixed constant in
    // its place.
    auto mix = [&h](std::size_t v) { h = h * 31 + v; };
    auto mixRect = [&](const QRectF &r) {
        for (double v : {r.x(), r.y(), r.width(), r.height()})
            mix(std::hash<double>()(v));
    };
    mix(std::hash<int>()(m.index));
    mix(m.displayID);
    mixRect(m.frame);
    mixRect(m.bounds);
    mix(std::hash<int>()(m.width));
    mix(std::hash<int>()(m.height));
    mix(m.isPrimary);
    mix(std::hash<std::string>()(m.name));
    mix(m.nativeWidth ? std::hash<int>()(*m.nativeWidth) : 0x9e37);
    mix(m.nativeHeight ? std::hash<int>()(*m.nativeHeight) : 0x9e37);
    return h;
}

std::optional<std::pair<int, int>> MonitorService::largestNative(const std::vector<DisplayMode> &modes) {
    const DisplayMode *best = nullptr;
    for (const auto &mode : modes)
        if (mode.native && (!best || std::int64_t(mode.width) * mode.height > std::int64_t(best->width) * best->height))
            best = &mode;
    // A non-positive side on the largest mode gives nothing; no smaller native mode is tried.
    if (!best || best->width <= 0 || best->height <= 0)
        return std::nullopt;
    return std::make_pair(best->width, best->height);
}

std::optional<std::pair<int, int>> MonitorService::nativeSize(std::uint32_t displayID) {
    // Only RandR output ids are searched. A display whose id was derived from its name finds
    // nothing unless the hash happens to equal an output id.
    for (const auto &[name, output] : readOutputs())
        if (output.id == displayID)
            return largestNative(output.modes);
    return std::nullopt;
}

std::vector<MonitorInfo> MonitorService::getMonitors() {
    std::vector<MonitorInfo> monitors;
    if (!qGuiApp)
        return monitors;
    auto outputs = readOutputs();
    const auto screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        QScreen *screen = screens[i];
        MonitorInfo info;
        info.index = i;
        info.isPrimary = i == 0;
        const QString name = distinctName(screens, i);
        info.displayID = displayIdOf(name, outputs);
        // An empty screen name gives "display-<id>". The id is then the hash of an empty name, so
        // deviceName is never empty.
        info.deviceName = name.isEmpty() ? "display-" + std::to_string(info.displayID) : name.toStdString();
        info.frame = QRectF(screen->geometry());
        auto output = outputs.find(name.toStdString());
        // A lit CRTC supplies the current mode in device pixels. Otherwise the logical geometry is
        // scaled by devicePixelRatio and truncated: 1920x1080 at 1.5 gives 2880x1620.
        if (output != outputs.end() && output->second.crtc) {
            info.width = output->second.crtc->width();
            info.height = output->second.crtc->height();
            info.bounds = QRectF(*output->second.crtc);
        } else {
            double scale = screen->devicePixelRatio();
            info.width = static_cast<int>(screen->geometry().width() * scale);
            info.height = static_cast<int>(screen->geometry().height() * scale);
            info.bounds =
                QRectF(screen->geometry().x() * scale, screen->geometry().y() * scale, info.width, info.height);
        }
        QString model = (screen->manufacturer() + QLatin1Char(' ') + screen->model()).trimmed();
        // The trim removes the joining blank when either part is missing. When both are missing,
        // Qt's raw screen name is used, without the ":n" suffix.
        info.name = (model.isEmpty() ? screen->name() : model).toStdString();
        if (output != outputs.end()) {
            if (auto native = largestNative(output->second.modes)) {
                info.nativeWidth = native->first;
                info.nativeHeight = native->second;
            }
        }
        monitors.push_back(std::move(info));
    }
    return monitors;
}

std::optional<MonitorInfo> MonitorService::chooseOutput(const std::vector<MonitorInfo> &monitors,
                                                        const std::optional<std::string> &savedName) {
    if (monitors.empty())
        return std::nullopt;
    // The saved name is matched first, ignoring case. A name no longer present falls through to
    // the first monitor that is not primary.
    if (savedName)
        for (const auto &monitor : monitors)
            if (equalsIgnoringCase(monitor.deviceName, *savedName))
                return monitor;
    for (const auto &monitor : monitors)
        if (!monitor.isPrimary)
            return monitor;
    return monitors.front();
}

std::optional<MonitorInfo> MonitorService::chooseOutput(const std::optional<std::string> &savedName) {
    return chooseOutput(getMonitors(), savedName);
}

QScreen *MonitorService::screen(const MonitorInfo &monitor) {
    if (!qGuiApp)
        return nullptr;
    // The ids are recomputed the same way getMonitors did. After screens are added, removed or
    // reordered, a monitor read earlier may map to another screen or to none.
    auto outputs = readOutputs();
    const auto screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i)
        if (displayIdOf(distinctName(screens, i), outputs) == monitor.displayID)
            return screens[i];
    return nullptr;
}

} // namespace dorv
