#include "DorvCore/syncdoc/ResourceRef.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/syncdoc/DeviceText.h"
#include "DorvCore/util/TextTrim.h"

#include <charconv>
#include <cmath>
#include <unicode/utf8.h>

namespace dorv {

namespace {

// Only `text` is folded to lower case, so `prefix` must already be written in lower case; a text
// shorter than the prefix never matches.
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Gives -1 for any character that is no hexadecimal digit, and the caller treats that as a
// malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool validUtf8(std::string_view text) {
    const auto *s = reinterpret_cast<const std::uint8_t *>(text.data());
    auto length = std::int32_t(text.size());
    // U8_NEXT moves i past one sequence and gives a negative code point for an ill-formed or
    // truncated one, so the check stops at the first bad byte.
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

// The value with its percent escapes decoded; the text as written when an escape is malformed or the
// decoded bytes are no UTF-8.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // A "%" with fewer than two characters after it reads as -1, so "abc%4" is returned whole,
        // as written.
        int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::string(text);
        // For example "%2f" gives 2 * 16 + 15 = 47, and the two digits are then skipped by the
        // loop.
        out.push_back(char(high * 16 + low));
        i += 2;
    }
    // The decoded bytes are checked as a whole, so one escape that breaks UTF-8 undoes every other
    // decoding in the value.
    return validUtf8(out) ? out : std::string(text);
}

// A decimal integer: an optional sign and digits only.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    // from_chars takes a leading minus but no plus, so one plus is taken off here, and "+-5" or
    // "++5" is refused rather than read.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text fails, so "30fps" and "" give no value.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A C-locale floating-point text taken to the nearest integer, halves away from zero; 0 when the
// whole text is no number or the number is not finite or too large.
std::int64_t roundedRate(std::string_view text) {
    // from_chars reads a leading minus but no plus sign: one plus sign is taken off first.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return 0;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return 0;
    // std::round takes halves away from zero: "29.97" gives 30, "2.5" gives 3 and "-2.5" gives -3.
    double rounded = std::round(value);
    // Keeps the cast to int64 inside its range of about 9.22e18; larger magnitudes read as 0.
    if (rounded >= 9.2e18 || rounded <= -9.2e18)
        return 0;
    return std::int64_t(rounded);
}

std::string_view spacesAndTabs(std::string_view text) {
    return TextTrim::spacesAndTabs(text);
}

std::string idText(const std::optional<Uuid> &id) {
    return id ? id->toString() : std::string();
}

// The NDI flag wins over the address, and anything that is not a gdigrab address is a capture; the
// audio input kind is never produced here.
ResourceKind kindOf(bool ndi, std::string_view address) {
    if (ndi)
        return ResourceKind::ndi;
    return DeviceUrl::isScreen(address) ? ResourceKind::screen : ResourceKind::capture;
}

} // namespace

std::string ResourceRef::scope() const {
    // For example, a capture use with no layer and no input gives "Capture|<item id>||".
    return std::string(DotNetEnum::name(kind)) + "|" + itemId.toString() + "|" + idText(layerId) + "|" +
           idText(inputId);
}

ResourceKind ResourceRef::kindOfItem(const MediaItem &item) {
    return kindOf(item.kind == MediaKind::ndi, item.path);
}

ResourceKind ResourceRef::kindOfLayer(const CompositeLayer &layer) {
    // Works on the snapshot value, so the layer is not read again after this line.
    LayerData data = layer.snapshot();
    return kindOf(data.kind == LayerSourceKind::ndi, data.source);
}

DeviceUrl DeviceUrl::parse(std::string_view text) {
    DeviceUrl url;
    // Any other text gives an empty format and no options.
    if (!startsWithIgnoringAsciiCase(text, "fmt://"))
        return url;
    std::string_view rest = text.substr(6);
    auto question = rest.find('?');
    url.format = TextTrim::lowercased(rest.substr(0, question));
    if (question == std::string_view::npos)
        return url;
    std::string_view query = rest.substr(question + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty())
            continue;
        auto equals = piece.find('=');
        if (equals == std::string_view::npos)
            url.options[TextTrim::lowercased(piece)] = std::string();
        else
            url.options[TextTrim::lowercased(piece.substr(0, equals))] = percentDecoded(piece.substr(equals + 1));
    }
    return url;
}

std::optional<std::string> DeviceUrl::get(std::string_view key) const {
    auto found = options.find(TextTrim::lowercased(key));
    if (found == options.end())
        return std::nullopt;
    return found->second;
}

RequestedFormat DeviceUrl::requestedFormat() const {
    RequestedFormat format;
    if (auto size = get("video_size")) {
        std::vector<std::string_view> pieces;
        std::string_view rest = *size;
        while (true) {
            // Splits on "x", skips empty pieces and stops once a third piece is found. "1920x1080"
            // gives width 1920 and height 1080, "1920x1080x2" gives no size, and an unreadable
            // number gives 0 for that side only.
            auto x = rest.find('x');
            std::string_view piece = rest.substr(0, x);
            if (!piece.empty())
                pieces.push_back(piece);
            if (x == std::string_view::npos || pieces.size() > 2)
                break;
            rest = rest.substr(x + 1);
        }
        if (pieces.size() == 2) {
            format.width = decimalInteger(pieces[0]).value_or(0);
            format.height = decimalInteger(pieces[1]).value_or(0);
        }
    }
    // A missing or unreadable rate stays 0.
    if (auto rate = get("framerate"))
        format.fps = roundedRate(*rate);
    return format;
}

std::optional<std::string> DeviceUrl::deviceName(std::string_view label) const {
    auto video = get("video");
    auto name = get("name");
    // For dshow, a missing or empty video option means no name.
    if (format == "dshow") {
        if (!video || video->empty())
            return std::nullopt;
        // A video value starting with "@device_" is a device path rather than a name, so the label
        // with its size suffix removed is used instead.
        if (startsWithIgnoringAsciiCase(*video, "@device_"))
            return stripFormatSuffix(label);
        return video;
    }
    // This edition's own captures carry a stable identifier in "video" and the display name in "name",
    // as the other Unix edition's do.
    if (format == "avfoundation" || format == "v4l2") {
        if (name && !name->empty())
            return name;
        return video;
    }
    // Other formats try video, then name, then a label that is not only spaces and tabs.
    if (video)
        return video;
    if (name)
        return name;
    if (!spacesAndTabs(label).empty())
        return stripFormatSuffix(label);
    return std::nullopt;
}

std::string DeviceUrl::stripFormatSuffix(std::string_view text) {
    // The label passes through DeviceText's decoded form to lose its size group, and is encoded
    // back before trimming.
    std::string stripped = DeviceText::encode(DeviceText::withoutSizeSuffix(DeviceText::decode(text)));
    return std::string(spacesAndTabs(stripped));
}

std::string DeviceUrl::screenUrl(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                                 std::int64_t fps, bool cursor) {
    // The keys are always written in this order, and the cursor flag is "1" or "0".
    return "fmt://gdigrab?url=desktop&framerate=" + std::to_string(fps) + "&offset_x=" + std::to_string(x) +
           "&offset_y=" + std::to_string(y) + "&video_size=" + std::to_string(width) + "x" + std::to_string(height) +
           "&draw_mouse=" + (cursor ? "1" : "0");
}

bool DeviceUrl::isScreen(std::string_view text) {
    return startsWithIgnoringAsciiCase(text, "fmt://gdigrab");
}

} // namespace dorv
