#pragma once
#include <optional>
#include <string>

namespace dorv {

// Where the application keeps its per-user files. Every member is safe from any thread.
namespace AppPaths {

// The per-user data folder: $XDG_DATA_HOME/Dorv, or ~/.local/share/Dorv when that variable is unset,
// empty or not an absolute path. Worked out once, on first use, and kept for the life of the process;
// working it out creates nothing (see ensureCreated).
const std::string &dataDir();

// The rule behind dataDir(), from the two environment values (either may be null).
std::string dataDirFrom(const char *xdgDataHome, const char *home);

// Creates dataDir, dataDir/thumbs and dataDir/logs with any missing parents. Never fails: errors are
// ignored and whoever writes there later sees them.
void ensureCreated();

// The path of a resource file shipped with the application ("logo.png"), or nothing when there is no
// such file. Looks in the Qt resources under ":/resources/", then in the installed share folder
// (<program folder>/../share/SarvondelStudio/). The returned text can be handed to QImage and QFile.
std::optional<std::string> resource(const std::string &name);

// The default folder for recordings: the user's videos folder (~/Videos where the desktop names none;
// ~/Movies when no videos folder can be found at all) with the product name appended. Not created here.
std::string defaultRecordFolder();

// The application's version text (QCoreApplication::applicationVersion), "0.0.0" when none is set.
std::string appVersion();

} // namespace AppPaths

} // namespace dorv
