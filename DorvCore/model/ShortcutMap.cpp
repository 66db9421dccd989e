/*
 * Resolves which key chords run which catalogue commands on one platform. The constructor starts
 * from each command's parsed default chords, replaces them with the user's change text when it
 * parses, and then hands out chords in catalogue order so that a chord ends with a single command.
 * chordsById_ and commandsByChord_ are the two directions of that result, and custom_ records
 * which commands took their user text. assign builds such a map, moves the requested chords to one
 * command, and turns the result back into a Changes map that holds only the lists differing from
 * their defaults.
 */
#include "DorvCore/model/ShortcutMap.h"

#include "DorvCore/model/ShortcutCommands.h"
#include "DorvCore/util/TextTrim.h"

#include <algorithm>

namespace dorv {
namespace {

// join writes this separator and parseList splits on it, so stored texts depend on both using the
// same text.
constexpr std::string_view separator = " | ";

// A default text that KeyChord::parse rejects is dropped, so a command can end up with fewer
// chords than its catalogue row lists.
std::vector<KeyChord> defaultChords(const ShortcutCommand &command, bool mac) {
    std::vector<KeyChord> chords;
    for (const std::string &text : mac ? command.mac : command.windows)
        if (auto chord = KeyChord::parse(text))
            chords.push_back(std::move(*chord));
    return chords;
}

// A chord-list text: blank means no keys; otherwise every piece between " | " must be a chord.
std::optional<std::vector<KeyChord>> parseList(std::string_view text) {
    std::vector<KeyChord> chords;
    // Text made only of spaces and tabs is a valid empty list, meaning the user removed every key;
    // nullopt instead makes the constructor keep the defaults.
    if (TextTrim::spacesAndTabs(text).empty())
        return chords;
    std::size_t start = 0;
    while (true) {
        // A length of npos takes the rest of the text. For "F5 | F6", found is 2 and gives "F5",
        // then start is 5 and the last piece "F6" ends the loop.
        std::size_t found = text.find(separator, start);
        auto chord = KeyChord::parse(text.substr(start, found == std::string_view::npos ? found : found - start));
        // One piece that fails to parse rejects the whole text, not just that piece.
        if (!chord)
            return std::nullopt;
        // A repeated chord is kept once, at its first position.
        if (std::find(chords.begin(), chords.end(), *chord) == chords.end())
            chords.push_back(std::move(*chord));
        if (found == std::string_view::npos)
            break;
        start = found + separator.size();
    }
    return chords;
}

// An empty list gives the empty text, which parseList reads back as no keys.
std::string join(const std::vector<KeyChord> &chords) {
    std::string text;
    for (std::size_t i = 0; i < chords.size(); ++i) {
        if (i > 0)
            text += separator;
        text += chords[i].description();
    }
    return text;
}

// A shared empty list, so that chords() can return a reference for an id it does not know.
const std::vector<KeyChord> &noChords() {
    static const std::vector<KeyChord> empty;
    return empty;
}

} // namespace

// All wanted lists are gathered before any chord is claimed, so conflicts are settled purely by
// catalogue order.
ShortcutMap::ShortcutMap(bool mac, const std::optional<Changes> &changes) : mac_(mac) {
    const auto &catalogue = ShortcutCommands::all();
    std::vector<std::vector<KeyChord>> wanted;
    wanted.reserve(catalogue.size());
    for (const ShortcutCommand &command : catalogue) {
        std::vector<KeyChord> chords = defaultChords(command, mac);
        if (changes) {
            // Only catalogue ids are looked up, so entries for other ids are never read.
            auto entry = changes->find(command.id);
            if (entry != changes->end()) {
                // An entry that does not parse leaves the defaults in place, and the command is
                // not marked custom.
                if (auto parsed = parseList(entry->second)) {
                    chords = std::move(*parsed);
                    custom_.insert(command.id);
                }
            }
        }
        wanted.push_back(std::move(chords));
    }
    // The earlier command in catalogue order wins a chord that several want.
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        std::vector<KeyChord> kept;
        for (KeyChord &chord : wanted[i]) {
            // A chord already claimed by an earlier command is dropped here. For example, if
            // changes give "Enter" to Cut, Take comes first and keeps Enter, while Cut is still
            // marked custom.
            if (commandsByChord_.contains(chord))
                continue;
            commandsByChord_.emplace(chord, catalogue[i].id);
            kept.push_back(std::move(chord));
        }
        // Every catalogue id gets an entry, even one with an empty list.
        chordsById_.emplace(catalogue[i].id, std::move(kept));
    }
}

// The std::less<> comparator lets the lookup use the string_view directly.
const std::vector<KeyChord> &ShortcutMap::chords(std::string_view commandId) const {
    auto found = chordsById_.find(commandId);
    return found == chordsById_.end() ? noChords() : found->second;
}

bool ShortcutMap::isCustom(std::string_view commandId) const {
    return custom_.find(commandId) != custom_.end();
}

std::optional<std::string> ShortcutMap::command(const KeyChord &chord) const {
    auto found = commandsByChord_.find(chord);
    if (found == commandsByChord_.end())
        return std::nullopt;
    return found->second;
}

// Uses each chord's platform display form; the " · " joiner is for display only and is never
// parsed back.
std::string ShortcutMap::display(std::string_view commandId) const {
    std::string text;
    for (const KeyChord &chord : chords(commandId)) {
        if (!text.empty())
            text += " · ";
        text += chord.display(mac_);
    }
    return text;
}

std::string ShortcutMap::displayFirst(std::string_view commandId) const {
    const auto &list = chords(commandId);
    return list.empty() ? std::string() : list.front().display(mac_);
}

// Modifiers must match exactly, so Command+Shift+Q is not reserved on the Mac; the ctrl flag
// stands for the Command key there.
bool ShortcutMap::reserved(const KeyChord &chord, bool mac) {
    if (mac) {
        bool onlyCommand = chord.ctrl && !chord.shift && !chord.alt;
        return onlyCommand && (chord.key == "Q" || chord.key == "W" || chord.key == "H" || chord.key == "M");
    }
    bool onlyAlt = chord.alt && !chord.ctrl && !chord.shift;
    bool onlyCtrl = chord.ctrl && !chord.alt && !chord.shift;
    return (onlyAlt && chord.key == "F4") || (onlyCtrl && chord.key == "Q");
}

ShortcutMap::Assignment ShortcutMap::assign(bool mac, const std::optional<Changes> &changes, std::string_view commandId,
                                            const std::optional<KeyChord> &chord) {
    // An unknown id returns the changes untouched, with nothing displaced.
    const ShortcutCommand *target = ShortcutCommands::find(commandId);
    if (!target)
        return {changes, std::nullopt};
    // Starts from the resolved current map, so other commands' lists already have conflicts
    // removed and bad entries dropped.
    ShortcutMap map(mac, changes);
    // With no chord given, the target's defaults are wanted, so restoring the defaults also takes
    // those chords back from any command holding them.
    std::vector<KeyChord> wanted = chord ? std::vector<KeyChord>{*chord} : defaultChords(*target, mac);

    Assignment result;
    auto lists = map.chordsById_;
    for (const ShortcutCommand &command : ShortcutCommands::all()) {
        if (command.id == target->id)
            continue;
        auto &list = lists[command.id];
        // Removes every wanted chord from this command and keeps its other chords in order.
        auto lost = std::remove_if(list.begin(), list.end(), [&](const KeyChord &c) {
            return std::find(wanted.begin(), wanted.end(), c) != wanted.end();
        });
        if (lost == list.end())
            continue;
        list.erase(lost, list.end());
        // Only the first loser in catalogue order is reported, although later commands can lose
        // chords too.
        if (!result.displaced)
            result.displaced = command.id;
    }
    // Replaces the target's whole list, so assigning F5 to Take leaves Take with F5 alone, not
    // Enter and F5.
    lists[target->id] = std::move(wanted);

    Changes updated;
    for (const ShortcutCommand &command : ShortcutCommands::all()) {
        const auto &list = lists[command.id];
        // The comparison includes order, so a reordered list counts as changed; an emptied list is
        // stored as the empty text.
        if (list != defaultChords(command, mac))
            updated.emplace(command.id, join(list));
    }
    // When every list equals its defaults, changes stays absent rather than an empty map.
    if (!updated.empty())
        result.changes = std::move(updated);
    return result;
}

} // namespace dorv
