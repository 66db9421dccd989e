/*
 * Checks the inbound side of the OSC map. Each incoming message is mapped to a composition
 * command, a query, or an ignored input that carries one of the map's reason constants, and is
 * compared whole. The file also checks that changes clears vanished addresses in numeric layer,
 * clip and column order. Finally it pins down how segments splits addresses and how match treats
 * the '*' wildcard.
 */
#include "DorvCore/live/ResolumeOscMap.h"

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

CompositionCommand cmd(Kind kind, std::optional<std::string> layer = std::nullopt,
                       std::optional<std::string> column = std::nullopt) {
    CompositionCommand c{};
    c.kind = kind;
    c.layer = std::move(layer);
    c.column = std::move(column);
    return c;
}
CompositionCommand withValue(CompositionCommand c, double value, std::optional<char> relative = std::nullopt) {
    c.value = value;
    c.relative = relative;
    return c;
}
// Leaving on unset is what a '!' argument yields instead of a true or false level.
CompositionCommand withOn(CompositionCommand c, std::optional<bool> on) {
    c.on = on;
    return c;
}
// The deck number travels as text, just as layer and column numbers do.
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

OscMessage i(const std::string &address, int value) {
    return msg(address, {OscValue::Int(value)});
}
OscMessage s(const std::string &address, std::string value) {
    return msg(address, {OscValue::String(value)});
}


} // namespace

// Each case pairs one message with the exact OscInput expected, so the reason string matters as
// much as the command.
TEST(ResolumeOscMap, MapsAddressesToCommandsQueriesAndRefusals) {
    // NaN and infinity check that non-finite numbers are refused as reasonBadValue, both alone and
    // after a relative '+' prefix.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Levels are clamped into 0..1: 1.7 gives 1, -3 gives 0 and true gives 1. A layer's master
    // sets its opacity, while the composition's master and video opacity both map to setMaster.
    // Transition durations are scaled by 10000 and not clamped, so 0.25 gives 2500 and 3 gives
    // 30000. A '*' factor of 2 stays 2. A lone '+' has no value, and 'x' is refused as a bad
    // value.
    struct Case {
        OscMessage message;
        OscInput expected;
    };
    // Layer and column numbers come out as the strings "2" and "3". A button fires on no argument,
    // Null, or any non-zero number including -0.5. A numeric zero of any type or false is
    // reasonZero, and NaN, strings and blobs are reasonBadValue.
    const std::string clip = "/composition/layers/2/clips/3/connect";
    // Segment numbers accept leading zeros, so 05 becomes 5 and 007 becomes 7. They must lie
    // between 1 and the int maximum, so 0, x, +1 and 2147483648 are reasonBadNumber. The action
    // name is checked first: an unknown action behind a bad number reports reasonUnsupported, and
    // connect on a deck is unsupported.
    const Case cases[] = {
        // Buttons.
        {msg(clip, {OscValue::Int(1)}), command(cmd(Kind::triggerClip, "2", "3"))},
        {msg(clip), command(cmd(Kind::triggerClip, "2", "3"))},
        {msg(clip, {OscValue::Null()}), command(cmd(Kind::triggerClip, "2", "3"))},
        {msg(clip, {OscValue::Double(-0.5)}), command(cmd(Kind::triggerClip, "2", "3"))},
        {msg(clip, {OscValue::Int(0)}), ignored(Map::reasonZero)},
        {msg(clip, {OscValue::Int64(0)}), ignored(Map::reasonZero)},
        {msg(clip, {OscValue::Float(0)}), ignored(Map::reasonZero)},
        {msg(clip, {OscValue::Bool(false)}), ignored(Map::reasonZero)},
        {msg(clip, {OscValue::Double(nan)}), ignored(Map::reasonBadValue)},
        {msg(clip, {OscValue::String("1")}), ignored(Map::reasonBadValue)},
        {msg(clip, {OscValue::Blob({1})}), ignored(Map::reasonBadValue)},
        {msg("/composition/layers/1/clips/4/select", {OscValue::Bool(true)}), command(cmd(Kind::selectClip, "1", "4"))},
        {msg("/composition/connectnextcolumn"), command(cmd(Kind::nextColumn))},
        {msg("/composition/connectprevcolumn"), command(cmd(Kind::previousColumn))},
        {msg("/composition/disconnectall"), command(cmd(Kind::ejectAll))},
        {msg("/composition/selectnextdeck"), command(cmd(Kind::nextTab))},
        {msg("/composition/selectprevdeck"), command(cmd(Kind::previousTab))},
        {msg("/composition/columns/5/connect"), command(cmd(Kind::triggerColumn, std::nullopt, "5"))},
        {msg("/composition/columns/05/select"), command(cmd(Kind::selectColumn, std::nullopt, "5"))},
        {msg("/composition/decks/2/select"), command(withTab(cmd(Kind::selectTab), "2"))},
        {msg("/composition/layers/3/connectnextclip"), command(cmd(Kind::layerNextClip, "3"))},
        {msg("/composition/layers/3/connectprevclip"), command(cmd(Kind::layerPreviousClip, "3"))},
        {msg("/composition/layers/3/clear"), command(cmd(Kind::ejectLayer, "3"))},
        {msg("/composition/layers/3/select"), command(cmd(Kind::selectLayer, "3"))},
        // Numbers are compared after names.
        {msg("/composition/layers/0/select"), ignored(Map::reasonBadNumber)},
        {msg("/composition/layers/x/select"), ignored(Map::reasonBadNumber)},
        {msg("/composition/layers/+1/select"), ignored(Map::reasonBadNumber)},
        {msg("/composition/layers/2147483648/select"), ignored(Map::reasonBadNumber)},
        {msg("/composition/layers/x/foo"), ignored(Map::reasonUnsupported)},
        {msg("/composition/layers/1/clips/x/connect"), ignored(Map::reasonBadNumber)},
        {msg("/composition/layers/x/clips/1/foo"), ignored(Map::reasonUnsupported)},
        {msg("/composition/columns/0/connect"), ignored(Map::reasonBadNumber)},
        {msg("/composition/columns/x/foo"), ignored(Map::reasonUnsupported)},
        {msg("/composition/decks/1/connect"), ignored(Map::reasonUnsupported)},
        // Levels.
        {msg("/composition/layers/007/video/opacity", {OscValue::Float(0.5f)}),
         command(withValue(cmd(Kind::setOpacity, "7"), 0.5))},
        {msg("/composition/layers/1/video/opacity", {OscValue::Double(1.7)}),
         command(withValue(cmd(Kind::setOpacity, "1"), 1))},
        {msg("/composition/layers/1/video/opacity", {OscValue::Int(-3)}),
         command(withValue(cmd(Kind::setOpacity, "1"), 0))},
        {msg("/composition/layers/1/master", {OscValue::Bool(true)}),
         command(withValue(cmd(Kind::setOpacity, "1"), 1))},
        {msg("/composition/layers/1/audio/volume", {OscValue::Int64(0)}),
         command(withValue(cmd(Kind::setVolume, "1"), 0))},
        {msg("/composition/layers/1/transition/duration", {OscValue::Double(0.25)}),
         command(withValue(cmd(Kind::setTransition, "1"), 2500))},
        {msg("/composition/layers/1/transition/duration", {OscValue::String("+"), OscValue::Double(0.1)}),
         command(withValue(cmd(Kind::setTransition, "1"), 1000, '+'))},
        {msg("/composition/layers/1/transition/duration", {OscValue::String("-"), OscValue::Double(3)}),
         command(withValue(cmd(Kind::setTransition, "1"), 30000, '-'))},
        {msg("/composition/layers/1/transition/duration", {OscValue::String("*"), OscValue::Int(2)}),
         command(withValue(cmd(Kind::setTransition, "1"), 2, '*'))},
        {msg("/composition/layers/1/transition/duration", {OscValue::String("+")}), ignored(Map::reasonNoValue)},
        {msg("/composition/layers/1/transition/duration", {OscValue::String("x")}), ignored(Map::reasonBadValue)},
        {msg("/composition/layers/1/video/opacity"), ignored(Map::reasonNoValue)},
        {msg("/composition/layers/1/video/opacity", {OscValue::Null()}), ignored(Map::reasonBadValue)},
        {msg("/composition/layers/1/video/opacity", {OscValue::Double(std::numeric_limits<double>::infinity())}),
         ignored(Map::reasonBadValue)},
        {msg("/composition/layers/1/video/opacity", {OscValue::String("+"), OscValue::Float(float(nan))}),
         ignored(Map::reasonBadValue)},
        {msg("/composition/master", {OscValue::Double(0.8)}), command(withValue(cmd(Kind::setMaster), 0.8))},
        {msg("/composition/video/opacity", {OscValue::Double(0.3)}), command(withValue(cmd(Kind::setMaster), 0.3))},
        {msg("/composition/audio/volume", {OscValue::Double(0.3)}), command(withValue(cmd(Kind::setAudioMaster), 0.3))},
        // On/off.
        {msg("/composition/layers/1/bypassed", {OscValue::String("!")}),
         command(withOn(cmd(Kind::setBypass, "1"), {}))},
        {msg("/composition/layers/1/bypassed", {OscValue::Int(2)}), command(withOn(cmd(Kind::setBypass, "1"), true))},
        {msg("/composition/layers/1/solo", {OscValue::Bool(false)}), command(withOn(cmd(Kind::setSolo, "1"), false))},
        {msg("/composition/layers/1/solo", {OscValue::Double(0)}), command(withOn(cmd(Kind::setSolo, "1"), false))},
        {msg("/composition/layers/1/bypassed"), ignored(Map::reasonNoValue)},
        {msg("/composition/layers/1/bypassed", {OscValue::Float(float(nan))}), ignored(Map::reasonBadValue)},
        {msg("/composition/layers/1/bypassed", {OscValue::String("on")}), ignored(Map::reasonBadValue)},
        {msg("/composition/layers/1/bypassed", {OscValue::Null()}), ignored(Map::reasonBadValue)},
        // Queries.
        {msg("?/composition/master", {OscValue::Int(0)}), OscInput::query("/composition/master")},
        {msg("/composition/master", {OscValue::String("?")}), OscInput::query("/composition/master")},
        {msg("/anything", {OscValue::String("?"), OscValue::Int(1)}), OscInput::query("/anything")},
        // Outside the map.
        {msg("/Composition/master", {OscValue::Double(1)}), ignored(Map::reasonUnknown)},
        {msg("composition/master", {OscValue::Double(1)}), ignored(Map::reasonUnknown)},
        {msg("/"), ignored(Map::reasonUnknown)},
        {msg(""), ignored(Map::reasonUnknown)},
        {msg("/composition"), ignored(Map::reasonUnsupported)},
        {msg("/composition/master/", {OscValue::Double(1)}), ignored(Map::reasonUnsupported)},
        {msg("/composition/layers/1/clips/2/connect/x"), ignored(Map::reasonUnsupported)},
        {msg("/composition/layers/1/video/x"), ignored(Map::reasonUnsupported)},
        {msg("/composition/tempo/bpm", {OscValue::Double(1)}), ignored(Map::reasonUnsupported)},
    };
    // On/off takes '!' as an unset on, a non-zero number as true, and zero or false as false;
    // other strings and Null are refused. A leading '?' in the address, or a first argument '?',
    // makes any message a query even outside the map, and further arguments are ignored. Paths are
    // case-sensitive and must start with '/'. Known prefixes with unknown or extra segments, or a
    // trailing slash, are reasonUnsupported; anything else is reasonUnknown.
    for (const auto &c : cases)
        EXPECT_EQ(Map::map(c.message), c.expected) << c.message;
}

TEST(ResolumeOscMap, GoneAddressesAreOrderedByLayerColumnThenColumns) {
    Map::SentMessages sent;
    std::vector<OscMessage> before;
    // The addresses are listed out of order and numbered 9 and 10, so the expected result shows
    // numeric rather than textual sorting.
    for (const char *address :
         {"/composition/columns/10/name", "/composition/layers/10/clips/2/name", "/composition/columns/9/connected",
          "/composition/layers/2/clips/10/connected", "/composition/layers/2/clips/9/name",
          "/composition/layers/2/clips/9/connected", "/composition/other/name", "/composition/layers/1/position"})
        before.push_back(msg(address, {OscValue::Int(1)}));
    // Against the empty record every message is new and is returned in input order.
    EXPECT_EQ(Map::changes(before, sent), before);
    // An empty state makes every address vanish. Those ending in connected are cleared with 0 and
    // those ending in name with an empty string. They are sorted by layer, then clip column with
    // connected before name, then columns, then the rest. layers/1/position has no cleared form
    // and is only dropped.
    EXPECT_EQ(Map::changes({}, sent), (std::vector<OscMessage>{
                                          i("/composition/layers/2/clips/9/connected", 0),
                                          s("/composition/layers/2/clips/9/name", ""),
                                          i("/composition/layers/2/clips/10/connected", 0),
                                          s("/composition/layers/10/clips/2/name", ""),
                                          i("/composition/columns/9/connected", 0),
                                          s("/composition/columns/10/name", ""),
                                          s("/composition/other/name", ""),
                                      }));
    // Vanished addresses leave the record, so it ends empty.
    EXPECT_TRUE(sent.empty());
}

TEST(ResolumeOscMap, MatchAndSegments) {
    // Splits at every '/', keeping the empty leading segment and the empty ones from doubled or
    // trailing slashes; an empty string is one empty segment.
    EXPECT_EQ(Map::segments("/composition/master"), (std::vector<std::string_view>{"", "composition", "master"}));
    EXPECT_EQ(Map::segments("/a//"), (std::vector<std::string_view>{"", "a", "", ""}));
    EXPECT_EQ(Map::segments(""), (std::vector<std::string_view>{""}));
    // Matching goes segment by segment. '*' must cover one whole non-empty segment, the counts
    // must agree, a star inside a segment is literal, and case matters.
    EXPECT_TRUE(Map::match("/a/*/c", "/a/b/c"));
    EXPECT_FALSE(Map::match("/a/*/c", "/a//c"));
    EXPECT_FALSE(Map::match("/a/*", "/a/b/c"));
    EXPECT_FALSE(Map::match("/a/b*", "/a/bc"));
    EXPECT_TRUE(Map::match("/a/b*", "/a/b*"));
    EXPECT_TRUE(Map::match("*", "x"));
    EXPECT_FALSE(Map::match("/A/b", "/a/b"));
    // Pins the layer action table at ten entries, so adding or removing one must be reflected
    // here.
    EXPECT_EQ(Map::layerActions().size(), 10u);
}
