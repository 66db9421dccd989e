/*
 * Works out the per-user data folder from XDG_DATA_HOME, HOME or the password database, keeps it
 * for the process, and creates it with its thumbs and logs subfolders on request. Resources are
 * looked up in the embedded Qt resources, then beside the installed program. The record folder and
 * the version come from Qt. Folders are made with POSIX mkdir, and its errors are ignored.
 */
#include "SarvondelStudio/foundation/AppPaths.h"

#include "DorvCore/util/Branding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace dorv {

namespace {

// The current user's home from the password database; empty text when the lookup fails, finds no
// entry or the 16384-byte buffer is too small.
std::string homeFromPasswd() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// mkdir -p with the default mode; an existing folder is fine.
void makeFolders(const std::string &path) {
    std::string partial;
    partial.reserve(path.size());
    // Runs one step past the end so the full path is created last; each '/' after the first
    // character ends a prefix that is created. E.g. "/a/b" creates "/a", then "/a/b"; the leading
    // '/' at index 0 never causes an mkdir of empty text.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            if (!partial.empty())
                ::mkdir(partial.c_str(), 0777);
        }
        if (i < path.size())
            partial.push_back(path[i]);
    }
}

} // namespace

// Only an absolute XDG_DATA_HOME is used; otherwise an absolute HOME, then the password database,
// then "/tmp". Trailing slashes are dropped and a bare root becomes empty, so no double slash
// appears. E.g. home "/home/u/" gives "/home/u/.local/share/Dorv", home "/" gives
// "/.local/share/Dorv", and XDG_DATA_HOME "/" gives "/Dorv".
std::string AppPaths::dataDirFrom(const char *xdgDataHome, const char *home) {
    std::string base;
    if (xdgDataHome && xdgDataHome[0] == '/') {
        base = xdgDataHome;
    } else {
        std::string homeDir = home && home[0] == '/' ? std::string(home) : homeFromPasswd();
        if (homeDir.empty())
            homeDir = "/tmp";
        while (homeDir.size() > 1 && homeDir.back() == '/')
            homeDir.pop_back();
        base = (homeDir == "/" ? std::string() : homeDir) + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return (base == "/" ? std::string() : base) + "/Dorv";
}

// The environment is read once, at the first call; a function-local static makes that first
// computation thread-safe, and later changes of HOME or XDG_DATA_HOME are not seen.
const std::string &AppPaths::dataDir() {
    // Never destroyed: the log thread may still use it while the process exits.
    static const std::string *dir = new std::string(dataDirFrom(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")));
    return *dir;
}

void AppPaths::ensureCreated() {
    const std::string &dir = dataDir();
    // The data folder and its missing parents come first, so the two subfolders below have a
    // parent; their mkdir errors, an existing folder included, are ignored.
    makeFolders(dir);
    ::mkdir((dir + "/thumbs").c_str(), 0777);
    ::mkdir((dir + "/logs").c_str(), 0777);
}

std::optional<std::string> AppPaths::resource(const std::string &name) {
    if (name.empty())
        return std::nullopt;
    QString qname = QString::fromStdString(name);
    QString embedded = QStringLiteral(":/resources/") + qname;
    if (QFileInfo(embedded).isFile())
        return embedded.toStdString();
    // applicationDirPath needs a QCoreApplication, so without one only the embedded resources are
    // searched.
    if (QCoreApplication::instance()) {
        QString installed = QDir(QCoreApplication::applicationDirPath())
                                .absoluteFilePath(QStringLiteral("../share/SarvondelStudio/") + qname);
        QFileInfo info(installed);
        // cleanPath folds away the "../": a program in /opt/x/bin gives
        // /opt/x/share/SarvondelStudio/logo.png.
        if (info.isFile())
            return QDir::cleanPath(info.absoluteFilePath()).toStdString();
    }
    return std::nullopt;
}

std::string AppPaths::defaultRecordFolder() {
    // Qt's movies location, or home/Movies when Qt reports none; the product name from Branding is
    // appended as the last folder.
    QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (movies.isEmpty())
        movies = QDir::homePath() + QStringLiteral("/Movies");
    return QDir(movies)
        .filePath(QString::fromUtf8(Branding::productName.data(), Branding::productName.size()))
        .toStdString();
}

std::string AppPaths::appVersion() {
    QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? std::string("0.0.0") : version.toStdString();
}

} // namespace dorv
