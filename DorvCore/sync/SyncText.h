#pragma once
// Short operator texts for sync quantities: sizes, speeds, the copy line and role names.
#include "DorvCore/sync/SyncVocabulary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

namespace SyncText {
// "0 KB", "1023 KB", "1 MB", "1,5 GB" (units of 1024; a negative count counts as 0).
std::string size(std::int64_t bytes);
// The size text of a rate plus "/s"; a non-finite or negative rate counts as 0, above 10^15 as 10^15.
std::string speed(double bytesPerSecond);
// "12 MB/s (100 Mbit/s), ~10 s para terminar"; nothing while the speed is not above 0 or not finite.
std::optional<std::string> copySpeed(std::int64_t bytesRemaining, double bytesPerSecond);
// "independente", "MASTER", "SLAVE".
std::string role(SyncRole role);
// The text for one log line: CR, LF, tab and every other control character (and DEL) written as
// "\xHH", a backslash doubled; everything else, UTF-8 included, as it is.
std::string forLog(std::string_view text);
} // namespace SyncText

namespace SyncChecklist {
// "5 s", "3 min", "2 h", "1 h 5 min": below a minute the rounded seconds (at least 1), else rounded minutes.
std::string duration(double seconds);
} // namespace SyncChecklist

} // namespace dorv
