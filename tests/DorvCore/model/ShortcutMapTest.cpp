/*
 * Tests KeyChord parsing, key naming, display and hashing, then ShortcutMap, which builds a
 * chord-to-command table for one platform. The table comes from the catalogue defaults plus
 * optional overrides that map a command id to a chord list separated by " | ". ShortcutMap::assign
 * derives a new override set when a chord is moved to a command or a command is restored to its
 * defaults. It reports the first command that lost a chord. Conflicts resolve by catalogue order,
 * and reserved() flags chords held back on each platform.
 */
#include "DorvCore/model/ShortcutMap.h"

#include "DorvCore/model/ShortcutCommands.h"

#include <gtest/gtest.h>

#include <unordered_map>

using namespace dorv;

namespace {

// Records a failure without aborting, so the calling test goes on with a default KeyChord when the
// text does not parse.
KeyChord chord(const char *text) {
    auto parsed = KeyChord::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(KeyChord{});
}

} // namespace

TEST(KeyChordTest, ParsesModifiersInAnyOrderAndCase) {
    struct Case {
        const char *text;
        const char *description;
    };
    // Blanks around the text and its parts are trimmed, modifiers may repeat or come in any order
    // and case, and a leading empty part as in "+A" is tolerated. Output always orders modifiers
    // Ctrl, Alt, Shift.
    const Case cases[] = {
        {" ctrl + shift + s ", "Ctrl+Shift+S"},
        {"Shift+Ctrl+S", "Ctrl+Shift+S"},
        {"\tALT+ctrl+shift+f4", "Ctrl+Alt+Shift+F4"},
        {"enter", "Enter"},
        {"ESC", "Esc"},
        {"+A", "A"},
        {"shift+shift+pageup", "Shift+PageUp"},
        {"Ctrl+\\", "Ctrl+\\"},
        {"Ctrl+-", "Ctrl+-"},
        {"Alt+`", "Alt+`"},
        {"\u00A0Ctrl+K\u3000", "Ctrl+K"}, // Unicode space separators are trimmed like blanks
    };
    for (const auto &c : cases) {
        auto parsed = KeyChord::parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->description(), c.description) << c.text;
    }
    // Equality depends only on the parsed key and modifiers, not on how the text was written.
    EXPECT_EQ(KeyChord::parse("shift+ctrl+s"), KeyChord::parse("Ctrl+Shift+S"));
}

TEST(KeyChordTest, RefusesAnythingElse) {
    // These are refused: a missing or doubled key, modifier names other than Ctrl, Alt and Shift,
    // aliases outside the canonical key list, two keys, and empty or blank text. A newline
    // anywhere is also refused, although a tab is trimmed.
    for (const char *text : {"Ctrl+", "Ctrl++A", "Cmd+A", "Option+A", "Return", "Escape", "PgUp", "Del", "A+B", "",
                             "   ", "Ctrl+\nA", "\nA"}) {
        EXPECT_FALSE(KeyChord::parse(text)) << text;
    }
    // A missing string is refused like an empty one.
    EXPECT_FALSE(KeyChord::parse(std::nullopt));
}

TEST(KeyChordTest, KeyNamesAreTheCanonicalList) {
    const auto &names = KeyChord::keyNames();
    // The 72 names are in a fixed order with the F-keys starting at index 36. keyName matches
    // case-insensitively but does not trim.
    ASSERT_EQ(names.size(), 72u);
    EXPECT_EQ(names.front(), "A");
    EXPECT_EQ(names[36], "F1");
    EXPECT_EQ(names.back(), "`");
    EXPECT_EQ(KeyChord::keyName("pagedown"), "PageDown");
    EXPECT_EQ(KeyChord::keyName("f12"), "F12");
    EXPECT_FALSE(KeyChord::keyName(" A"));
    EXPECT_FALSE(KeyChord::keyName(std::nullopt));
}

// On the Mac, modifiers become glyphs joined without separators, with Ctrl shown as the command
// glyph. Elsewhere, words joined by '+' are kept. Delete, PageDown, arrows and Space get short
// forms or glyphs on either platform.
TEST(KeyChordTest, DisplaysGlyphsOnTheMacAndWordsElsewhere) {
    struct Case {
        const char *text;
        const char *mac;
        const char *other;
    };
    const Case cases[] = {
        {"Ctrl+Shift+Z", "⌘⇧Z", "Ctrl+Shift+Z"},
        {"Shift+Backspace", "⇧⌫", "Shift+Backspace"},
        {"Ctrl+Enter", "⌘↩", "Ctrl+Enter"},
        {"Shift+Delete", "⇧⌦", "Shift+Del"},
        {"Space", "Espaço", "Espaço"},
        {"Ctrl+Alt+Up", "⌘⌥↑", "Ctrl+Alt+↑"},
        {"Ctrl+Alt+Shift+K", "⌘⌥⇧K", "Ctrl+Alt+Shift+K"},
        {"PageDown", "PgDn", "PgDn"},
        {"Left", "←", "←"},
    };
    for (const auto &c : cases) {
        KeyChord k = chord(c.text);
        EXPECT_EQ(k.display(true), c.mac) << c.text;
        EXPECT_EQ(k.display(false), c.other) << c.text;
    }
}

TEST(KeyChordTest, EqualityAndHashCoverKeyAndModifiers) {
    std::unordered_map<KeyChord, int> seen;
    seen[chord("Ctrl+S")] = 1;
    seen[chord("ctrl+s")] = 2;
    seen[chord("Ctrl+Shift+S")] = 3;
    // Case differences in the text collapse to one key, while adding Shift makes a separate one,
    // so two entries remain.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_NE(KeyChord("s", true, false, false), chord("Ctrl+S"));
}

TEST(ShortcutMapTest, DefaultMacMap) {
    ShortcutMap map(true, std::nullopt);
    EXPECT_TRUE(map.mac());
    EXPECT_EQ(map.command(chord("Enter")), "Take");
    // display joins all of a command's chords with " · " in the order of the platform's column.
    // The Mac lists Redo's Ctrl+Shift+Z first, while the other platform lists Ctrl+Y first.
    EXPECT_EQ(map.display("Redo"), chord("Ctrl+Shift+Z").display(true) + " · " + chord("Ctrl+Y").display(true));
    EXPECT_EQ(map.displayFirst("Help"), "F1");
    // Help has three default chords on the Mac. displayFirst shows only the first of them.
    EXPECT_EQ(map.chords("Help").size(), 3u);
    for (const auto &command : ShortcutCommands::all())
        EXPECT_FALSE(map.isCustom(command.id)) << command.id;
    // An unknown id gives an empty list and an empty display rather than an error.
    EXPECT_TRUE(map.chords("Nothing").empty());
    EXPECT_EQ(map.display("Nothing"), "");
}

TEST(ShortcutMapTest, LinuxMapUsesTheOtherColumnAndWords) {
    ShortcutMap map(false, std::nullopt);
    EXPECT_EQ(map.display("Redo"), "Ctrl+Y · Ctrl+Shift+Z");
    EXPECT_EQ(map.display("Remove"), "Shift+Del");
    EXPECT_EQ(map.chords("Help").size(), 1u);
    // Shift+Backspace is a Mac-only default for Remove, so the other map leaves it unbound.
    EXPECT_FALSE(map.command(chord("Shift+Backspace")));
    EXPECT_EQ(map.command(chord("Shift+Delete")), "Remove");
}

TEST(ShortcutMapTest, AppliesChanges) {
    struct Case {
        const char *name;
        ShortcutMap::Changes changes;
        std::vector<std::string> takeChords;
        bool takeCustom;
    };
    // An override replaces the defaults entirely and marks the command custom even when it holds
    // no keys. Later duplicates that differ only in case are dropped. If any part fails, the whole
    // override is discarded and Take falls back to its default Enter. A bar without surrounding
    // spaces also voids the entry.
    const Case cases[] = {
        {"two keys", {{"Take", "F5 | F6"}}, {"F5", "F6"}, true},
        {"no keys", {{"Take", ""}}, {}, true},
        {"blank means no keys", {{"Take", " \t "}}, {}, true},
        {"duplicates collapse", {{"Take", "F5 | f5 | F6"}}, {"F5", "F6"}, true},
        {"an unknown key voids the entry", {{"Take", "F5 | Return"}}, {"Enter"}, false},
        {"a bare bar voids the entry", {{"Take", "F5|F6"}}, {"Enter"}, false},
        {"unknown ids are ignored", {{"Nope", "F5"}}, {"Enter"}, false},
    };
    for (const auto &c : cases) {
        ShortcutMap map(true, c.changes);
        std::vector<std::string> texts;
        for (const auto &k : map.chords("Take"))
            texts.push_back(k.description());
        EXPECT_EQ(texts, c.takeChords) << c.name;
        EXPECT_EQ(map.isCustom("Take"), c.takeCustom) << c.name;
    }
    ShortcutMap moved(true, ShortcutMap::Changes{{"Take", "F5 | F6"}});
    // Moving Take off Enter frees Enter; no other command picks it up.
    EXPECT_FALSE(moved.command(chord("Enter")));
    EXPECT_EQ(moved.command(chord("F6")), "Take");
    EXPECT_EQ(ShortcutMap(true, ShortcutMap::Changes{{"Take", ""}}).displayFirst("Take"), "");
}

TEST(ShortcutMapTest, TheEarlierCommandWinsAConflict) {
    // Cut asks for Enter, but Take comes first in the catalogue and keeps it. Cut is left with no
    // chords yet still counts as custom. Its default Ctrl+Enter stays unbound because the override
    // replaced the defaults.
    ShortcutMap map(true, ShortcutMap::Changes{{"Cut", "Enter"}});
    EXPECT_EQ(map.command(chord("Enter")), "Take");
    EXPECT_TRUE(map.chords("Cut").empty());
    EXPECT_TRUE(map.isCustom("Cut"));
    EXPECT_FALSE(map.command(chord("Ctrl+Enter")));
}

TEST(ShortcutMapTest, AssignMovesAChordAndReportsWhomItTookFrom) {
    // Giving Enter to Cut writes Cut's new list and also an empty override for Take, the command
    // it took Enter from. Take is named as displaced.
    auto first = ShortcutMap::assign(true, std::nullopt, "Cut", chord("Enter"));
    ASSERT_TRUE(first.changes);
    EXPECT_EQ(*first.changes, (ShortcutMap::Changes{{"Cut", "Enter"}, {"Take", ""}}));
    EXPECT_EQ(first.displaced, "Take");

    // Passing no chord restores Cut's defaults by dropping its override; Take's empty override
    // stays.
    auto restored = ShortcutMap::assign(true, first.changes, "Cut", std::nullopt);
    ASSERT_TRUE(restored.changes);
    EXPECT_EQ(*restored.changes, (ShortcutMap::Changes{{"Take", ""}}));
    EXPECT_FALSE(restored.displaced);
    EXPECT_EQ(ShortcutMap(true, restored.changes).chords("Cut"), std::vector<KeyChord>{chord("Ctrl+Enter")});

    // Restoring Take leaves no overrides at all, and changes comes back unset instead of as an
    // empty map.
    auto back = ShortcutMap::assign(true, restored.changes, "Take", std::nullopt);
    EXPECT_FALSE(back.changes);
    EXPECT_FALSE(back.displaced);

    ShortcutMap::Changes kept{{"Take", "F5"}};
    // An unknown id returns the given overrides unchanged and displaces nothing.
    auto unknown = ShortcutMap::assign(true, kept, "Nope", chord("F9"));
    EXPECT_EQ(unknown.changes, kept);
    EXPECT_FALSE(unknown.displaced);
}

TEST(ShortcutMapTest, AssignReportsOnlyTheFirstOfSeveralLosers) {
    // Redo's two defaults were given to Cut and Save; restoring Redo takes them back from both.
    ShortcutMap::Changes changes{{"Cut", "Ctrl+Shift+Z"}, {"Save", "Ctrl+Y"}, {"Redo", ""}};
    // Restoring Redo on the non-Mac platform drops its override and writes empty overrides for Cut
    // and Save, which held its defaults. displaced names only Cut.
    auto result = ShortcutMap::assign(false, changes, "Redo", std::nullopt);
    EXPECT_EQ(result.displaced, "Cut"); // Cut comes before Save in the catalogue
    ASSERT_TRUE(result.changes);
    EXPECT_EQ(*result.changes, (ShortcutMap::Changes{{"Cut", ""}, {"Save", ""}}));
    ShortcutMap after(false, result.changes);
    EXPECT_EQ(after.display("Redo"), "Ctrl+Y · Ctrl+Shift+Z");
    // Save's own default Ctrl+S does not return, because its empty override still stands.
    EXPECT_FALSE(after.command(chord("Ctrl+S")));
}

TEST(ShortcutMapTest, ReservedChords) {
    struct Case {
        const char *text;
        bool mac;
        bool reserved;
    };
    // Reserved chords depend on the platform: Ctrl+Q and Ctrl+W on the Mac, Alt+F4 and Ctrl+Q
    // elsewhere. Matching is exact, so any extra modifier makes a chord free.
    const Case cases[] = {
        {"Ctrl+Q", true, true},  {"Ctrl+W", true, true},         {"Ctrl+Shift+Q", true, false},
        {"Alt+F4", true, false}, {"Alt+F4", false, true},        {"Ctrl+Alt+F4", false, false},
        {"Ctrl+Q", false, true}, {"Ctrl+Shift+Q", false, false}, {"Ctrl+W", false, false},
        {"Q", false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShortcutMap::reserved(chord(c.text), c.mac), c.reserved) << c.text << " mac " << c.mac;
    // No default in the non-Mac column may be reserved on that platform.
    for (const auto &command : ShortcutCommands::all())
        for (const auto &text : command.windows)
            EXPECT_FALSE(ShortcutMap::reserved(chord(text.c_str()), false)) << text;
}
