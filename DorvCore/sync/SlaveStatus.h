/*
 * Declares the status report a slave sends its master and the checklist lines it carries. The
 * report holds its checklist as an optional list of ChecklistItem, and each type converts itself
 * from and to JSON. Enum values travel as names taken from the DotNetEnumNames specializations.
 */
#pragma once
// The slave's report to its master (the "SlaveStatus" body) and the checklist lines it carries.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/sync/SyncVocabulary.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

enum class ChecklistState { ok, warning, error, info };
// The names are listed in the same order as the enumerators: Ok, Warning, Error, Info.
template <> struct DotNetEnumNames<ChecklistState> {
    static constexpr std::array<std::string_view, 4> names{"Ok", "Warning", "Error", "Info"};
};

struct ChecklistItem {
    std::string key; // stable across refreshes
    // Same default as the fallback fromJson uses for a missing or unknown "State".
    ChecklistState state = ChecklistState::info;
    std::string text;

    bool operator==(const ChecklistItem &) const = default;
    static ChecklistItem fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct SlaveStatusBody {
    SyncPhase phase = SyncPhase::idle;
    std::int64_t docRev = 0;
    std::int64_t filesPending = 0;
    std::int64_t filesTotal = 0;
    std::int64_t bytesPending = 0;
    std::int64_t bytesTotal = 0;
    double bytesPerSec = 0;
    std::int64_t conflicts = 0;
    double programErrorMs = 0; // positive when the slave is ahead
    bool recording = false;
    std::optional<std::string> recordError;
    std::optional<std::vector<ChecklistItem>> checklist;
    std::optional<std::vector<std::string>> warnings;
    // Optional, unlike programErrorMs, so a report without a composition figure is not read as an
    // error of 0.
    std::optional<double> compositionErrorMs;
    std::optional<std::int64_t> compositionFilesPending;

    static SlaveStatusBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
