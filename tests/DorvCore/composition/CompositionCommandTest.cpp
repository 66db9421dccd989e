/*
 * Runs CompositionCommand values through CompositionCommandRunner::run against a RecordingControl
 * and checks the recorded call or the returned refusal. The runner refuses everything while the
 * grid is disabled or absent. It resolves layer and column addresses within the shown tab, and tab
 * names against the whole grid. Levels are applied as absolute or relative values with clamping. A
 * locked layer blocks only firing, stepping and ejecting. Refusals from the control itself, and
 * the event cause, pass through unchanged.
 */
#include "DorvCore/composition/CompositionCommand.h"

#include "GridFixture.h"
#include "RecordingControl.h"

#include <gtest/gtest.h>

#include <limits>

using namespace dorv;
using namespace dorv::test;
using Kind = CompositionCommandKind;

namespace {

// Three layers and two tabs of eight columns with the second shown, so column n of an address is
// grid column 8 + n. Layer 3 is locked, and layer 1 has a 700 ms transition as the base for the
// relative-transition case.
struct Runner : ::testing::Test {
    RecordingControl control;

    void SetUp() override {
        control.grid = makeGrid(3, 0);
        auto tabs = makeTabs(*control.grid, {8, 8});
        control.shownTab = tabs[1]->id;
        control.grid->layers[2]->locked = true;
        control.grid->layers[0]->transitionMs = 700;
    }

    // `commit` defaults to true; a recorded level call ends in " commit" only when it is set.
    std::optional<std::string> run(CompositionCommand command, bool commit = true) {
        return CompositionCommandRunner::run(control, command, SyncEventCause::api, commit);
    }

    // Builds a command of the given kind with every other field left at its default.
    static CompositionCommand command(Kind kind) {
        CompositionCommand c;
        c.kind = kind;
        return c;
    }
};

} // namespace

TEST_F(Runner, RefusesEverythingWhileTheGridIsOffOrAbsent) {
    control.isEnabled = false;
    EXPECT_EQ(run(command(Kind::ejectAll)), "Modo Glimora desligado.");
    control.isEnabled = true;
    control.grid.reset();
    EXPECT_EQ(run(command(Kind::setMaster)), "Modo Glimora desligado.");
    // Neither refusal reaches the control.
    EXPECT_TRUE(control.calls.empty());
}

TEST_F(Runner, ResolvesAddressesInTheTabShown) {
    auto c = command(Kind::triggerClip);
    c.layer = "2";
    // Addresses are trimmed, so " 1 " is column 1 of the shown tab, grid column 9.
    c.column = " 1 ";
    EXPECT_FALSE(run(c));
    EXPECT_EQ(control.last(), "triggerCell L2 C9 api"); // column 1 of the second tab
    c.column = "99";
    EXPECT_EQ(run(c), "Coluna 99 não existe.");
    c.layer = "3";
    EXPECT_EQ(run(c), "Coluna 99 não existe."); // the column is resolved before the lock
    c.column = "1";
    EXPECT_EQ(run(c), "Camada bloqueada.");
    c.layer = "  ";
    EXPECT_EQ(run(c), "Falta o parâmetro Layer.");
    // Control characters are stripped from the name echoed in the refusal.
    c.layer = "Fundo\r\nInjected: 1";
    EXPECT_EQ(run(c), "Camada FundoInjected: 1 não existe.");
    c.layer = "1";
    c.column.reset();
    EXPECT_EQ(run(c), "Falta o parâmetro Column.");
    // Only the first run reached the control; every refusal stopped before a call.
    EXPECT_EQ(control.calls.size(), 1u);
}

TEST_F(Runner, LocksGuardOnlyFiringSteppingAndEjecting) {
    auto c = command(Kind::selectClip);
    c.layer = "3";
    c.column = "2";
    // Selecting a clip is allowed on locked layer 3.
    EXPECT_FALSE(run(c));
    EXPECT_EQ(control.last(), "select L3 C10");
    for (Kind kind : {Kind::layerNextClip, Kind::layerPreviousClip, Kind::ejectLayer}) {
        auto locked = command(kind);
        locked.layer = "3";
        EXPECT_EQ(run(locked), "Camada bloqueada.");
    }
    auto opacity = command(Kind::setOpacity);
    opacity.layer = "3";
    opacity.value = 0.5;
    // Level changes are not blocked by the lock either; with commit false the recorded call has no
    // commit suffix.
    EXPECT_FALSE(run(opacity, false));
    EXPECT_EQ(control.last(), "setOpacity L3 0.5");
    auto layer = command(Kind::selectLayer);
    layer.layer = "1";
    layer.value = 3; // ignored
    EXPECT_FALSE(run(layer));
    EXPECT_EQ(control.last(), "select L1 -");
    auto column = command(Kind::selectColumn);
    column.column = "3";
    EXPECT_FALSE(run(column));
    EXPECT_EQ(control.last(), "select - C11");
}

TEST_F(Runner, LevelsFollowTheValueRule) {
    // Layer 1's live opacity is 0.9 and the live master is 0.5, the bases for the relative values
    // below.
    control.levels[control.grid->layers[0]->id].opacity = 0.9;
    control.liveMaster = 0.5;
    struct Case {
        Kind kind;
        std::optional<double> value;
        std::optional<char> relative;
        std::string expected; // the recorded call, or the refusal
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // '+' and '-' add to or subtract from the live level, '*' scales it, and any other sign is
    // treated as absolute. Worked: 0.9 + 0.25 = 1.15 clamps to 1; 0.9 − 2 clamps to 0; 0.9 × 0.5 =
    // 0.45; master 0.5 + 0.25 = 0.75. Values here are already on 0–1, NaN is refused, and infinity
    // clamps to 1.
    const Case cases[] = {
        {Kind::setOpacity, 0.25, '+', "setOpacity L1 1 commit"},
        {Kind::setOpacity, 2, '-', "setOpacity L1 0 commit"},
        {Kind::setOpacity, 0.5, '*', "setOpacity L1 0.45 commit"},
        {Kind::setOpacity, 0.3, '?', "setOpacity L1 0.3 commit"},
        {Kind::setOpacity, std::nullopt, std::nullopt, "Falta o parâmetro Value."},
        {Kind::setOpacity, nan, std::nullopt, "Parâmetro Value inválido: NaN."},
        {Kind::setVolume, 1.5, std::nullopt, "setVolume L1 1 commit"},
        {Kind::setMaster, 0.25, '+', "setMaster 0.75 commit"},
        {Kind::setAudioMaster, std::numeric_limits<double>::infinity(), std::nullopt, "setAudioMaster 1 commit"},
    };
    for (const auto &c : cases) {
        auto cmd = command(c.kind);
        cmd.layer = "1";
        cmd.value = c.value;
        cmd.relative = c.relative;
        auto refusal = run(cmd);
        EXPECT_EQ(refusal ? *refusal : control.last(), c.expected);
    }
}

TEST_F(Runner, TransitionMillisecondsAndTypes) {
    struct Case {
        double value;
        std::optional<char> relative;
        std::optional<std::string> text;
        std::string expected;
    };
    // Milliseconds clamp to 0..10000 and round, so 99.5 gives 100. '*' 2 scales layer 1's 700 ms
    // to 1400. The type is trimmed and matched regardless of case, and "-" in the recorded call
    // means no type was given.
    const Case cases[] = {
        {12345, std::nullopt, std::nullopt, "setTransition L1 10000 -"},
        {99.5, std::nullopt, std::nullopt, "setTransition L1 100 -"},
        {-3, std::nullopt, std::nullopt, "setTransition L1 0 -"},
        {2, '*', std::nullopt, "setTransition L1 1400 -"},
        {500, std::nullopt, "cut", "setTransition L1 500 Cut"},
        {500, std::nullopt, " FADE ", "setTransition L1 500 Fade"},
        {500, std::nullopt, "wipe", "Parâmetro Type inválido: wipe."},
    };
    for (const auto &c : cases) {
        auto cmd = command(Kind::setTransition);
        cmd.layer = "1";
        cmd.value = c.value;
        cmd.relative = c.relative;
        cmd.text = c.text;
        auto refusal = run(cmd);
        EXPECT_EQ(refusal ? *refusal : control.last(), c.expected);
    }
}

TEST_F(Runner, BlendBypassAndSolo) {
    auto blend = command(Kind::setBlend);
    blend.layer = "1";
    // The blend name comes from `text`; without it the refusal names Value.
    EXPECT_EQ(run(blend), "Falta o parâmetro Value.");
    blend.text = "  screen ";
    EXPECT_FALSE(run(blend));
    EXPECT_EQ(control.last(), "setBlend L1 Screen");
    blend.text = "Glow";
    EXPECT_EQ(run(blend), "Parâmetro Value inválido: Glow.");

    // With `on` unset the command inverts the current state. Layer 2's bypass is on, so it records
    // off. Solo, never set here, records on.
    control.levels[control.grid->layers[1]->id].bypass = true;
    auto bypass = command(Kind::setBypass);
    bypass.layer = "2";
    EXPECT_FALSE(run(bypass));
    EXPECT_EQ(control.last(), "setBypass L2 off");
    bypass.on = true;
    EXPECT_FALSE(run(bypass));
    EXPECT_EQ(control.last(), "setBypass L2 on");
    auto solo = command(Kind::setSolo);
    solo.layer = "2";
    EXPECT_FALSE(run(solo));
    EXPECT_EQ(control.last(), "setSolo L2 on");
}

TEST_F(Runner, TabsResolveAgainstTheWholeGridAndStepWithWrap) {
    auto tab = command(Kind::selectTab);
    tab.tab = "  ";
    EXPECT_EQ(run(tab), "Falta o parâmetro Tab.");
    tab.tab = " Palco ";
    // The tab name is trimmed before lookup and echoed trimmed.
    EXPECT_EQ(run(tab), "Aba Palco não existe.");
    tab.tab = "1";
    EXPECT_FALSE(run(tab));
    EXPECT_EQ(control.last(), "selectTab T1");
    // Tab 2 is shown, so next wraps past the last tab to T1 and previous steps back to T1.
    EXPECT_FALSE(run(command(Kind::nextTab)));
    EXPECT_EQ(control.last(), "selectTab T1");
    EXPECT_FALSE(run(command(Kind::previousTab)));
    EXPECT_EQ(control.last(), "selectTab T1");
}

TEST_F(Runner, PassesTheControlsRefusalsAndTheCauseThrough) {
    // The control's own refusal is returned even though the call was recorded, and the api cause
    // reaches the control.
    control.answer = "Célula vazia.";
    auto c = command(Kind::triggerColumn);
    c.column = "2";
    EXPECT_EQ(run(c), "Célula vazia.");
    EXPECT_EQ(control.last(), "triggerColumn C10 api");
    EXPECT_EQ(run(command(Kind::nextColumn)), "Célula vazia.");
    EXPECT_EQ(control.last(), "nextColumn api");
}

TEST(CompositionCommand, KindsHaveFixedRawValues) {
    // Raw values 11 and 21 map to setOpacity and previousTab. Values 22 and −1 fall outside the
    // range and give no kind.
    EXPECT_EQ(CompositionCommandKinds::fromRaw(21), Kind::previousTab);
    EXPECT_EQ(CompositionCommandKinds::fromRaw(11), Kind::setOpacity);
    EXPECT_FALSE(CompositionCommandKinds::fromRaw(22));
    EXPECT_FALSE(CompositionCommandKinds::fromRaw(-1));
    // Equality compares the relative sign too.
    CompositionCommand a, b;
    b.relative = '+';
    EXPECT_NE(a, b);
}
