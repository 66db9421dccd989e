/*
 * Implements the optional-value rules of the live records on JsonReader: a flag or plain number is
 * taken only when the raw node has that JSON type, and a tolerant number only when two reads with
 * different defaults agree.
 */
#include "DorvCore/live/LiveJson.h"

#include "DorvCore/json/DotNetJson.h"

#include <cmath>

namespace dorv::LiveJson {

std::optional<bool> optionalFlag(const JsonReader &in, std::string_view key) {
    const Json *node = in.find(key);
    if (node && node->is_boolean())
        return node->get<bool>();
    return std::nullopt;
}

std::optional<double> optionalNumber(const JsonReader &in, std::string_view key) {
    const Json *node = in.find(key);
    if (!node || node->is_null())
        return std::nullopt;
    // The tolerant reader falls back on the default for anything it refuses: two different defaults
    // tell a refused value from a read one.
    const double low = in.readDouble(key, 0.0), high = in.readDouble(key, 1.0);
    // Equal results mean the value itself was read; a refused text gives 0, then 1. NaN never
    // equals NaN, so isnan admits "NaN".
    if (low == high || (std::isnan(low) && std::isnan(high)))
        return low;
    return std::nullopt;
}

std::optional<double> optionalPlainNumber(const JsonReader &in, std::string_view key) {
    const Json *node = in.find(key);
    if (node && node->is_number())
        return node->get<double>();
    return std::nullopt;
}

void encodeOptionalDouble(JsonWriter &out, std::string_view key, const std::optional<double> &value) {
    if (value)
        out.encodeDouble(key, *value);
}

std::string describe(const Json *value) {
    if (!value)
        return "ausente";
    // Invalid UTF-8 is replaced, not thrown on, so describing never fails; the text is then cut to
    // 40 bytes plus "...".
    std::string text = value->dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    if (text.size() > 40)
        text = text.substr(0, 40) + "...";
    return text;
}

} // namespace dorv::LiveJson
