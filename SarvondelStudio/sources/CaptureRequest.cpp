/*
 * Reads a capture source text into a request: the device id, the names to search for, and the
 * size, rate and subtype asked for. findDevice matches backend devices by id, then by a name that
 * fits exactly one device, first ignoring case and then by normalized letters and digits.
 * chooseFormat scores the device's formats against the request, using frameDuration to settle on a
 * frame rate the device can deliver. formatText and label give the operator texts.
 */
#include "SarvondelStudio/sources/CaptureRequest.h"

#include "DorvCore/util/NumberText.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/render/SourceUrl.h"
#include "SarvondelStudio/sources/CaptureDevices.h"
#include "SarvondelStudio/sources/OptionNumber.h"

#include <QString>

#include <cmath>

namespace dorv::sources {
namespace {

// Empty pieces are dropped: "1920xx1080" split at 'x' gives "1920" and "1080", and an empty text
// gives nothing. The loop runs up to size() so the last piece is taken.
std::vector<std::string> pieces(const std::string &text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::optional<long long> readInteger(const std::string &text) {
    return OptionNumber::integer(TextTrim::whitespace(text));
}

std::optional<double> readDouble(const std::string &text) {
    return OptionNumber::decimal(TextTrim::whitespace(text));
}

std::int64_t roundAway(double value) {
    return std::llround(value);
}

bool sameName(const std::string &a, const std::string &b) {
    return TextTrim::sameIgnoringCase(a, b);
}

} // namespace

// The device text is what follows "video=" up to any ":audio=". For avfoundation and v4l2 texts
// the name option is searched first and the video value becomes the id; other formats search the
// video value first; a text without a format serves as both name and id.
CaptureRequest::CaptureRequest(const std::string &source) {
    SourceUrl parsed = SourceUrl::parse(source);
    std::optional<std::string> videoName;
    if (auto at = parsed.url.find("video="); at != std::string::npos) {
        std::string rest = parsed.url.substr(at + 6);
        if (auto audio = rest.find(":audio="); audio != std::string::npos)
            rest = rest.substr(0, audio);
        videoName = std::string(TextTrim::whitespace(rest));
    }
    std::optional<std::string> nameOption;
    if (auto found = parsed.options.find("name"); found != parsed.options.end())
        nameOption = std::string(TextTrim::whitespace(found->second));

    std::vector<std::optional<std::string>> candidates;
    if (parsed.inputFormat) {
        std::string format = TextTrim::asciiLowercased(*parsed.inputFormat);
        // Our own texts and those of the other desktop edition carry a device id first; the ids of
        // another computer match nothing here, so the name follows.
        if (format == "avfoundation" || format == "v4l2") {
            candidates = {nameOption, videoName};
            deviceID = videoName;
        } else {
            candidates = {videoName, nameOption};
        }
    } else {
        candidates = {source};
        deviceID = source;
    }
    // Empty names and repeats are skipped; search order is kept.
    for (const auto &candidate : candidates)
        if (candidate && !candidate->empty() && std::find(names.begin(), names.end(), *candidate) == names.end())
            names.push_back(*candidate);

    // "1920X1080" is accepted after lowercasing; anything but two integers in 1..1000000 leaves
    // width and height as they were.
    if (auto size = parsed.options.find("video_size"); size != parsed.options.end()) {
        auto parts = pieces(TextTrim::asciiLowercased(size->second), 'x');
        if (parts.size() == 2) {
            auto w = readInteger(parts[0]), h = readInteger(parts[1]);
            if (w && h && *w >= 1 && *h >= 1 && *w <= 1000000 && *h <= 1000000) {
                width = int(*w);
                height = int(*h);
            }
        }
    }
    if (auto rate = parsed.options.find("framerate"); rate != parsed.options.end()) {
        double value = parseRate(rate->second);
        // "30000/1001" gives about 29.97; an unreadable rate or one outside (0, 1000] becomes 0,
        // meaning no rate.
        fps = (std::isfinite(value) && value > 0 && value <= 1000) ? value : 0;
    }
    subType = CaptureDevices::subTypeFromOptions(parsed.options);
}

// A fraction needs a positive denominator; otherwise the whole text is read as a decimal, and 0
// when that fails too.
double CaptureRequest::parseRate(const std::string &text) {
    auto parts = pieces(text, '/');
    if (parts.size() == 2) {
        auto n = readDouble(parts[0]), d = readDouble(parts[1]);
        if (n && d && *d > 0)
            return *n / *d;
    }
    return readDouble(text).value_or(0);
}

// Lowercases and keeps only letters, digits and marks: "USB Video: Cam #2" gives "usbvideocam2". A
// surrogate pair is judged as one code point and kept or dropped whole.
std::string CaptureRequest::normalized(const std::string &text) {
    QString lowered = QString::fromStdString(text).toLower();
    QString kept;
    for (auto it = lowered.cbegin(); it != lowered.cend(); ++it) {
        char32_t code = it->unicode();
        if (it->isHighSurrogate() && it + 1 != lowered.cend()) {
            code = QChar::surrogateToUcs4(*it, *(it + 1));
            if (QChar::isLetterOrNumber(code) || QChar::isMark(code)) {
                kept += *it;
                kept += *(it + 1);
            }
            ++it;
            continue;
        }
        if (QChar::isLetterOrNumber(code) || QChar::isMark(code))
            kept += *it;
    }
    return kept.toStdString();
}

// An id match wins outright. Then each name in turn is tried; a name that fits two devices is
// passed over in favour of the next.
std::optional<DeviceInfo> CaptureRequest::findDevice(const std::vector<DeviceInfo> &devices) const {
    if (deviceID && !deviceID->empty())
        for (const DeviceInfo &device : devices)
            if (device.uniqueId == *deviceID)
                return device;
    if (names.empty())
        return std::nullopt;
    for (const std::string &name : names) {
        const DeviceInfo *match = nullptr;
        int count = 0;
        for (const DeviceInfo &device : devices)
            if (sameName(std::string(TextTrim::whitespace(device.name)), name)) {
                match = &device;
                ++count;
            }
        if (count == 1)
            return *match;
    }
    for (const std::string &name : names) {
        std::string key = normalized(name);
        // Names that normalize to nothing are skipped so they cannot match devices whose names
        // also normalize to nothing.
        if (key.empty())
            continue;
        const DeviceInfo *match = nullptr;
        int count = 0;
        for (const DeviceInfo &device : devices)
            if (normalized(device.name) == key) {
                match = &device;
                ++count;
            }
        if (count == 1)
            return *match;
    }
    return std::nullopt;
}

// Ranges with non-positive frame counts or non-finite bounds are skipped. A maximum within 0.5 of
// fps is an exact hit and beats every other kind, the closest exact one winning. A minimum within
// 0.5 is taken only when no exact hit is held.
std::optional<CaptureRequest::Duration> CaptureRequest::frameDuration(const DeviceFormat &format, double fps) {
    std::optional<Duration> taken;
    for (const RateRange &range : format.ranges) {
        double low = range.minimum.value(), high = range.maximum.value();
        if (!(range.minimum.frames > 0 && range.maximum.frames > 0) || !std::isfinite(low) || !std::isfinite(high))
            continue;
        double d = std::fabs(high - fps);
        if (d < 0.5) {
            if (!taken || !taken->exact || d < taken->distance)
                taken = Duration{range.maximum, true, d};
            continue;
        }
        d = std::fabs(low - fps);
        if (d < 0.5) {
            if (!taken || (!taken->exact && d < taken->distance))
                taken = Duration{range.minimum, false, d};
            continue;
        }
        // fps strictly inside a range gets a rate of its own at distance 0: a whole-number rate
        // over 1 when fps is within 0.001 of an integer, else over 1001; 29.97 in 5..60 gives
        // 29970 over 1001. It does not replace an exact hit or another distance-0 choice.
        if (low < fps && fps < high) {
            std::int64_t whole = roundAway(fps);
            Rate rate = std::fabs(fps - double(whole)) < 0.001 ? Rate{whole, 1} : Rate{roundAway(fps * 1001), 1001};
            if (rate.value() >= low && rate.value() <= high)
                if (!taken || (!taken->exact && taken->distance > 0))
                    taken = Duration{rate, false, 0};
        }
    }
    return taken;
}

// With no size and no rate there is nothing to choose and the device keeps its own format.
std::optional<CaptureRequest::FormatChoice> CaptureRequest::chooseFormat(const DeviceInfo &device) const {
    if (width <= 0 && fps <= 0)
        return std::nullopt;
    struct Scored {
        const DeviceFormat *format;
        std::optional<Rate> rate;
        bool exact;
        double distance;
        bool subTypeMatch;
        bool active;
    };
    std::optional<Scored> best;
    auto isActive = [&](const DeviceFormat &format) {
        return device.active && device.active->code == format.code && device.active->width == format.width &&
               device.active->height == format.height;
    };
    for (const DeviceFormat &format : device.formats) {
        bool active = isActive(format);
        // Without a width only the device's active format qualifies; with one, only exact size
        // matches.
        if (width <= 0 ? !active : (format.width != width || format.height != height))
            continue;
        Scored scored{&format, std::nullopt, false, 0, false, active};
        if (fps > 0) {
            auto t = frameDuration(format, fps);
            // With a rate asked for, a format with no usable rate is skipped.
            if (!t)
                continue;
            scored.rate = t->rate;
            scored.exact = t->exact;
            scored.distance = t->distance;
        }
        scored.subTypeMatch = subType && CaptureDevices::subTypeMatches(format.code, *subType);
        // Ranking: exact rate, then subtype match, then smaller rate distance, then the active
        // format; on a full tie the earlier format stays.
        bool replace = !best;
        if (best) {
            if (scored.exact != best->exact)
                replace = scored.exact;
            else if (scored.subTypeMatch != best->subTypeMatch)
                replace = scored.subTypeMatch;
            else if (scored.distance != best->distance)
                replace = scored.distance < best->distance;
            else if (scored.active != best->active)
                replace = scored.active;
        }
        if (replace)
            best = scored;
    }
    if (!best)
        return std::nullopt;
    return FormatChoice{*best->format, best->rate};
}

// Size, rate with three decimals and subtype, each only when set, joined with spaces.
std::string CaptureRequest::formatText() const {
    std::vector<std::string> parts;
    if (width >= 1)
        parts.push_back(std::to_string(width) + "x" + std::to_string(height));
    if (fps > 0)
        parts.push_back(NumberText::commaDecimal(fps, 3) + " fps");
    if (subType)
        parts.push_back(*subType);
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? " " : "") + parts[i];
    return out;
}

// Falls back from the first name to the id, and to "?" when neither exists.
std::string CaptureRequest::label() const {
    if (!names.empty())
        return names.front();
    if (deviceID)
        return *deviceID;
    return "?";
}

} // namespace dorv::sources
