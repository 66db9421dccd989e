/*
 * Drives CompositionApi::tryRun and fromFunction with named string parameters and checks what each
 * function turns into: either a call recorded by RecordingControl or a refusal text. The fixture's
 * answer helper folds both outcomes into one string, so each case compares a single expected
 * value. When the call fills `result`, that refusal is used; otherwise the answer is the control's
 * last recorded call. Cases cover value scaling and clamping, parameter lookup, the functions
 * answered only while the grid is enabled, and the function tables.
 */
#include "DorvCore/composition/CompositionApi.h"

#include "GridFixture.h"
#include "RecordingControl.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// Two layers and two tabs of four columns each, with the second tab shown, so column numbers in
// API calls count from the fifth grid column.
struct Api : ::testing::Test {
    RecordingControl control;

    void SetUp() override {
        control.grid = makeGrid(2, 0);
        auto tabs = makeTabs(*control.grid, {4, 4});
        control.shownTab = tabs[1]->id;
    }

    // True when handled; `result` receives what the call answered.
    bool call(std::string_view name, ApiParams params, std::optional<std::string> &result) {
        return CompositionApi::tryRun(control, name, params, SyncEventCause::api, result);
    }
    // Fails the test when tryRun reports the function as unhandled; a filled `result` is a
    // refusal, otherwise the answer is the last recorded call.
    std::string answer(std::string_view name, ApiParams params) {
        std::optional<std::string> result;
        EXPECT_TRUE(call(name, std::move(params), result)) << name;
        return result ? *result : control.last();
    }
};

} // namespace

TEST_F(Api, FunctionsBecomeCommands) {
    struct Case {
        std::string_view name;
        ApiParams params;
        std::string expected; // the recorded call, or the refusal
    };
    // API values use a 0–100 scale: 50 becomes 0.5 and 150 clamps to 1. For triggercolumn, Value 3
    // names the third column of the shown tab, 4 + 3 = C7. Blank values count as missing,
    // ejectlayer accepts Value in place of Layer, and the blend name matches regardless of case.
    // The CR LF in the last case is dropped from the echoed text. Nexttab from the shown second
    // tab wraps to T1.
    const Case cases[] = {
        {"setlayeropacity", {{"Layer", "1"}, {"Value", "50"}}, "setOpacity L1 0.5 commit"},
        {"setlayeropacity", {{"Layer", "1"}, {"Value", "150"}}, "setOpacity L1 1 commit"},
        {"setlayeropacity", {{"Layer", "1"}, {"Value", "abc"}}, "Parâmetro Value inválido: abc."},
        {"setlayeropacity", {{"Value", "50"}}, "Falta o parâmetro Layer."},
        {"setlayeropacity", {{"Layer", "1"}}, "Falta o parâmetro Value."},
        {"setlayeropacity", {{"Layer", "1"}, {"Value", "   "}}, "Falta o parâmetro Value."},
        {"setcompositionmaster", {{"value", "25"}}, "setMaster 0.25 commit"},
        {"ejectlayer", {{"layer", "2"}}, "ejectLayer L2"},
        {"ejectlayer", {{"Value", "2"}}, "ejectLayer L2"},
        {"triggercolumn", {{"Value", "3"}}, "triggerColumn C7 api"},
        {"triggerclip", {{"Layer", "1"}, {"Value", "3"}}, "Falta o parâmetro Column."},
        {"triggerclip", {{"Column", "1"}}, "Falta o parâmetro Layer."},
        {"setlayertransition", {{"Layer", "1"}, {"Value", "750"}}, "setTransition L1 750 -"},
        {"setlayertransition", {{"Layer", "1"}, {"Value", "750"}, {"Type", "Wipe"}}, "Parâmetro Type inválido: Wipe."},
        {"setlayerblend", {{"Layer", "1"}, {"Value", "add"}}, "setBlend L1 Add"},
        {"layerbypasson", {{"Layer", "2"}}, "setBypass L2 on"},
        {"layersolo", {{"Layer", "2"}}, "setSolo L2 on"},
        {"selecttab", {{"Value", "1"}}, "selectTab T1"},
        {"selecttab", {}, "Falta o parâmetro Tab."},
        {"nexttab", {}, "selectTab T1"},
        {"setlayeropacity", {{"Layer", "1"}, {"Value", "1\r\nFAKE"}}, "Parâmetro Value inválido: 1FAKE."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(answer(c.name, c.params), c.expected) << c.name;
}

TEST_F(Api, ParameterNamesIgnoreAsciiCaseButTheExactNameWins) {
    // "LAYER" and "Layer" both match the parameter, but the exact spelling takes priority, giving
    // L2.
    EXPECT_EQ(answer("ejectlayer", {{"LAYER", "1"}, {"Layer", "2"}}), "ejectLayer L2");
    // The exact name wins even when its value is blank, so the differently cased "layer" = 2 is
    // not used and the refusal is for a missing Layer.
    EXPECT_EQ(answer("ejectlayer", {{"Layer", " "}, {"layer", "2"}}), "Falta o parâmetro Layer.");
}

TEST_F(Api, SwitcherFunctionsAndStopWhileTheGridRuns) {
    std::optional<std::string> result;
    // While enabled, cut is answered with a hint rather than recorded, and stop becomes ejectAll.
    EXPECT_EQ(answer("cut", {}), "Modo Glimora ligado: use TriggerClip/TriggerColumn.");
    EXPECT_EQ(answer("stop", {}), "ejectAll");
    // An unknown function reports unhandled and leaves `result` empty.
    EXPECT_FALSE(call("fadetoblack", {}, result));
    EXPECT_FALSE(result);
    // With the grid disabled, cut and stop are no longer handled, but triggerclip still is. Its
    // parameters are checked first, and only a complete call gets the disabled refusal.
    control.isEnabled = false;
    EXPECT_FALSE(call("cut", {}, result));
    EXPECT_FALSE(call("stop", {}, result));
    EXPECT_EQ(answer("triggerclip", {{"Column", "1"}}), "Falta o parâmetro Layer.");
    EXPECT_EQ(answer("triggerclip", {{"Layer", "1"}, {"Column", "1"}}), "Modo Glimora desligado.");
}

TEST_F(Api, FromFunctionNamesUnsupportedFunctions) {
    // Seeded with a stale value to show that fromFunction overwrites the error on failure and
    // clears it on success. The newline is stripped from the echoed name.
    std::optional<std::string> error = "stale";
    EXPECT_FALSE(CompositionApi::fromFunction("fade\nx", {}, error));
    EXPECT_EQ(error, "Function not supported: fadex");
    auto command = CompositionApi::fromFunction("setlayeropacity", {{"Layer", "1"}, {"Value", "40"}}, error);
    EXPECT_FALSE(error);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->value, 0.4);
    EXPECT_FALSE(command->relative);
    // Pins the sizes of both function tables; isCompositionFunction accepts the lowercase
    // "previoustab" and rejects "TriggerClip".
    EXPECT_EQ(CompositionApi::functions().size(), 25u);
    EXPECT_EQ(CompositionApi::deckFunctions().size(), 29u);
    EXPECT_TRUE(CompositionApi::isCompositionFunction("previoustab"));
    EXPECT_FALSE(CompositionApi::isCompositionFunction("TriggerClip"));
}
