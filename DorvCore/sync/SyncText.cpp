/*
 * Turns sync quantities into short operator texts: byte counts in 1024-based units with a comma as
 * the decimal mark, rates with a bit rate and time left, role names, durations, and log-safe
 * escaping of arbitrary bytes. Numbers go through std::to_chars, so the process locale never
 * changes the decimal point that size() then swaps for a comma.
 */
#include "DorvCore/sync/SyncText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace dorv {

namespace {

constexpr double mb = 1048576.0;
constexpr double gb = 1073741824.0;

// A fixed-point text with a point, whatever the process locale.
std::string fixed(double value, int decimals) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

} // namespace

namespace SyncText {

std::string size(std::int64_t bytes) {
    // Example: 1610612736 bytes is 1.5 GB, written "1.5" by fixed() and turned into "1,5 GB".
    if (double(bytes) >= gb) {
        std::string text = fixed(double(bytes) / gb, 1);
        std::replace(text.begin(), text.end(), '.', ',');
        return text + " GB";
    }
    if (double(bytes) >= mb)
        return fixed(double(bytes) / mb, 0) + " MB";
    // Integer division truncates, so 1023 bytes gives "0 KB"; negative counts are raised to 0
    // first.
    return std::to_string(std::max<std::int64_t>(0, bytes) / 1024) + " KB";
}

std::string speed(double bytesPerSecond) {
    // Capping at 10^15 keeps the cast to int64 in range.
    double rate = std::isfinite(bytesPerSecond) ? std::clamp(bytesPerSecond, 0.0, 1e15) : 0.0;
    return size(std::int64_t(rate)) + "/s";
}

std::optional<std::string> copySpeed(std::int64_t bytesRemaining, double bytesPerSecond) {
    if (!std::isfinite(bytesPerSecond) || !(bytesPerSecond > 0))
        return std::nullopt;
    std::string text = speed(bytesPerSecond) + " (";
    // Example: 12500000 B/s times 8 over 10^6 gives 100 Mbit/s.
    text += fixed(std::round(bytesPerSecond * 8 / 1000000), 0) + " Mbit/s)";
    double secondsLeft = double(bytesRemaining) / bytesPerSecond;
    // No time is added when nothing remains or when the estimate is a day or more.
    if (bytesRemaining >= 1 && secondsLeft < 86400)
        text += ", ~" + SyncChecklist::duration(secondsLeft) + " para terminar";
    return text;
}

std::string role(SyncRole role) {
    switch (role) {
    case SyncRole::master:
        return "MASTER";
    case SyncRole::slave:
        return "SLAVE";
    case SyncRole::standalone:
        break;
    }
    return "independente";
}

} // namespace SyncText

namespace SyncChecklist {

std::string duration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 60)
        return fixed(std::max(1.0, std::isfinite(seconds) ? std::round(seconds) : 1.0), 0) + " s";
    // Example: 3900 s rounds to 65 min, which prints as "1 h 5 min"; the cap keeps the cast in
    // range.
    auto minutes = std::int64_t(std::round(std::min(seconds, 1e15) / 60));
    if (minutes < 60)
        return std::to_string(minutes) + " min";
    std::int64_t hours = minutes / 60;
    std::int64_t rest = minutes % 60;
    return rest == 0 ? std::to_string(hours) + " h" : std::to_string(hours) + " h " + std::to_string(rest) + " min";
}

} // namespace SyncChecklist

std::string SyncText::forLog(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace dorv
