/*
 * Gives OscValue its type tag and its readings as number, truth, text or blob, and gives
 * OscMessage its tag string. Each reading switches on kind() and fetches the payload by variant
 * index, so those indices must follow the order of Kind. The stream operators pass the text work
 * to OscText.
 */
#include "DorvCore/live/OscMessage.h"

#include "DorvCore/live/OscText.h"

#include <cmath>
#include <ostream>

namespace dorv {

char OscValue::tag() const {
    switch (kind()) {
    case Kind::Int:
        return 'i';
    case Kind::Float:
        return 'f';
    case Kind::String:
        return 's';
    case Kind::Blob:
        return 'b';
    case Kind::Bool:
        return std::get<bool>(payload_) ? 'T' : 'F';
    case Kind::Int64:
        return 'h';
    case Kind::Double:
        return 'd';
    case Kind::Null:
        break;
    }
    return 'N';
}

bool OscValue::isNumber() const {
    const Kind k = kind();
    return k == Kind::Int || k == Kind::Float || k == Kind::Int64 || k == Kind::Double;
}

double OscValue::asDouble() const {
    switch (kind()) {
    case Kind::Int:
        return std::get<0>(payload_);
    case Kind::Float:
        return std::get<1>(payload_);
    case Kind::Int64:
        // Int64 magnitudes above 2^53 round to the nearest double.
        return double(std::get<5>(payload_));
    case Kind::Double:
        return std::get<6>(payload_);
    case Kind::Bool:
        return std::get<4>(payload_) ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

bool OscValue::asBool() const {
    switch (kind()) {
    case Kind::Int:
        return std::get<0>(payload_) != 0;
    case Kind::Int64:
        return std::get<5>(payload_) != 0;
    case Kind::Float:
        // NaN compares unequal to 0, so without the isnan test a NaN would read as true.
        return std::get<1>(payload_) != 0 && !std::isnan(std::get<1>(payload_));
    case Kind::Double:
        return std::get<6>(payload_) != 0 && !std::isnan(std::get<6>(payload_));
    case Kind::Bool:
        return std::get<4>(payload_);
    default:
        return false;
    }
}

std::optional<std::string> OscValue::asString() const {
    if (const auto *text = std::get_if<2>(&payload_))
        return *text;
    return std::nullopt;
}

std::optional<OscBlob> OscValue::asBlob() const {
    if (const auto *blob = std::get_if<3>(&payload_))
        return *blob;
    return std::nullopt;
}

bool OscValue::isQuery() const {
    const auto *text = std::get_if<2>(&payload_);
    return text && *text == "?";
}

std::string OscMessage::tags() const {
    std::string text = ",";
    // One character for the comma and one per argument: args Int 3 and Bool true give ",iT".
    text.reserve(args.size() + 1);
    for (const auto &arg : args)
        text.push_back(arg.tag());
    return text;
}

std::ostream &operator<<(std::ostream &out, const OscMessage &message) {
    return out << OscText::line(message);
}

std::ostream &operator<<(std::ostream &out, const OscValue &value) {
    // OscText::value gives bools and nulls an empty text, so Bool true prints as "T " with a
    // trailing blank.
    return out << value.tag() << ' ' << OscText::value(value);
}

} // namespace dorv
