/*
 * Checks how key presses become shortcut chords and how the shared shortcut map behaves when
 * loaded. `Shortcuts::chordOf` turns a raw key event into a chord or nothing. `menuKey` turns a
 * chord into a menu key sequence. `load` replaces the map held by `ShortcutKeys::shared()` and
 * announces it through `changed`. `hint` and `summary` then read that map, so a test that loads
 * changes restores the defaults afterwards.
 */
#include "SarvondelStudio/foundation/ShortcutKeys.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace dorv;

namespace {

// One key press as Qt reports it (key, modifiers, native key code, text), with the expected chord
// description, or nullopt when the press must give no chord.
struct ChordCase {
    const char *what;
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 code;
    QString text;
    std::optional<std::string> expected; // description form
};

// Shifted symbols are named by the unshifted key (Shift with "!" reads Shift+1), and keypad and
// main Enter both read Enter. A zero key code still gives Space. Meta, Tab, keypad plus, F13, a
// cedilla and a lone Shift give nothing.
TEST(ShortcutKeys, KeyPressesBecomeChordsByPositionOrLetter) {
    const ChordCase cases[] = {
        {"Shift with the 1 key stays 1", Qt::Key_Exclam, Qt::ShiftModifier, 10, "!", "Shift+1"},
        {"Shift with the / key", Qt::Key_Question, Qt::ShiftModifier, 61, "?", "Shift+/"},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 104, "\r", "Enter"},
        {"main Enter", Qt::Key_Return, Qt::NoModifier, 36, "\r", "Enter"},
        {"keypad 5 by its character", Qt::Key_5, Qt::KeypadModifier, 84, "5", "5"},
        {"a letter follows the layout", Qt::Key_Q, Qt::ControlModifier, 24, "\x11", "Ctrl+Q"},
        {"letters are upper-cased", Qt::Key_P, Qt::ShiftModifier, 33, "P", "Shift+P"},
        {"Alt and Shift with F4", Qt::Key_F4, Qt::AltModifier | Qt::ShiftModifier, 70, "", "Alt+Shift+F4"},
        {"Ctrl with Enter", Qt::Key_Return, Qt::ControlModifier, 36, "\r", "Ctrl+Enter"},
        {"an event without a key code", Qt::Key_Space, Qt::NoModifier, 0, " ", "Space"},
        {"Meta never makes a chord", Qt::Key_X, Qt::MetaModifier, 53, "x", std::nullopt},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, 23, "\t", std::nullopt},
        {"keypad plus", Qt::Key_Plus, Qt::KeypadModifier, 86, "+", std::nullopt},
        {"F13", Qt::Key_F13, Qt::NoModifier, 191, "", std::nullopt},
        {"a cedilla", Qt::Key_Ccedilla, Qt::NoModifier, 47 + 200, "ç", std::nullopt},
        {"a lone Shift", Qt::Key_Shift, Qt::ShiftModifier, 50, "", std::nullopt},
    };
    for (const auto &c : cases) {
        auto chord = Shortcuts::chordOf(c.key, c.modifiers, c.code, c.text);
        if (!c.expected) {
            // gtest evaluates the streamed message only when the expectation fails, which is
            // exactly when a chord exists, so this dereference runs only on a present value.
            EXPECT_FALSE(chord.has_value()) << c.what << ": " << chord->description();
            continue;
        }
        // ASSERT ends the test on a missing chord, so the next line never dereferences an empty
        // optional.
        ASSERT_TRUE(chord.has_value()) << c.what;
        EXPECT_EQ(chord->description(), *c.expected) << c.what;
    }
}

// The cases show that the three flags after the key name are Ctrl, Shift and Alt. A Shift-only
// chord gets no menu key, and "Enter" maps to Qt::Key_Return.
TEST(ShortcutKeys, OnlyCtrlChordsHaveMenuKeys) {
    struct Case {
        KeyChord chord;
        std::optional<QKeySequence> expected;
    } cases[] = {
        {KeyChord("B", false, true, false), std::nullopt},
        {KeyChord("S", true, true, false), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {KeyChord("F2", true, false, false), QKeySequence(Qt::CTRL | Qt::Key_F2)},
        {KeyChord("/", true, false, false), QKeySequence(Qt::CTRL | Qt::Key_Slash)},
        {KeyChord("Enter", true, false, true), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Return)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Shortcuts::menuKey(c.chord), c.expected) << c.chord.description();
}

TEST(ShortcutKeys, LoadAnnouncesTheMapAndHintsFollowIt) {
    // The spy watches the process-wide instance, so its count accumulates across every load in
    // this test.
    QSignalSpy changed(&ShortcutKeys::shared(), &ShortcutKeys::changed);
    Shortcuts::load(std::nullopt);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(Shortcuts::hint("Take"), " (Enter)");
    EXPECT_EQ(Shortcuts::hint("Save"), " (Ctrl+S)");

    // Space is shown as "Espaço". An empty text removes a command's keys, while an unparsable text
    // ("Ctrl+Nope") leaves that command on its default.
    Shortcuts::load(ShortcutMap::Changes{{"Take", "Space"}, {"Record", ""}, {"Cut", "Ctrl+Nope"}});
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(Shortcuts::hint("Take"), " (Espaço)");
    EXPECT_EQ(Shortcuts::hint("Record"), "") << "a command whose keys were removed has no hint";
    EXPECT_EQ(Shortcuts::hint("Cut"), " (Ctrl+Enter)") << "an unparsable text keeps the defaults";

    // An empty change set yields the defaults, the same as loading nullopt.
    Shortcuts::load(ShortcutMap::Changes{});
    EXPECT_EQ(Shortcuts::hint("Take"), " (Enter)") << "an empty dictionary is the defaults";
}

TEST(ShortcutKeys, SummaryListsTheMainKeysInOrderAndSkipsCommandsWithoutKeys) {
    Shortcuts::load(std::nullopt);
    EXPECT_EQ(Shortcuts::summary(),
              "Enter TAKE · Ctrl+Enter CUT · Shift+Esc STOP · Shift+P pausa · Shift+B FTB · Shift+L loop · "
              "Shift+M mudo · Shift+A teste de PA · Shift+F saída LED · Ctrl+R grava · Ctrl+K stream · "
              "Ctrl+E clipe · Ctrl+J ajustar · F1 lista completa");
    // With Take and Mute unbound, their entries drop out of the summary and Cut's entry comes
    // first.
    Shortcuts::load(ShortcutMap::Changes{{"Mute", ""}, {"Take", ""}});
    QString summary = Shortcuts::summary();
    EXPECT_TRUE(summary.startsWith("Ctrl+Enter CUT · ")) << summary.toStdString();
    EXPECT_FALSE(summary.contains("mudo"));
    // The map is shared by the whole process, so the defaults are restored for later tests.
    Shortcuts::load(std::nullopt);
}

// The fixed help has four groups, and no key or action text may use Mac modifier symbols or Mac
// words.
TEST(ShortcutKeys, FixedHelpUsesThisDesktopsWords) {
    const auto &groups = Shortcuts::fixedGroups();
    ASSERT_EQ(groups.size(), 4u);
    for (const auto &group : groups)
        for (const auto &entry : group.entries)
            for (const QString &text : {entry.keys, entry.action})
                EXPECT_FALSE(text.contains("⌘") || text.contains("⌥") || text.contains("⇧") || text.contains("Mac") ||
                             text.contains("Finder"))
                    << text.toStdString();
}

} // namespace
