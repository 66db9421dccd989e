/*
 * Reads the whole of a trimmed option text as one number: a leading "+" is skipped, and an empty
 * text, a lone "+" or any character left over after the number gives nothing.
 */
#include "SarvondelStudio/sources/OptionNumber.h"

#include <charconv>

namespace dorv::sources::OptionNumber {

namespace {

template <typename Number> std::optional<Number> read(std::string_view text) {
    const char *begin = text.data(), *end = text.data() + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    Number value{};
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // A partial read such as "30fps" stops with ptr before end and is refused.
    if (ec != std::errc() || ptr != end || begin == end)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<long long> integer(std::string_view text) {
    return read<long long>(text);
}

std::optional<double> decimal(std::string_view text) {
    return read<double>(text);
}

} // namespace dorv::sources::OptionNumber
