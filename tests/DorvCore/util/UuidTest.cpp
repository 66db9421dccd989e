#include "DorvCore/util/Uuid.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace dorv;

TEST(Uuid, ParsesEitherCaseAndWritesLowerCase) {
    auto id = Uuid::parse("0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->toString(), "0a1b2c3d-4e5f-6789-abcd-ef0123456789");
    EXPECT_EQ(id->toUpperString(), "0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    EXPECT_EQ(Uuid::parse(id->toString()), id);
}

TEST(Uuid, RefusesAnythingButTheHyphenatedForm) {
    for (const char* text : {"", "{0a1b2c3d-4e5f-6789-abcd-ef0123456789}", "0a1b2c3d4e5f6789abcdef0123456789",
                             "0a1b2c3d-4e5f-6789-abcd-ef012345678g", "0a1b2c3d-4e5f-6789-abcd_ef0123456789",
                             " 0a1b2c3d-4e5f-6789-abcd-ef012345678"})
        EXPECT_FALSE(Uuid::parse(text)) << text;
}

TEST(Uuid, RandomIdentifiersAreVersionFourAndDistinct) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        Uuid id = Uuid::random();
        EXPECT_EQ(id.bytes[6] >> 4, 4);
        EXPECT_EQ(id.bytes[8] & 0xC0, 0x80);
        EXPECT_FALSE(id.isNil());
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_TRUE(Uuid{}.isNil());
}
