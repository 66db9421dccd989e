/*
 * Checks how SyncEvent records cross the JSON boundary through DotNetJson and how they describe
 * themselves. On reading, the kind may be given as an ordinal, as a name in any case with
 * surrounding spaces, or as decimal text. A body whose kind cannot be identified is refused, while
 * every other bad field falls back to its default on its own. On writing, keys come out in a fixed
 * order, absent optionals are left out, and the text reads back equal to the event; summary() and
 * the DotNetEnum tables are checked last.
 */
#include "DorvCore/live/SyncEvent.h"
#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace dorv;

namespace {

// Decodes a whole body; an unusable root or kind surfaces as JsonDecodeError, which the refusal
// test expects.
SyncEvent read(const std::string &text) {
    return DotNetJson::decodeRecord<SyncEvent>(text);
}
std::string write(const SyncEvent &event) {
    // With the last flag false the encoder writes nulls (the bus settings test shows null kept
    // with false), so any optional missing from the output was left out by SyncEvent's own
    // writing.
    return DotNetJson::encodeRecord(event, false, false);
}
// Lists the top-level keys of a written body; the order check relies on the parsed object
// iterating keys in the order the text has them.
std::vector<std::string> keys(const std::string &text) {
    std::vector<std::string> names;
    const Json root = DotNetJson::parse(text);
    for (auto it = root.begin(); it != root.end(); ++it)
        names.push_back(it.key());
    return names;
}

} // namespace

TEST(SyncEvent, KindIsReadByOrdinalNameOrDecimalText) {
    struct Case {
        const char *kind;
        SyncEventKind expected;
    };
    // 2 is the ordinal of fadeToBlack, so the bare number and the quoted "2" both select it; names
    // match after trimming spaces and ignoring case, as the padded upper-case entry shows.
    const Case cases[] = {
        {"2", SyncEventKind::fadeToBlack},
        {"\"FadeToBlack\"", SyncEventKind::fadeToBlack},
        {"\"fadetoblack\"", SyncEventKind::fadeToBlack},
        {"\"  FADETOBLACK \"", SyncEventKind::fadeToBlack},
        {"\"2\"", SyncEventKind::fadeToBlack},
        {"0", SyncEventKind::take},
        {"8", SyncEventKind::loop},
        {"\"PlayPause\"", SyncEventKind::playPause},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read(std::string("{\"Kind\":") + c.kind + "}").kind, c.expected) << c.kind;
}

// An event the slave cannot identify must not be carried out as a take: reading it fails, and the
// sync side then drops the body.
TEST(SyncEvent, MissingOrUnknownKindIsRefusedNotTakenAsATake) {
    // Missing kind, ordinals outside the enum (9 and -1), an unknown name, null, a boolean and a
    // fractional number are all refused; the lower-case "kind" key is refused too, so key names
    // match exactly even though kind names do not.
    for (const char *body : {"{}", "{\"Kind\":9}", "{\"Kind\":-1}", "{\"Kind\":\"Explode\"}", "{\"Kind\":null}",
                             "{\"Kind\":true}", "{\"Kind\":2.5}", "{\"kind\":\"Stop\"}"}) {
        EXPECT_THROW(read(body), JsonDecodeError) << body;
    }
    try {
        read("{\"Kind\":\"Bad\\r\\nline\"}");
        FAIL();
    } catch (const JsonDecodeError &error) {
        // The reason names the value without raw line breaks, so it can go to a log as it is.
        EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
    EXPECT_THROW(read("[]"), JsonDecodeError);
    EXPECT_THROW(read("5"), JsonDecodeError);
}

TEST(SyncEvent, FieldsReadTolerantly) {
    // With only Kind present every other field keeps its constructor default, and cause defaults
    // to operator_.
    const SyncEvent minimal = read("{\"Kind\":\"Take\"}");
    EXPECT_EQ(minimal, SyncEvent(SyncEventKind::take));
    EXPECT_EQ(minimal.cause, SyncEventCause::operator_);

    // Each field here shows one reading rule: EventSeq 12.9 truncates to 12, At and FadeInMs take
    // numeric text, Cause is trimmed and case-folded, ItemId takes braces and upper case,
    // DurationMs 250.7 truncates to 250, StartPositionMs takes "NaN" text, Deck ignores case, and
    // the unknown Extra key is skipped.
    const SyncEvent event = read(R"({"Kind":"Seek","EventSeq":12.9,"At":"1500.5","Cause":" nearend ",
        "ItemId":"{0F8FAD5B-D9CB-469F-A165-70867728950E}","FromItemId":"nope","Effect":"Wipe","DurationMs":250.7,
        "FadeInMs":"300","StartPositionMs":"NaN","Loop":1,"ToBlack":false,"On":"true","Deck":"preview",
        "PositionMs":42,"Playing":true,"Extra":{"x":1}})");
    EXPECT_EQ(event.kind, SyncEventKind::seek);
    EXPECT_EQ(event.eventSeq, 12);
    EXPECT_EQ(event.at, 1500.5);
    EXPECT_EQ(event.cause, SyncEventCause::nearEnd);
    EXPECT_EQ(event.itemId, Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e"));
    // Values of the wrong shape become nullopt instead of failing the read: an unparsable id,
    // Effect "Wipe" that is no TakeEffect, Loop given as 1 and On given as the text "true".
    EXPECT_EQ(event.fromItemId, std::nullopt);
    EXPECT_EQ(event.effect, std::nullopt);
    EXPECT_EQ(event.durationMs, 250);
    EXPECT_EQ(event.fadeInMs, 300);
    ASSERT_TRUE(event.startPositionMs);
    EXPECT_TRUE(std::isnan(*event.startPositionMs));
    EXPECT_EQ(event.loop, std::nullopt);
    EXPECT_EQ(event.toBlack, false);
    EXPECT_EQ(event.on, std::nullopt);
    EXPECT_EQ(event.deck, SyncDeck::preview);
    EXPECT_EQ(event.positionMs, 42.0);
    EXPECT_EQ(event.playing, true);
    EXPECT_NE(event, event); // a NaN never equals itself

    // Fallbacks differ by field: an unknown Cause name gives operator_, DurationMs "x" gives 0,
    // and StartPositionMs " 5" is dropped, so numeric text is not trimmed the way names are.
    const SyncEvent odd = read(R"({"Kind":1,"EventSeq":"12","Cause":"Robot","DurationMs":"x","StartPositionMs":" 5"})");
    EXPECT_EQ(odd.eventSeq, 0); // 64-bit sequence numbers take no text
    EXPECT_EQ(odd.cause, SyncEventCause::operator_);
    EXPECT_EQ(odd.durationMs, 0);
    EXPECT_EQ(odd.startPositionMs, std::nullopt);
}

TEST(SyncEvent, WritesKeysInOrderAndLeavesAbsentOptionalsOut) {
    // Even a writer asked to keep nulls leaves the absent optionals out.
    EXPECT_EQ(write(SyncEvent(SyncEventKind::seek)),
              R"({"Kind":"Seek","EventSeq":0,"At":0,"Cause":"Operator","DurationMs":0,"FadeInMs":0})");

    SyncEvent full(SyncEventKind::take);
    full.eventSeq = 7;
    full.at = 1234.5;
    full.cause = SyncEventCause::auto_;
    full.itemId = Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
    full.fromItemId = Uuid::parse("00000000-0000-0000-0000-000000000001");
    full.effect = TakeEffect::cutUnderBlack;
    full.durationMs = 16;
    full.fadeInMs = 5;
    full.startPositionMs = 2000.0;
    full.loop = true;
    full.toBlack = false;
    full.on = true;
    full.deck = SyncDeck::program;
    // Infinity has no JSON number form; it is written as the text "Infinity", as checked below.
    full.positionMs = std::numeric_limits<double>::infinity();
    full.playing = false;
    const std::string text = write(full);
    EXPECT_EQ(keys(text), (std::vector<std::string>{"Kind", "EventSeq", "At", "Cause", "ItemId", "FromItemId", "Effect",
                                                    "DurationMs", "FadeInMs", "StartPositionMs", "Loop", "ToBlack",
                                                    "On", "Deck", "PositionMs", "Playing"}));
    EXPECT_NE(text.find(R"("ItemId":"0f8fad5b-d9cb-469f-a165-70867728950e")"), std::string::npos);
    EXPECT_NE(text.find(R"("Effect":"CutUnderBlack")"), std::string::npos);
    EXPECT_NE(text.find(R"("StartPositionMs":2000,)"), std::string::npos);
    EXPECT_NE(text.find(R"("PositionMs":"Infinity")"), std::string::npos);
    EXPECT_NE(text.find(R"("Cause":"Auto")"), std::string::npos);

    // The written text up to PositionMs is reused with a finite PositionMs and Playing appended,
    // so the comparison with full uses the same 3.25 on both sides.
    full.positionMs = 3.25;
    EXPECT_EQ(read(text.substr(0, text.find("\"PositionMs\"")) + "\"PositionMs\":3.25,\"Playing\":false}"), full);
    EXPECT_EQ(read(write(full)), full);
}

TEST(SyncEvent, SummaryShowsKindEffectDurationItemCauseAndSequence) {
    SyncEvent stop(SyncEventKind::stop);
    EXPECT_EQ(stop.summary(), "Stop cause=Operator seq=0");
    stop.durationMs = 16;
    EXPECT_EQ(stop.summary(), "Stop 16ms cause=Operator seq=0");
    stop.effect = TakeEffect::dissolve;
    EXPECT_EQ(stop.summary(), "Stop Dissolve 16ms cause=Operator seq=0");

    SyncEvent take(SyncEventKind::take);
    take.effect = TakeEffect::dissolve;
    take.durationMs = 1000;
    take.itemId = Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
    // fromItemId and fadeInMs are set but left out of the summary, and the item is shown by the
    // first eight hex digits of its lower-case id.
    take.fromItemId = Uuid::random();
    take.fadeInMs = 99;
    take.cause = SyncEventCause::nearEnd;
    take.eventSeq = 42;
    EXPECT_EQ(take.summary(), "Take Dissolve 1000ms item=0f8fad5b cause=NearEnd seq=42");
}

TEST(SyncEvent, EnumerationsListEveryCaseInOrder) {
    EXPECT_EQ(DotNetEnum::name(SyncEventCause::operator_), "Operator");
    EXPECT_EQ(DotNetEnum::name(SyncEventCause::auto_), "Auto");
    // auto_ is the last cause at raw 5, so 6 has no case; raw 9 is past the kinds, matching the
    // ordinal refused when reading.
    EXPECT_EQ(DotNetEnum::fromRaw<SyncEventCause>(5), SyncEventCause::auto_);
    EXPECT_EQ(DotNetEnum::fromRaw<SyncEventCause>(6), std::nullopt);
    EXPECT_EQ(DotNetEnum::fromRaw<TakeEffect>(3), TakeEffect::dissolve);
    EXPECT_EQ(DotNetEnum::fromRaw<SyncEventKind>(9), std::nullopt);
    EXPECT_EQ(DotNetEnum::name(SyncEventKind::programEnded), "ProgramEnded");
    EXPECT_EQ(DotNetEnum::parse<SyncDeck>("PREVIEW"), SyncDeck::preview);
}
