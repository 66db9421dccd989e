#pragma once
// The binding of key chords to the catalogue's commands for one platform: the defaults, the user's changes
// (command id -> chord-list text such as "F5 | F6"), conflicts resolved in catalogue order.
#include "DorvCore/model/KeyChord.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dorv {

// An immutable snapshot; a change of shortcuts goes through assign() and a new map is built from its result.
class ShortcutMap {
public:
    // Command id -> chord-list text, holding only the commands whose chords differ from their defaults.
    // Absent and empty both mean that nothing was changed. Stored in the application settings and sent to
    // a sync partner as it is.
    using Changes = std::map<std::string, std::string>;

    struct Assignment {
        std::optional<Changes> changes;       // absent when every command is back to its defaults
        std::optional<std::string> displaced; // the first command (in catalogue order) that lost a chord
    };

    // `mac` picks the Mac defaults and display form; Linux uses the other column. Change entries that do not
    // parse as chord lists, and ids outside the catalogue, are ignored.
    ShortcutMap(bool mac, const std::optional<Changes> &changes);

    bool mac() const { return mac_; }
    // The command's chords in preference order; empty for a command without keys or outside the catalogue.
    const std::vector<KeyChord> &chords(std::string_view commandId) const;
    // Whether the command's chords come from the user's changes.
    bool isCustom(std::string_view commandId) const;
    // The command bound to exactly this chord.
    std::optional<std::string> command(const KeyChord &chord) const;
    // The display forms of the command's chords joined with " · "; empty without chords.
    std::string display(std::string_view commandId) const;
    // The display form of the command's first chord, or the empty text.
    std::string displayFirst(std::string_view commandId) const;

    // Chords the desktop keeps for itself: Command+Q/W/H/M on the Mac; Alt+F4 and Ctrl+Q elsewhere (each
    // with no other modifier). Only answers; the shortcuts sheet refuses them.
    static bool reserved(const KeyChord &chord, bool mac);

    // Gives `chord` to the command (or, with no chord, restores its defaults), taking it from any other
    // command, and returns the new changes. An id outside the catalogue returns `changes` as given.
    static Assignment assign(bool mac, const std::optional<Changes> &changes, std::string_view commandId,
                             const std::optional<KeyChord> &chord);

private:
    std::map<std::string, std::vector<KeyChord>, std::less<>> chordsById_;
    std::unordered_map<KeyChord, std::string> commandsByChord_;
    std::set<std::string, std::less<>> custom_;
    bool mac_;
};

} // namespace dorv
