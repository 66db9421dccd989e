#include "DorvCore/sync/SyncAuth.h"

#include <gtest/gtest.h>

#include <set>

using namespace dorv;

namespace {
const Uuid alice = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid bob = *Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
} // namespace

TEST(SyncAuth, NoncesAreFreshSixteenByteBase64) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string nonce = SyncAuth::newNonce();
        EXPECT_EQ(nonce.size(), 24u);
        EXPECT_TRUE(SyncAuth::validNonce(nonce)) << nonce;
        seen.insert(nonce);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(SyncAuth, RecognisesOnlyNoncesOfSixteenBytes) {
    struct Case {
        const char *nonce;
        bool valid;
    };
    for (const Case &c : std::vector<Case>{{"AAAAAAAAAAAAAAAAAAAAAA==", true},
                                           {"/+9zAAAAAAAAAAAAAAAAAw==", true},
                                           {"AAAAAAAAAAAAAAAAAAAAAB==", false}, // stray bits in the last digit
                                           {"AAAAAAAAAAAAAAAAAAAAAAA=", false}, // 17 bytes
                                           {"AAAAAAAAAAAAAAAAAAAA", false},
                                           {"", false},
                                           {"AAAAAAAAAAAAAAAAAAAA*A==", false}})
        EXPECT_EQ(SyncAuth::validNonce(c.nonce), c.valid) << c.nonce;
}

TEST(SyncAuth, ProofBindsPinNoncesAndBothNodeIds) {
    const std::string a = SyncAuth::newNonce(), b = SyncAuth::newNonce();
    const std::string proof = SyncAuth::proof("1234", a, b, alice, bob);
    EXPECT_EQ(proof.size(), 44u);
    EXPECT_EQ(proof, SyncAuth::proof("1234", b, a, alice, bob)); // the nonce order does not matter
    EXPECT_TRUE(SyncAuth::matches(proof, SyncAuth::proof("1234", a, b, alice, bob)));

    const std::vector<std::pair<const char *, std::string>> others{
        {"other direction", SyncAuth::proof("1234", a, b, bob, alice)},
        {"pin in another case", SyncAuth::proof("abcd", a, b, alice, bob)},
        {"other pin", SyncAuth::proof("1235", a, b, alice, bob)},
        {"other nonce", SyncAuth::proof("1234", a, SyncAuth::newNonce(), alice, bob)},
        {"other receiver", SyncAuth::proof("1234", a, b, alice, Uuid::random())},
    };
    for (const auto &[name, other] : others)
        EXPECT_FALSE(SyncAuth::matches(proof, other)) << name;
    EXPECT_NE(SyncAuth::proof("abcd", a, b, alice, bob), SyncAuth::proof("ABCD", a, b, alice, bob));
    EXPECT_EQ(SyncAuth::proof("", a, b, alice, bob).size(), 44u);
    EXPECT_EQ(SyncAuth::proof("pão", a, b, alice, bob).size(), 44u);
    EXPECT_FALSE(SyncAuth::matches(proof, proof.substr(0, 43)));
    EXPECT_FALSE(SyncAuth::matches("", ""));
}
