/*
 * Checks DotNetJson, the JSON layer under the record types. parse is strict. JsonReader reads keys
 * of one object with per-type rules that fall back to a default instead of throwing. JsonWriter
 * fills an object following its own conventions for numbers, optionals and UUIDs. DotNetEnum maps
 * enums to case names or positions through DotNetEnumNames, and decodeRecord and encodeRecord join
 * these for any type with fromJson and toJson, as Inner and Outer show.
 */
#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dorv;

namespace {
enum class Mode { countDown, countUp, clock };
enum class Kind { cut, fade, dip };
} // namespace

// Names are given by position, so the array order must follow the enum's declaration order;
// fromRaw and ordinal reading depend on it.
template <> struct dorv::DotNetEnumNames<Mode> {
    static constexpr std::array<std::string_view, 3> names{"CountDown", "CountUp", "Clock"};
};
template <> struct dorv::DotNetEnumNames<Kind> {
    static constexpr std::array<std::string_view, 3> names{"Cut", "Fade", "Dip"};
};

namespace {

Json object(std::string_view text) {
    return DotNetJson::parse(text);
}

// A document with one key "V" holding the JSON text `value`, and its reader.
struct Holding {
    // Wraps the given JSON text as the value of "V"; document is declared before reader so it is
    // built first and the reader sees a complete document.
    explicit Holding(std::string_view value) : document(object(std::string("{\"V\":") + std::string(value) + "}")) {}
    Json document;
    JsonReader reader{document};
};

constexpr double kDefault = -123.5;
constexpr std::int64_t kIntDefault = -99;

TEST(DotNetJsonReader, DoubleAcceptsNumbersNamesAndWholeNumberTexts) {
    struct Case {
        const char *json;
        double expected;
    };
    // Text is read only as a number form with nothing around it: exponents, hex and the Infinity
    // names pass, while an outer blank, a decimal comma or empty text gives the default, as do
    // booleans, null and arrays.
    const Case cases[] = {
        {"3.5", 3.5},
        {"7", 7},
        {"\"3.5\"", 3.5},
        {"\"1e3\"", 1000},
        {"\"0x10\"", 16},
        {"\"-Infinity\"", -INFINITY},
        {"\"Infinity\"", INFINITY},
        {"\" 3.5\"", kDefault},
        {"\"3.5 \"", kDefault},
        {"\"3,5\"", kDefault},
        {"\"\"", kDefault},
        {"\"\\t1\"", kDefault},
        {"true", kDefault},
        {"null", kDefault},
        {"[1]", kDefault},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Holding(c.json).reader.readDouble("V", kDefault), c.expected) << c.json;
    EXPECT_TRUE(std::isnan(Holding("\"NaN\"").reader.readDouble("V", kDefault)));
    // A missing key falls back like an unreadable value.
    EXPECT_EQ(Holding("null").reader.readDouble("Missing", kDefault), kDefault);
}

TEST(DotNetJsonReader, IntTruncatesNumbersAndReadsOnlyPlainDecimalTexts) {
    struct Case {
        const char *json;
        std::int64_t asInt;
        std::int64_t asInt64;
    };
    // JSON numbers truncate toward zero for both readers; readInt also reads texts of plain
    // decimal integers with an optional sign, readInt64 no text at all. Texts with a fraction,
    // exponent or blank, and values outside the int64 range (one past INT64_MAX, the unsigned
    // maximum, 1e300) give the default, while INT64_MIN reads from text or number.
    const Case cases[] = {
        {"42", 42, 42},
        {"7.9", 7, 7},
        {"-7.9", -7, -7},
        {"42.7", 42, 42},
        {"\"42\"", 42, kIntDefault},
        {"\"+42\"", 42, kIntDefault},
        {"\"-42\"", -42, kIntDefault},
        {"\"4.2\"", kIntDefault, kIntDefault},
        {"\"12.0\"", kIntDefault, kIntDefault},
        {"\" 12\"", kIntDefault, kIntDefault},
        {"\"1e3\"", kIntDefault, kIntDefault},
        {"\"\"", kIntDefault, kIntDefault},
        {"\"9223372036854775808\"", kIntDefault, kIntDefault},
        {"\"-9223372036854775808\"", INT64_MIN, kIntDefault},
        {"9223372036854775807", INT64_MAX, INT64_MAX},
        {"-9223372036854775808", INT64_MIN, INT64_MIN},
        {"18446744073709551615", kIntDefault, kIntDefault},
        {"1e300", kIntDefault, kIntDefault},
        {"\"NaN\"", kIntDefault, kIntDefault},
        {"true", kIntDefault, kIntDefault},
        {"null", kIntDefault, kIntDefault},
    };
    for (const auto &c : cases) {
        Holding held(c.json);
        const JsonReader &reader = held.reader;
        EXPECT_EQ(reader.readInt("V", kIntDefault), c.asInt) << c.json;
        EXPECT_EQ(reader.readInt64("V", kIntDefault), c.asInt64) << c.json;
    }
}

TEST(DotNetJsonReader, BoolStringAndOptionalStringTakeOnlyTheirOwnType) {
    Json document = object(R"({"T":true,"One":1,"Text":"true","Five":5,"S":"x","N":null})");
    JsonReader reader(document);
    // readBool takes only true and false, so 1, the text "true" and null give the default;
    // readString and optionalString likewise take only strings.
    EXPECT_TRUE(reader.readBool("T", false));
    EXPECT_FALSE(reader.readBool("One", false));
    EXPECT_FALSE(reader.readBool("Text", false));
    EXPECT_TRUE(reader.readBool("N", true));
    EXPECT_EQ(reader.readString("S", "d"), "x");
    EXPECT_EQ(reader.readString("Five", "d"), "d");
    EXPECT_EQ(reader.readString("Missing", "d"), "d");
    EXPECT_EQ(reader.optionalString("S"), "x");
    EXPECT_EQ(reader.optionalString("Five"), std::nullopt);
    EXPECT_EQ(reader.optionalString("N"), std::nullopt);
}

TEST(DotNetJsonReader, UuidStripsBracesAndBlanksAndRefusesAnythingElse) {
    const auto expected = Uuid::parse("0a1b2c3d-4e5f-6789-abcd-ef0123456789");
    // Braces and outer blanks are stripped and hex case is ignored; the hyphenless form, other
    // brackets, empty text and non-strings give nullopt.
    for (const char *text : {"0a1b2c3d-4e5f-6789-abcd-ef0123456789", "{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}",
                             " {0a1b2c3d-4e5f-6789-abcd-ef0123456789} ", "  0a1b2c3d-4e5f-6789-abcd-ef0123456789"})
        EXPECT_EQ(Holding(std::string("\"") + text + "\"").reader.uuid("V"), expected) << text;
    for (const char *json :
         {"\"0a1b2c3d4e5f6789abcdef0123456789\"", "\"(0a1b2c3d-4e5f-6789-abcd-ef0123456789)\"", "\"\"", "5", "null"})
        EXPECT_EQ(Holding(json).reader.uuid("V"), std::nullopt) << json;
}

TEST(DotNetJsonReader, ReaderOfANonObjectFailsAndKeysAreCaseSensitive) {
    for (const char *text : {"[1]", "\"x\"", "null", "3"}) {
        Json document = object(text);
        // Building a reader over anything but an object throws.
        EXPECT_THROW(JsonReader{document}, JsonDecodeError) << text;
    }
    Json document = object(R"({"Name":"a"})");
    JsonReader reader(document);
    // Lookup is case-sensitive, so "name" misses "Name".
    EXPECT_FALSE(reader.contains("name"));
    EXPECT_EQ(reader.readString("name", "d"), "d");
}

TEST(DotNetJsonReader, TypedValuesFallBackWhenTheirReaderRejects) {
    Json document = object(R"({"A":"Fade","B":"Wipe","C":2.0,"D":"NaN","E":"3.5","F":[1,"x",3]})");
    JsonReader reader(document);
    // value reads an enum through its names and keeps the fallback when the name is unknown; the
    // number 2.0 reads as integer 2.
    EXPECT_EQ(reader.value("A", Kind::cut), Kind::fade);
    EXPECT_EQ(reader.value("B", Kind::dip), Kind::dip);
    EXPECT_EQ(reader.value<std::int64_t>("C", 0), 2);
    EXPECT_TRUE(std::isnan(reader.value<double>("D", 0)));
    EXPECT_EQ(reader.value<double>("E", 1.0), 1.0); // the plain lookup has no text step
    // optional rejects the whole list over one bad element, while list drops it, keeps the rest
    // and reports the count through dropped; a non-array gives nullopt.
    EXPECT_EQ(reader.optional<std::vector<std::int64_t>>("F"), std::nullopt);
    int dropped = -1;
    auto kept = reader.list<std::int64_t>("F", &dropped);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(reader.list<std::int64_t>("A"), std::nullopt);
}

TEST(DotNetEnum, NamesAreWrittenWithTheCaseNamesAndRawValuesArePositions) {
    EXPECT_EQ(DotNetEnum::name(Mode::countUp), "CountUp");
    // Raw values are positions in the names array; anything outside 0 to 2 gives nullopt.
    EXPECT_EQ(DotNetEnum::fromRaw<Mode>(2), Mode::clock);
    EXPECT_EQ(DotNetEnum::fromRaw<Mode>(3), std::nullopt);
    EXPECT_EQ(DotNetEnum::fromRaw<Mode>(-1), std::nullopt);
}

TEST(DotNetEnum, ParseReadsNamesInAnyCaseOrOrdinalsAfterTrimmingBlanks) {
    struct Case {
        const char *text;
        std::optional<Mode> expected;
    };
    // Names match in any case once outer blanks are trimmed, and digits with an optional plus are
    // read as positions; a minus, an ordinal past the last case, an inner space, a fraction and
    // empty text give nullopt.
    const Case cases[] = {
        {" countup\t", Mode::countUp},
        {"COUNTDOWN", Mode::countDown},
        {"\xC2\xA0"
         "clock\xE2\x80\x83",
         Mode::clock}, // no-break space and em space are blanks too
        {"1", Mode::countUp},
        {"+2", Mode::clock},
        {"-1", std::nullopt},
        {"99", std::nullopt},
        {"Count Up", std::nullopt},
        {"clock\n", std::nullopt}, // line breaks are not trimmed
        {"", std::nullopt},
        {"1.0", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DotNetEnum::parse<Mode>(c.text), c.expected) << c.text;
}

TEST(DotNetEnum, ReadingTakesOrdinalsThenTextsAndFailsWithTheRightMessage) {
    // A JSON number is read as a position, a text first as a position and then as a name in any
    // case.
    EXPECT_EQ(DotNetEnum::read<Kind>(Json(2)), Kind::dip);
    EXPECT_EQ(DotNetEnum::read<Kind>(Json("2")), Kind::dip);
    EXPECT_EQ(DotNetEnum::read<Kind>(Json("FADE")), Kind::fade);
    const auto message = [](const Json &value) -> std::string {
        try {
            DotNetEnum::read<Kind>(value);
        } catch (const JsonDecodeError &error) {
            return error.what();
        }
        return "(read)";
    };
    // The message quotes the unknown text untrimmed, hence the double space.
    EXPECT_EQ(message(Json(" Wipe")), "Valor desconhecido:  Wipe");
    // An ordinal that names no case fails as a type mismatch, not as an unknown name.
    EXPECT_NE(message(Json(9)), "(read)");
    EXPECT_EQ(message(Json(9)).find("Valor desconhecido"), std::string::npos);
    EXPECT_NE(message(Json(nullptr)), "(read)");
    EXPECT_EQ(message(Json(nullptr)).find("Valor desconhecido"), std::string::npos);
}

TEST(DotNetJsonWriter, EncodeDoubleWritesWholeValuesAsIntegersAndNonFiniteAsNames) {
    Json root;
    JsonWriter out(root, false);
    // Whole doubles are written as integers and -0 as 0, but 1e15 keeps ".0"; the infinities and
    // NaN become the texts "Infinity", "-Infinity" and "NaN", since JSON has no such numbers.
    out.encodeDouble("Three", 3.0);
    out.encodeDouble("NegZero", -0.0);
    out.encodeDouble("Big", 1e15);
    out.encodeDouble("Half", 0.5);
    out.encodeDouble("Inf", INFINITY);
    out.encodeDouble("MinusInf", -INFINITY);
    out.encodeDouble("NaN", NAN);
    out.encodeValue("Plain", -0.0); // a double written as a value keeps its sign
    EXPECT_EQ(DotNetJson::write(root, false), R"({"Three":3,"NegZero":0,"Big":1000000000000000.0,"Half":0.5,)"
                                              R"("Inf":"Infinity","MinusInf":"-Infinity","NaN":"NaN","Plain":-0})");
}

TEST(DotNetJsonWriter, OptionalsAreLeftOutOrNullAsAskedAndUuidsAreLowerCase) {
    const auto id = Uuid::parse("0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    for (bool skip : {true, false}) {
        Json root;
        JsonWriter out(root, skip);
        EXPECT_EQ(out.skipNulls(), skip);
        // Unset optionals are omitted when skipping and written as null otherwise; the UUID comes
        // out lowercase whatever case it was parsed from.
        out.encodeMaybe<std::string>("Text", std::nullopt, out.skipNulls());
        out.encodeUUID("Id", std::nullopt, out.skipNulls());
        out.encodeDate("When", std::nullopt, out.skipNulls());
        out.encodeUUID("Set", id, out.skipNulls());
        out.encodeMaybe<std::int64_t>("Count", 4, out.skipNulls());
        EXPECT_EQ(
            DotNetJson::write(root, false),
            skip ? R"({"Set":"0a1b2c3d-4e5f-6789-abcd-ef0123456789","Count":4})"
                 : R"({"Text":null,"Id":null,"When":null,"Set":"0a1b2c3d-4e5f-6789-abcd-ef0123456789","Count":4})");
    }
}

TEST(DotNetJsonWriter, RewrittenKeysKeepTheirPlaceAndNestedObjectsMerge) {
    Json root;
    JsonWriter out(root, false);
    // Writing "A" again replaces its value in its first position, and nested("N") returns the same
    // child object each time, so both keys land in it.
    out.encode("A", 1);
    out.encode("B", 2);
    out.encode("A", "again");
    out.nested("N").encode("X", true);
    out.nested("N").encode("Y", false);
    EXPECT_EQ(DotNetJson::write(root, false), R"({"A":"again","B":2,"N":{"X":true,"Y":false}})");
}

struct Inner {
    std::string name;
    // A record type needs only this static fromJson and a toJson to work with decodeRecord and
    // encodeRecord.
    static Inner fromJson(const Json &value) {
        JsonReader in(value);
        return {in.readString("Name")};
    }
    void toJson(JsonWriter &out) const {
        if (!name.empty())
            out.encode("Name", name);
    }
};

struct Outer {
    Mode mode = Mode::countDown;
    double level = 1;
    std::vector<Inner> items;
    std::optional<Uuid> id;
    static Outer fromJson(const Json &value) {
        JsonReader in(value);
        Outer outer;
        outer.mode = in.value("Mode", Mode::countDown);
        outer.level = in.readDouble("Level", 1);
        outer.items = in.list<Inner>("Items").value_or(std::vector<Inner>{});
        outer.id = in.uuid("Id");
        return outer;
    }
    void toJson(JsonWriter &out) const {
        out.encodeValue("Mode", mode);
        out.encodeDouble("Level", level);
        out.encodeValue("Items", items);
        out.encodeUUID("Id", id, out.skipNulls());
    }
};

TEST(DotNetJsonRecords, RecordsRoundTripAndUnreadableElementsAreDroppedAlone) {
    Outer outer{Mode::clock, 0.25, {{"a"}, {""}}, Uuid::parse("0a1b2c3d-4e5f-6789-abcd-ef0123456789")};
    std::string text = DotNetJson::encodeRecord(outer, false, true);
    // An element that writes nothing is an empty object, never null.
    EXPECT_EQ(text,
              R"({"Mode":"Clock","Level":0.25,"Items":[{"Name":"a"},{}],"Id":"0a1b2c3d-4e5f-6789-abcd-ef0123456789"})");
    // A record written, read and written again gives the same text.
    EXPECT_EQ(DotNetJson::encodeRecord(DotNetJson::decodeRecord<Outer>(text), false, true), text);

    // Mode 1 reads as countUp by position; the 7 and null in Items are dropped while the elements
    // around them stay, and the unknown "Extra" key is ignored.
    auto read = DotNetJson::decodeRecord<Outer>(R"({"Mode":1,"Items":[{"Name":"a"},7,null,{"Name":"b"}],"Extra":[]})");
    EXPECT_EQ(read.mode, Mode::countUp);
    ASSERT_EQ(read.items.size(), 2u);
    EXPECT_EQ(read.items[1].name, "b");
    EXPECT_THROW(DotNetJson::decodeRecord<Outer>("[]"), JsonDecodeError);
}

TEST(DotNetJsonDocument, ParseIsStrict) {
    // Trailing commas, comments, unquoted or single-quoted keys, empty input, text after the
    // value, a NaN literal, an invalid byte inside a string and a number outside double range all
    // throw; whitespace including CR and LF is allowed.
    for (const char *text : {"{\"A\":1,}", "{\"A\":1 /* c */}", "// c\n{}", "{A:1}", "{'A':1}", "", "{\"A\":1} x",
                             "[NaN]", "{\"A\":\"\xFF\"}", "[1e400]"})
        EXPECT_THROW(DotNetJson::parse(text), JsonDecodeError) << text;
    EXPECT_NO_THROW(DotNetJson::parse(" \r\n{\"A\" : [1, 2.5, \"x\"]}\r\n"));
}

TEST(DotNetJsonDocument, DeepNestingIsRefusedWithoutCrashing) {
    // 100000 open brackets must be refused with JsonDecodeError, while 500 nested levels still
    // parse.
    std::string deep(100000, '[');
    EXPECT_THROW(DotNetJson::parse(deep), JsonDecodeError);
    std::string fine = std::string(500, '[') + std::string(500, ']');
    EXPECT_NO_THROW(DotNetJson::parse(fine));
    // Brackets inside strings are not nesting.
    EXPECT_NO_THROW(DotNetJson::parse("[\"" + std::string(1000, '[') + "\"]"));
}

TEST(DotNetJsonDocument, StringReplacesEveryInvalidSequence) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // Valid sequences pass through byte for byte; invalid pieces become U+FFFD as many times as
    // each case lists.
    const Case cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xC3", fffd},
        {"\xE2\x82"
         "x",
         fffd + "x"},                         // a truncated sequence is replaced once
        {"\xED\xA0\x80", fffd + fffd + fffd}, // an encoded surrogate is no UTF-8
        {"\xC0\xAF", fffd + fffd},            // overlong
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
    };
    for (const auto &c : cases)
        EXPECT_EQ(DotNetJson::string(c.bytes), c.expected);
}

} // namespace
