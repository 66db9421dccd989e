/*
 * Checks the helpers of CompositionApiState that work on a snapshot. Levels become percents and
 * times become whole milliseconds, both clamped. Snapshots are read from loose JSON, and their XML
 * element is checked for shape and escaping, the second against xmllint. Tests cover tally digits
 * per input and the one-pass tally that must agree with them, then the active and preview inputs.
 * The last test covers the ordered activator lines built from a snapshot.
 */
#include "DorvCore/composition/CompositionApiState.h"
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/wire/XmlOut.h"

#include "core/ProcessRun.h"
#include "core/RequiredTool.h"

#include <gtest/gtest.h>

#include <limits>

using namespace dorv;
namespace State = CompositionApiState;

namespace {

CompositionApiCell cell(std::int64_t column, std::int64_t input, bool connected = false) {
    CompositionApiCell c;
    c.column = column;
    c.input = input;
    c.connected = connected;
    return c;
}

CompositionApiLayer layer(std::int64_t number, std::vector<CompositionApiCell> cells = {}) {
    CompositionApiLayer l;
    l.number = number;
    l.cells = std::move(cells);
    return l;
}

// Two inputs, one layer with cells in columns 1 and 2; input 2 plays on air, the selection is cell (1, 1).
CompositionApiSnapshot sample() {
    CompositionApiSnapshot s;
    s.enabled = true;
    s.column = 2;
    s.selectedLayer = 1;
    s.selectedColumn = 1;
    s.columns = {{1, "c1", "Coluna 1"}, {2, "c2", "Coluna 2"}};
    auto l = layer(1, {cell(1, 1), cell(2, 2, true)});
    l.visible = true;
    l.opacity = 40;
    // Input 2 plays on layer 1, whose clip is column 2, so input 2 is on air and input 1, in the
    // selected cell (1, 1), is in preview.
    l.input = 2;
    l.clip = 2;
    l.state = "Running";
    s.layers = {l};
    return s;
}

std::string text(const ApiNode &node) {
    XmlOut out;
    node.write(out);
    return out.text();
}

} // namespace

TEST(CompositionApiState, Conversions) {
    struct Case {
        double level;
        std::int64_t percent;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Out-of-range levels are clamped to 0 to 100, NaN reads 0, and halves round to even: 12.5
    // gives 12 and 37.5 gives 38.
    for (auto c : {Case{0.5, 50}, Case{1.7, 100}, Case{-0.2, 0}, Case{0.125, 12}, Case{0.375, 38}, Case{nan, 0}})
        EXPECT_EQ(State::percent(c.level), c.percent) << c.level;
    EXPECT_EQ(State::ms(1234.9), 1234);
    EXPECT_EQ(State::ms(-1), 0);
    EXPECT_EQ(State::ms(nan), 0);
    // Huge times stop at 9e15, which is within std::int64_t.
    EXPECT_EQ(State::ms(1e300), 9000000000000000);
    // Keys are the id in lowercase with hyphens.
    EXPECT_EQ(State::key(*Uuid::parse("0A1B2C3D-4E5F-4789-ABCD-EF0123456789")), "0a1b2c3d-4e5f-4789-abcd-ef0123456789");
}

TEST(CompositionApiState, SnapshotReadsTolerantly) {
    auto empty = CompositionApiSnapshot::fromJson(DotNetJson::parse("{}"));
    EXPECT_EQ(empty, CompositionApiSnapshot{});
    EXPECT_EQ(empty.master, 100);
    EXPECT_EQ(empty.tab, 1);
    EXPECT_FALSE(empty.tabs);
    auto read = CompositionApiSnapshot::fromJson(
        DotNetJson::parse(R"({"Layers":[{"Number":3},{"Opacity":"45"},{"Opacity":45.9},7],"Tabs":[{"OnAir":true}]})"));
    ASSERT_EQ(read.layers.size(), 3u);
    EXPECT_EQ(read.layers[0].opacity, 100);
    EXPECT_EQ(read.layers[0].volume, 100);
    EXPECT_EQ(read.layers[0].blend, "Alpha");
    EXPECT_EQ(read.layers[0].transition, "Fade");
    EXPECT_EQ(read.layers[0].autopilot, "Off");
    EXPECT_EQ(read.layers[0].state, "Empty");
    EXPECT_EQ(read.layers[1].opacity, 45);
    EXPECT_EQ(read.layers[2].opacity, 45);
    ASSERT_TRUE(read.tabs);
    EXPECT_TRUE((*read.tabs)[0].onAir);
}

TEST(CompositionApiState, XmlElementShape) {
    EXPECT_FALSE(State::xml(nullptr));
    CompositionApiSnapshot plain;
    auto colored = layer(1, {cell(1, 1), cell(2, 2), cell(3, 3)});
    colored.cells[1].color = "";
    colored.cells[2].color = "#E53935";
    plain.layers = {colored};
    auto node = *State::xml(&plain);
    // Without tabs the element has 5 attributes; a clip's colour attribute appears only when it is
    // non-empty, placed before `connected`.
    EXPECT_EQ(node.attrs.size(), 5u);
    ASSERT_EQ(node.children.size(), 1u);
    const auto &clips = node.children[0].children;
    EXPECT_EQ(clips[0].attrs.size(), 7u);
    EXPECT_EQ(clips[1].attrs.size(), 7u);
    ASSERT_EQ(clips[2].attrs.size(), 8u);
    EXPECT_EQ(clips[2].attrs[6], (std::pair<std::string, std::string>{"color", "#E53935"}));
    EXPECT_EQ(clips[2].attrs[7].first, "connected");

    auto withTabs = sample();
    withTabs.tab = 2;
    withTabs.tabs = std::vector<CompositionApiTab>{{1, "t1", "Aba 1", false}, {2, "t2", "Palco", true}};
    auto tabbed = *State::xml(&withTabs);
    // With a tab list the `tab` attribute comes last, and the children are the tabs, then the
    // columns, then the layers, so index 4 is the layer.
    EXPECT_EQ(tabbed.attrs.back(), (std::pair<std::string, std::string>{"tab", "2"}));
    EXPECT_EQ(tabbed.children[0].name, "tab");
    EXPECT_EQ(tabbed.children[2].name, "column");
    // Booleans are written as True and False.
    EXPECT_EQ(text(tabbed.children[1]), R"(<tab number="2" key="t2" name="Palco" onAir="True" />)");
    const std::string layerTag =
        R"(<layer number="1" key="" name="" opacity="40" volume="100" blend="Alpha" bypass="False" solo="False" )"
        R"(locked="False" ignoreColumnTrigger="False" transition="Fade" transitionMs="0" autopilot="Off" )"
        R"(clip="2" input="2" state="Running" position="0" duration="0" remaining="0" warning="False">)";
    EXPECT_EQ(text(tabbed.children[4]).substr(0, layerTag.size()), layerTag);
}

TEST(CompositionApiState, XmlParsesWithAnIndependentParser) {
    DORV_NEEDS_TOOL(test::haveProgram("xmllint"), "xmllint");
    auto snapshot = sample();
    // Quotes, ampersands, angle brackets, a tab, CR LF and a control byte must still give
    // well-formed XML. Reading the tab and line breaks back exactly means they were written as
    // character references, since XML turns literal ones in attributes into spaces.
    snapshot.tabs = std::vector<CompositionApiTab>{{1, "t1", "Aba \"1\" <&>", true}};
    snapshot.layers[0].name = "Fundo & frente\t<1>\r\n\"x\"";
    snapshot.layers[0].cells[0].name = "clip 'a' \x01";
    snapshot.layers[0].cells[0].color = "#E53935";
    std::string document = text(*State::xml(&snapshot));
    auto lint = test::runProcess({"xmllint", "--noout", "-"}, document);
    EXPECT_EQ(lint.exitCode, 0) << lint.err << document;
    auto name = test::runProcess({"xmllint", "--xpath", "string(/composition/layer/@name)", "-"}, document);
    EXPECT_EQ(name.out, "Fundo & frente\t<1>\r\n\"x\"\n"); // xmllint ends its answer with a line break
    auto colour = test::runProcess({"xmllint", "--xpath", "string(/composition/layer/clip[1]/@color)", "-"}, document);
    EXPECT_EQ(colour.out, "#E53935\n");
    auto count = test::runProcess({"xmllint", "--xpath", "count(/composition/*)", "-"}, document);
    EXPECT_EQ(count.out, "4\n"); // one tab, two columns, one layer
}

TEST(CompositionApiState, TallyDigits) {
    auto s = sample();
    // 1 means on air (program), 2 means in the selected cell (preview), 0 means neither.
    EXPECT_EQ(State::tallyDigit(s, 2), 1);
    EXPECT_EQ(State::tallyDigit(s, 1), 2);
    EXPECT_EQ(State::tallyDigit(s, 0), 0);
    // One digit per input from 1 to the count: a count of 3 gives "210", a count of 0 gives "".
    EXPECT_EQ(State::tally(s, 3), "210");
    EXPECT_EQ(State::tally(s, 0), "");
    s.layers[0].cells[0].input = 2; // on air and in the selected cell: program wins
    EXPECT_EQ(State::tallyDigit(s, 2), 1);
    s.master = 0;
    // A master of 0 takes input 2 off air, leaving its preview.
    EXPECT_EQ(State::tallyDigit(s, 2), 2);
    s.master = 100;
    s.layers[0].input = 0;
    s.layers[0].outgoingInput = 2; // still fading out
    // An input still fading out counts as on air.
    EXPECT_EQ(State::tallyDigit(s, 2), 1);
    s.layers[0].visible = false;
    // A layer that is not visible puts nothing on air.
    EXPECT_EQ(State::tallyDigit(s, 2), 2);
}

// tally computes every digit in one pass; it must give tallyDigit's answer for each input, also where
// program and preview meet, for inputs beyond the count and for numbers below 1.
TEST(CompositionApiState, TallyAgreesWithTheDigitOfEachInput) {
    std::vector<CompositionApiSnapshot> cases(5, sample());
    cases[1].layers[0].cells[0].input = 2; // the input on air is also in the selected cell
    cases[2].master = 0;
    cases[3].layers[0].outgoingInput = 4;
    cases[3].layers[0].cells.push_back(cell(1, 5)); // a second cell of the selected column, beyond 4
    cases[3].layers[0].cells.push_back(cell(1, -1));
    // Layer number 1 appears twice, and only the first layer with that number counts.
    cases[4].layers.push_back(layer(1, {cell(1, 3)})); // a repeated layer number: the first one counts
    cases[4].layers.back().visible = true;
    cases[4].layers.back().input = 4;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::string digits;
        for (std::int64_t n = 1; n <= 4; ++n)
            digits += char('0' + State::tallyDigit(cases[c], n));
        EXPECT_EQ(State::tally(cases[c], 4), digits) << "case " << c;
    }
}

TEST(CompositionApiState, ActiveAndPreviewInputs) {
    auto s = sample();
    auto top = layer(2);
    top.input = 5;
    top.visible = true;
    top.opacity = 100;
    s.layers.push_back(top);
    // Layer 2 gives input 5 while its opacity is above 0; at 0 the answer falls to layer 1's input
    // 2, and with master 0 nothing is active.
    EXPECT_EQ(State::activeInput(s), 5);
    s.layers[1].opacity = 0;
    EXPECT_EQ(State::activeInput(s), 2);
    s.master = 0;
    EXPECT_EQ(State::activeInput(s), 0);
    EXPECT_EQ(State::previewInput(s), 1);
    s.selectedLayer = 9;
    // With no layer 9, there is no preview.
    EXPECT_EQ(State::previewInput(s), 0);
    EXPECT_FALSE(State::layerOf(s, 0));
    EXPECT_EQ(State::layerOf(s, 2)->input, 5);
}

TEST(CompositionApiState, ActivatorsInTheirOrder) {
    auto s = sample();
    // Lines are per input (Input, InputPreview, InputPlaying), then per layer and column, then per
    // column, then per layer. For example, "LayerClip 1 2" is 1 because layer 1 plays column 2.
    auto lines = State::activators(s, 2);
    std::vector<State::Activator> expected{
        {"Input 1", 0},        {"InputPreview 1", 1}, {"InputPlaying 1", 0}, {"Input 2", 1},  {"InputPreview 2", 0},
        {"InputPlaying 2", 1}, {"LayerClip 1 1", 0},  {"LayerClip 1 2", 1},  {"Column 1", 0}, {"Column 2", 1},
        {"LayerBypass 1", 0},  {"LayerSolo 1", 0},    {"LayerEnding 1", 0},
    };
    EXPECT_EQ(lines, expected);
    s.tabs = std::vector<CompositionApiTab>{{1, "a", "A", false}, {2, "b", "B", true}};
    s.tab = 2;
    auto layerLines = State::layerActivators(s);
    // The last four lines are per tab: Tab is 1 for the tab in view, and TabOnAir follows each
    // tab's onAir.
    std::vector<State::Activator> tail(layerLines.end() - 4, layerLines.end());
    EXPECT_EQ(tail, (std::vector<State::Activator>{{"Tab 1", 0}, {"TabOnAir 1", 0}, {"Tab 2", 1}, {"TabOnAir 2", 1}}));
    // With no inputs, only the layer and tab lines remain.
    EXPECT_EQ(State::activators(s, 0).size(), layerLines.size());
}
