#pragma once
// Open Sound Control messages as plain values: what the codec decodes from a datagram and encodes
// into one. Only the argument types below exist in this system.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dorv {

using OscBlob = std::vector<std::uint8_t>;

// One argument. Equal only when the same kind holds an equal payload: numbers compare numerically
// (a NaN never equals anything, 0.0 equals -0.0), texts and blobs byte for byte, two nulls are equal.
class OscValue {
public:
    // In type-tag order: i, f, s, b, T/F, h, d, N.
    enum class Kind : std::uint8_t { Int, Float, String, Blob, Bool, Int64, Double, Null };
    using Payload = std::variant<std::int32_t, float, std::string, OscBlob, bool, std::int64_t, double, std::monostate>;

    OscValue() : payload_(std::monostate{}) {}
    static OscValue Int(std::int32_t v) { return OscValue(Payload(std::in_place_index<0>, v)); }
    static OscValue Float(float v) { return OscValue(Payload(std::in_place_index<1>, v)); }
    static OscValue String(std::string v) { return OscValue(Payload(std::in_place_index<2>, std::move(v))); }
    static OscValue Blob(OscBlob v) { return OscValue(Payload(std::in_place_index<3>, std::move(v))); }
    static OscValue Bool(bool v) { return OscValue(Payload(std::in_place_index<4>, v)); }
    static OscValue Int64(std::int64_t v) { return OscValue(Payload(std::in_place_index<5>, v)); }
    static OscValue Double(double v) { return OscValue(Payload(std::in_place_index<6>, v)); }
    static OscValue Null() { return OscValue(); }

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    const Payload &payload() const { return payload_; }

    // The type-tag character: 'i', 'f', 's', 'b', 'T' or 'F', 'h', 'd', 'N'.
    char tag() const;
    // True for the four numeric kinds (a bool is not a number).
    bool isNumber() const;
    // The numeric value; 1 or 0 for a bool; 0 for a string, blob or null.
    double asDouble() const;
    // Non-zero (and not NaN) for numbers; the value of a bool; false for the others.
    bool asBool() const;
    std::optional<std::string> asString() const;
    std::optional<OscBlob> asBlob() const;
    // True only for the string "?".
    bool isQuery() const;

    bool operator==(const OscValue &other) const { return payload_ == other.payload_; }

private:
    explicit OscValue(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
};

struct OscMessage {
    // Begins with "/", or with "?/" for a query (as received; encode writes whatever it holds).
    std::string address;
    std::vector<OscValue> args;

    // "," followed by one type-tag character per argument.
    std::string tags() const;

    bool operator==(const OscMessage &) const = default;
};

// Prints the message's one-line text form (OscText::line).
std::ostream &operator<<(std::ostream &out, const OscMessage &message);
std::ostream &operator<<(std::ostream &out, const OscValue &value);

} // namespace dorv
