// Dates and time spans in the text forms the .NET platform writes by default.
#include "DorvCore/json/DotNetJson.h"

#include "DorvCore/util/DotNetText.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace dorv {

namespace {

constexpr std::int64_t ticksPerSecond = 10'000'000;

// Seconds as whole ticks of 100 ns, halves away from zero; nothing when the count does not fit
// in 64 signed bits (or the seconds are not finite).
std::optional<std::int64_t> ticksOf(double seconds) {
    double scaled = seconds * double(ticksPerSecond);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9223372036854775808.0)
        return std::nullopt;
    double rounded = std::round(scaled);
    if (std::fabs(rounded) >= 9223372036854775808.0)
        return std::nullopt;
    return std::int64_t(rounded);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads exactly `count` ASCII digits at `pos`, advancing it.
bool digits(std::string_view text, std::size_t &pos, int count, int &value) {
    if (pos + std::size_t(count) > text.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        char c = text[pos + std::size_t(i)];
        if (!isDigit(c))
            return false;
        value = value * 10 + (c - '0');
    }
    pos += std::size_t(count);
    return true;
}

// Calendar fields to an instant. Out-of-range fields carry into the next larger unit (month 13 is
// January of the next year). `utc` reads the fields in UTC, else in the process's local time zone.
std::optional<std::time_t> instantOf(int year, int month, int day, int hour, int minute, int second, bool utc) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    fields.tm_wday = -1; // set by a conversion that succeeds, which tells it apart from the instant -1
    std::time_t instant = utc ? timegm(&fields) : mktime(&fields);
    if (instant == std::time_t(-1) && fields.tm_wday < 0)
        return std::nullopt;
    return instant;
}

} // namespace

namespace DotNetDate {

std::string format(double secondsSince1970) {
    auto ticks = ticksOf(secondsSince1970);
    if (!ticks)
        return {};
    std::int64_t remainder = *ticks % ticksPerSecond;
    if (remainder < 0)
        remainder += ticksPerSecond;
    auto whole = std::time_t((*ticks - remainder) / ticksPerSecond);
    std::tm fields{};
    if (!gmtime_r(&whole, &fields))
        return {};
    char buffer[64];
    int length = std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02dT%02d:%02d:%02d",
                               static_cast<long long>(fields.tm_year) + 1900, fields.tm_mon + 1, fields.tm_mday,
                               fields.tm_hour, fields.tm_min, fields.tm_sec);
    std::string text(buffer, std::size_t(length));
    if (remainder >= 1) {
        length = std::snprintf(buffer, sizeof buffer, ".%07lld", static_cast<long long>(remainder));
        text.append(buffer, std::size_t(length));
    }
    text += "+00:00";
    return text;
}

std::optional<double> parse(std::string_view input) {
    std::string_view text = DotNetText::trimBlanks(input);
    std::size_t pos = 0;
    int year, month, day, hour, minute, second = 0;
    const auto expect = [&](char c) {
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    };
    if (!digits(text, pos, 4, year) || !expect('-') || !digits(text, pos, 2, month) || !expect('-') ||
        !digits(text, pos, 2, day) || !(expect('T') || expect(' ')) || !digits(text, pos, 2, hour) || !expect(':') ||
        !digits(text, pos, 2, minute))
        return std::nullopt;
    std::string_view fraction;
    if (expect(':')) {
        if (!digits(text, pos, 2, second))
            return std::nullopt;
        if (expect('.') || expect(',')) {
            std::size_t start = pos;
            while (pos < text.size() && isDigit(text[pos]))
                ++pos;
            if (pos == start)
                return std::nullopt;
            fraction = text.substr(start, pos - start);
        }
    }
    bool zoned = false;
    int offset = 0;
    if (expect('Z')) {
        zoned = true;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int hours, minutes;
        if (!digits(text, pos, 2, hours))
            return std::nullopt;
        expect(':');
        if (!digits(text, pos, 2, minutes))
            return std::nullopt;
        offset = sign * (hours * 3600 + minutes * 60);
        zoned = true;
    }
    if (pos != text.size())
        return std::nullopt;
    if (offset > 18 * 3600 || offset < -18 * 3600)
        return std::nullopt;

    double fractionSeconds = 0;
    if (!fraction.empty()) {
        // At most nine digits count; the rest are below a nanosecond.
        std::string_view used = fraction.substr(0, 9);
        std::int64_t numerator = 0, denominator = 1;
        for (char c : used) {
            numerator = numerator * 10 + (c - '0');
            denominator *= 10;
        }
        fractionSeconds = double(numerator) / double(denominator);
    }
    auto utc = instantOf(year, month, day, hour, minute, second, true);
    if (!utc)
        return std::nullopt;
    double instant = double(*utc - offset) + fractionSeconds;
    if (zoned)
        return instant;
    // No zone: the fields are local time, when the local calendar can place them.
    if (auto local = instantOf(year, month, day, hour, minute, second, false))
        return double(*local) + fractionSeconds;
    return instant;
}

} // namespace DotNetDate

namespace DotNetTimeSpan {

std::string format(double seconds) {
    // Beyond the tick range the span is written as the largest or smallest one, and NaN as zero, so
    // that every written span reads back.
    auto signedTicks = ticksOf(seconds);
    if (!signedTicks)
        signedTicks = std::isnan(seconds) ? 0
                      : seconds > 0       ? std::numeric_limits<std::int64_t>::max()
                                          : std::numeric_limits<std::int64_t>::min();
    std::string text;
    // The most negative count has no positive counterpart; its magnitude still fits unsigned.
    std::uint64_t ticks = *signedTicks < 0 ? 0 - std::uint64_t(*signedTicks) : std::uint64_t(*signedTicks);
    if (*signedTicks < 0)
        text.push_back('-');
    constexpr std::uint64_t ticksPerDay = 864'000'000'000;
    char buffer[64];
    if (ticks >= ticksPerDay) {
        int length =
            std::snprintf(buffer, sizeof buffer, "%llu.", static_cast<unsigned long long>(ticks / ticksPerDay));
        text.append(buffer, std::size_t(length));
    }
    int length = std::snprintf(buffer, sizeof buffer, "%02llu:%02llu:%02llu",
                               static_cast<unsigned long long>(ticks / 36'000'000'000 % 24),
                               static_cast<unsigned long long>(ticks / 600'000'000 % 60),
                               static_cast<unsigned long long>(ticks / 10'000'000 % 60));
    text.append(buffer, std::size_t(length));
    if (std::uint64_t fraction = ticks % 10'000'000; fraction > 0) {
        length = std::snprintf(buffer, sizeof buffer, ".%07llu", static_cast<unsigned long long>(fraction));
        text.append(buffer, std::size_t(length));
    }
    return text;
}

std::optional<double> parse(std::string_view input) {
    std::string_view text = DotNetText::trimBlanks(input);
    if (text.empty())
        return std::nullopt;
    double sign = 1;
    if (text.front() == '-') {
        sign = -1;
        text.remove_prefix(1);
    }
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    std::optional<double> result;
    if (parts.size() < 2 || parts.size() > 4) {
        // A bare number counts days.
        if (auto days = DotNetText::parseDouble(text))
            result = sign * *days * 86400;
    } else {
        double days = 0;
        std::size_t first = 0;
        std::string_view hoursText;
        if (parts.size() == 4) {
            auto value = DotNetText::parseDouble(parts[0]);
            if (!value)
                return std::nullopt;
            days = *value;
            first = 1;
            hoursText = parts[1];
        } else if (std::size_t dot = parts[0].find('.'); dot != std::string_view::npos) {
            auto value = DotNetText::parseDouble(parts[0].substr(0, dot));
            if (!value)
                return std::nullopt;
            days = *value;
            hoursText = parts[0].substr(dot + 1);
        } else {
            hoursText = parts[0];
        }
        std::size_t remaining = parts.size() - first;
        auto hours = DotNetText::parseDouble(hoursText);
        auto minutes = DotNetText::parseDouble(parts[first + 1]);
        if (!hours || !minutes)
            return std::nullopt;
        double secondsPart = 0;
        if (remaining == 3) {
            std::string secondsText(parts[first + 2]);
            for (char &c : secondsText)
                if (c == ',')
                    c = '.';
            auto value = DotNetText::parseDouble(secondsText);
            if (!value)
                return std::nullopt;
            secondsPart = *value;
        }
        result = sign * (days * 86400 + *hours * 3600 + *minutes * 60 + secondsPart);
    }
    // A span that is no finite number of seconds (the infinity and NaN spellings) is refused.
    if (!result || !std::isfinite(*result))
        return std::nullopt;
    return result;
}

} // namespace DotNetTimeSpan

} // namespace dorv
