#pragma once
// Numbers in the option texts of capture source addresses ("framerate=30", "1280x720"): the whole text,
// after an optional "+", read as one decimal number; anything else in it refuses it. Callers trim the
// text first, each the way its address format asks. Pure functions, any thread.
#include <optional>
#include <string_view>

namespace dorv::sources::OptionNumber {

std::optional<long long> integer(std::string_view text);
std::optional<double> decimal(std::string_view text);

} // namespace dorv::sources::OptionNumber
