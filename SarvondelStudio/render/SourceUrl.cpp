#include "SarvondelStudio/render/SourceUrl.h"

#include "DorvCore/util/HexDigit.h"
#include "DorvCore/util/TextTrim.h"

#include <vector>

namespace dorv {
namespace {

// Reads the lead byte's high bits to get 0 to 3 continuation bytes, each of which must look like
// 10xxxxxx; any other lead byte, or a sequence cut off by the end, fails.
bool validUtf8(const std::string &s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || i + extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// Percent-decoding that fails on a broken escape or on bytes that are no UTF-8 text.
std::optional<std::string> percentDecode(const std::string &s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // A "%" needs two more characters, so "%4" at the very end fails the whole decode.
        if (i + 2 >= s.size())
            return std::nullopt;
        int hi = hexDigitValue(s[i + 1]);
        int lo = hexDigitValue(s[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // e.g. "%2B" gives 2*16+11 = 43, a "+", which the caller's earlier plus-to-space step has
        // already passed over.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (!validUtf8(out))
        return std::nullopt;
    return out;
}

} // namespace

SourceUrl SourceUrl::parse(const std::string &text) {
    SourceUrl result;
    static const std::string prefix = "fmt://";
    if (text.size() < prefix.size() || TextTrim::asciiLowercased(text.substr(0, prefix.size())) != prefix) {
        result.url = text;
        return result;
    }
    result.isLive = true;
    std::string rest = text.substr(prefix.size());
    std::string query;
    auto mark = rest.find('?');
    if (mark == std::string::npos) {
        result.inputFormat = rest;
    } else {
        result.inputFormat = rest.substr(0, mark);
        query = rest.substr(mark + 1);
    }

    std::vector<std::string> deviceParts;
    std::optional<std::string> urlOverride;
    std::size_t start = 0;
    // The "<=" lets the last piece after the final "&" be read; empty pieces, such as those from
    // "&&" or an empty query, are skipped.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        std::string piece = query.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        auto eq = piece.find('=');
        std::string rawKey = eq == std::string::npos ? piece : piece.substr(0, eq);
        std::string rawValue = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
        std::string key = percentDecode(rawKey).value_or(rawKey);
        std::string plussed = rawValue;
        for (char &c : plussed)
            if (c == '+')
                c = ' ';
        // A value that does not decode falls back to its raw text, with "+" still unchanged.
        std::string value = percentDecode(plussed).value_or(rawValue);

        // These three keys are matched case-sensitively; all other keys are stored lower-cased,
        // and a repeated key keeps its last value.
        if (key == "video" || key == "audio")
            deviceParts.push_back(key + "=" + value);
        else if (key == "url")
            urlOverride = value;
        else
            result.options[TextTrim::asciiLowercased(key)] = value;
    }

    if (urlOverride) {
        result.url = *urlOverride;
    } else if (!deviceParts.empty()) {
        for (std::size_t i = 0; i < deviceParts.size(); ++i)
            result.url += (i ? ":" : "") + deviceParts[i];
    } else {
        result.url = query;
    }
    return result;
}

} // namespace dorv
