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

TEST(SyncAuth, SidesWithTheSamePinAgreeAndEveryOtherInputDisagrees) {
    const std::string a = SyncAuth::newNonce(), b = SyncAuth::newNonce();
    const SyncAuth::Exchange dialer("1234", true), acceptor("1234", false);
    EXPECT_EQ(dialer.share().size(), 44u);
    EXPECT_TRUE(SyncAuth::validShare(dialer.share()));
    EXPECT_NE(dialer.share(), SyncAuth::Exchange("1234", true).share()); // a fresh secret every time

    const auto proof = dialer.proof(acceptor.share(), a, b, alice, bob);
    ASSERT_TRUE(proof);
    EXPECT_EQ(proof->size(), 44u);
    // The acceptor expects exactly that, whichever order it passes the nonces in; and the other way round.
    EXPECT_TRUE(SyncAuth::matches(*proof, acceptor.proof(dialer.share(), b, a, alice, bob).value_or("")));
    EXPECT_EQ(acceptor.proof(dialer.share(), a, b, bob, alice), dialer.proof(acceptor.share(), a, b, bob, alice));

    const SyncAuth::Exchange otherPin("1235", false), otherCase("ABCD", false), lowerCase("abcd", true),
        sameSide("1234", true), emptyPin("", false);
    const std::vector<std::pair<const char *, std::optional<std::string>>> others{
        {"other pin", otherPin.proof(dialer.share(), a, b, alice, bob)},
        {"pin in another case", otherCase.proof(lowerCase.share(), a, b, alice, bob)},
        {"empty pin", emptyPin.proof(dialer.share(), a, b, alice, bob)},
        {"both dialed", sameSide.proof(dialer.share(), a, b, alice, bob)},
        {"other direction", acceptor.proof(dialer.share(), a, b, bob, alice)},
        {"other nonce", acceptor.proof(dialer.share(), a, SyncAuth::newNonce(), alice, bob)},
        {"other receiver", acceptor.proof(dialer.share(), a, b, alice, Uuid::random())},
        {"another acceptor's share", SyncAuth::Exchange("1234", false).proof(dialer.share(), a, b, alice, bob)},
    };
    for (const auto &[name, other] : others)
        EXPECT_FALSE(SyncAuth::matches(*proof, other.value_or(""))) << name;
    EXPECT_FALSE(SyncAuth::matches(*proof, proof->substr(0, 43)));
    EXPECT_FALSE(SyncAuth::matches("", ""));
    // "pão" and the empty PIN still make well-formed shares and proofs.
    EXPECT_EQ(SyncAuth::Exchange("pão", true).proof(emptyPin.share(), a, b, alice, bob).value_or("").size(), 44u);
}

TEST(SyncAuth, OnlyPointsOnTheCurveAreShares) {
    const std::string share = SyncAuth::Exchange("1234", true).share();
    std::string offCurve = share;
    offCurve[0] = offCurve[0] == 'A' ? 'B' : 'A'; // 0x02/0x03 becomes another first byte
    std::string flipped = share;
    flipped[30] = flipped[30] == 'A' ? 'B' : 'A';
    const SyncAuth::Exchange acceptor("1234", false);
    for (const std::string &bad : {std::string(), std::string(44, 'A'), offCurve, share.substr(0, 43), share + "=",
                                   SyncAuth::newNonce(), share.substr(0, 43) + "*"}) {
        EXPECT_FALSE(SyncAuth::validShare(bad)) << bad;
        EXPECT_FALSE(acceptor.proof(bad, "n", "m", alice, bob)) << bad;
    }
    // A changed byte of x gives a point on the curve about half the time, one that agrees on nothing.
    if (SyncAuth::validShare(flipped))
        EXPECT_NE(acceptor.proof(flipped, "n", "m", alice, bob), acceptor.proof(share, "n", "m", alice, bob));
    EXPECT_FALSE(SyncAuth::Exchange().proof(share, "n", "m", alice, bob)); // no share of its own
}

TEST(SyncAuth, APeerWithoutThePinCanTestOneGuessAConnection) {
    // It plays the side that accepted with a share for its guess, and receives the dialer's proof.
    const std::string a = SyncAuth::newNonce(), b = SyncAuth::newNonce();
    const SyncAuth::Exchange victim("2468", true);
    SyncAuth::Secret secret{};
    secret[31] = 7;
    for (const std::string guess : {"1111", "2468"}) {
        SCOPED_TRACE(guess);
        const std::string sent = SyncAuth::Exchange(guess, false, secret).share();
        const std::string received = victim.proof(sent, a, b, alice, bob).value_or("");
        // Offline, it computes what it can for each PIN from its own secret and the shares both sent:
        // here for the hundred PINs around the right one, and its guess.
        std::vector<std::string> found;
        for (int pin = 2400; pin <= 2500; ++pin) {
            char text[5];
            std::snprintf(text, sizeof text, "%04d", pin == 2500 ? 1111 : pin);
            if (SyncAuth::matches(
                    SyncAuth::proofFrom(text, false, secret, sent, victim.share(), a, b, alice, bob).value_or(""),
                    received))
                found.push_back(text);
        }
        // Only the guess its share was made for can match, and only when it is right.
        EXPECT_EQ(found, guess == "2468" ? std::vector<std::string>{"2468"} : std::vector<std::string>{});
    }
}
