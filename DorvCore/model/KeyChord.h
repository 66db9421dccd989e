#pragma once
// One keyboard shortcut: a key with any of Ctrl, Shift and Alt. Its text form ("Ctrl+Shift+S") is stored
// in the default lists of the command catalogue and in the user's changes; its display form is for menus,
// tooltips and the shortcuts sheet.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

struct KeyChord {
    std::string key;   // canonical key name, one of keyNames()
    bool ctrl = false; // Control; the Command key on the Mac
    bool shift = false;
    bool alt = false; // Alt; the Option key on the Mac

    KeyChord() = default;
    // The name is used unchanged, without a lookup.
    KeyChord(std::string key, bool ctrl, bool shift, bool alt)
        : key(std::move(key)), ctrl(ctrl), shift(shift), alt(alt) {}

    // The 72 canonical key names: "A".."Z", "0".."9", "F1".."F12", "Enter", "Esc", "Space", "Delete",
    // "Backspace", "Up", "Down", "Left", "Right", "PageUp", "PageDown", "Home", "End" and the punctuation
    // keys , . / ; ' [ ] \ - = `.
    static const std::vector<std::string> &keyNames();
    // The canonical name whose lower-case form equals that of `text` (not trimmed), or nothing.
    static std::optional<std::string> keyName(std::optional<std::string_view> text);
    // A chord text with modifier words in any order and any letter case, spaces and tabs allowed around
    // every part ("ctrl + shift + s"); nothing for any other text.
    static std::optional<KeyChord> parse(std::optional<std::string_view> text);

    // "Ctrl+Alt+Shift+S": modifiers always in this order.
    std::string description() const;
    // Glyphs on the Mac ("⌘⇧Z"), words elsewhere ("Ctrl+Shift+Z"), with a few keys shown by symbol.
    std::string display(bool mac) const;

    // Key names compare as exact text; parsed chords always carry the canonical name.
    bool operator==(const KeyChord &) const = default;
};

} // namespace dorv

template <> struct std::hash<dorv::KeyChord> { std::size_t operator()(const dorv::KeyChord &chord) const noexcept; };
