// Any text: a chord that parses is written back as a text that parses to the same chord, and any
// changes text builds a shortcut map in which no chord belongs to two commands.
#include "DorvCore/model/ShortcutCommands.h"
#include "DorvCore/model/ShortcutMap.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace dorv;
    std::string text(reinterpret_cast<const char *>(data), size);
    if (auto chord = KeyChord::parse(text)) {
        auto again = KeyChord::parse(chord->description());
        if (!again || !(*again == *chord))
            std::abort();
        (void)chord->display(true);
        (void)chord->display(false);
    }
    const auto &commands = ShortcutCommands::all();
    const auto &target = commands[size % commands.size()].id;
    ShortcutMap::Changes changes{{target, text}};
    ShortcutMap map(size % 2 == 0, changes);
    for (const auto &command : commands)
        for (const KeyChord &chord : map.chords(command.id))
            if (map.command(chord) != command.id)
                std::abort();
    auto assigned = ShortcutMap::assign(size % 2 == 0, changes, "Take", KeyChord::parse(text));
    (void)assigned;
    return 0;
}
