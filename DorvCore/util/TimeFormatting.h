#pragma once
// Texts of times and durations (media lengths, clip and timer displays, recording times) and the reader
// of the trim fields. All inputs are seconds. Pure functions, independent of the process locale.
#include <optional>
#include <string>
#include <string_view>

namespace dorv::TimeFormatting {

// "MM:SS", or "HH:MM:SS" from one hour on or with `forceHours`; truncated to whole seconds, negative and
// not-a-number count as 0. Hours are not limited to two digits.
std::string duration(double seconds, bool forceHours = false);
// "-" followed by `duration`.
std::string remaining(double seconds, bool forceHours = false);
// `duration` of the seconds rounded up (a countdown with 299.2 s left still shows 05:00).
std::string timer(double seconds, bool showHours = false);
// "MM:SS.mmm", or "H:MM:SS.mmm" from one hour on; milliseconds to the nearest, halves away from zero.
std::string clip(double seconds);
// "MM:SS", or "H:MM:SS" from one hour on; truncated to whole seconds.
std::string shortText(double seconds);

// Reads a trim field: "S", "M:S" or "H:M:S", where the seconds may carry a decimal point or comma and
// the text may have blanks at either end. An empty text is 0. Empty when the text is not such a time
// (minutes or seconds out of range, a negative hour or minute count, more than three parts).
std::optional<double> parseClip(std::string_view text);

} // namespace dorv::TimeFormatting
