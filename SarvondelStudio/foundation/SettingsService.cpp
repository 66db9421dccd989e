/*
 * Reads and writes the settings file as JSON through DotNetJson, and keeps the recent-projects
 * list. load() never throws. A missing file gives defaults silently. A file that cannot be opened
 * or decoded is renamed to .bad by keepAside, logged, and reported through the optional notice.
 * save() encodes the settings, writes them through AtomicFile, and turns any exception into a
 * status message. The overloads without a path use the file in AppPaths::dataDir().
 */
#include "SarvondelStudio/foundation/SettingsService.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/util/AtomicFile.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/Log.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace dorv {

namespace {

constexpr std::size_t maxRecent = 10;

// Moves a damaged settings file aside so that the next save does not destroy what it held.
std::string keepAside(const std::string &file, const std::string &why) {
    std::string bad = file + ".bad";
    if (std::rename(file.c_str(), bad.c_str()) == 0) {
        Log::write("app.log", "settings: " + why + "; kept as " + bad);
        return "As configurações estavam ilegíveis (" + why +
               ") e foram guardadas em settings.json.bad; valores padrão em uso.";
    }
    // errno is read straight after the failed rename, before Log::write can change it.
    std::string error = std::strerror(errno);
    Log::write("app.log", "settings: " + why + "; could not keep it aside: " + error);
    return "As configurações estavam ilegíveis (" + why + "); valores padrão em uso.";
}

} // namespace

std::string SettingsService::path() {
    return AppPaths::dataDir() + "/settings.json";
}

AppSettings SettingsService::load(std::string *notice) {
    return load(path(), notice);
}

AppSettings SettingsService::load(const std::string &file, std::string *notice) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // Relies on the errno left by the failed open. Any reason other than a missing file, such
        // as a permission error, moves the file aside.
        if (errno == ENOENT)
            return AppSettings(); // no file yet: defaults, nothing to report
        std::string why = std::strerror(errno);
        std::string message = keepAside(file, why);
        if (notice)
            *notice = message;
        return AppSettings();
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    in.close();
    try {
        // Any exception while decoding counts as an unreadable file.
        return DotNetJson::decodeRecord<AppSettings>(bytes.str());
    } catch (const std::exception &) {
        std::string message = keepAside(file, "JSON inválido");
        if (notice)
            *notice = message;
        return AppSettings();
    }
}

std::optional<std::string> SettingsService::save(const AppSettings &settings) {
    // Creates the data folder first. The overload that takes a file creates no folders.
    AppPaths::ensureCreated();
    return save(settings, path());
}

std::optional<std::string> SettingsService::save(const AppSettings &settings, const std::string &file) {
    try {
        std::string text = DotNetJson::encodeRecord(settings, true, false);
        // Mode 0600 gives read and write to the owner only.
        AtomicFile::write(file, text, mode_t(0600));
        return std::nullopt;
    } catch (const std::exception &error) {
        Log::write("app.log", std::string("settings: save failed: ") + error.what());
        return std::string("Não foi possível salvar as configurações: ") + error.what();
    }
}

void SettingsService::addRecent(AppSettings &settings, const std::string &projectPath) {
    QString wanted = QString::fromStdString(projectPath);
    auto &recent = settings.recentProjects;
    // Removes every entry equal to the new path when letter case is ignored. The new path then
    // goes in front with its own spelling. For example, adding "/p/a" to ["/x", "/P/A"] gives
    // ["/p/a", "/x"].
    std::erase_if(recent, [&](const std::string &entry) {
        return QString::fromStdString(entry).compare(wanted, Qt::CaseInsensitive) == 0;
    });
    recent.insert(recent.begin(), projectPath);
    // An eleventh entry is dropped from the end.
    if (recent.size() > maxRecent)
        recent.resize(maxRecent);
    settings.lastProjectPath = projectPath;
}

} // namespace dorv
