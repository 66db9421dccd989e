#pragma once
// The envelope of every sync message: type, the sender's message number, term and sending time, and
// the body. The header is read at once; the body only when asked for, as the record the type calls for.
#include "DorvCore/json/JsonFwd.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

namespace SyncMessageType {
inline constexpr std::string_view hello = "Hello";
inline constexpr std::string_view auth = "Auth";
inline constexpr std::string_view pending = "Pending";
inline constexpr std::string_view reject = "Reject";
inline constexpr std::string_view roleDecision = "RoleDecision";
inline constexpr std::string_view ping = "Ping";
inline constexpr std::string_view pong = "Pong";
inline constexpr std::string_view snapshot = "Snapshot";
inline constexpr std::string_view docPatch = "DocPatch";
inline constexpr std::string_view resyncRequest = "ResyncRequest";
inline constexpr std::string_view live = "Live";
inline constexpr std::string_view event = "Event";
inline constexpr std::string_view slaveStatus = "SlaveStatus";
inline constexpr std::string_view swapRequest = "SwapRequest";
inline constexpr std::string_view swapAccept = "SwapAccept";
inline constexpr std::string_view swapDecline = "SwapDecline";
inline constexpr std::string_view streamHandover = "StreamHandover";
inline constexpr std::string_view bye = "Bye";
inline constexpr std::string_view fileRequest = "FileRequest";
inline constexpr std::string_view fileStart = "FileStart";
inline constexpr std::string_view fileEnd = "FileEnd";
inline constexpr std::string_view fileError = "FileError";
inline constexpr std::string_view fileCancel = "FileCancel"; // reserved; nobody sends or reads it
inline constexpr std::string_view compositionEvent = "CompositionEvent";
inline constexpr std::string_view operatorPrefs = "OperatorPrefs";
} // namespace SyncMessageType

class SyncEnvelope {
public:
    // The envelope text {"Type","Seq","Term","SentAt","Body"}; `writeBody` fills the body object. Empty
    // when the body cannot be written.
    static std::string encodeWith(std::string_view type, std::int64_t seq, std::int64_t term, double sentAt,
                                  const std::function<void(JsonWriter &)> &writeBody);
    template <typename T>
    static std::string encode(std::string_view type, std::int64_t seq, std::int64_t term, double sentAt,
                              const T &body) {
        return encodeWith(type, seq, term, sentAt, [&](JsonWriter &out) { body.toJson(out); });
    }

    // Reads the header of one JSON frame's payload and keeps the bytes. Throws JsonDecodeError only for
    // text that is not JSON or whose top level is no object; header fields of the wrong type read as
    // their defaults.
    static SyncEnvelope decode(std::string_view payload);

    // The body read as T, or nothing when "Body" is missing, null or not readable as T.
    template <typename T> std::optional<T> body() const {
        std::optional<T> result;
        readBody([&](const Json &node) { result.emplace(T::fromJson(node)); });
        return result;
    }
    // Reads the text again and hands a present, non-null "Body" to `read`; any failure is swallowed.
    void readBody(const std::function<void(const Json &)> &read) const;

    const std::string &type() const { return type_; }
    std::int64_t seq() const { return seq_; }
    std::int64_t term() const { return term_; }
    double sentAt() const { return sentAt_; }
    const std::string &raw() const { return raw_; }

private:
    std::string type_;
    std::int64_t seq_ = 0;
    std::int64_t term_ = 0;
    double sentAt_ = 0;
    std::string raw_;
};

} // namespace dorv
