/*
 * Checks the fixed catalogue of shortcut commands: exact lookup by id, the catalogue's size and
 * order, and its grouping into runs. It also checks that every default chord text round-trips
 * through KeyChord parsing. The tests depend on catalogue order and counts, so adding, removing or
 * reordering entries means updating them.
 */
#include "DorvCore/model/ShortcutCommands.h"
#include "DorvCore/model/KeyChord.h"

#include <gtest/gtest.h>

#include <set>

using namespace dorv;

TEST(ShortcutCommandsTest, FindsByExactId) {
    // find returns a pointer into the storage behind all(), so the first entry's address must
    // match. Matching is exact: a different case or a leading blank gives nullptr.
    const ShortcutCommand *take = ShortcutCommands::find("Take");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take, &ShortcutCommands::all().front());
    EXPECT_EQ(take->label, "TAKE com a transição padrão");
    EXPECT_EQ(ShortcutCommands::find("take"), nullptr);
    EXPECT_EQ(ShortcutCommands::find(" Take"), nullptr);
    EXPECT_EQ(ShortcutCommands::find(ShortcutCommands::compositionEjectLayer)->group, "Modo Glimora");
}

TEST(ShortcutCommandsTest, CatalogueHas42UniqueCommandsInSixConsecutiveGroups) {
    const auto &all = ShortcutCommands::all();
    ASSERT_EQ(all.size(), 42u);
    EXPECT_EQ(all.front().id, "Take");
    EXPECT_EQ(all.back().id, "Redo");
    std::set<std::string> ids;
    std::vector<std::pair<std::string, int>> groups;
    for (const auto &command : all) {
        ids.insert(command.id);
        // Groups are counted as runs of equal consecutive names. A group split into two runs would
        // add an extra pair and fail the comparison with expected.
        if (groups.empty() || groups.back().first != command.group)
            groups.push_back({command.group, 0});
        ++groups.back().second;
    }
    // A duplicate id would collapse in the set and leave fewer than 42.
    EXPECT_EQ(ids.size(), 42u);
    const std::vector<std::pair<std::string, int>> expected{
        {"Programa e transições", 9},         {"Lista de inputs", 7}, {"Timer ativo (aba Timer)", 3},
        {"Gravação, streaming e projeto", 7}, {"Modo Glimora", 14},   {"Edição do projeto", 2}};
    EXPECT_EQ(groups, expected);
}

TEST(ShortcutCommandsTest, EveryDefaultChordParsesBackToItsOwnText) {
    for (const auto &command : ShortcutCommands::all()) {
        for (const auto *list : {&command.windows, &command.mac}) {
            std::set<std::string> seen;
            for (const std::string &text : *list) {
                auto chord = KeyChord::parse(text);
                ASSERT_TRUE(chord) << command.id << ": " << text;
                // description() must reproduce the stored text exactly, so every default has to be
                // written in canonical form: modifiers in the order Ctrl, Alt, Shift, and
                // canonical key names.
                EXPECT_EQ(chord->description(), text) << command.id;
            }
        }
    }
    // The platforms differ only for Remove, Help and Redo.
    for (const auto &command : ShortcutCommands::all()) {
        bool differs = command.windows != command.mac;
        bool expected = command.id == "Remove" || command.id == "Help" || command.id == "Redo";
        EXPECT_EQ(differs, expected) << command.id;
    }
}
