#pragma once
// Loading and saving the application settings file, "settings.json" in the data folder. Main thread.
#include "SarvondelStudio/foundation/AppSettings.h"

#include <optional>
#include <string>

namespace dorv {

namespace SettingsService {

// dataDir/settings.json
std::string path();

// The settings in the file; all defaults when there is none. A file that exists but cannot be read or is
// no JSON object is moved aside to "settings.json.bad" (replacing an older one) before the defaults are
// used, and `notice` (when given) receives a message for the status line. Never fails.
AppSettings load(std::string *notice = nullptr);
AppSettings load(const std::string &file, std::string *notice = nullptr);

// Writes the whole file atomically (readable by the owner only: it may hold stream keys). Returns nothing
// on success, else the message for the status line; the previous file then stays as it was.
std::optional<std::string> save(const AppSettings &settings);
std::optional<std::string> save(const AppSettings &settings, const std::string &file);

// Records `projectPath` as the newest recent project (an entry equal but for letter case is replaced),
// keeps at most 10 and makes it the last project. Does not save.
void addRecent(AppSettings &settings, const std::string &projectPath);

} // namespace SettingsService

} // namespace dorv
