/*
 * Checks the JSON form of the sync protocol messages: the envelope header and its tolerant
 * decoding, the Hello body's key order and field-by-field reading, and the link, swap, file and
 * slave-status bodies. It also checks the ping/pong clock measurement. Encoding goes through
 * SyncJson::string or SyncEnvelope::encode, and decoding goes through SyncJson::decode via the
 * read helper. keysOf re-parses written text so that key order can be compared. A field of the
 * wrong type or with an unknown value falls back to its default rather than failing, and only the
 * envelope throws, on text that is not a JSON object.
 */
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/FileMessages.h"
#include "DorvCore/sync/LinkMessages.h"
#include "DorvCore/sync/SlaveStatus.h"
#include "DorvCore/sync/SwapMessages.h"
#include "DorvCore/sync/SyncEnvelope.h"
#include "DorvCore/sync/SyncJson.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dorv;

namespace {

// The tests compare these lists in order, so they check the key order of the written text.
std::vector<std::string> keysOf(const std::string &text) {
    std::vector<std::string> keys;
    const Json root = DotNetJson::parse(text);
    for (auto it = root.begin(); it != root.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

template <typename T> T read(const std::string &text) {
    return SyncJson::decode<T>(text);
}

// The literal is a well-formed id, so the optional holds a value.
const Uuid fixedId = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");

} // namespace

TEST(SyncEnvelope, WritesTheHeaderInOrderAndReadsItTolerantly) {
    // The enum type is written by its name, and the header keys precede Body.
    std::string text = SyncEnvelope::encode(SyncMessageType::ping, 3, 2, 1500, PingBody{1234.5});
    EXPECT_EQ(text, R"({"Type":"Ping","Seq":3,"Term":2,"SentAt":1500,"Body":{"T1":1234.5}})");
    EXPECT_EQ(keysOf(SyncEnvelope::encode("Ping", 1, 1, 1500.25, PingBody{})),
              (std::vector<std::string>{"Type", "Seq", "Term", "SentAt", "Body"}));
    // A NaN time is written as the string "NaN", not as a bare token.
    EXPECT_NE(SyncEnvelope::encode("Ping", 1, 1, NAN, PingBody{}).find(R"("SentAt":"NaN")"), std::string::npos);

    struct Case {
        const char *text;
        std::string type;
        std::int64_t seq;
        std::int64_t term;
    };
    // Cases: a missing Type reads as empty; Seq 2.9 truncates to 2; wrong types give empty and 0;
    // lower-case keys are not matched. raw() keeps the text as given.
    for (const Case &c : std::vector<Case>{{R"({"Seq":4,"Term":9})", "", 4, 9},
                                           {R"({"Type":"Live","Seq":2.9})", "Live", 2, 0},
                                           {R"({"Type":7,"Seq":"5","Term":"x"})", "", 0, 0},
                                           {R"({"type":"Ping","body":{}})", "", 0, 0}}) {
        auto envelope = SyncEnvelope::decode(c.text);
        EXPECT_EQ(envelope.type(), c.type) << c.text;
        EXPECT_EQ(envelope.seq(), c.seq) << c.text;
        EXPECT_EQ(envelope.term(), c.term) << c.text;
        EXPECT_EQ(envelope.raw(), c.text);
    }
    EXPECT_THROW(SyncEnvelope::decode("[1,2]"), JsonDecodeError);
    EXPECT_THROW(SyncEnvelope::decode("not json"), JsonDecodeError);
    EXPECT_THROW(SyncEnvelope::decode(""), JsonDecodeError);
}

TEST(SyncEnvelope, GivesTheBodyOnlyWhenItIsReadable) {
    // No body when it is missing, null, a string or under a lower-case key; an empty object gives
    // one with defaults.
    EXPECT_FALSE(SyncEnvelope::decode(R"({"Type":"Hello"})").body<HelloBody>());
    EXPECT_FALSE(SyncEnvelope::decode(R"({"Type":"Hello","Body":null})").body<HelloBody>());
    EXPECT_FALSE(SyncEnvelope::decode(R"({"Type":"Hello","Body":"text"})").body<HelloBody>());
    EXPECT_FALSE(SyncEnvelope::decode(R"({"Type":"Hello","body":{}})").body<HelloBody>());
    auto envelope = SyncEnvelope::decode(R"({"Type":"Hello","Body":{}})");
    auto first = envelope.body<HelloBody>();
    auto second = envelope.body<HelloBody>();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->protocol, 0);
    EXPECT_NE(first->nodeId, second->nodeId); // a missing id reads as a fresh random one each time
}

TEST(HelloBody, WritesItsKeysInOrderAndLeavesAbsentOnesOut) {
    HelloBody hello;
    // A default Hello writes eighteen keys; PartnerId, DocId, OnAir, Features, Requires and
    // PinShare are left out while unset.
    EXPECT_EQ(keysOf(SyncJson::string(hello)),
              (std::vector<std::string>{"Protocol", "MinProtocol", "App", "Platform", "NodeId", "MachineName", "Port",
                                        "Channel", "Intent", "Role", "Term", "Promoted", "LastRole", "Changed", "Nonce",
                                        "PinRequired", "UtcOffsetMinutes", "Project"}));
    // Once set, the optional keys take fixed places: PartnerId after Term, DocId after LastRole,
    // OnAir after Changed, and the lists after Project.
    hello.nodeId = fixedId;
    hello.partnerId = fixedId;
    hello.docId = fixedId;
    hello.onAir = "k";
    hello.features = std::vector<std::string>{"Composition"};
    // An empty list still counts as present and is written.
    hello.requires_ = std::vector<std::string>{};
    hello.utcOffsetMinutes = -180;
    hello.pinShare = "share";
    std::string text = SyncJson::string(hello);
    // The key share comes last, after every key a reader of the earlier Hello knows.
    EXPECT_EQ(keysOf(text), (std::vector<std::string>{
                                "Protocol",    "MinProtocol",      "App",     "Platform", "NodeId",   "MachineName",
                                "Port",        "Channel",          "Intent",  "Role",     "Term",     "PartnerId",
                                "Promoted",    "LastRole",         "DocId",   "Changed",  "OnAir",    "Nonce",
                                "PinRequired", "UtcOffsetMinutes", "Project", "Features", "Requires", "PinShare"}));
    EXPECT_NE(text.find(R"("NodeId":"0f8fad5b-d9cb-469f-a165-70867728950e")"), std::string::npos);
    EXPECT_NE(text.find(R"("Intent":"Rejoin")"), std::string::npos);
    // A full round trip gives back an equal body.
    EXPECT_EQ(read<HelloBody>(text), hello);
}

TEST(HelloBody, ReadsEveryFieldOnItsOwn) {
    // An empty object reads as protocol 0 with defaults throughout and is not compatible.
    auto empty = read<HelloBody>("{}");
    EXPECT_EQ(empty.protocol, 0);
    EXPECT_EQ(empty.minProtocol, 0);
    EXPECT_FALSE(empty.compatible());
    EXPECT_EQ(empty.channel, SyncChannel::control);
    EXPECT_EQ(empty.intent, HelloIntent::rejoin);
    EXPECT_EQ(empty.role, SyncRole::standalone);
    EXPECT_FALSE(empty.partnerId || empty.docId || empty.onAir || empty.features || empty.requires_);

    // Intent matches regardless of case, Channel 1 reads as files, an unknown Role falls back to
    // standalone, Term 7.8 truncates to 7, and a braced upper-case NodeId gives the same id as
    // fixedId.
    auto hello = read<HelloBody>(
        R"({"Protocol":"1","MinProtocol":1,"Intent":"linkasslave","Channel":1,"Role":"Nope","Term":7.8,)"
        R"("NodeId":"{0F8FAD5B-D9CB-469F-A165-70867728950E}","Features":["A",3],"Requires":["B"],"UtcOffsetMinutes":330})");
    EXPECT_TRUE(hello.compatible());
    EXPECT_EQ(hello.intent, HelloIntent::linkAsSlave);
    EXPECT_EQ(hello.channel, SyncChannel::files);
    EXPECT_EQ(hello.role, SyncRole::standalone);
    EXPECT_EQ(hello.term, 7);
    EXPECT_EQ(hello.nodeId, fixedId);
    EXPECT_FALSE(hello.features); // a list with a non-text is unreadable
    EXPECT_EQ(hello.requires_, std::vector<std::string>{"B"});
    EXPECT_EQ(hello.utcOffsetMinutes, 330);
    // An unknown intent falls back to rejoin.
    EXPECT_EQ(read<HelloBody>(R"({"Intent":"Sideways"})").intent, HelloIntent::rejoin);
    EXPECT_FALSE(read<HelloBody>(R"({"Protocol":2,"MinProtocol":2})").compatible());
}

TEST(HelloBody, AcceptsOnlyTermsThatCannotOverflow) {
    // Terms from 0 up to 2^62 − 1 are accepted; negative ones and 2^62 or more are not.
    for (std::int64_t term : {std::int64_t(0), std::int64_t(1), (std::int64_t(1) << 62) - 1})
        EXPECT_TRUE(HelloBody::termAcceptable(term)) << term;
    for (std::int64_t term : {std::int64_t(-1), std::int64_t(1) << 62, INT64_MAX})
        EXPECT_FALSE(HelloBody::termAcceptable(term)) << term;
}

TEST(LinkMessages, SmallBodiesReadTheirDefaults) {
    // A missing or unknown Reason reads as declined.
    auto reject = read<RejectBody>(R"({"Message":"m"})");
    EXPECT_EQ(reject.reason, RejectReason::declined);
    EXPECT_EQ(reject.message, "m");
    EXPECT_EQ(read<RejectBody>(R"({"Reason":"Whatever"})").reason, RejectReason::declined);
    EXPECT_EQ(SyncJson::string(RejectBody{RejectReason::pinMismatch, "x"}),
              R"({"Reason":"PinMismatch","Message":"x"})");

    // A missing slave id reads as a fresh random one each time, so two reads differ.
    auto a = read<RoleDecisionBody>("{}");
    auto b = read<RoleDecisionBody>("{}");
    EXPECT_NE(a.slaveId, b.slaveId);
    EXPECT_EQ(a.term, 0);
    EXPECT_EQ(a.reason, RoleChangeReason::linked);

    EXPECT_EQ(SyncJson::string(PingBody{2000}), R"({"T1":2000})");
    // WallUtcMs 12.9 truncates to 12; the string "Infinity" reads as infinite, so finite() is
    // false.
    auto pong = read<PongBody>(R"({"T1":1,"T2":"Infinity","T3":3,"WallUtcMs":12.9})");
    EXPECT_EQ(pong.wallUtcMs, 12);
    EXPECT_FALSE(pong.finite());
    EXPECT_TRUE(read<PongBody>(R"({"T1":1,"T2":2,"T3":3})").finite());
    // A non-string Proof reads as empty text.
    EXPECT_EQ(read<AuthBody>(R"({"Proof":5})").proof, "");
    // The two versions are inserted in argument order: this side's first, then the other's.
    EXPECT_EQ(
        RejectBody::protocolMismatchText("2.0", "1.4"),
        "Versões incompatíveis: atualize os dois computadores para a mesma versão do Sarvondel Studio (este: 2.0, "
        "outro: 1.4).");
}

TEST(PongMeasure, DerivesRoundTripAndOffsetsFromTheFourTimes) {
    // The peer's clock runs 5000 ms ahead; 10 ms each way, 2 ms spent answering.
    PongBody pong{100, 5110, 5112, 1'700'000'000'010};
    auto measure = PongMeasure::of(pong, 122, 1'700'000'000'000.0);
    // (122 − 100) − (5112 − 5110) = 22 − 2 = 20.
    EXPECT_DOUBLE_EQ(measure.roundTripMs, 20);
    EXPECT_DOUBLE_EQ(measure.offsetMs, 5000); // (5010 + 4990) / 2
    EXPECT_DOUBLE_EQ(measure.wallOffsetMs, 20);
    // 20 ms elapsed locally minus 50 ms at the peer gives −30, which is clamped to 0.
    EXPECT_EQ(PongMeasure::of(PongBody{100, 0, 50, 0}, 120, 0).roundTripMs, 0); // never negative
}

TEST(SlaveStatusBody, ReadsLenientlyAndWritesOptionalsOnlyWhenPresent) {
    auto empty = read<SlaveStatusBody>("{}");
    EXPECT_EQ(empty.phase, SyncPhase::idle);
    EXPECT_EQ(empty.bytesPerSec, 0);
    EXPECT_FALSE(empty.checklist || empty.warnings || empty.compositionErrorMs || empty.compositionFilesPending ||
                 empty.recordError);
    // Defaults are written for the plain fields; unset optionals are left out.
    EXPECT_EQ(SyncJson::string(empty),
              R"({"Phase":"Idle","DocRev":0,"FilesPending":0,"FilesTotal":0,"BytesPending":0,)"
              R"("BytesTotal":0,"BytesPerSec":0,"Conflicts":0,"ProgramErrorMs":0,"Recording":false})");

    // Phase 3 reads as syncing; FilesPending "12" reads as 12 while BytesTotal "12" reads as 0;
    // "Infinity" and "NaN" read as numbers; "true" as text leaves recording false;
    // CompositionFilesPending as text stays unset.
    auto status = read<SlaveStatusBody>(
        R"({"Phase":3,"FilesPending":"12","BytesTotal":"12","BytesPerSec":"Infinity","Recording":"true",)"
        R"("CompositionFilesPending":"4","CompositionErrorMs":"NaN","Checklist":[],"Warnings":["w"]})");
    EXPECT_EQ(status.phase, SyncPhase::syncing);
    EXPECT_EQ(status.filesPending, 12);
    EXPECT_EQ(status.bytesTotal, 0);
    EXPECT_EQ(status.bytesPerSec, INFINITY);
    EXPECT_FALSE(status.recording);
    EXPECT_FALSE(status.compositionFilesPending);
    ASSERT_TRUE(status.compositionErrorMs);
    EXPECT_TRUE(std::isnan(*status.compositionErrorMs));
    // Non-finite values are written back as strings, finite ones as numbers.
    std::string text = SyncJson::string(status);
    EXPECT_NE(text.find(R"("BytesPerSec":"Infinity")"), std::string::npos);
    EXPECT_NE(text.find(R"("Checklist":[])"), std::string::npos);
    status.bytesPerSec = 1.5;
    EXPECT_NE(SyncJson::string(status).find(R"("BytesPerSec":1.5)"), std::string::npos);

    // State 2 reads as error; an odd State reads as info, and missing Key and Text as empty.
    auto lines = read<SlaveStatusBody>(R"({"Checklist":[{"Key":"k","State":2,"Text":"t"},{"State":"odd"}]})");
    ASSERT_TRUE(lines.checklist);
    EXPECT_EQ(*lines.checklist,
              (std::vector<ChecklistItem>{{"k", ChecklistState::error, "t"}, {"", ChecklistState::info, ""}}));
    // One element that is not an object leaves the whole checklist unset.
    EXPECT_FALSE(read<SlaveStatusBody>(R"({"Checklist":[{"Key":"k"},5]})").checklist);
}

TEST(SwapMessages, ReadTheirDefaultsAndWriteOnlyPresentFields) {
    // Defaults to request; only RequestId and Phase are written.
    auto handover = read<StreamHandoverBody>("{}");
    EXPECT_EQ(handover.phase, HandoverPhase::request);
    EXPECT_EQ(keysOf(SyncJson::string(handover)), (std::vector<std::string>{"RequestId", "Phase"}));
    EXPECT_EQ(read<StreamHandoverBody>(R"({"Phase":"stopped"})").phase, HandoverPhase::stopped);
    // Phase matches by name regardless of case, or by number, where 2 gives failed.
    EXPECT_EQ(read<StreamHandoverBody>(R"({"Phase":2})").phase, HandoverPhase::failed);
    // A non-number in Slots leaves destinations unset.
    EXPECT_FALSE(read<StreamHandoverBody>(R"({"Slots":[1,"2"],"Message":3})").destinations);
    EXPECT_EQ(read<StreamHandoverBody>(R"({"Slots":[1,2]})").destinations, (std::vector<std::int64_t>{1, 2}));
    // A RequestId that is not an id reads as a fresh random one each time.
    EXPECT_NE(read<StreamHandoverBody>(R"({"RequestId":"x"})").requestId,
              read<StreamHandoverBody>(R"({"RequestId":"x"})").requestId);

    // A missing or unknown reason reads as unlink, and names match regardless of case.
    EXPECT_EQ(read<ByeBody>("{}").reason, ByeReason::unlink);
    EXPECT_EQ(read<ByeBody>(R"({"Reason":"Gone"})").reason, ByeReason::unlink);
    EXPECT_EQ(read<ByeBody>(R"({"Reason":"appclosing"})").reason, ByeReason::appClosing);
    // A term given as text reads as 0.
    EXPECT_EQ(read<SwapRequestBody>(R"({"ProposedTerm":"12"})").proposedTerm, 0);
    EXPECT_EQ(read<SwapAcceptBody>(R"({"Term":1e300})").term, 0); // out of range: the default, no failure
    EXPECT_EQ(read<SwapDeclineBody>("{}").reason, "");
    SwapAcceptBody accept{fixedId, 4};
    // The id is written in lower-case hyphenated form.
    EXPECT_EQ(SyncJson::string(accept), R"({"RequestId":"0f8fad5b-d9cb-469f-a165-70867728950e","Term":4})");
}

TEST(FileMessages, ReadTheirDefaultsAndWriteTheirKeysInOrder) {
    auto request = read<FileRequestBody>("{}");
    EXPECT_EQ(request.path, "");
    EXPECT_FALSE(request.key);
    EXPECT_EQ(request.offset, 0);
    // An Offset given as text reads as 0, and a non-string Key leaves key unset.
    EXPECT_EQ(read<FileRequestBody>(R"({"Offset":"100","Key":7})").offset, 0);
    EXPECT_FALSE(read<FileRequestBody>(R"({"Key":7})").key);
    // Key is written only when set, between Path and Offset.
    EXPECT_EQ(SyncJson::string(FileRequestBody{"/a", std::nullopt, 5}), R"({"Path":"/a","Offset":5})");
    EXPECT_EQ(SyncJson::string(FileRequestBody{"/a", "q1-x", 0}), R"({"Path":"/a","Key":"q1-x","Offset":0})");
    EXPECT_EQ(SyncJson::string(FileStartBody{"/a", 10, 2}), R"({"Path":"/a","Size":10,"Offset":2})");
    EXPECT_EQ(SyncJson::string(FileEndBody{10}), R"({"Size":10})");
    EXPECT_EQ(read<FileErrorBody>("{}").reason, "");
    // The system's error text follows a fixed "ReadError: " prefix.
    EXPECT_EQ(FileErrorBody::readError("Permission denied"), "ReadError: Permission denied");
}
