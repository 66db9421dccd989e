// The document text of the .NET-style writer: number text, string escaping and the two layouts.
#include "DorvCore/json/DotNetJson.h"

#include "DorvCore/util/DotNetText.h"

#include <charconv>
#include <cmath>

namespace dorv::DotNetJson {

namespace {

// The 24-byte buffer holds the longest int64, the 20 characters of its minimum including the sign,
// so `to_chars` cannot run out of room.
void appendInteger(std::int64_t value, std::string &output) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    output.append(buffer, result.ptr);
}

void appendUnsigned(std::uint64_t value, std::string &output) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    output.append(buffer, result.ptr);
}

// The number text of a double: whole values below 1e15 as integers, the rest with the shortest
// digits that read back to the same double, in plain or exponent notation by magnitude.
void appendDouble(double value, std::string &output) {
    if (!std::isfinite(value)) {
        // Never invalid JSON: the non-finite values travel as their names.
        output += std::isnan(value) ? "\"NaN\"" : value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        return;
    }
    double magnitude = std::fabs(value);
    // Whole values below 1e15 convert to int64 exactly, so 42.0 is written "42".
    if (value == std::trunc(value) && magnitude < 1e15) {
        // -0.0 compares equal to 0, so `signbit` is what keeps its "-0".
        if (value == 0)
            output += std::signbit(value) ? "-0" : "0";
        else
            appendInteger(std::int64_t(value), output);
        return;
    }
    // Shortest round-trip digits in scientific form, e.g. "-2.5e+20", then laid out our way.
    char buffer[40];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    std::string_view text(buffer, std::size_t(result.ptr - buffer));
    // The mantissa digits are collected without the point: "2.5e+20" gives digits "25" and
    // exponent 20.
    std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits.push_back(c);
    int exponent = 0;
    std::string_view exponentText = text.substr(e + 1);
    // `from_chars` does not accept the '+' that `to_chars` writes, so it is removed first.
    if (exponentText.front() == '+')
        exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    if (value < 0)
        output.push_back('-');
    constexpr double twoTo54 = 18014398509481984.0;
    // Magnitudes from 0.0001 up to 2^54 are written in plain notation; all others use exponent
    // notation.
    if (magnitude >= 0.0001 && magnitude <= twoTo54) {
        // integerDigits is the number of digits before the point; e.g. 0.00125 gives digits "125"
        // and exponent -3, so integerDigits is -2 and the output is "0.00125".
        int integerDigits = exponent + 1;
        int count = int(digits.size());
        if (integerDigits <= 0) {
            output += "0.";
            output.append(std::size_t(-integerDigits), '0');
            output += digits;
        } else if (integerDigits >= count) {
            output += digits;
            output.append(std::size_t(integerDigits - count), '0');
            output += ".0";
        } else {
            output.append(digits, 0, std::size_t(integerDigits));
            output.push_back('.');
            output.append(digits, std::size_t(integerDigits));
        }
        return;
    }
    // e.g. 2.5e-7 is written "2.5E-07" and 1e300 "1E+300": one leading digit and at least two
    // exponent digits.
    output.push_back(digits[0]);
    if (digits.size() > 1) {
        output.push_back('.');
        output.append(digits, 1);
    }
    output.push_back('E');
    output.push_back(exponent < 0 ? '-' : '+');
    int absolute = exponent < 0 ? -exponent : exponent;
    if (absolute < 10)
        output.push_back('0');
    appendInteger(absolute, output);
}

// Writes four uppercase hex digits of a single UTF-16 unit; only the low 16 bits are used.
void appendEscape(unsigned unit, std::string &output) {
    static constexpr char hex[] = "0123456789ABCDEF";
    output += "\\u";
    output.push_back(hex[(unit >> 12) & 15]);
    output.push_back(hex[(unit >> 8) & 15]);
    output.push_back(hex[(unit >> 4) & 15]);
    output.push_back(hex[unit & 15]);
}

// The indented layout uses CRLF line breaks and two spaces per depth.
void newLine(int depth, std::string &output) {
    output += "\r\n";
    output.append(std::size_t(depth) * 2, ' ');
}

// Containers recurse with depth + 1, and depth only affects indentation. The compact layout writes
// no whitespace at all. Empty containers are written as "[]" or "{}" in both layouts. Indented
// {"a":1} becomes "{", CRLF, "  \"a\": 1", CRLF, "}".
void writeNode(const Json &node, bool indented, int depth, std::string &output) {
    switch (node.type()) {
    case Json::value_t::boolean:
        output += node.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
        appendInteger(node.get<std::int64_t>(), output);
        break;
    case Json::value_t::number_unsigned:
        appendUnsigned(node.get<std::uint64_t>(), output);
        break;
    case Json::value_t::number_float:
        appendDouble(node.get<double>(), output);
        break;
    case Json::value_t::string:
        quote(node.get_ref<const std::string &>(), output);
        break;
    case Json::value_t::array: {
        if (node.empty()) {
            output += "[]";
            break;
        }
        output.push_back('[');
        bool first = true;
        for (const auto &item : node) {
            // The comma goes before every item except the first, so there is never a trailing
            // comma.
            if (!first)
                output.push_back(',');
            first = false;
            if (indented)
                newLine(depth + 1, output);
            writeNode(item, indented, depth + 1, output);
        }
        if (indented)
            newLine(depth, output);
        output.push_back(']');
        break;
    }
    case Json::value_t::object: {
        if (node.empty()) {
            output += "{}";
            break;
        }
        output.push_back('{');
        bool first = true;
        // Members are written in the order the ordered_json holds them.
        for (const auto &[key, item] : node.items()) {
            if (!first)
                output.push_back(',');
            first = false;
            if (indented)
                newLine(depth + 1, output);
            quote(key, output);
            output += indented ? ": " : ":";
            writeNode(item, indented, depth + 1, output);
        }
        if (indented)
            newLine(depth, output);
        output.push_back('}');
        break;
    }
    default: // null, and the kinds a document never holds
        output += "null";
        break;
    }
}

// Printable ASCII written as itself: everything from blank to tilde except the quote, the backslash and
// the HTML-sensitive characters.
constexpr bool plain(unsigned char c) {
    return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\' && c != '&' && c != '\'' && c != '+' && c != '<' &&
           c != '>' && c != '`';
}

} // namespace

void quote(std::string_view text, std::string &output) {
    output.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of plain characters, the bulk of most texts, are copied at once.
        std::size_t run = i;
        while (run < text.size() && plain(static_cast<unsigned char>(text[run])))
            ++run;
        if (run > i) {
            output.append(text.data() + i, run - i);
            i = run;
            continue;
        }
        // The loop only makes progress if `nextCodePoint` moves i past the code point it read,
        // because i is not advanced again in this pass.
        char32_t cp = DotNetText::nextCodePoint(text, i);
        switch (cp) {
        case 0x08:
            output += "\\b";
            continue;
        case 0x09:
            output += "\\t";
            continue;
        case 0x0A:
            output += "\\n";
            continue;
        case 0x0C:
            output += "\\f";
            continue;
        case 0x0D:
            output += "\\r";
            continue;
        case '"':
            output += "\\\"";
            continue;
        case '\\':
            output += "\\\\";
            continue;
        case '&':
        case '\'':
        case '+':
        case '<':
        case '>':
        case '`':
            appendEscape(unsigned(cp), output);
            continue;
        default:
            break;
        }
        if (cp >= 0x20 && cp <= 0x7E) {
            output.push_back(char(cp));
        } else if (cp < 0x10000) {
            appendEscape(unsigned(cp), output);
        } else {
            char32_t offset = cp - 0x10000;
            appendEscape(unsigned(0xD800 + (offset >> 10)), output);
            appendEscape(unsigned(0xDC00 + (offset & 0x3FF)), output);
        }
    }
    output.push_back('"');
}

// Writes the whole document starting at depth 0; `indented` chooses between the two layouts.
std::string write(const Json &root, bool indented) {
    std::string output;
    writeNode(root, indented, 0, output);
    return output;
}

} // namespace dorv::DotNetJson
