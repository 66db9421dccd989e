/*
 * Tests LiveState, which holds the program and preview decks, inputs, timers, audio and stream
 * flags and an optional grid composition. It is checked through its JSON form and through two
 * summary strings. Reading tolerates faults field by field: a value of the wrong type falls back
 * to its default, and unreadable list elements are skipped. signature changes only when something
 * other than a running clock changes, and onAirKey names what is on air. busyState builds one
 * state with most fields set, and the round-trip and signature tests start from it.
 */
#include "DorvCore/live/LiveState.h"
#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace dorv;

namespace {

LiveState read(const std::string &text) {
    return DotNetJson::decodeRecord<LiveState>(text);
}
std::string write(const LiveState &state) {
    return DotNetJson::encodeRecord(state, false, false);
}
// The parse result is dereferenced without a check, so this helper is only for the well-formed
// literals below.
Uuid id(const char *text) {
    return *Uuid::parse(text);
}

// Fixed ids give the tests stable values to compare and to find inside key strings.
const Uuid a = id("aaaaaaaa-0000-0000-0000-000000000001");
const Uuid b = id("bbbbbbbb-0000-0000-0000-000000000002");
const Uuid c = id("cccccccc-0000-0000-0000-000000000003");

// Sets positions, sampled times and a grid transition so the signature test has clocks to change.
// programTestCard is set to an engaged false rather than left unset, so the round trip must write
// it and read it back.
LiveState busyState() {
    LiveState state;
    state.at = 1000;
    state.program.itemId = a;
    state.program.playing = true;
    state.program.positionMs = 1500.25;
    state.program.sampledAt = 990;
    state.preview.itemId = b;
    state.selectedId = b;
    LiveInput input(c);
    input.overlay = true;
    input.volume = 0.5;
    input.positionMs = 10;
    input.sampledAt = 999;
    state.inputs.push_back(input);
    LiveTimer timer(a);
    timer.running = true;
    timer.elapsedMs = 1400;
    timer.sampledAt = 998;
    state.timers.push_back(timer);
    state.masterVolume = 80;
    state.extraAuxActive = std::vector<Uuid>{b};
    state.liveStreams = {0, 2};
    state.streamOwner = c;
    state.eventSeq = 9;
    LiveComposition grid;
    grid.seq = 4;
    grid.master = 0.75;
    LiveLayer layer(a);
    layer.columnId = b;
    layer.itemId = c;
    layer.playing = true;
    layer.positionMs = 500;
    layer.sampledAt = 997;
    layer.startedAt = 497;
    layer.transitionAt = 900.0;
    layer.transitionMs = 500;
    grid.layers.push_back(layer);
    grid.layers.push_back(LiveLayer(b));
    state.composition = grid;
    state.programTestCard = false;
    return state;
}

} // namespace

TEST(LiveState, EmptyObjectReadsAsTheEmptyStateAndWritesOnlyTheAlwaysKeys) {
    EXPECT_EQ(read("{}"), LiveState());
    // Both decks write these five keys even at their defaults, so the same text appears for
    // Program and for Preview.
    const std::string deck = R"({"Idle":false,"Playing":false,"PositionMs":0,"SampledAt":0,"Loop":false})";
    // Unset optional fields such as SelectedId, ExtraAuxActive, StreamOwner and Composition are
    // left out, while the fixed keys follow in this order.
    EXPECT_EQ(write(LiveState()), R"({"At":0,"Program":)" + deck + R"(,"Preview":)" + deck +
                                      R"(,"FadedToBlack":false,"Transitioning":false,"Inputs":[],"Timers":[],)"
                                      R"("MasterVolume":100,"MasterMute":false,"OutputActive":false,"AuxActive":false,)"
                                      R"("Recording":false,"LiveStreams":[],"EventSeq":0})");
}

TEST(LiveState, ReadsEveryFieldTolerantly) {
    struct Case {
        const char *body;
        std::function<void(const LiveState &)> check;
    };
    // Each case reads one small body and checks only the fields it touches. For integer fields the
    // fraction is dropped, and out-of-range numbers fall back to the default. MasterVolume accepts
    // a numeric string, but EventSeq does not. ExtraAuxActive drops strings that are not ids, but
    // a non-string element or a non-array value leaves the whole field unset.
    const Case cases[] = {
        {R"({"Program":{"PositionMs":1500.0}})", [](const LiveState &s) { EXPECT_EQ(s.program.positionMs, 1500); }},
        {R"({"Timers":[{"LayerId":"aaaaaaaa-0000-0000-0000-000000000001"},{"Visible":null},{"Visible":"false"},)"
         R"({"Visible":false}]})",
         [](const LiveState &s) {
             ASSERT_EQ(s.timers.size(), 4u);
             EXPECT_EQ(s.timers[0].layerId, a);
             // Visible defaults to true. null and the string "false" are no booleans, so only the
             // last timer reads as hidden.
             EXPECT_TRUE(s.timers[0].visible && s.timers[1].visible && s.timers[2].visible);
             EXPECT_FALSE(s.timers[3].visible);
         }},
        {R"({"Inputs":[{"Volume":"0.5"},{"Volume":true},{"PositionMs":"5","SampledAt":7}]})",
         [](const LiveState &s) {
             ASSERT_EQ(s.inputs.size(), 3u);
             EXPECT_EQ(s.inputs[0].volume, 0.5);
             // true is no number, so the second input keeps the default volume of 1.0.
             EXPECT_EQ(s.inputs[1].volume, 1.0);
             EXPECT_EQ(s.inputs[2].positionMs, std::nullopt); // a plain JSON number only
             EXPECT_EQ(s.inputs[2].sampledAt, 7.0);
         }},
        {R"({"MasterVolume":80.9})", [](const LiveState &s) { EXPECT_EQ(s.masterVolume, 80); }},
        {R"({"MasterVolume":"75"})", [](const LiveState &s) { EXPECT_EQ(s.masterVolume, 75); }},
        {R"({"MasterVolume":"x"})", [](const LiveState &s) { EXPECT_EQ(s.masterVolume, 100); }},
        {R"({"MasterVolume":1e300,"EventSeq":-1e300})",
         [](const LiveState &s) {
             // 1e300 and -1e300 do not fit the integer fields, so they fall back to the defaults
             // of 100 and 0.
             EXPECT_EQ(s.masterVolume, 100);
             EXPECT_EQ(s.eventSeq, 0);
         }},
        {R"({"EventSeq":"12"})", [](const LiveState &s) { EXPECT_EQ(s.eventSeq, 0); }},
        {R"({"EventSeq":12.7})", [](const LiveState &s) { EXPECT_EQ(s.eventSeq, 12); }},
        {R"({"Inputs":[1]})", [](const LiveState &s) { EXPECT_TRUE(s.inputs.empty()); }},
        // One unreadable element no longer costs the readable ones.
        {R"({"Inputs":[{"Overlay":true},1,{"Muted":true}],"LiveStreams":[0,"x",3]})",
         [](const LiveState &s) {
             ASSERT_EQ(s.inputs.size(), 2u);
             EXPECT_TRUE(s.inputs[0].overlay);
             EXPECT_TRUE(s.inputs[1].muted);
             // The string "x" is dropped from LiveStreams just as the number 1 is dropped from
             // Inputs, and the neighbouring elements keep their order.
             EXPECT_EQ(s.liveStreams, (std::vector<std::int64_t>{0, 3}));
         }},
        {R"({"Program":5,"Preview":[]})",
         [](const LiveState &s) {
             // A deck that is not an object reads as the default deck, and the rest of the state
             // is still read.
             EXPECT_EQ(s.program, LiveDeck());
             EXPECT_EQ(s.preview, LiveDeck());
         }},
        {R"({"ExtraAuxActive":["nope"]})",
         [](const LiveState &s) { EXPECT_EQ(s.extraAuxActive, std::vector<Uuid>{}); }},
        {R"({"ExtraAuxActive":["nope","BBBBBBBB-0000-0000-0000-000000000002"," cccccccc-0000-0000-0000-000000000003"]})",
         [](const LiveState &s) { EXPECT_EQ(s.extraAuxActive, std::vector<Uuid>{b}); }},
        {R"({"ExtraAuxActive":"bbbbbbbb-0000-0000-0000-000000000002"})",
         [](const LiveState &s) { EXPECT_EQ(s.extraAuxActive, std::nullopt); }},
        {R"({"ExtraAuxActive":["bbbbbbbb-0000-0000-0000-000000000002",1]})",
         [](const LiveState &s) { EXPECT_EQ(s.extraAuxActive, std::nullopt); }},
        {R"({"SelectedId":"{BBBBBBBB-0000-0000-0000-000000000002}","StreamOwner":"x","ProgramTestCard":1})",
         [](const LiveState &s) {
             // SelectedId accepts braces and upper-case hex. An unreadable StreamOwner becomes
             // unset, and the number 1 is not taken as a boolean for ProgramTestCard.
             EXPECT_EQ(s.selectedId, b);
             EXPECT_EQ(s.streamOwner, std::nullopt);
             EXPECT_EQ(s.programTestCard, std::nullopt);
         }},
        {R"({"Composition":7,"ProgramTestCard":true})",
         [](const LiveState &s) {
             EXPECT_EQ(s.composition, std::nullopt);
             EXPECT_EQ(s.programTestCard, true);
         }},
        {R"({"Composition":{},"FadedToBlack":1,"Recording":true})",
         [](const LiveState &s) {
             // An empty object gives a default composition, unlike the number 7 above, which left
             // it unset. FadedToBlack stays false because 1 is not a boolean.
             EXPECT_EQ(s.composition, LiveComposition());
             EXPECT_FALSE(s.fadedToBlack);
             EXPECT_TRUE(s.recording);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        c.check(read(c.body));
    }
    // A top level that is not an object throws, while the faults inside fields above were all
    // absorbed.
    EXPECT_THROW(read("[]"), JsonDecodeError);
    EXPECT_THROW(read("\"x\""), JsonDecodeError);
}

TEST(LiveState, MissingIdsBecomeFreshRandomIds) {
    // Neither the missing ItemId nor the unreadable LayerId "zz" fails the read. Each gets a new
    // random id, so two reads of the same text differ.
    const LiveState first = read(R"({"Inputs":[{}],"Timers":[{"LayerId":"zz"}]})");
    const LiveState second = read(R"({"Inputs":[{}],"Timers":[{"LayerId":"zz"}]})");
    EXPECT_NE(first.inputs[0].itemId, second.inputs[0].itemId);
    EXPECT_NE(first.timers[0].layerId, second.timers[0].layerId);
    EXPECT_FALSE(first.inputs[0].itemId.isNil());
}

TEST(LiveState, WritesAndReadsBackAFullState) {
    const LiveState state = busyState();
    const std::string text = write(state);
    EXPECT_EQ(read(text), state);
    // The fraction of 1500.25 must survive writing, not be rounded away.
    EXPECT_NE(text.find(R"("PositionMs":1500.25)"), std::string::npos);
    EXPECT_NE(text.find(R"("ExtraAuxActive":["bbbbbbbb-0000-0000-0000-000000000002"])"), std::string::npos);
    EXPECT_NE(text.find(R"("ProgramTestCard":false)"), std::string::npos);
    // Composition is written after EventSeq, the last of the fixed keys.
    EXPECT_LT(text.find("\"EventSeq\""), text.find("\"Composition\""));

    LiveState emptyAux;
    emptyAux.extraAuxActive = std::vector<Uuid>{};
    // An engaged empty list is written as [], which keeps it apart from unset, which is left out.
    EXPECT_NE(write(emptyAux).find(R"("ExtraAuxActive":[])"), std::string::npos);

    LiveState withNan = state;
    withNan.program.positionMs = std::nan("");
    // Positions compare as doubles, so a NaN position makes a state unequal even to itself.
    EXPECT_NE(withNan, withNan);
}

TEST(LiveState, SignatureIgnoresRunningClocksOnly) {
    const LiveState base = busyState();
    const std::string signature = base.signature();
    ASSERT_FALSE(signature.empty());
    struct Case {
        const char *change;
        std::function<void(LiveState &)> apply;
        bool same;
    };
    // Capture time, deck and input positions, sampled times and the grid layer clocks leave the
    // signature alone. A timer counts only in whole seconds. An ending transition, either sequence
    // counter, and any flag, volume or item change alter the signature.
    const Case cases[] = {
        {"capture time", [](LiveState &s) { s.at = 5000; }, true},
        {"deck positions",
         [](LiveState &s) {
             s.program.positionMs = 9999;
             s.preview.sampledAt = 1;
         },
         true},
        {"input positions",
         [](LiveState &s) {
             s.inputs[0].positionMs.reset();
             s.inputs[0].sampledAt = 5.0;
         },
         true},
        {"grid clocks",
         [](LiveState &s) {
             auto &layer = s.composition->layers[0];
             layer.positionMs = 1;
             layer.sampledAt = 2;
             layer.startedAt = 3;
             layer.transitionAt = 4.0;
         },
         true},
        {"timer within the same second",
         [](LiveState &s) {
             s.timers[0].elapsedMs = 1499;
             s.timers[0].sampledAt = 7;
         },
         true},
        {"timer into the next second", [](LiveState &s) { s.timers[0].elapsedMs = 1600; }, false},
        {"grid transition ends", [](LiveState &s) { s.composition->layers[0].transitionAt.reset(); }, false},
        {"grid sequence", [](LiveState &s) { s.composition->seq = 5; }, false},
        {"event sequence", [](LiveState &s) { s.eventSeq = 10; }, false},
        {"deck playing", [](LiveState &s) { s.program.playing = false; }, false},
        {"input volume", [](LiveState &s) { s.inputs[0].volume = 0.6; }, false},
        {"master volume", [](LiveState &s) { s.masterVolume = 81; }, false},
        {"grid item", [](LiveState &s) { s.composition->layers[1].itemId = a; }, false},
    };
    for (const auto &c : cases) {
        LiveState changed = base;
        c.apply(changed);
        EXPECT_EQ(changed.signature() == signature, c.same) << c.change;
    }
    // Timers count whole seconds, halves away from zero.
    const auto timerSignature = [](double ms) {
        LiveState s;
        LiveTimer timer(a);
        timer.elapsedMs = ms;
        s.timers.push_back(timer);
        return s.signature();
    };
    // Rounding halves away from zero, 1000 and 1499 both count as 1 s, while 1400 counts as 1 and
    // 1600 as 2.
    EXPECT_EQ(timerSignature(1000), timerSignature(1499));
    EXPECT_NE(timerSignature(1400), timerSignature(1600));
    // 500 rounds up to 1 like 1000, while 499 rounds down to 0.
    EXPECT_EQ(timerSignature(500), timerSignature(1000));
    EXPECT_NE(timerSignature(499), timerSignature(500));
}

TEST(LiveState, OnAirKeyNamesProgramPreviewBlackOverlaysAndGrid) {
    // The key joins program, preview, fade to black as 0 or 1, and the overlay ids with |, using -
    // for an empty deck. A composition adds a c: part even when it has no layers.
    EXPECT_EQ(LiveState().onAirKey(), "-|-|0|");
    LiveState grid;
    grid.composition = LiveComposition();
    EXPECT_EQ(grid.onAirKey(), "-|-|0||c:");

    LiveState state;
    state.program.itemId = a;
    state.program.idle = true; // an idle program names nothing
    state.preview.itemId = b;
    state.preview.idle = true; // the preview's idle flag is not consulted
    state.fadedToBlack = true;
    // The overlays are added as b then a, yet the key below lists a before b, so the order of
    // inputs does not decide the order in the key.
    for (const Uuid &overlay : {b, a}) {
        LiveInput input(overlay);
        input.overlay = true;
        state.inputs.push_back(input);
    }
    state.inputs.push_back(LiveInput(c)); // not an overlay
    EXPECT_EQ(state.onAirKey(), "-|" + b.toString() + "|1|" + a.toString() + "," + b.toString());

    state.program.idle = false;
    LiveComposition live;
    LiveLayer playing(a);
    playing.columnId = b;
    playing.itemId = c;
    LiveLayer noColumn(b);
    noColumn.itemId = c;
    live.layers = {playing, noColumn};
    state.composition = live;
    // Each grid layer is written as its layer id, =, and its item id, but a layer without a column
    // writes - in place of its item.
    EXPECT_EQ(state.onAirKey(), a.toString() + "|" + b.toString() + "|1|" + a.toString() + "," + b.toString() +
                                    "|c:" + a.toString() + "=" + c.toString() + "," + b.toString() + "=-");
}

TEST(LiveInput, IsDefaultOnlyWhenEveryFlagRests) {
    struct Case {
        const char *name;
        std::function<void(LiveInput &)> apply;
        bool isDefault;
    };
    // Position does not matter. Volume counts as 1 within a small tolerance, so 1.00009 passes
    // while 0.9998 does not. A NaN volume fails the comparison and so is not default.
    const Case cases[] = {
        {"fresh", [](LiveInput &) {}, true},
        {"position only", [](LiveInput &i) { i.positionMs = 5.0; }, true},
        {"volume within tolerance", [](LiveInput &i) { i.volume = 1.00009; }, true},
        {"volume off", [](LiveInput &i) { i.volume = 0.9998; }, false},
        {"overlay", [](LiveInput &i) { i.overlay = true; }, false},
        {"audio on", [](LiveInput &i) { i.audioOn = true; }, false},
        {"muted", [](LiveInput &i) { i.muted = true; }, false},
        {"playing", [](LiveInput &i) { i.playing = true; }, false},
        {"NaN volume", [](LiveInput &i) { i.volume = std::nan(""); }, false},
    };
    for (const auto &c : cases) {
        LiveInput input(a);
        c.apply(input);
        EXPECT_EQ(input.isDefault(), c.isDefault) << c.name;
    }
}
