#pragma once
// The live shortcut map of the process and the keyboard-shortcut helpers of the application: the chord
// of a key press, the menu shortcut of a chord, the tooltip hint of a command, the one-line summary and
// the fixed help texts. Everything here runs on the main thread.
#include "DorvCore/model/ShortcutMap.h"

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QKeyEvent;

namespace dorv {

// Holder of the one live map. Replaced whole by Shortcuts::load; `changed` fires after every replacement
// (menus re-apply their shortcuts, tooltips and the editor redraw).
class ShortcutKeys : public QObject {
    Q_OBJECT
public:
    static ShortcutKeys &shared();
    const ShortcutMap &map() const { return map_; }
    void replace(ShortcutMap map);

signals:
    void changed();

private:
    ShortcutKeys();
    ShortcutMap map_;
};

namespace Shortcuts {

// Maps are built for this platform: Ctrl stands for the chord's ctrl, words in the display.
inline constexpr bool mac = false;

struct Entry {
    QString keys;
    QString action;
    bool operator==(const Entry &) const = default;
};
struct Group {
    QString title;
    std::vector<Entry> entries;
    bool operator==(const Group &) const = default;
};

// The key name of an X11 key code (the key's position on a US keyboard), or nothing. Digits,
// punctuation, function, navigation keys and both Enter keys are named by position, so Shift does not
// change them.
std::optional<std::string> keyNameOfKeyCode(quint32 x11KeyCode);

// The chord of a key press, or nothing when it cannot be a shortcut: Meta (Super) held, Tab, keys that
// name no key of the catalogue. Ctrl, Shift and Alt are the chord's modifiers; keypad and lock states
// are ignored. The key comes from the X11 key code when it has a name there, else from the key itself.
std::optional<KeyChord> chordOf(const QKeyEvent &event);
// The same from the parts of an event.
std::optional<KeyChord> chordOf(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode,
                                const QString &text);

// The menu shortcut of a chord: only chords with ctrl have one.
std::optional<QKeySequence> menuKey(const KeyChord &chord);

// " (" + the first chord's display + ")" of the command in the live map, or the empty text.
QString hint(std::string_view commandId);
// The first chord's display of the command in the live map ("Shift+F"), or the empty text.
QString keys(std::string_view commandId);
// A modifier key as the chords name it ("Ctrl", "Alt", "Shift"), for the hints of gestures that hold
// one; the empty text for any other modifier.
QString modifierName(Qt::KeyboardModifier modifier);

// Rebuilds the live map from the stored changes (none: the catalogue's defaults) and announces it.
void load(const std::optional<ShortcutMap::Changes> &changes);

// The one-line summary of the main keys in the live map.
QString summary();

// The four fixed help groups (keys and gestures that cannot be reassigned).
const std::vector<Group> &fixedGroups();

} // namespace Shortcuts
} // namespace dorv
