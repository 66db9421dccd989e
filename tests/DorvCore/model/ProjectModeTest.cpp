/*
 * Tests ProjectMode, which decides a project's mode from ProjectSettings and keeps the composition
 * grid in line with it, plus the mode texts shown to users. A stored mode string wins only when it
 * matches a known mode with exact case; otherwise the grid's enabled flag decides. fix repairs
 * settings in place and reports whether it changed anything, and start resets settings to a chosen
 * mode.
 */
#include "DorvCore/model/ProjectMode.h"
#include "DorvCore/model/ProjectSettings.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {
// Builds a grid that differs from the default only in its enabled flag.
std::shared_ptr<CompositionSettings> grid(bool enabled) {
    auto g = std::make_shared<CompositionSettings>();
    g->enabled = enabled;
    return g;
}
} // namespace

TEST(ProjectMode, OfReadsTheStoredTextElseTheGrid) {
    struct Case {
        std::optional<std::string> mode;
        std::optional<bool> gridEnabled;
        std::string_view expected;
    } cases[] = {
        {"Glimora", std::nullopt, "Glimora"},
        {std::nullopt, true, "Glimora"},
        {std::nullopt, false, "Dorv"},
        {std::nullopt, std::nullopt, "Dorv"},
        {"glimora", true, "Glimora"},
        {"glimora", false, "Dorv"},
        {"Dorv", true, "Dorv"},
    };
    for (const auto &c : cases) {
        ProjectSettings s;
        s.mode = c.mode;
        // When gridEnabled is missing, the composition stays null, which models settings with no
        // grid at all.
        if (c.gridEnabled)
            s.composition = grid(*c.gridEnabled);
        EXPECT_EQ(ProjectMode::of(s), c.expected) << c.mode.value_or("-");
        EXPECT_EQ(ProjectMode::isGlimora(s), c.expected == "Glimora");
    }
}

TEST(ProjectMode, FixRecordsTheModeAndAlignsTheGrid) {
    ProjectSettings older;
    older.composition = grid(true);
    auto kept = older.composition;
    // fix writes the inferred mode into settings that had none and keeps the same grid object. The
    // second call returns false, so the result means "something changed".
    EXPECT_TRUE(ProjectMode::fix(older));
    EXPECT_EQ(older.mode, "Glimora");
    EXPECT_EQ(older.composition, kept);
    EXPECT_TRUE(older.composition->enabled);
    EXPECT_FALSE(ProjectMode::fix(older));

    ProjectSettings switcher;
    switcher.mode = "Dorv";
    switcher.composition = grid(true);
    // A stored Dorv mode turns off an enabled grid.
    EXPECT_TRUE(ProjectMode::fix(switcher));
    ASSERT_TRUE(switcher.composition);
    EXPECT_FALSE(switcher.composition->enabled);
    EXPECT_FALSE(ProjectMode::fix(switcher));

    ProjectSettings gridless;
    gridless.mode = "Glimora";
    // A Glimora mode without a grid gets a new enabled grid with 3 layers and 8 columns.
    EXPECT_TRUE(ProjectMode::fix(gridless));
    ASSERT_TRUE(gridless.composition);
    EXPECT_TRUE(gridless.composition->enabled);
    EXPECT_EQ(gridless.composition->layers.size(), 3u);
    EXPECT_EQ(gridless.composition->columns.size(), 8u);

    ProjectSettings odd;
    odd.mode = "glimora";
    odd.composition = grid(false);
    // A mode string that matches no known mode is neither corrected nor reported as a change, and
    // the disabled grid is left as it is.
    EXPECT_FALSE(ProjectMode::fix(odd));
    EXPECT_EQ(odd.mode, "glimora");

    ProjectSettings fresh;
    // Empty settings are given the Dorv mode and still no grid.
    EXPECT_TRUE(ProjectMode::fix(fresh));
    EXPECT_EQ(fresh.mode, "Dorv");
    EXPECT_FALSE(fresh.composition);
}

TEST(ProjectMode, StartReplacesAnyGrid) {
    ProjectSettings s;
    s.composition = grid(false);
    auto old = s.composition;
    // For Glimora, start builds a fresh grid that replaces the old object instead of re-enabling
    // it.
    ProjectMode::start(s, "Glimora");
    EXPECT_EQ(s.mode, "Glimora");
    ASSERT_TRUE(s.composition);
    EXPECT_NE(s.composition, old);
    EXPECT_TRUE(s.composition->enabled);
    EXPECT_EQ(s.composition->layers.size(), 3u);
    EXPECT_EQ(s.composition->columns.size(), 8u);

    // Any other name falls back to Dorv and drops the grid.
    ProjectMode::start(s, "Qualquer");
    EXPECT_EQ(s.mode, "Dorv");
    EXPECT_FALSE(s.composition);
}

TEST(ProjectMode, Texts) {
    EXPECT_EQ(ProjectModeText::created("Glimora"), "Novo projeto no Modo Glimora.");
    // The texts use the same exact-case match, so a lowercase name reads as Dorv.
    EXPECT_EQ(ProjectModeText::created("glimora"), "Novo projeto no Modo Dorv.");
    EXPECT_EQ(ProjectModeText::name("Dorv"), "Modo Dorv");
    EXPECT_EQ(ProjectModeText::detail("Glimora"), ProjectModeText::glimoraDetail);
    EXPECT_EQ(ProjectMode::all[0], "Dorv");
    EXPECT_EQ(ProjectMode::all[1], "Glimora");
}
