#pragma once
// The JSON conventions shared with the other edition: tolerant keyed reading, the keyed writer
// with its null-skipping option, enumerations by name or ordinal, and the document entry points.
//
// Records follow one shape:
//     struct Foo {
//         static Foo fromJson(const Json& value); // throws JsonDecodeError only when value is no object
//         void toJson(JsonWriter& out) const;     // writes every key in the record's order
//     };
// and are read and written with JsonReader::value / JsonWriter::encodeValue or DotNetJson::encodeRecord /
// DotNetJson::decodeRecord.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/util/Uuid.h"

#include <nlohmann/json.hpp>

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

// The document tree (declared in JsonFwd.h as nlohmann::ordered_json). Objects keep their keys in
// first-insertion order; writing a key again keeps its position and replaces its value.

// A reading failure: malformed JSON, a record that is no object, an enumeration text naming no case.
struct JsonDecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace DotNetWriteOptions {
// The writer option that leaves empty optional fields out instead of writing null.
inline constexpr std::string_view skipNullKey = "dorv.skipNull";
} // namespace DotNetWriteOptions

// Wire names of an enumeration, specialised next to each enumeration: the cases' names with the first
// letter upper-cased, in declaration order; the raw value of a case is its position.
//     template <> struct DotNetEnumNames<TimerMode> {
//         static constexpr std::array<std::string_view, 3> names{"CountDown", "CountUp", "Clock"};
//     };
template <typename E> struct DotNetEnumNames;

namespace DotNetEnumDetail {
// The case position named or numbered by `text`, or -1 (trims blanks and tabs, letter case ignored).
int parseIndex(std::string_view text, const std::string_view *names, std::size_t count);
// The case position read from a JSON value; throws JsonDecodeError as the reading rules say.
int readIndex(const Json &value, const std::string_view *names, std::size_t count);
} // namespace DotNetEnumDetail

namespace DotNetEnum {
template <typename E> std::string_view name(E value) {
    const auto &names = DotNetEnumNames<E>::names;
    auto index = static_cast<std::size_t>(value);
    return index < names.size() ? names[index] : std::string_view{};
}
template <typename E> std::optional<E> parse(std::string_view text) {
    const auto &names = DotNetEnumNames<E>::names;
    int index = DotNetEnumDetail::parseIndex(text, names.data(), names.size());
    return index < 0 ? std::nullopt : std::optional<E>(static_cast<E>(index));
}
template <typename E> E read(const Json &value) {
    const auto &names = DotNetEnumNames<E>::names;
    return static_cast<E>(DotNetEnumDetail::readIndex(value, names.data(), names.size()));
}
template <typename E> std::optional<E> fromRaw(std::int64_t raw) {
    return raw >= 0 && raw < std::int64_t(DotNetEnumNames<E>::names.size()) ? std::optional<E>(static_cast<E>(raw))
                                                                            : std::nullopt;
}
} // namespace DotNetEnum

template <typename T, typename = void> struct IsDotNetEnum : std::false_type {};
template <typename T> struct IsDotNetEnum<T, std::void_t<decltype(DotNetEnumNames<T>::names)>> : std::true_type {};

class JsonReader;
class JsonWriter;

// How one value type is read from and written to a JSON node. Records use fromJson/toJson; the
// specialisations cover enumerations, plain values, lists and optionals.
template <typename T, typename = void> struct JsonCodec {
    static T read(const Json &value) { return T::fromJson(value); }
    static void write(Json &slot, const T &value, bool skipNulls);
};

// Tolerant keyed reading over one JSON object. No lookup ever throws: a missing key, a null or a value
// of the wrong type gives the default.
class JsonReader {
public:
    // Throws JsonDecodeError when `object` is not a JSON object.
    explicit JsonReader(const Json &object);
    // The reader keeps a reference to the object: reading a temporary would leave it dangling.
    explicit JsonReader(Json &&) = delete;

    // The raw value under `key`, or nullptr when the key is missing.
    const Json *find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    double readDouble(std::string_view key, double fallback) const;
    std::int64_t readInt(std::string_view key, std::int64_t fallback) const;
    std::int64_t readInt64(std::string_view key, std::int64_t fallback) const;
    bool readBool(std::string_view key, bool fallback) const;
    std::string readString(std::string_view key, const std::string &fallback = {}) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    std::optional<Uuid> uuid(std::string_view key) const;
    // An instant in seconds since 1970 UTC, read from the .NET date text.
    std::optional<double> date(std::string_view key) const;
    // Seconds, read from the .NET time-span text.
    double timeSpan(std::string_view key, double fallback) const;

    // The key read as T, or the default when missing, null or rejected by T's reader.
    template <typename T> T value(std::string_view key, T fallback) const {
        auto read = optional<T>(key);
        return read ? std::move(*read) : std::move(fallback);
    }
    template <typename T> std::optional<T> optional(std::string_view key) const {
        const Json *node = find(key);
        if (!node || node->is_null())
            return std::nullopt;
        try {
            return JsonCodec<T>::read(*node);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    // A list whose unreadable elements are dropped while the readable ones are kept; `dropped` (when
    // given) receives how many were dropped. Empty optional when the key holds no array.
    template <typename T> std::optional<std::vector<T>> list(std::string_view key, int *dropped = nullptr) const {
        const Json *node = find(key);
        if (dropped)
            *dropped = 0;
        if (!node || !node->is_array())
            return std::nullopt;
        std::vector<T> items;
        items.reserve(node->size());
        for (const auto &element : *node) {
            try {
                items.push_back(JsonCodec<T>::read(element));
            } catch (const std::exception &) {
                if (dropped)
                    ++*dropped;
            }
        }
        return items;
    }

    const Json &object() const { return object_; }

private:
    const Json &object_;
};

// The keyed writer into one JSON object node.
class JsonWriter {
public:
    JsonWriter(Json &object, bool skipNulls);

    // True when empty optional fields are left out rather than written as null.
    bool skipNulls() const { return skipNulls_; }

    void encode(std::string_view key, bool value);
    void encode(std::string_view key, std::int64_t value);
    void encode(std::string_view key, int value) { encode(key, std::int64_t(value)); }
    void encode(std::string_view key, std::string_view value);
    void encode(std::string_view key, const std::string &value) { encode(key, std::string_view(value)); }
    void encode(std::string_view key, const char *value) { encode(key, std::string_view(value)); }
    void encodeNull(std::string_view key);
    // NaN and the infinities as strings; whole values below 1e15 as integers; anything else as a number.
    void encodeDouble(std::string_view key, double value);
    void encodeUUID(std::string_view key, const std::optional<Uuid> &value, bool skipNil);
    void encodeDate(std::string_view key, std::optional<double> secondsSince1970, bool skipNil);
    void encodeTimeSpan(std::string_view key, double seconds);
    template <typename T> void encodeValue(std::string_view key, const T &value) {
        JsonCodec<T>::write(slot(key), value, skipNulls_);
    }
    template <typename T> void encodeMaybe(std::string_view key, const std::optional<T> &value, bool skipNil) {
        if (value)
            encodeValue(key, *value);
        else if (!skipNil)
            encodeNull(key);
    }
    // A nested object under `key`; asking twice for the same key merges into one object. The nested
    // writer (like a slot reference) stays valid until a new key is added to this writer's object.
    JsonWriter nested(std::string_view key);
    // The raw slot of `key`, created at the end when new; a key written again keeps its position.
    Json &slot(std::string_view key);

private:
    Json &object_;
    bool skipNulls_;
};

// Plain values, enumerations, lists and optionals.
template <typename E> struct JsonCodec<E, std::enable_if_t<IsDotNetEnum<E>::value>> {
    static E read(const Json &value) { return DotNetEnum::read<E>(value); }
    static void write(Json &slot, const E &value, bool) { slot = std::string(DotNetEnum::name(value)); }
};
template <> struct JsonCodec<bool> {
    static bool read(const Json &value);
    static void write(Json &slot, const bool &value, bool) { slot = value; }
};
template <> struct JsonCodec<std::int64_t> {
    static std::int64_t read(const Json &value);
    static void write(Json &slot, const std::int64_t &value, bool) { slot = value; }
};
template <> struct JsonCodec<int> {
    static int read(const Json &value);
    static void write(Json &slot, const int &value, bool) { slot = value; }
};
template <> struct JsonCodec<double> {
    static double read(const Json &value);
    static void write(Json &slot, const double &value, bool);
};
template <> struct JsonCodec<float> {
    static float read(const Json &value);
    // Widened to double first: 0.1f is written 0.10000000149011612.
    static void write(Json &slot, const float &value, bool);
};
template <> struct JsonCodec<std::string> {
    static std::string read(const Json &value);
    static void write(Json &slot, const std::string &value, bool) { slot = value; }
};
template <> struct JsonCodec<Uuid> {
    static Uuid read(const Json &value);
    static void write(Json &slot, const Uuid &value, bool) { slot = value.toString(); }
};
// A raw JSON value, kept and written back as it is (sections a record passes through unread).
template <> struct JsonCodec<Json> {
    static Json read(const Json &value) { return value; }
    static void write(Json &slot, const Json &value, bool) { slot = value; }
};
// An element that may be null: null reads as nothing and nothing writes null.
template <typename T> struct JsonCodec<std::optional<T>> {
    static std::optional<T> read(const Json &value) {
        if (value.is_null())
            return std::nullopt;
        return JsonCodec<T>::read(value);
    }
    static void write(Json &slot, const std::optional<T> &value, bool skipNulls) {
        if (value)
            JsonCodec<T>::write(slot, *value, skipNulls);
        else
            slot = nullptr;
    }
};
// A record held by shared ownership: its object, or null for an empty pointer. Reading makes a new
// object (T::fromJson may give the object itself or a shared pointer to it).
template <typename T> struct JsonCodec<std::shared_ptr<T>> {
    static std::shared_ptr<T> read(const Json &value) {
        if constexpr (requires {
                          { T::fromJson(value) } -> std::same_as<std::shared_ptr<T>>;
                      })
            return T::fromJson(value);
        else
            return std::make_shared<T>(JsonCodec<T>::read(value));
    }
    static void write(Json &slot, const std::shared_ptr<T> &value, bool skipNulls) {
        if (value)
            JsonCodec<T>::write(slot, *value, skipNulls);
        else
            slot = nullptr;
    }
};
template <typename T> struct JsonCodec<std::vector<T>> {
    // A strict list: any unreadable element fails the whole read (use JsonReader::list to keep the rest).
    static std::vector<T> read(const Json &value) {
        if (!value.is_array())
            throw JsonDecodeError("uma lista era esperada");
        std::vector<T> items;
        items.reserve(value.size());
        for (const auto &element : value)
            items.push_back(JsonCodec<T>::read(element));
        return items;
    }
    static void write(Json &slot, const std::vector<T> &items, bool skipNulls) {
        slot = Json::array();
        for (const auto &item : items) {
            Json element;
            JsonCodec<T>::write(element, item, skipNulls);
            slot.push_back(std::move(element));
        }
    }
};

template <typename T, typename U> void JsonCodec<T, U>::write(Json &slot, const T &value, bool skipNulls) {
    if (!slot.is_object())
        slot = Json::object();
    JsonWriter writer(slot, skipNulls);
    value.toJson(writer);
}

namespace DotNetJson {
// Parses strict JSON (no comments, no trailing commas); throws JsonDecodeError on malformed text
// and on documents nested more than 512 levels deep. Keys are kept exactly and in document order.
Json parse(std::string_view text);
// The .NET-style text of a tree: indented with CR LF and two blanks per level, or compact.
std::string write(const Json &root, bool indented);
// The number node for a double by the writer's rule (NaN and infinities become strings).
Json number(double value);
// Appends `text` quoted and escaped the .NET way to `output`.
void quote(std::string_view text, std::string &output);
// Bytes read as UTF-8, every invalid sequence replaced by U+FFFD.
std::string string(std::string_view bytes);

template <typename T> std::string encodeRecord(const T &record, bool indented, bool skipNulls) {
    Json root;
    JsonCodec<T>::write(root, record, skipNulls);
    return write(root, indented);
}
template <typename T> T decodeRecord(std::string_view text) {
    return JsonCodec<T>::read(parse(text));
}
} // namespace DotNetJson

// .NET date-time-offset text ("2024-05-01T12:34:56.2500000+00:00") for instants in seconds since 1970 UTC.
// format gives an empty text for an instant with no tick count in 64 bits (non-finite included);
// parse reads a zone-less text as local time.
namespace DotNetDate {
std::string format(double secondsSince1970);
std::optional<double> parse(std::string_view text);
} // namespace DotNetDate

// .NET time-span text ("1.01:01:01.2500000") for signed seconds. format writes spans beyond the 64-bit
// tick range as the largest or smallest span and NaN as zero; parse refuses a text that names no finite
// span.
namespace DotNetTimeSpan {
std::string format(double seconds);
std::optional<double> parse(std::string_view text);
} // namespace DotNetTimeSpan

} // namespace dorv
