/*
 * Turns a stored source identifier, clip timing and on-air state into the panel's texts and
 * numbers; every function works only from its arguments.
 */
#include "DorvCore/util/ClipTime.h"

#include "DorvCore/util/TextTrim.h"
#include "DorvCore/util/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace dorv::ClipTime {

std::string layer(std::int64_t n) {
    return std::string(layerPrefix) + NumberText::integer(n);
}

std::optional<std::int64_t> layerOf(std::optional<std::string_view> source) {
    if (!source || !source->starts_with(layerPrefix))
        return std::nullopt;
    const std::string_view digits = source->substr(layerPrefix.size());
    // Only ASCII digits pass, so a minus sign is refused; leading zeros are allowed, so
    // "Layer:007" gives 7.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Too many digits for 64 bits fail in `from_chars`, and "Layer:0" is refused by the lower
    // bound.
    if (error != std::errc() || end != digits.data() + digits.size() || value < 1)
        return std::nullopt;
    return value;
}

std::string effective(std::optional<std::string_view> source, bool composition, std::int64_t layerCount) {
    // An absent source never equals "Program". In grid mode "Program" gives "Selected", and
    // "Layer:3" with two layers also gives "Selected".
    if (source == program)
        return std::string(composition ? selected : program);
    if (const auto n = layerOf(source); n && composition && *n <= layerCount)
        return layer(*n);
    return std::string(selected);
}

std::string sourceLabel(std::optional<std::string_view> source) {
    if (source == program)
        return std::string(programLabel);
    if (const auto n = layerOf(source))
        return "Camada " + NumberText::integer(*n);
    return std::string(selectedLabel);
}

std::string_view modeLabel(bool countingUp) {
    return countingUp ? "progressivo" : "regressivo";
}

std::string heading(std::initializer_list<std::optional<std::string_view>> parts) {
    std::string out;
    for (const auto &part : parts) {
        if (!part)
            continue;
        const std::string_view trimmed = TextTrim::whitespace(*part);
        if (trimmed.empty())
            continue;
        // The separator goes only between kept parts, so ("A", "  ", "B") gives "A · B".
        if (!out.empty())
            out += " · ";
        out += trimmed;
    }
    return out;
}

std::string clock(double elapsedMs, double lengthMs, bool countingUp) {
    if (!(lengthMs > 0))
        return std::string(noTime);
    // A negative, NaN or infinite elapsed time counts as 0, and it never passes the length.
    double elapsed = std::isfinite(elapsedMs) && elapsedMs > 0 ? elapsedMs : 0.0;
    elapsed = std::min(elapsed, lengthMs);
    // The tiny nudge absorbs floating error, so 122.9999999 hundredths shows 123. Counting down
    // from 65000 with 4990 elapsed gives ceil(6001) = 6001, shown as "-00:01:00.01".
    const double raw =
        countingUp ? std::floor(elapsed / 10.0 + 0.0000001) : std::ceil((lengthMs - elapsed) / 10.0 - 0.0000001);
    // An infinite or astronomically long length lies outside what the panel shows; keep the conversion
    // defined all the same.
    std::int64_t hundredths = 0;
    if (raw > 0)
        hundredths = NumberText::fitsInt64(raw) ? std::int64_t(raw) : std::numeric_limits<std::int64_t>::max();
    const std::string text =
        NumberText::padded(hundredths / 360000, 2) + ":" + NumberText::padded((hundredths / 6000) % 60, 2) + ":" +
        NumberText::padded((hundredths / 100) % 60, 2) + "." + NumberText::padded(hundredths % 100, 2);
    return countingUp ? text : "-" + text;
}

double progress(double elapsedMs, double lengthMs) {
    if (!(lengthMs > 0) || !std::isfinite(elapsedMs))
        return 0.0;
    return std::clamp(elapsedMs / lengthMs, 0.0, 1.0);
}

double lengthMs(double duration, double inPoint, double outPoint, bool hasOutPoint) {
    const bool outCounts = hasOutPoint && outPoint > 0;
    double end;
    // An out point is used only when positive and inside a positive duration; with no duration it
    // alone sets the end. For example, duration 30, in 5, out 20 gives 15000.
    if (duration > 0)
        end = outCounts && outPoint < duration ? outPoint : duration;
    else if (outCounts)
        end = outPoint;
    else
        return 0.0;
    if (!(end > 0))
        return 0.0;
    // A negative in point counts from the start.
    const double length = inPoint >= 0 ? end - inPoint : end;
    return length > 0 ? length * 1000.0 : 0.0;
}

bool warns(double elapsedMs, double lengthMs, bool onAir, bool loops) {
    if (!onAir || loops || !(lengthMs > 0))
        return false;
    // For example, length 60000 and elapsed 50000 leave exactly 10000, which already warns.
    const double elapsed = std::isnan(elapsedMs) ? 0.0 : std::clamp(elapsedMs, 0.0, lengthMs);
    return lengthMs - elapsed <= warnMs;
}

} // namespace dorv::ClipTime
