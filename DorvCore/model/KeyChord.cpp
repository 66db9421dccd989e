/*
 * Turns chord text into a KeyChord and back, and hashes chords so they can serve as map keys.
 * keyNames builds the 72 canonical names once, and canonical indexes them by lower-case form. That
 * lets keyName and parse accept any letter case while always returning the canonical spelling.
 * parse takes the key from after the last '+' and the modifiers from the pieces before it.
 * description and display write the modifiers in the fixed order Ctrl, Alt, Shift.
 */
#include "DorvCore/model/KeyChord.h"

#include "DorvCore/util/TextTrim.h"

#include <unordered_map>

namespace dorv {
namespace {

// Letters, digits, F1 to F12, then the named and punctuation keys, 72 in all; '+' is not among
// them, since parse splits on it.
std::vector<std::string> buildNames() {
    std::vector<std::string> names;
    for (char c = 'A'; c <= 'Z'; ++c)
        names.emplace_back(1, c);
    for (char c = '0'; c <= '9'; ++c)
        names.emplace_back(1, c);
    for (int f = 1; f <= 12; ++f)
        names.push_back("F" + std::to_string(f));
    for (const char *name :
         {"Enter", "Esc", "Space", "Delete", "Backspace", "Up", "Down", "Left", "Right", "PageUp", "PageDown", "Home",
          "End",   ",",   ".",     "/",      ";",         "'",  "[",    "]",    "\\",    "-",      "=",        "`"})
        names.emplace_back(name);
    return names;
}

// Lower-case form of each name to the name.
const std::unordered_map<std::string, std::string> &canonical() {
    // A function-local static, so it is built once on the first call and its construction is
    // thread-safe.
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> map;
        for (const std::string &name : KeyChord::keyNames())
            map.emplace(TextTrim::lowercased(name), name);
        return map;
    }();
    return table;
}

struct KeyDisplay {
    const char *key;
    const char *mac;
    const char *other;
};

constexpr KeyDisplay keyDisplays[] = {
    {"Enter", "↩", "Enter"},      {"Backspace", "⌫", "Backspace"},
    {"Delete", "⌦", "Del"},       {"Up", "↑", "↑"},
    {"Down", "↓", "↓"},           {"Left", "←", "←"},
    {"Right", "→", "→"},          {"PageUp", "PgUp", "PgUp"},
    {"PageDown", "PgDn", "PgDn"}, {"Space", "Espaço", "Espaço"},
};

} // namespace

const std::vector<std::string> &KeyChord::keyNames() {
    static const std::vector<std::string> names = buildNames();
    return names;
}

std::optional<std::string> KeyChord::keyName(std::optional<std::string_view> text) {
    if (!text)
        return std::nullopt;
    const auto &table = canonical();
    auto found = table.find(TextTrim::lowercased(*text));
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

std::optional<KeyChord> KeyChord::parse(std::optional<std::string_view> text) {
    if (!text)
        return std::nullopt;
    std::string_view trimmed = TextTrim::spacesAndTabs(*text);
    if (trimmed.empty())
        return std::nullopt;
    // The key is whatever follows the last '+'. For "ctrl + shift + s" the key part is " s", which
    // is trimmed to "s" and looked up as "S". A trailing '+' leaves an empty key part, which fails
    // the lookup.
    std::size_t lastPlus = trimmed.rfind('+');
    std::string_view keyPart =
        lastPlus == std::string_view::npos ? trimmed : TextTrim::spacesAndTabs(trimmed.substr(lastPlus + 1));
    auto key = keyName(keyPart);
    if (!key)
        return std::nullopt;
    KeyChord chord(*key, false, false, false);
    // A lone leading '+' with nothing before it, as in "+A", gives a chord with no modifiers.
    if (lastPlus == std::string_view::npos || lastPlus == 0)
        return chord;

    std::string_view modifiers = trimmed.substr(0, lastPlus);
    std::size_t start = 0;
    // Splits the text before the key on '+', so "ctrl + shift " gives "ctrl " and " shift ", each
    // trimmed and lower-cased. An empty piece (as in "Ctrl++S") or an unknown word rejects the
    // whole chord; a repeated modifier is accepted.
    while (true) {
        std::size_t plus = modifiers.find('+', start);
        std::string_view piece = modifiers.substr(start, plus == std::string_view::npos ? plus : plus - start);
        std::string word = TextTrim::lowercased(TextTrim::spacesAndTabs(piece));
        if (word == "ctrl")
            chord.ctrl = true;
        else if (word == "shift")
            chord.shift = true;
        else if (word == "alt")
            chord.alt = true;
        else
            return std::nullopt;
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    return chord;
}

std::string KeyChord::description() const {
    std::string text;
    if (ctrl)
        text += "Ctrl+";
    if (alt)
        text += "Alt+";
    if (shift)
        text += "Shift+";
    return text + key;
}

std::string KeyChord::display(bool mac) const {
    std::string text;
    if (ctrl)
        text += mac ? "⌘" : "Ctrl+";
    if (alt)
        text += mac ? "⌥" : "Alt+";
    if (shift)
        text += mac ? "⇧" : "Shift+";
    // Keys listed in keyDisplays show their symbol or short form; every other key shows its
    // canonical name.
    for (const KeyDisplay &shown : keyDisplays)
        if (key == shown.key)
            return text + (mac ? shown.mac : shown.other);
    return text + key;
}

} // namespace dorv

std::size_t std::hash<dorv::KeyChord>::operator()(const dorv::KeyChord &chord) const noexcept {
    std::size_t seed = std::hash<std::string>{}(chord.key);
    // The modifiers are packed into bits and added into the mix with the key's string hash. Two
    // chords with the same key but different modifiers therefore always hash differently.
    unsigned flags = (chord.ctrl ? 1u : 0u) | (chord.shift ? 2u : 0u) | (chord.alt ? 4u : 0u);
    return seed ^ (flags + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
