#pragma once
// The one-line text form of OSC messages, used in logs and as the message's description.
#include "DorvCore/live/OscMessage.h"

#include <string>

namespace dorv::OscText {

// The address, a blank, the tags, then a blank and the text of every argument whose text is not
// empty: "/composition/master ,f 0.500000".
std::string line(const OscMessage &message);
// Integers in decimal, numbers by number(), strings quoted with backslash escapes, blobs as "0x" and
// upper-case hex, bools and nulls as the empty text (their tag letter says it).
std::string value(const OscValue &value);
// Six decimals of millionths (rounded half up); "0x" and the raw IEEE bits for NaN, infinities and
// magnitudes of 1e9 or more (8 hex digits for a float, 16 for a double).
std::string number(float value);
std::string number(double value);

} // namespace dorv::OscText
