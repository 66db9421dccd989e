/*
 * Tests how DotNetJson reads and writes OutputSlice. Reading an empty object gives defaults, and
 * each key falls back on its own when its value is bad. Key order is checked with the python3
 * reader from JsonKeyOrder.h, which is independent of the C++ parser.
 */
#include "DorvCore/model/OutputSlice.h"

#include "DorvCore/json/DotNetJson.h"
#include "JsonKeyOrder.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

// Decodes one slice; a document that is not an object throws JsonDecodeError.
OutputSlice read(const std::string &text) {
    return DotNetJson::decodeRecord<OutputSlice>(text);
}

} // namespace

// Each read of {} draws a new non-nil id. enabled defaults to true and every out field is unset.
TEST(OutputSliceTest, AnEmptyObjectReadsAsAFreshSlice) {
    OutputSlice a = read("{}");
    OutputSlice b = read("{}");
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.id.isNil());
    EXPECT_FALSE(a.name);
    EXPECT_TRUE(a.enabled);
    EXPECT_EQ(a.inX, 0);
    EXPECT_EQ(a.inW, 0);
    EXPECT_FALSE(a.outX || a.outY || a.outW || a.outH);
    EXPECT_EQ(a.rotation, 0);
    EXPECT_FALSE(a.flipH);
    EXPECT_FALSE(a.flipV);
    EXPECT_THROW(read("[]"), JsonDecodeError);
    EXPECT_THROW(read("5"), JsonDecodeError);
}

// Keys match by exact name, so "inx" and "Extra" are ignored. A braced upper-case id is accepted
// and printed lowercase without braces. InX and InW take numeric strings, but "2 " with a space is
// rejected. Fractions truncate (12.9 gives 12, -90.5 gives -90). OutX rejects the string "10", so
// with one of the four out fields missing hasOut is false.
TEST(OutputSliceTest, EveryKeyFallsBackOnItsOwn) {
    OutputSlice s = read(R"({"Id":"{0A0B0C0D-1111-2222-3333-444455556666}","Name":5,"Enabled":null,"FlipH":"true",
        "FlipV":true,"InX":"-7","InY":"2 ","InW":"640","InH":12.9,"OutX":"10","OutY":3,"OutW":4,"OutH":5,
        "Rotation":-90.5,"Extra":1,"inx":99})");
    EXPECT_EQ(s.id.toString(), "0a0b0c0d-1111-2222-3333-444455556666");
    EXPECT_FALSE(s.name);
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.flipH);
    EXPECT_TRUE(s.flipV);
    EXPECT_EQ(s.inX, -7);
    EXPECT_EQ(s.inY, 0);
    EXPECT_EQ(s.inW, 640);
    EXPECT_EQ(s.inH, 12);
    EXPECT_FALSE(s.outX);
    EXPECT_EQ(s.outY, 3);
    EXPECT_FALSE(s.hasOut());
    EXPECT_EQ(s.rotation, -90);

    // An unreadable id is replaced by a fresh one, never by nil.
    OutputSlice badId = read(R"({"Id":"abc"})");
    EXPECT_FALSE(badId.id.isNil());
}

// Without omission all fourteen keys are written in this order, unset ones as null; with omission
// only keys holding a value remain. A round trip then keeps the id, name, output rectangle,
// rotation and flips.
TEST(OutputSliceTest, WritesEveryKeyInOrder) {
    OutputSlice s;
    s.inX = 10;
    s.inW = 640;
    s.inH = 360;
    s.rotation = 90;
    const std::vector<std::string> all{"Id",   "Name", "Enabled", "InX",  "InY",      "InW",   "InH",
                                       "OutX", "OutY", "OutW",    "OutH", "Rotation", "FlipH", "FlipV"};
    std::string withNulls = DotNetJson::encodeRecord(s, false, false);
    EXPECT_EQ(test::pythonKeys(withNulls), all);
    Json tree = DotNetJson::parse(withNulls);
    EXPECT_TRUE(tree["Name"].is_null());
    EXPECT_TRUE(tree["OutX"].is_null());
    EXPECT_EQ(tree["Id"], s.id.toString());

    const std::vector<std::string> present{"Id", "Enabled", "InX", "InY", "InW", "InH", "Rotation", "FlipH", "FlipV"};
    EXPECT_EQ(test::pythonKeys(DotNetJson::encodeRecord(s, true, true)), present);

    s.name = "Esquerda";
    s.outX = 0;
    s.outY = 0;
    s.outW = 1920;
    s.outH = 1080;
    s.flipV = true;
    OutputSlice back = read(DotNetJson::encodeRecord(s, true, true));
    EXPECT_EQ(back.id, s.id);
    EXPECT_EQ(back.name, "Esquerda");
    EXPECT_EQ(back.outW, 1920);
    EXPECT_EQ(back.inX, 10);
    EXPECT_EQ(back.rotation, 90);
    EXPECT_TRUE(back.flipV);
}
