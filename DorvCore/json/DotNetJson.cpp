/*
 * Implements the reading and writing helpers the header declares. A few number helpers at the top
 * sort JSON nodes into doubles or whole 64-bit values. The strict codecs and enumeration readers
 * use them and throw JsonDecodeError on anything else. The JsonReader lookups use the same helpers
 * but fall back to the caller's default instead of throwing. JsonWriter adds keys in place on an
 * ordered object. The document entry points screen nesting depth before handing text to nlohmann's
 * parser.
 */
#include "DorvCore/json/DotNetJson.h"

#include "DorvCore/util/DotNetText.h"

#include <cmath>
#include <limits>

namespace dorv {

namespace {

// The double a JSON number node holds, or nothing for any other node. A parsed number too large
// for a double arrives as an infinity; like an unrepresentable number it is refused.
std::optional<double> numberOf(const Json &value) {
    // Unsigned nodes are read as uint64, so a value above the int64 maximum keeps its magnitude;
    // beyond 2^53 it is rounded to the nearest double.
    if (value.is_number_integer())
        return value.is_number_unsigned() ? double(value.get<std::uint64_t>()) : double(value.get<std::int64_t>());
    if (value.is_number_float()) {
        double number = value.get<double>();
        // A number node never yields NaN or an infinity here; those reach callers only through the
        // string names in doubleLookup.
        if (!std::isfinite(number))
            return std::nullopt;
        return number;
    }
    return std::nullopt;
}

// The value a 64-bit integer lookup accepts: a JSON number whose value is whole and within range.
std::optional<std::int64_t> wholeNumberOf(const Json &value) {
    // Checked before is_number_integer, which is also true for unsigned nodes; an unsigned 2^63 is
    // refused rather than becoming negative.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    // A float node counts only when whole: 3.0 gives 3, but 3.5 gives nothing (readInt64 then
    // truncates it separately).
    if (value.is_number_float()) {
        double number = value.get<double>();
        // -2^63 is exact as a double; 2^63 is the first value out of range.
        if (std::isfinite(number) && number == std::trunc(number) && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0)
            return std::int64_t(number);
    }
    return std::nullopt;
}

// A finite double truncated toward zero, when the result fits in 64 signed bits.
std::optional<std::int64_t> truncated(double number) {
    // Truncates toward zero: -2.7 gives -2, and 9.3e18 gives nothing.
    if (!std::isfinite(number))
        return std::nullopt;
    double whole = std::trunc(number);
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
        return std::nullopt;
    return std::int64_t(whole);
}

std::optional<double> nonFiniteName(const std::string &text) {
    // The spellings must match exactly; "nan" or "inf" is not recognised.
    if (text == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (text == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

// The plain Double lookup: any JSON number, or one of the three names of the non-finite values.
std::optional<double> doubleLookup(const Json &value) {
    // A string naming no non-finite value gives nothing; readDouble then tries the text as a
    // number.
    if (value.is_string())
        return nonFiniteName(value.get_ref<const std::string &>());
    return numberOf(value);
}

} // namespace

// ---- Enumerations ----

namespace DotNetEnumDetail {

int parseIndex(std::string_view text, const std::string_view *names, std::size_t count) {
    // Names are tried before ordinals, so a name always wins; with three names, "2" gives 2 and
    // "3" gives -1.
    std::string_view stripped = DotNetText::trimBlanks(text);
    for (std::size_t i = 0; i < count; ++i)
        if (DotNetText::equalsIgnoringCase(names[i], stripped))
            return int(i);
    if (auto ordinal = DotNetText::parseInt(stripped); ordinal && *ordinal >= 0 && std::uint64_t(*ordinal) < count)
        return int(*ordinal);
    return -1;
}

int readIndex(const Json &value, const std::string_view *names, std::size_t count) {
    // A numeric ordinal in range is taken first, so 1 and 1.0 both read case 1. An out-of-range
    // number falls through to the type checks and throws.
    if (auto ordinal = wholeNumberOf(value); ordinal && *ordinal >= 0 && std::uint64_t(*ordinal) < count)
        return int(*ordinal);
    // These throws are caught by JsonReader::optional and list, which then give the default or
    // drop the element.
    if (value.is_null())
        throw JsonDecodeError("valor ausente onde um texto era esperado");
    if (!value.is_string())
        throw JsonDecodeError("tipo inesperado: um texto era esperado");
    const auto &text = value.get_ref<const std::string &>();
    int index = parseIndex(text, names, count);
    if (index < 0)
        throw JsonDecodeError("Valor desconhecido: " + text);
    return index;
}

} // namespace DotNetEnumDetail

// ---- Plain values ----

bool JsonCodec<bool>::read(const Json &value) {
    // Strict: neither 0/1 nor the text "true" is accepted.
    if (!value.is_boolean())
        throw JsonDecodeError("tipo inesperado: um valor lógico era esperado");
    return value.get<bool>();
}

std::int64_t JsonCodec<std::int64_t>::read(const Json &value) {
    // 2.0 reads as 2; 2.5 and numeric text throw.
    auto number = wholeNumberOf(value);
    if (!number)
        throw JsonDecodeError("tipo inesperado: um número inteiro era esperado");
    return *number;
}

int JsonCodec<int>::read(const Json &value) {
    auto number = wholeNumberOf(value);
    // Values outside int throw, for example 3e9.
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        throw JsonDecodeError("tipo inesperado: um número inteiro era esperado");
    return int(*number);
}

double JsonCodec<double>::read(const Json &value) {
    // Accepts the three non-finite names, but numeric text such as "1.5" throws here, unlike
    // JsonReader::readDouble.
    auto number = doubleLookup(value);
    if (!number)
        throw JsonDecodeError("tipo inesperado: um número era esperado");
    return *number;
}

void JsonCodec<double>::write(Json &slot, const double &value, bool) {
    // NaN and the infinities are written as the same names doubleLookup reads, so they read back.
    slot = DotNetJson::number(value);
}

float JsonCodec<float>::read(const Json &value) {
    // Narrowed after reading; a double beyond float range becomes a float infinity.
    return float(JsonCodec<double>::read(value));
}

void JsonCodec<float>::write(Json &slot, const float &value, bool) {
    slot = DotNetJson::number(double(value));
}

std::string JsonCodec<std::string>::read(const Json &value) {
    if (!value.is_string())
        throw JsonDecodeError("tipo inesperado: um texto era esperado");
    return value.get<std::string>();
}

Uuid JsonCodec<Uuid>::read(const Json &value) {
    if (!value.is_string())
        throw JsonDecodeError("tipo inesperado: um identificador era esperado");
    // The text is parsed as it stands; unlike JsonReader::uuid, braces and blanks are not
    // stripped.
    auto id = Uuid::parse(value.get_ref<const std::string &>());
    if (!id)
        throw JsonDecodeError("identificador inválido: " + value.get<std::string>());
    return *id;
}

// ---- Tolerant keyed reading ----

JsonReader::JsonReader(const Json &object) : object_(object) {
    if (!object.is_object())
        throw JsonDecodeError("tipo inesperado: um objeto era esperado");
}

const Json *JsonReader::find(std::string_view key) const {
    auto it = object_.find(key);
    // The pointer points into the object and is invalidated by any change to it.
    return it == object_.end() ? nullptr : &*it;
}

double JsonReader::readDouble(std::string_view key, double fallback) const {
    const Json *node = find(key);
    if (!node)
        return fallback;
    // Order: a number node or non-finite name, then numeric text, else the fallback.
    if (auto number = doubleLookup(*node))
        return *number;
    if (node->is_string())
        if (auto number = DotNetText::parseDouble(node->get_ref<const std::string &>()))
            return *number;
    return fallback;
}

std::int64_t JsonReader::readInt(std::string_view key, std::int64_t fallback) const {
    const Json *node = find(key);
    if (!node)
        return fallback;
    // Numeric text goes through parseInt; any other node goes to readInt64, which looks the key up
    // again.
    if (node->is_string()) {
        auto number = DotNetText::parseInt(node->get_ref<const std::string &>());
        return number ? *number : fallback;
    }
    return readInt64(key, fallback);
}

std::int64_t JsonReader::readInt64(std::string_view key, std::int64_t fallback) const {
    const Json *node = find(key);
    if (!node)
        return fallback;
    // Whole values are taken exactly; 7.9 is not whole and is truncated to 7 below; a "NaN" string
    // is no number node and gives the fallback.
    if (auto whole = wholeNumberOf(*node))
        return *whole;
    // A finite number (never one of the non-finite names) truncated toward zero.
    if (auto number = numberOf(*node))
        if (auto whole = truncated(*number))
            return *whole;
    return fallback;
}

bool JsonReader::readBool(std::string_view key, bool fallback) const {
    const Json *node = find(key);
    // No coercion: the string "true" gives the fallback.
    return node && node->is_boolean() ? node->get<bool>() : fallback;
}

std::string JsonReader::readString(std::string_view key, const std::string &fallback) const {
    const Json *node = find(key);
    return node && node->is_string() ? node->get<std::string>() : fallback;
}

std::optional<std::string> JsonReader::optionalString(std::string_view key) const {
    const Json *node = find(key);
    if (node && node->is_string())
        return node->get<std::string>();
    return std::nullopt;
}

std::optional<Uuid> JsonReader::uuid(std::string_view key) const {
    const Json *node = find(key);
    if (!node || !node->is_string())
        return std::nullopt;
    std::string_view text = node->get_ref<const std::string &>();
    // An id wrapped in braces or blanks parses as the bare id.
    const auto strip = [](char c) { return c == '{' || c == '}' || c == ' '; };
    while (!text.empty() && strip(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && strip(text.back()))
        text.remove_suffix(1);
    return Uuid::parse(text);
}

std::optional<double> JsonReader::date(std::string_view key) const {
    const Json *node = find(key);
    if (!node || !node->is_string())
        return std::nullopt;
    // Zone-less text is read as local time by DotNetDate::parse.
    return DotNetDate::parse(node->get_ref<const std::string &>());
}

double JsonReader::timeSpan(std::string_view key, double fallback) const {
    const Json *node = find(key);
    // Only string nodes are read; a plain number gives the fallback.
    if (!node || !node->is_string())
        return fallback;
    auto seconds = DotNetTimeSpan::parse(node->get_ref<const std::string &>());
    return seconds ? *seconds : fallback;
}

// ---- Keyed writing ----

JsonWriter::JsonWriter(Json &object, bool skipNulls) : object_(object), skipNulls_(skipNulls) {
    // A null or other non-object node is replaced by an empty object, discarding its content.
    if (!object_.is_object())
        object_ = Json::object();
}

Json &JsonWriter::slot(std::string_view key) {
    // An existing key's node is reused, so rewriting keeps its position.
    auto it = object_.find(key);
    if (it != object_.end())
        return *it;
    // A new key goes at the end; its absence is known, so append without the map's second search.
    auto &entries = object_.get_ref<Json::object_t &>();
    entries.emplace_back(std::string(key), Json());
    return entries.back().second;
}

void JsonWriter::encode(std::string_view key, bool value) {
    slot(key) = value;
}
void JsonWriter::encode(std::string_view key, std::int64_t value) {
    slot(key) = value;
}
void JsonWriter::encode(std::string_view key, std::string_view value) {
    slot(key) = std::string(value);
}
void JsonWriter::encodeNull(std::string_view key) {
    slot(key) = nullptr;
}

void JsonWriter::encodeDouble(std::string_view key, double value) {
    // 3.0 is written as 3. 2.5, 1e16 and non-finite values go to DotNetJson::number, which writes
    // the last as names.
    if (std::isfinite(value) && value == std::round(value) && std::fabs(value) < 1e15) {
        // A whole value is written as an integer, so negative zero becomes 0.
        slot(key) = std::int64_t(value);
        return;
    }
    slot(key) = DotNetJson::number(value);
}

void JsonWriter::encodeUUID(std::string_view key, const std::optional<Uuid> &value, bool skipNil) {
    // The per-call skipNil flag decides, not the writer's skipNulls_.
    if (value)
        slot(key) = value->toString();
    else if (!skipNil)
        encodeNull(key);
}

void JsonWriter::encodeDate(std::string_view key, std::optional<double> secondsSince1970, bool skipNil) {
    // DotNetDate::format gives an empty text for an instant with no 64-bit tick count, and that
    // empty text is written.
    if (secondsSince1970)
        slot(key) = DotNetDate::format(*secondsSince1970);
    else if (!skipNil)
        encodeNull(key);
}

void JsonWriter::encodeTimeSpan(std::string_view key, double seconds) {
    // Spans beyond the tick range are written clamped, and NaN as zero, by DotNetTimeSpan::format.
    slot(key) = DotNetTimeSpan::format(seconds);
}

JsonWriter JsonWriter::nested(std::string_view key) {
    // The nested writer inherits this writer's null-skipping option.
    return JsonWriter(slot(key), skipNulls_);
}

// ---- Documents ----

namespace DotNetJson {

namespace {
// Deeper documents are refused before parsing: copying or writing a tree recurses per level.
constexpr int maxDepth = 512;

bool tooDeep(std::string_view text) {
    // Counts brackets in the raw text, ignoring those inside strings; 513 nested openings are
    // refused before any parsing.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}
} // namespace

Json parse(std::string_view text) {
    if (tooDeep(text))
        throw JsonDecodeError("JSON inválido: aninhamento profundo demais");
    try {
        // No callback, exceptions on, comments not allowed. Library errors are rethrown as
        // JsonDecodeError so callers catch one type.
        return Json::parse(text.begin(), text.end(), nullptr, true, false);
    } catch (const Json::exception &error) {
        throw JsonDecodeError(std::string("JSON inválido: ") + error.what());
    }
}

Json number(double value) {
    // Matches the names nonFiniteName recognises when reading.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    return value;
}

std::string string(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size())
        DotNetText::appendUtf8(DotNetText::nextCodePoint(bytes, i), text);
    return text;
}

} // namespace DotNetJson

} // namespace dorv
