#pragma once
// Whole-file replacement that a crash or kill at any moment leaves either old or new, never half.
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace dorv::AtomicFile {

// Writes `bytes` to a temporary file created exclusively in the destination's folder, flushes it to
// the disk and renames it over `path`. The new file takes `mode` when given, else the permissions of
// the file it replaces, else the usual ones for a new file (0666 less the umask). The folder must
// exist. Throws std::system_error (with the system's message) and leaves any previous file as it was.
void write(const std::string &path, std::string_view bytes, std::optional<mode_t> mode = std::nullopt);

// The bytes of `path` when it is a regular file of its own: a link, a folder, a FIFO, a device or a file
// that cannot be read give none. Never follows a link, never waits on a FIFO, never throws.
std::optional<std::string> readRegular(const std::string &path);

} // namespace dorv::AtomicFile
