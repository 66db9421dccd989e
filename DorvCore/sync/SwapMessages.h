#pragma once
// The bodies of the swap (the slave asks to become master), the stream hand-over and the farewell.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/util/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

enum class HandoverPhase { request, stopped, failed };
enum class ByeReason { appClosing, unlink, duplicate };
template <> struct DotNetEnumNames<HandoverPhase> {
    static constexpr std::array<std::string_view, 3> names{"Request", "Stopped", "Failed"};
};
template <> struct DotNetEnumNames<ByeReason> {
    static constexpr std::array<std::string_view, 3> names{"AppClosing", "Unlink", "Duplicate"};
};

// An unreadable request id reads as a new random one, so it never matches an outstanding request.
struct SwapRequestBody {
    Uuid requestId = Uuid::random();
    std::int64_t proposedTerm = 0;
    static SwapRequestBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct SwapAcceptBody {
    Uuid requestId = Uuid::random();
    std::int64_t term = 0; // the master's term after raising it by 1
    static SwapAcceptBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct SwapDeclineBody {
    Uuid requestId = Uuid::random();
    std::string reason;
    static SwapDeclineBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct StreamHandoverBody {
    Uuid requestId = Uuid::random();
    HandoverPhase phase = HandoverPhase::request;
    std::optional<std::vector<std::int64_t>> destinations; // on `stopped`: the stream slots to start
    std::optional<std::string> message;                    // on `failed`: why
    static StreamHandoverBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct ByeBody {
    ByeReason reason = ByeReason::unlink;
    static ByeBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
