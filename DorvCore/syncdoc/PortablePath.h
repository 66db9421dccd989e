#pragma once
// File names of paths written by either edition (Windows or POSIX separators), and names made safe for
// any file system from texts that came from the partner (its project name, its media file names).
// Pure text functions, safe on any thread.
#include <string>
#include <string_view>

namespace dorv::PortablePath {

// The text after the last "/" or "\" (whichever comes last); the whole path when it has neither; empty
// when the path ends with a separator (PathUtil::fileName skips a trailing separator instead).
std::string fileName(std::string_view path);

// `name` as a file or folder name of at most `max` user-perceived characters (a letter with its accent
// marks counts once; a `max` below 1 counts as 1): control characters and the characters < > : " / \ | ? *
// become "_", blanks are trimmed at both ends, trailing dots removed, an empty result becomes "Projeto",
// and a reserved device name of the other edition (CON, NUL, COM1...) gets a leading "_". The result is
// never empty, "." or "..", and never holds a path separator.
std::string safeName(std::string_view name, int max);

} // namespace dorv::PortablePath
