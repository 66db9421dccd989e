#include "DorvCore/sync/SyncVocabulary.h"
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/sync/SyncProtocol.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dorv;

namespace {

// A record with one Double, one optional text and one enumeration, to see the sync JSON rules at work.
struct Probe {
    double value = 0;
    std::optional<std::string> note;
    SyncRole role = SyncRole::standalone;
    // When set, toJson throws, so the test can see how SyncJson::string and SyncJson::clone behave
    // when writing fails.
    bool failWrite = false;

    // Each key has a fallback: Value becomes -1 when its key is not matched, Note stays empty and
    // Role falls back to standalone. The lowercase "value" case below relies on the -1.
    static Probe fromJson(const Json &json) {
        JsonReader in(json);
        Probe probe;
        probe.value = in.readDouble("Value", -1);
        probe.note = in.optionalString("Note");
        probe.role = in.value<SyncRole>("Role", SyncRole::standalone);
        return probe;
    }
    void toJson(JsonWriter &out) const {
        if (failWrite)
            throw std::runtime_error("no");
        out.encodeDouble("Value", value);
        // With skipNulls, an absent note leaves the "Note" key out entirely, as the first expected
        // string shows.
        out.encodeMaybe("Note", note, out.skipNulls());
        out.encodeValue("Role", role);
    }
};

} // namespace

TEST(SyncTimings, DefaultsAreTheProtocolsFigures) {
    const SyncTimings t;
    // The fields are gathered in a fixed order so that the single vector comparison checks each
    // figure against the value at the same position.
    const std::vector<double> fields{t.tickMs,           t.beaconIntervalMs,   t.peerExpiryMs,
                                     t.pingIntervalMs,   t.linkTimeoutMs,      t.helloTimeoutMs,
                                     t.consentTimeoutMs, t.swapTimeoutMs,      t.handoverTimeoutMs,
                                     t.liveKeyframeMs,   t.positionIntervalMs, t.compositionPositionIntervalMs,
                                     t.slaveStatusMs,    t.rejoinDialDelayMs,  t.redialMs,
                                     t.featureRedialMs};
    EXPECT_EQ(fields, (std::vector<double>{50, 1000, 5000, 250, 1250, 3000, 60000, 2000, 5000, 5000, 250, 100, 1000,
                                           3000, 1000, 10000}));
    // The default-constructed timings must also equal the static defaults object, so the two
    // cannot drift apart.
    EXPECT_EQ(t, SyncTimings::defaults);
}

TEST(SyncJson, WritesCompactWithoutAbsentFieldsAndReadsStrictly) {
    Probe probe{1500, std::nullopt, SyncRole::slave};
    // A whole number such as 1500 is written without a fraction, and the absent note leaves no
    // key.
    EXPECT_EQ(SyncJson::string(probe), R"({"Value":1500,"Role":"Slave"})");
    probe.note = "ú&";
    probe.value = 0.25;
    EXPECT_EQ(SyncJson::string(probe), R"({"Value":0.25,"Note":"\u00FA\u0026","Role":"Slave"})");

    // NaN and -Infinity are accepted only in their text form, as quoted strings.
    EXPECT_TRUE(std::isnan(SyncJson::decode<Probe>(R"({"Value":"NaN"})").value));
    EXPECT_EQ(SyncJson::decode<Probe>(R"({"Value":"-Infinity"})").value, -INFINITY);
    EXPECT_EQ(SyncJson::decode<Probe>(R"({"value":3})").value, -1); // keys match exactly
    // A trailing comma, a comment and an array root are each rejected with JsonDecodeError, not
    // read leniently.
    EXPECT_THROW(SyncJson::decode<Probe>(R"({"Value":3,})"), JsonDecodeError);
    EXPECT_THROW(SyncJson::decode<Probe>("{/* c */}"), JsonDecodeError);
    EXPECT_THROW(SyncJson::decode<Probe>("[1]"), JsonDecodeError);

    probe.failWrite = true;
    // A throwing toJson yields an empty string instead of letting the exception out.
    EXPECT_EQ(SyncJson::string(probe), "");
    EXPECT_TRUE(SyncJson::clone(probe).failWrite); // a failed clone hands the value back
}

TEST(SyncVocabulary, ReadsByNameInAnyCaseOrPositionAndWritesTheWireName) {
    EXPECT_EQ(DotNetEnum::read<SyncRole>(Json("slave")), SyncRole::slave);
    EXPECT_EQ(DotNetEnum::read<SyncRole>(Json("SLAVE")), SyncRole::slave);
    // A number reads by position, so raw value 2 is slave.
    EXPECT_EQ(DotNetEnum::read<SyncRole>(Json(2)), SyncRole::slave);
    // Surrounding spaces in the name are ignored.
    EXPECT_EQ(DotNetEnum::read<SyncRole>(Json("  Slave ")), SyncRole::slave);
    EXPECT_EQ(DotNetEnum::read<RoleChangeReason>(Json("Yield")), RoleChangeReason::yield);
    EXPECT_EQ(DotNetEnum::name(HelloIntent::linkAsSlave), "LinkAsSlave");
    EXPECT_EQ(DotNetEnum::name(SyncPhase::awaitingConsent), "AwaitingConsent");
    // Raw values 8 and -1 give nullopt while 7 is dualMaster, so for SyncPhase only raw values up
    // to 7 are accepted.
    EXPECT_EQ(DotNetEnum::fromRaw<SyncPhase>(8), std::nullopt);
    EXPECT_EQ(DotNetEnum::fromRaw<SyncPhase>(-1), std::nullopt);
    EXPECT_EQ(DotNetEnum::fromRaw<SyncPhase>(7), SyncPhase::dualMaster);
    // An unknown name throws instead of falling back to a default.
    EXPECT_THROW(DotNetEnum::read<RejectReason>(Json("Nope")), JsonDecodeError);
}

TEST(SystemMonotonicClock, NeverGoesBackwards) {
    auto &clock = SystemMonotonicClock::shared();
    double previous = clock.nowMs();
    // Ten thousand consecutive reads must each be at least the previous one; equal readings are
    // allowed.
    for (int i = 0; i < 10000; ++i) {
        double now = clock.nowMs();
        ASSERT_GE(now, previous);
        previous = now;
    }
}
