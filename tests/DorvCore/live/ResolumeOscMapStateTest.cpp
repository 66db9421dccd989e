/*
 * Checks how the OSC map renders a composition snapshot as outgoing messages, trims repeats, and
 * answers queries. A fixed two-layer, three-column snapshot is rendered by state. The result is
 * then fed again and again through changes with one shared SentMessages record, so each
 * expectation there depends on what the earlier calls stored. Queries are checked with answer and
 * answerCount against a single fresh rendering.
 */
#include "DorvCore/live/ResolumeOscMap.h"

#include "DorvCore/composition/CompositionApiSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace dorv;
namespace Map = ResolumeOscMap;
using Kind = CompositionCommandKind;

namespace {

OscMessage msg(std::string address, std::vector<OscValue> args = {}) {
    return {std::move(address), std::move(args)};
}

// Value-initialises the command, so every field other than kind, layer and column keeps its
// default; expected commands can then be compared whole.
CompositionCommand cmd(Kind kind, std::optional<std::string> layer = std::nullopt,
                       std::optional<std::string> column = std::nullopt) {
    CompositionCommand c{};
    c.kind = kind;
    c.layer = std::move(layer);
    c.column = std::move(column);
    return c;
}
// relative holds the operator character read from a leading string argument; leaving it unset
// means an absolute value.
CompositionCommand withValue(CompositionCommand c, double value, std::optional<char> relative = std::nullopt) {
    c.value = value;
    c.relative = relative;
    return c;
}
CompositionCommand withOn(CompositionCommand c, std::optional<bool> on) {
    c.on = on;
    return c;
}
CompositionCommand withTab(CompositionCommand c, std::string tab) {
    c.tab = std::move(tab);
    return c;
}

OscInput command(CompositionCommand c) {
    return OscInput::makeCommand(std::move(c));
}
OscInput ignored(std::string_view reason) {
    return OscInput::ignored(std::string(reason));
}

// connected marks the cell whose clip plays. The expected grid below shows state reporting such a
// cell as 3, an unconnected cell as 1 and a missing cell as 0.
CompositionApiCell cell(int column, std::string name, bool connected) {
    CompositionApiCell c;
    c.column = column;
    c.name = std::move(name);
    c.connected = connected;
    return c;
}

CompositionApiColumn column(int number, std::string name) {
    CompositionApiColumn c;
    c.number = number;
    c.name = std::move(name);
    return c;
}

// Two layers and three columns; layer 1 plays the clip of column 3 and has a cell in column 1.
CompositionApiSnapshot snapshot() {
    CompositionApiSnapshot s;
    s.master = 80;
    s.column = 3;
    s.columns = {column(1, "A"), column(2, "B"), column(3, "C")};
    CompositionApiLayer one;
    one.number = 1;
    one.opacity = 50;
    one.volume = 100;
    one.bypass = true;
    // transitionMs 2500 and 20000 render as 0.25 and 1, so durations are divided by 10000 ms.
    one.transitionMs = 2500;
    // positionMs 1500 of durationMs 6000 renders as position 0.25, for both the layer and its
    // playing clip.
    one.positionMs = 1500;
    one.durationMs = 6000;
    one.cells = {cell(1, "um", false), cell(3, "três", true)};
    CompositionApiLayer two;
    two.number = 2;
    two.opacity = 100;
    two.volume = 25;
    // Layer two has no cells, so it gets only a bare position of 0 and no clip transport messages.
    two.solo = true;
    two.transitionMs = 20000;
    s.layers = {one, two};
    return s;
}

OscMessage i(const std::string &address, int value) {
    return msg(address, {OscValue::Int(value)});
}
// Narrows to float first so the expected argument equals the Float that state produces exactly;
// 0.8, for example, has no exact float.
OscMessage f(const std::string &address, double value) {
    return msg(address, {OscValue::Float(float(value))});
}
OscMessage s(const std::string &address, std::string value) {
    return msg(address, {OscValue::String(value)});
}

const std::string L1 = "/composition/layers/1/";
const std::string L2 = "/composition/layers/2/";

} // namespace

TEST(ResolumeOscMap, StateRendersTheWholeGridInOrder) {
    // Expected order: the grid layer by layer, clip by clip, each layer's playing-clip duration
    // and positions after its clips, then the columns, then per-layer levels, then the master
    // twice. Levels are percentages over 100: opacity 50 gives 0.5 and volume 25 gives 0.25.
    // Column 3 is connected and reports 3; column 1, holding layer 1's unconnected cell, reports
    // 1.
    const std::vector<OscMessage> expected{
        i(L1 + "clips/1/connected", 1),
        s(L1 + "clips/1/name", "um"),
        i(L1 + "clips/2/connected", 0),
        s(L1 + "clips/2/name", ""),
        i(L1 + "clips/3/connected", 3),
        s(L1 + "clips/3/name", "três"),
        f(L1 + "clips/3/transport/position/behaviour/duration", 6000.0 / 1000.0 / 604800.0),
        f(L1 + "position", 0.25),
        f(L1 + "clips/3/transport/position", 0.25),
        i(L2 + "clips/1/connected", 0),
        s(L2 + "clips/1/name", ""),
        i(L2 + "clips/2/connected", 0),
        s(L2 + "clips/2/name", ""),
        i(L2 + "clips/3/connected", 0),
        s(L2 + "clips/3/name", ""),
        f(L2 + "position", 0),
        i("/composition/columns/1/connected", 1),
        s("/composition/columns/1/name", "A"),
        i("/composition/columns/2/connected", 0),
        s("/composition/columns/2/name", "B"),
        i("/composition/columns/3/connected", 3),
        s("/composition/columns/3/name", "C"),
        f(L1 + "video/opacity", 0.5),
        f(L1 + "audio/volume", 1),
        i(L1 + "bypassed", 1),
        i(L1 + "solo", 0),
        f(L1 + "transition/duration", 0.25),
        f(L2 + "video/opacity", 1),
        f(L2 + "audio/volume", 0.25),
        i(L2 + "bypassed", 0),
        i(L2 + "solo", 1),
        f(L2 + "transition/duration", 1),
        f("/composition/master", 0.8),
        f("/composition/video/opacity", 0.8),
    };
    EXPECT_EQ(Map::state(snapshot()), expected);

    // With no layers or columns only the two master messages remain; master 100 gives 1.
    CompositionApiSnapshot bare;
    bare.master = 100;
    EXPECT_EQ(Map::state(bare),
              (std::vector<OscMessage>{f("/composition/master", 1), f("/composition/video/opacity", 1)}));
}

TEST(ResolumeOscMap, ChangesSendsDifferencesPlayingPositionsAndVanishedAddresses) {
    // The record holds the last message sent per address and is shared by every changes call
    // below, so each expectation depends on the calls before it.
    Map::SentMessages sent;
    const auto full = Map::state(snapshot());
    // Against an empty record everything is new, so the whole state is returned and stored.
    EXPECT_EQ(Map::changes(full, sent), full);
    EXPECT_EQ(sent.size(), full.size());

    // Nothing changed: only the playing layer's positions go out again.
    EXPECT_EQ(Map::changes(full, sent),
              (std::vector<OscMessage>{f(L1 + "position", 0.25), f(L1 + "clips/3/transport/position", 0.25)}));

    auto louder = snapshot();
    // layers[1] is layer 2; volume 50 becomes 0.5, the only changed value, sent after the
    // positions.
    louder.layers[1].volume = 50;
    EXPECT_EQ(Map::changes(Map::state(louder), sent),
              (std::vector<OscMessage>{f(L1 + "position", 0.25), f(L1 + "clips/3/transport/position", 0.25),
                                       f(L2 + "audio/volume", 0.5)}));

    // The same messages in another order are compared by address, not by place.
    auto reversed = Map::state(louder);
    std::reverse(reversed.begin(), reversed.end());
    // Output follows the order of the input, so the positions come out reversed. The volume is not
    // resent because the record already holds 0.5.
    EXPECT_EQ(Map::changes(reversed, sent),
              (std::vector<OscMessage>{f(L1 + "clips/3/transport/position", 0.25), f(L1 + "position", 0.25)}));
    EXPECT_EQ(Map::changes(Map::state(louder), sent),
              (std::vector<OscMessage>{f(L1 + "position", 0.25), f(L1 + "clips/3/transport/position", 0.25)}));

    // The tab in view loses its third column: its cells and the column are cleared, cells first.
    auto fewer = louder;
    fewer.columns.pop_back();
    // With no column connected, no layer plays, so the expected result below holds no positions at
    // all.
    fewer.column = 0;
    const auto reduced = Map::state(fewer);
    EXPECT_EQ(Map::changes(reduced, sent), (std::vector<OscMessage>{
                                               i(L1 + "clips/3/connected", 0),
                                               s(L1 + "clips/3/name", ""),
                                               i(L2 + "clips/3/connected", 0),
                                               s(L2 + "clips/3/name", ""),
                                               i("/composition/columns/3/connected", 0),
                                               s("/composition/columns/3/name", ""),
                                           }));
    // Afterwards the record equals the new state exactly. Vanished addresses without a cleared
    // form, such as clip 3's transport position and duration, are dropped without any message.
    EXPECT_EQ(sent.size(), reduced.size());
    for (const auto &message : reduced) {
        // ASSERT ends the test before the dereference below when find returns null for a missing
        // address.
        ASSERT_NE(sent.find(message.address), nullptr);
        EXPECT_EQ(*sent.find(message.address), message);
    }
}

TEST(ResolumeOscMap, AnswersQueriesWithWildcards) {
    const auto fresh = Map::state(snapshot());
    struct Case {
        const char *query;
        std::vector<OscMessage> expected;
    };
    // A '*' stands for exactly one whole segment. Wildcard results leave out empty cells and the
    // position of the layer that plays nothing, so layer 2's position and clips reporting 0 are
    // absent. All three columns still come back, column 2 included at 0. In '1*' the star is
    // literal, so it matches nothing.
    const Case cases[] = {
        {"/composition/master", {f("/composition/master", 0.8)}},
        {"/composition/nothing", {}},
        {"/composition/layers/*/video/opacity", {f(L1 + "video/opacity", 0.5), f(L2 + "video/opacity", 1)}},
        {"/composition/layers/1/clips/*/name", {s(L1 + "clips/1/name", "um"), s(L1 + "clips/3/name", "três")}},
        {"/composition/layers/*/position", {f(L1 + "position", 0.25)}},
        {"/composition/layers/*/clips/*/connected", {i(L1 + "clips/1/connected", 1), i(L1 + "clips/3/connected", 3)}},
        {"/composition/columns/*/connected",
         {i("/composition/columns/1/connected", 1), i("/composition/columns/2/connected", 0),
          i("/composition/columns/3/connected", 3)}},
        // An exact query is answered even for an empty cell.
        {"/composition/layers/2/clips/1/name", {s(L2 + "clips/1/name", "")}},
        {"/composition/layers/1*/position", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Map::answer(c.query, fresh), c.expected) << c.query;
        // answerCount must agree with the size of answer for every query.
        EXPECT_EQ(Map::answerCount(c.query, fresh), c.expected.size()) << c.query;
    }
}
