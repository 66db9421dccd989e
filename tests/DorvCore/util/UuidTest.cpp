/*
 * Checks Uuid's text form, its random generator and its std::hash. Parsing accepts either case,
 * writing gives lower or upper case, and the result parses back equal. Random ids are checked for
 * version and variant bits, and the hash must separate ids that differ in a single half.
 */
#include "DorvCore/util/Uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // Only the bare 8-4-4-4-12 hyphenated form with hex digits is taken. Braces, missing hyphens,
    // a non-hex digit, another separator and a leading blank are all refused.
    for (const char *text : {"", "{0a1b2c3d-4e5f-6789-abcd-ef0123456789}", "0a1b2c3d4e5f6789abcdef0123456789",
                             "0a1b2c3d-4e5f-6789-abcd-ef012345678g", "0a1b2c3d-4e5f-6789-abcd_ef0123456789",
                             " 0a1b2c3d-4e5f-6789-abcd-ef012345678"})
        EXPECT_FALSE(Uuid::parse(text)) << text;
}

TEST(Uuid, RandomIdentifiersAreVersionFourAndDistinct) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        Uuid id = Uuid::random();
        // The high nibble of byte 6 is the version, 4, and the top two bits of byte 8 must be 10.
        EXPECT_EQ(id.bytes[6] >> 4, 4);
        EXPECT_EQ(id.bytes[8] & 0xC0, 0x80);
        EXPECT_FALSE(id.isNil());
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
    // A default-constructed id is all zero, which isNil reports.
    EXPECT_TRUE(Uuid{}.isNil());
}

// Grid look-ups key hash tables by identifiers that may differ in one half only (derived ids, counters):
// every such id must get its own hash, spread over the low bits the tables index with.
TEST(Uuid, HashKeepsEqualIdsEqualAndSpreadsIdsThatDifferInOneHalf) {
    const std::hash<Uuid> hash;
    Uuid id = *Uuid::parse("0a1b2c3d-4e5f-4789-abcd-ef0123456789");
    Uuid same = *Uuid::parse("0A1B2C3D-4E5F-4789-ABCD-EF0123456789");
    EXPECT_EQ(hash(id), hash(same));

    Uuid swapped;
    // Swapping the two 8-byte halves must change the hash, so a hash that combined the halves
    // symmetrically would fail here.
    std::copy(id.bytes.begin() + 8, id.bytes.end(), swapped.bytes.begin());
    std::copy(id.bytes.begin(), id.bytes.begin() + 8, swapped.bytes.begin() + 8);
    EXPECT_NE(hash(id), hash(swapped));

    constexpr int count = 4096;
    // A 12-bit counter is placed at the start and near the end of each half in turn.
    for (std::size_t firstByte : {std::size_t(0), std::size_t(6), std::size_t(8), std::size_t(14)}) {
        std::unordered_set<std::size_t> hashes;
        std::unordered_set<std::size_t> lowBits;
        for (int n = 0; n < count; ++n) {
            Uuid counted{};
            counted.bytes[firstByte] = std::uint8_t(n >> 8);
            counted.bytes[firstByte + 1] = std::uint8_t(n);
            hashes.insert(hash(counted));
            // Taking the hash modulo 4096 keeps its low 12 bits, the ones a table of that size
            // indexes with.
            lowBits.insert(hash(counted) % count);
        }
        EXPECT_EQ(hashes.size(), std::size_t(count)) << "counter at byte " << firstByte;
        // 4096 random draws into 4096 buckets fill about 63 % of them.
        EXPECT_GT(lowBits.size(), std::size_t(count * 55 / 100)) << "counter at byte " << firstByte;
    }
}
