/*
 * Formats seconds as clock texts and reads the trim form back. Each formatter first turns its
 * input into a whole non-negative count through wholeCount, after truncating, rounding up or
 * rounding to milliseconds, and then splits that count into hours, minutes and seconds. parseClip
 * splits on colons and range-checks each part.
 */
#include "DorvCore/util/TimeFormatting.h"

#include "DorvCore/util/DotNetText.h"
#include "DorvCore/util/NumberText.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace dorv::TimeFormatting {

namespace {

// A non-negative count of whole units: negative and not-a-number give 0, values past the 64-bit range
// give its largest value (callers pass finite show times; this only keeps the conversion defined).
std::int64_t wholeCount(double value) {
    // The negated comparison sends NaN, for which every comparison is false, here along with the
    // negatives.
    if (!(value > 0))
        return 0;
    if (!NumberText::fitsInt64(value))
        return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(value);
}

std::string two(std::int64_t value) {
    return NumberText::padded(value, 2);
}

} // namespace

std::string duration(double seconds, bool forceHours) {
    const std::int64_t s = wholeCount(std::trunc(seconds));
    const std::int64_t h = s / 3600;
    const std::int64_t m = (s / 60) % 60;
    const std::int64_t sec = s % 60;
    // Example: 3725 s gives h 1, m 62 % 60 = 2 and sec 5, and since it is past 3600 the hour field
    // is added.
    if (s >= 3600 || forceHours)
        return two(h) + ":" + two(m) + ":" + two(sec);
    return two(m) + ":" + two(sec);
}

std::string remaining(double seconds, bool forceHours) {
    return "-" + duration(seconds, forceHours);
}

std::string timer(double seconds, bool showHours) {
    // Rounding up before duration truncates keeps a countdown from showing zero while a fraction
    // of a second remains.
    return duration(double(wholeCount(std::ceil(seconds))), showHours);
}

std::string clip(double seconds) {
    // The sign test comes first, so NaN and negatives give 0. Rounding to milliseconds before
    // splitting lets 59.9996 s carry to one minute and 000 ms instead of showing 1000 ms.
    const std::int64_t ms = seconds > 0 ? wholeCount(std::round(seconds * 1000.0)) : 0;
    const std::int64_t millis = ms % 1000;
    const std::int64_t sec = (ms / 1000) % 60;
    if (ms < 3'600'000)
        return two(ms / 60000) + ":" + two(sec) + "." + NumberText::padded(millis, 3);
    // Example: 3725.5 s is 3725500 ms, which gives hours 1, minutes 62 % 60 = 2, seconds 5 and
    // millis 500. Hours come from NumberText::integer, not the two-digit helper.
    return NumberText::integer(ms / 3'600'000) + ":" + two((ms / 60000) % 60) + ":" + two(sec) + "." +
           NumberText::padded(millis, 3);
}

std::string shortText(double seconds) {
    const std::int64_t s = wholeCount(std::trunc(seconds));
    if (s < 3600)
        return two(s / 60) + ":" + two(s % 60);
    return NumberText::integer(s / 3600) + ":" + two((s / 60) % 60) + ":" + two(s % 60);
}

std::optional<double> parseClip(std::string_view text) {
    const std::string_view trimmed = DotNetText::trimBlanks(text);
    if (trimmed.empty())
        return 0.0;
    // Starts with one empty part so the text before the first colon has a place. Each colon opens
    // a new part and a comma becomes a decimal point, so 1:05,5 splits into 1 and 05.5, which
    // reads as 65.5 s.
    std::vector<std::string> parts(1);
    for (char c : trimmed) {
        if (c == ':')
            parts.emplace_back();
        else
            parts.back() += c == ',' ? '.' : c;
    }
    // Seconds: a finite floating-point number read whole, the C library way.
    auto seconds = [](const std::string &part) -> std::optional<double> {
        const auto value = DotNetText::parseDouble(part);
        if (!value || !std::isfinite(*value))
            return std::nullopt;
        return value;
    };
    auto inMinute = [](double s) { return s >= 0 && s < 60; };
    switch (parts.size()) {
    case 1:
        return seconds(parts[0]);
    case 2: {
        const auto m = DotNetText::parseInt(parts[0]);
        const auto s = seconds(parts[1]);
        if (!m || !s || *m < 0 || !inMinute(*s))
            return std::nullopt;
        // Minutes have no upper bound in this form, so 90:00 reads as 5400 s.
        return double(*m) * 60.0 + *s;
    }
    case 3: {
        const auto h = DotNetText::parseInt(parts[0]);
        const auto m = DotNetText::parseInt(parts[1]);
        const auto s = seconds(parts[2]);
        // In the hour form, minutes must stay from 0 to 59, unlike the two-part form.
        if (!h || !m || !s || *h < 0 || *m < 0 || *m > 59 || !inMinute(*s))
            return std::nullopt;
        return double(*h) * 3600.0 + double(*m) * 60.0 + *s;
    }
    default:
        return std::nullopt;
    }
}

} // namespace dorv::TimeFormatting
