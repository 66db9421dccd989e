/*
 * Turns the backend's device records into the capture catalogue: pixel codes become subtype names,
 * rate ranges become rounded rates, and every device and format gets a percent-encoded capture
 * source text. formats() removes duplicate formats and orders them by picture size, rate and cost.
 * choices() folds them into picker lines, and suggested() finds the uncompressed match for the
 * program. list() is the only call that asks the backend. It stores a one-line report in
 * process-wide state and writes the listing to the log chosen by setLogFile. describe, formats,
 * currentFormat and url depend only on the records passed in.
 */
#include "SarvondelStudio/sources/CaptureDevices.h"

#include "DorvCore/util/TextTrim.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/foundation/Log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>

namespace dorv::sources {
namespace {

// report is the summary of the last list(); logFile nullopt turns listing logs off.
struct State {
    std::string report;
    std::optional<std::string> logFile;
};

// Allocated once and never deleted, so it stays usable while other statics are destroyed; every
// access goes through read or mutate.
Locked<State> &state() {
    static Locked<State> *shared = new Locked<State>();
    return *shared;
}

// The cast to unsigned char keeps bytes above 127 from reaching std::toupper as negative values,
// which would be undefined.
std::string upper(std::string text) {
    for (char &c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// std::lround rounds halves away from zero: 29.5 gives 30 and 59.94 gives 60.
int roundHalfAway(double value) {
    return int(std::lround(value));
}

// Widened before multiplying so large sizes cannot overflow int; the pixel count is the first sort
// key of formats and choices.
std::int64_t pixels(const CaptureFormat &format) {
    return std::int64_t(format.width) * format.height;
}

} // namespace

int CaptureFormat::cost() const {
    return CaptureDevices::costOf(subType);
}

std::string CaptureFormat::description() const {
    std::string text =
        std::to_string(width) + "x" + std::to_string(height) + " @ " + std::to_string(frameRate) + " fps (" + subType;
    // Only costs 0 and 2 add a suffix, so a cost-1 format such as RGB24 reads "640x480 @ 30 fps
    // (RGB24)".
    int c = cost();
    if (c == 0)
        text += ", sem compressão";
    else if (c == 2)
        text += ", comprimido: usa mais CPU";
    return text + ")";
}

std::string CaptureChoice::description() const {
    std::string text = format.description();
    if (signal) {
        // A signal rate below 1 is treated as unknown; otherwise a differing rate is spelled out,
        // e.g. a 60 fps line while the device delivers 30 ends "· sinal atual a 30 fps".
        if (signal->frameRate < 1 || signal->frameRate == format.frameRate)
            text += " · sinal atual";
        else
            text += " · sinal atual a " + std::to_string(signal->frameRate) + " fps";
    }
    return text;
}

namespace CaptureDevices {

// MJPG and JPEG both map to "MJPG". An unknown code is spelled as four characters, lowest byte
// first, or as eight hex digits when any byte is not printable ASCII; the trim drops padding
// blanks.
std::string subTypeName(std::uint32_t code) {
    if (code == v4l2Code("YUYV"))
        return "YUY2";
    if (code == v4l2Code("UYVY"))
        return "UYVY";
    if (code == v4l2Code("NV12"))
        return "NV12";
    if (code == v4l2Code("YU12"))
        return "I420";
    if (code == v4l2Code("MJPG") || code == v4l2Code("JPEG"))
        return "MJPG";
    if (code == v4l2Code("H264"))
        return "H264";
    if (code == v4l2Code("RGB3"))
        return "RGB24";
    std::string chars;
    for (int i = 0; i < 4; ++i) {
        unsigned byte = (code >> (8 * i)) & 0xFF;
        if (byte < 32 || byte > 126) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", code);
            return hex;
        }
        chars += char(byte);
    }
    return std::string(TextTrim::ascii(chars, TextTrim::asciiBlanksAndBreaks));
}

// Matching is case-insensitive through upper(); names in neither set, RGB24 and spelled-out
// unknown codes included, cost 1.
int costOf(const std::string &subType) {
    static const std::set<std::string> raw{"NV12", "I420", "IYUV", "YUY2", "UYVY"};
    static const std::set<std::string> compressed{"MJPG", "MJPEG", "H264", "H265", "HEVC"};
    std::string name = upper(subType);
    if (raw.count(name))
        return 0;
    if (compressed.count(name))
        return 2;
    return 1;
}

// Only subtypes listed here can be carried in a source text; for any other (H265, for example)
// url() writes no pixel option.
std::optional<std::string> urlOption(const std::optional<std::string> &subType) {
    if (!subType)
        return std::nullopt;
    std::string name = upper(*subType);
    if (name == "YUY2")
        return "pixel_format=yuyv422";
    if (name == "UYVY")
        return "pixel_format=uyvy422";
    if (name == "NV12")
        return "pixel_format=nv12";
    if (name == "I420" || name == "IYUV")
        return "pixel_format=yuv420p";
    if (name == "RGB24")
        return "pixel_format=rgb24";
    if (name == "MJPG")
        return "vcodec=mjpeg";
    if (name == "H264")
        return "vcodec=h264";
    return std::nullopt;
}

// vcodec is checked first, so a text carrying both options reads as the codec; an unknown vcodec
// value falls through to pixel_format. Both bgr24 and rgb24 read back as RGB24.
std::optional<std::string> subTypeFromOptions(const std::map<std::string, std::string> &options) {
    if (auto codec = options.find("vcodec"); codec != options.end()) {
        std::string value = TextTrim::asciiLowercased(codec->second);
        if (value == "mjpeg")
            return "MJPG";
        if (value == "h264")
            return "H264";
    }
    if (auto pixel = options.find("pixel_format"); pixel != options.end()) {
        std::string value = TextTrim::asciiLowercased(pixel->second);
        if (value == "yuyv422")
            return "YUY2";
        if (value == "uyvy422")
            return "UYVY";
        if (value == "nv12")
            return "NV12";
        if (value == "yuv420p")
            return "I420";
        if (value == "bgr24" || value == "rgb24")
            return "RGB24";
    }
    return std::nullopt;
}

// Also accepts the NM12 code for NV12 and YM12 for I420 or IYUV; every other code is compared by
// its subTypeName.
bool subTypeMatches(std::uint32_t code, const std::string &name) {
    std::string wanted = upper(name);
    if (wanted == "NV12" && (code == v4l2Code("NV12") || code == v4l2Code("NM12")))
        return true;
    if ((wanted == "I420" || wanted == "IYUV") && (code == v4l2Code("YU12") || code == v4l2Code("YM12")))
        return true;
    return upper(subTypeName(code)) == wanted;
}

// Rates under 0.5 are refused because they would round to 0, which means no rate; 29.97 gives 30.
std::optional<int> roundedRate(double rate) {
    if (!std::isfinite(rate) || rate < 0.5 || rate >= 10000)
        return std::nullopt;
    return roundHalfAway(rate);
}

// Every byte outside the unreserved set is encoded, a space as "%20" and each UTF-8 byte
// separately, so '&' or '=' in an id or name cannot split the options.
std::string percentEncode(const std::string &text) {
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// framerate is omitted for rate 0, and the pixel option only when urlOption knows the subtype.
std::string url(const DeviceInfo &device, const std::optional<CaptureFormat> &format) {
    std::string text = "fmt://v4l2?video=" + percentEncode(device.uniqueId);
    if (!device.name.empty())
        text += "&name=" + percentEncode(device.name);
    if (format) {
        text += "&video_size=" + std::to_string(format->width) + "x" + std::to_string(format->height);
        if (format->frameRate > 0)
            text += "&framerate=" + std::to_string(format->frameRate);
        if (auto option = urlOption(format->subType))
            text += "&" + *option;
    }
    return text;
}

// Each device format gives one entry per usable range maximum. Duplicates of size, rate and name
// are dropped, so two ranges that both top out at 30 give one entry.
std::vector<CaptureFormat> formats(const DeviceInfo &device) {
    std::vector<CaptureFormat> out;
    std::set<std::tuple<int, int, int, std::string>> seen;
    for (const DeviceFormat &format : device.formats) {
        if (format.width < 1 || format.height < 1)
            continue;
        std::string name = subTypeName(format.code);
        std::vector<int> rates;
        for (const RateRange &range : format.ranges)
            if (auto rate = roundedRate(range.maximum.value()))
                rates.push_back(*rate);
        // Rates of one format are listed highest first; rate 0 is used when no range gives a
        // usable rate, so the format is still listed.
        std::sort(rates.begin(), rates.end(), std::greater<int>());
        if (rates.empty())
            rates.push_back(0);
        for (int rate : rates) {
            if (!seen.insert({format.width, format.height, rate, name}).second)
                continue;
            CaptureFormat entry{"", format.width, format.height, rate, name};
            entry.url = url(device, entry);
            out.push_back(std::move(entry));
        }
    }
    // Larger pictures first, then higher rate, then lower cost; e.g. 1920x1080@30 NV12,
    // 1920x1080@30 MJPG, 1920x1080@15, 1280x720@60. Ties keep device order.
    std::stable_sort(out.begin(), out.end(), [](const CaptureFormat &a, const CaptureFormat &b) {
        if (pixels(a) != pixels(b))
            return pixels(a) > pixels(b);
        if (a.frameRate != b.frameRate)
            return a.frameRate > b.frameRate;
        return a.cost() < b.cost();
    });
    return out;
}

// The rate is the highest usable maximum among the active format's ranges, 0 when none.
std::optional<CaptureFormat> currentFormat(const DeviceInfo &device) {
    if (!device.active || device.active->width < 1 || device.active->height < 1)
        return std::nullopt;
    const DeviceFormat &active = *device.active;
    int rate = 0;
    for (const RateRange &range : active.ranges)
        if (auto r = roundedRate(range.maximum.value()))
            rate = std::max(rate, *r);
    CaptureFormat entry{"", active.width, active.height, rate, subTypeName(active.code)};
    entry.url = url(device, entry);
    return entry;
}

std::vector<CaptureDevice> describe(const std::vector<DeviceInfo> &devices) {
    std::vector<CaptureDevice> out;
    for (const DeviceInfo &device : devices)
        out.push_back({device.name, url(device, std::nullopt), formats(device), currentFormat(device)});
    return out;
}

std::vector<CaptureDevice> list() {
    auto backend = CaptureBackend::current();
    // Without a backend the listing is empty and the report starts with "V4L2".
    std::vector<CaptureDevice> devices = describe(backend ? backend->devices() : std::vector<DeviceInfo>{});
    std::string report = (backend ? backend->name() : std::string("V4L2")) + ": " + std::to_string(devices.size());
    if (!devices.empty()) {
        report += " (";
        for (std::size_t i = 0; i < devices.size(); ++i)
            report += (i ? ", " : "") + devices[i].friendlyName;
        report += ")";
    }
    // Storing the report and reading the log name happen in one mutate, so both belong to the same
    // state.
    std::optional<std::string> file = state().mutate([&](State &s) {
        s.report = report;
        return s.logFile;
    });
    // Listings from the dialog and from the sync side may run at once: the log's own queue keeps
    // their lines whole.
    if (file && !file->empty()) {
        Log::write(*file, report);
        for (const CaptureDevice &device : devices) {
            // e.g. "  Cam A: 12 formato(s) · atual 1920x1080@30 NV12 · " followed by the device's
            // default source text.
            std::string line =
                "  " + device.friendlyName + ": " + std::to_string(device.formats.size()) + " formato(s)";
            if (device.current)
                line += " · atual " + std::to_string(device.current->width) + "x" +
                        std::to_string(device.current->height) + "@" + std::to_string(device.current->frameRate) + " " +
                        device.current->subType;
            line += " · " + device.defaultUrl;
            Log::write(*file, line);
        }
    }
    return devices;
}

// Folds the formats into one line per size, or per size and rate when everyRate is set, keeping
// the best member of each group; lines matching the device's current signal come first.
std::vector<CaptureChoice> choices(const std::vector<CaptureFormat> &formats,
                                   const std::optional<CaptureFormat> &current, double programFps, bool everyRate) {
    // A non-finite program rate becomes 0, which matches no format.
    int program = std::isfinite(programFps) ? roundHalfAway(programFps) : 0;
    auto matchesProgram = [&](const CaptureFormat &f) { return program >= 1 && f.frameRate == program; };
    auto matchesSignal = [&](const CaptureFormat &f) {
        return current && f.width == current->width && f.height == current->height && f.frameRate == current->frameRate;
    };
    // Preference: the program's rate, then the signal's size and rate, then the higher rate, then
    // lower cost, then a subtype that can be written into a source text.
    auto better = [&](const CaptureFormat &candidate, const CaptureFormat &kept) {
        if (matchesProgram(candidate) != matchesProgram(kept))
            return matchesProgram(candidate);
        if (matchesSignal(candidate) != matchesSignal(kept))
            return matchesSignal(candidate);
        if (candidate.frameRate != kept.frameRate)
            return candidate.frameRate > kept.frameRate;
        if (candidate.cost() != kept.cost())
            return candidate.cost() < kept.cost();
        bool optionCandidate = urlOption(candidate.subType).has_value();
        bool optionKept = urlOption(kept.subType).has_value();
        return optionCandidate && !optionKept;
    };
    // keys and kept run in parallel; a group's slot stays where its first member appeared until
    // the sort below.
    std::vector<std::tuple<int, int, int>> keys;
    std::vector<CaptureFormat> kept;
    for (const CaptureFormat &format : formats) {
        // Without everyRate the rate part is 0, so every rate of a size competes for a single
        // line.
        std::tuple<int, int, int> key{format.width, format.height, everyRate ? format.frameRate : 0};
        auto found = std::find(keys.begin(), keys.end(), key);
        if (found == keys.end()) {
            keys.push_back(key);
            kept.push_back(format);
        } else {
            CaptureFormat &slot = kept[std::size_t(found - keys.begin())];
            if (better(format, slot))
                slot = format;
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const CaptureFormat &a, const CaptureFormat &b) {
        if (pixels(a) != pixels(b))
            return pixels(a) > pixels(b);
        return a.frameRate > b.frameRate;
    });
    std::vector<CaptureChoice> first, rest;
    for (const CaptureFormat &format : kept) {
        // Without everyRate a line of the signal's size counts as the signal line at any rate.
        // E.g. 1920x1080 at 60 and 30, signal at 30, program 60: the 60 entry wins the group and
        // reads "· sinal atual a 30 fps".
        bool signalLine = current && format.width == current->width && format.height == current->height &&
                          (format.frameRate == current->frameRate || !everyRate);
        if (signalLine)
            first.push_back({format, current});
        else
            rest.push_back({format, std::nullopt});
    }
    // When no listed format matches the signal, the current format itself heads the list, so the
    // signal is always offered.
    if (current && first.empty())
        first.push_back({*current, current});
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// Only uncompressed formats of exactly this size and rounded rate qualify (29.97 fps looks for
// 30); the first in list order wins.
std::optional<CaptureFormat> suggested(const std::vector<CaptureFormat> &formats, int width, int height, double fps) {
    int rate = std::isfinite(fps) ? roundHalfAway(fps) : 0;
    for (const CaptureFormat &format : formats)
        if (costOf(format.subType) == 0 && format.width == width && format.height == height && format.frameRate == rate)
            return format;
    return std::nullopt;
}

std::optional<std::string> logFile() {
    return state().read([](const State &s) { return s.logFile; });
}

// nullopt turns listing logs off; an empty name also writes nothing, since list() skips it.
void setLogFile(std::optional<std::string> file) {
    state().mutate([&](State &s) { s.logFile = std::move(file); });
}

std::string lastReport() {
    return state().read([](const State &s) { return s.report; });
}

} // namespace CaptureDevices

} // namespace dorv::sources
