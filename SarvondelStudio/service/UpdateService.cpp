#include "SarvondelStudio/service/UpdateService.h"

#include "DorvCore/util/Branding.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/service/InstallRecord.h"
#include "SarvondelStudio/service/ServerConnection.h"

#include "DorvCore/util/AtomicFile.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef DORV_UPDATE_PUBLIC_KEY
#define DORV_UPDATE_PUBLIC_KEY ""
#endif

extern char **environ;

namespace dorv {

namespace UpdateService {

namespace {

std::string withoutClosingSlash(std::string base) {
    if (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

QUrl versionUrl(const std::string &base) {
    return QUrl(QString::fromStdString(withoutClosingSlash(base) + "/api/version?platform=linux"), QUrl::StrictMode);
}

} // namespace

bool askable(const std::string &baseUrl) {
    // The base itself must name a host: "https://" with the path glued on would read as a host named "api".
    QUrl root(QString::fromStdString(withoutClosingSlash(baseUrl)), QUrl::StrictMode);
    return root.isValid() && !root.host().isEmpty() && versionUrl(baseUrl).isValid();
}

void check(const std::string &baseUrl, Done done) {
    ServerConnection::Request request;
    request.url = versionUrl(baseUrl);
    request.timeoutSeconds = 20;
    // An address that cannot be asked is a failed check, never "no update".
    if (!askable(baseUrl)) {
        // Answered later like every check, so callers see one order of events.
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [done] { done(std::nullopt, std::string("nenhum servidor de atualizações configurado")); });
        return;
    }
    ServerConnection::send(request, [done](std::optional<ServerConnection::Answer> answer, std::string error) {
        if (!answer) {
            done(std::nullopt, error);
            return;
        }
        // A redirect that was not followed (to plain http) and a failure of the service are no answer.
        if (answer->status >= 300 && answer->status <= 399) {
            done(std::nullopt, "o serviço desviou a pergunta para um endereço que não é https (" +
                                   std::to_string(answer->status) + ")");
            return;
        }
        if (answer->status >= 500) {
            done(std::nullopt, "o serviço falhou (" + std::to_string(answer->status) + ")");
            return;
        }
        try {
            done(judge(answer->status, std::string_view(answer->body.constData(), std::size_t(answer->body.size())),
                       AppPaths::appVersion()),
                 std::nullopt);
        } catch (const std::exception &e) {
            done(std::nullopt, std::string(e.what()));
        }
    });
}

std::string buildPublicKey() {
    return DORV_UPDATE_PUBLIC_KEY;
}

std::string updatesFolder() {
    return AppPaths::dataDir() + "/updates";
}

namespace {

namespace fs = std::filesystem;

std::optional<std::int64_t> fileSize(const std::string &path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    if (error)
        return std::nullopt;
    return std::int64_t(size);
}

void removeQuietly(const std::string &path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void emptyFolder(const std::string &folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        removeQuietly(it->path().string());
}

// The address of a package's signature: ".sig" added to the package URL's path.
QUrl signatureUrl(const QUrl &package) {
    QUrl url = package;
    url.setPath(package.path() + ".sig");
    return url;
}

UpdateError failed(std::string message) {
    return UpdateError{0, std::move(message)};
}

} // namespace

void download(const UpdateInfo &info, Progress progress, DownloadDone done) {
    auto later = [done](std::optional<std::string> path, std::optional<UpdateError> error) {
        QTimer::singleShot(0, QCoreApplication::instance(), [done, path, error] { done(path, error); });
    };
    std::string folder = updatesFolder();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        later(std::nullopt, failed(error.message()));
        return;
    }
    std::string path = folder + "/" + packageName(info);
    std::string signature = path + ".sig";
    if (info.sizeBytes > 0 && fileSize(path) == info.sizeBytes && fileSize(signature)) {
        if (progress)
            progress(1.0);
        later(path, std::nullopt);
        return;
    }
    QUrl url(QString::fromStdString(info.url), QUrl::StrictMode);
    // Nothing is fetched, and nothing of the folder removed, for an address that is not https.
    if (!ServerConnection::usable(url)) {
        later(std::nullopt, failed("endereço inválido (só https)"));
        return;
    }
    // The folder of an update under way (its unpacked package, its script) stays as it is.
    auto lock = InstallRecord::Lock::take();
    if (!lock) {
        later(std::nullopt, UpdateError{underWayCode, InstallRecord::underWayText});
        return;
    }
    emptyFolder(folder);
    lock.reset();
    std::string part = path + ".part";
    auto cleanUp = [part, signature] {
        removeQuietly(part);
        removeQuietly(signature);
    };
    // The offered size with a little room (the exact size is compared once it is in), or a bound of its
    // own for an offer without a size.
    std::int64_t limit = info.sizeBytes > 0 ? info.sizeBytes + packageMarginBytes : unsizedPackageLimitBytes;
    ServerConnection::download(
        url, part, limit, progress,
        [info, url, path, part, signature, progress, done, cleanUp](std::optional<int>, std::string why) {
            if (!why.empty()) {
                cleanUp();
                done(std::nullopt, failed(why));
                return;
            }
            auto size = fileSize(part);
            if (info.sizeBytes > 0 && size && *size != info.sizeBytes) {
                cleanUp();
                done(std::nullopt, UpdateError{1, "Download incompleto (tamanho diferente do esperado)."});
                return;
            }
            ServerConnection::download(signatureUrl(url), signature, signatureLimitBytes, nullptr,
                                       [path, part, progress, done, cleanUp](std::optional<int>, std::string why) {
                                           std::error_code moved;
                                           if (why.empty())
                                               fs::rename(part, path, moved);
                                           if (!why.empty() || moved) {
                                               cleanUp();
                                               done(std::nullopt, failed(why.empty() ? moved.message() : why));
                                               return;
                                           }
                                           if (progress)
                                               progress(1.0);
                                           done(path, std::nullopt);
                                       });
        });
}

std::optional<std::string> processStartTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold blanks; the fields after it start with the third.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::vector<std::string> fields;
    std::size_t at = close + 1;
    while (at < stat.size()) {
        while (at < stat.size() && stat[at] == ' ')
            ++at;
        std::size_t end = stat.find(' ', at);
        if (end == std::string::npos)
            end = stat.size();
        if (end > at)
            fields.push_back(stat.substr(at, end - at));
        at = end;
    }
    if (fields.size() < 20)
        return std::nullopt;
    return fields[19];
}

InstallTarget InstallTarget::running() {
    InstallTarget target;
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    target.appFolder = program.parent_path().parent_path().string();
    target.pid = ::getpid();
    target.publicKey = buildPublicKey();
    target.runningVersion = AppPaths::appVersion();
    target.reveal = [](const std::string &folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
    };
    return target;
}

namespace {

// The folder of the unpacked package that holds the program, none when there is none.
std::optional<std::string> newAppFolder(const std::string &extract) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(extract, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (const auto &name : names) {
        std::string folder = extract + "/" + name;
        struct stat info {};
        if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            ::lstat((folder + "/bin/SarvondelStudio").c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return folder;
    }
    return std::nullopt;
}

// The record of a folder's marker. The install step writes the marker as a regular file of the folder's
// own: anything else under its name (a folder, a link, a device) gives none, and so does a marker that
// cannot be read. Opened without following a link and without waiting on a FIFO; never throws.
std::optional<FolderRecord> folderRecord(const fs::path &folder) {
    auto text = AtomicFile::readRegular(folder / folderMarker);
    return text ? FolderRecord::parse(*text) : std::nullopt;
}

// Something other than a regular file has the marker's name in `folder`.
bool strangeMarker(const fs::path &folder) {
    struct stat info {};
    return ::lstat((folder / folderMarker).c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// `folder` holds nothing but its marker and what the marker lists (folders only on the way to a listed file).
bool holdsOnlyItsListing(const fs::path &folder, const FolderRecord &record) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error)) {
        if (error)
            return false;
        std::string relative = it->path().lexically_relative(folder).string();
        if (fs::is_directory(it->symlink_status(error))) {
            auto below = record.files.lower_bound(relative + "/");
            if (below == record.files.end() || below->rfind(relative + "/", 0) != 0)
                return false;
        } else if (relative != folderMarker && !record.files.count(relative)) {
            return false;
        }
    }
    return !error;
}

// `inner` is `outer` or lies below it.
bool within(const fs::path &inner, const fs::path &outer) {
    auto [end, rest] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
}

// The app folder may be replaced: the install step made it, it holds nothing but what its marker lists
// (so it is no prefix shared with other programs), the data folder with the unpacked update is not in
// it, and its parent lets this user rename it.
bool replaceable(const std::string &appFolder) {
    std::error_code error;
    fs::path app = fs::weakly_canonical(appFolder, error);
    if (error || !app.is_absolute() || app == "/" || app == "/usr" || app == "/usr/local")
        return false;
    auto record = folderRecord(app);
    if (!record || !holdsOnlyItsListing(app, *record))
        return false;
    fs::path data = fs::weakly_canonical(updatesFolder(), error);
    if (error || within(data, app) || within(app, data))
        return false;
    return ::access(app.parent_path().c_str(), W_OK) == 0 && ::access(app.c_str(), W_OK) == 0;
}

// The script gets the update lock's descriptor as its descriptor 9.
std::optional<UpdateError> startScript(const std::string &script, const std::vector<std::string> &arguments, int lock,
                                       pid_t *started) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(script.c_str()));
    for (const auto &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    // The application's environment (display, home, session) with a fixed search path.
    std::vector<std::string> environment;
    for (char **entry = environ; entry && *entry; ++entry)
        if (std::string_view(*entry).rfind("PATH=", 0) != 0)
            environment.emplace_back(*entry);
    environment.emplace_back("PATH=/usr/bin:/bin");
    std::vector<char *> envp;
    for (auto &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, lock, 9);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Its own session, so that the end of the application does not end it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int error = posix_spawn(&pid, script.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return failed(std::string("não foi possível iniciar o instalador: ") + std::strerror(error));
    if (started)
        *started = pid;
    return std::nullopt;
}

} // namespace

std::optional<UpdateError> launchInstaller(const std::string &package, const InstallTarget &target, pid_t *script) {
    // One update at a time: the lock is held from here until the script ends. A run that was cut is
    // settled first, so that its scratch folder goes before another is made.
    auto lock = InstallRecord::Lock::take();
    if (!lock)
        return UpdateError{underWayCode, InstallRecord::underWayText};
    InstallRecord::settleHeld();
    std::string updates = updatesFolder();
    std::string extract = updates + "/extract";
    removeQuietly(extract);
    std::error_code error;
    fs::create_directories(extract, error);
    if (error)
        return failed(error.message());
    if (auto refused = UpdatePackage::verify(package, package + ".sig", target.publicKey)) {
        if (refused->code == UpdatePackage::signatureCode) {
            removeQuietly(package);
            removeQuietly(package + ".sig");
        }
        removeQuietly(extract);
        return refused;
    }
    if (auto refused = UpdatePackage::unpack(package, extract)) {
        removeQuietly(extract);
        return refused;
    }
    auto fresh = newAppFolder(extract);
    if (!fresh) {
        removeQuietly(extract);
        return UpdateError{2, "O pacote de atualização não contém o aplicativo."};
    }
    // A marker that is no regular file would make the installed folder refuse every later update.
    if (strangeMarker(*fresh)) {
        removeQuietly(extract);
        return UpdateError{2, "O pacote de atualização não contém o aplicativo: o marcador da pasta do aplicativo "
                              "não é um arquivo comum."};
    }
    auto packaged = folderRecord(*fresh);
    // Installed, a folder holding anything its marker does not list would refuse every later update.
    if (packaged && !holdsOnlyItsListing(*fresh, *packaged)) {
        removeQuietly(extract);
        return UpdateError{2, "O pacote de atualização não contém o aplicativo: a pasta do aplicativo traz arquivos "
                              "que o seu marcador não lista."};
    }
    auto packagedVersion = packaged ? parseVersion(packaged->version) : std::nullopt;
    auto offered = parseVersion(target.offeredVersion);
    if (!packagedVersion || !offered || isNewer(*packagedVersion, *offered) || isNewer(*offered, *packagedVersion)) {
        removeQuietly(extract);
        return UpdateError{UpdatePackage::versionCode,
                           "O pacote de atualização não é da versão oferecida (" + target.offeredVersion + ")."};
    }
    if (!isNewer(*packagedVersion, parseVersion(target.runningVersion).value_or(std::vector<std::int64_t>{0, 0, 0}))) {
        removeQuietly(extract);
        return UpdateError{UpdatePackage::versionCode, "O pacote de atualização traz a versão " + packaged->version +
                                                           ", que não é mais nova que esta (" + target.runningVersion +
                                                           ")."};
    }
    auto startTime = processStartTime(target.pid);
    if (!startTime)
        return failed("o processo do aplicativo não foi encontrado");
    fs::path app = fs::path(target.appFolder);
    // A marker that is no regular file was not written by the install step: that folder is not replaced,
    // and no copy by hand is offered in its place.
    fs::path own = fs::weakly_canonical(app, error);
    if (error)
        own = app;
    if (strangeMarker(own)) {
        removeQuietly(extract);
        return UpdateError{3, "Não é possível substituir o app em " + app.parent_path().string() +
                                  ": o marcador da pasta do aplicativo não é um arquivo comum."};
    }
    if (!replaceable(target.appFolder)) {
        if (target.reveal)
            target.reveal(*fresh);
        return UpdateError{3,
                           "Sem permissão para substituir o app em " + app.parent_path().string() +
                               ". A nova versão foi aberta no gerenciador de arquivos: copie-a para o lugar do app."};
    }
    if (auto others = InstallRecord::instancesOf(target.appFolder, target.pid); !others.empty()) {
        removeQuietly(extract);
        return UpdateError{underWayCode, "Outra janela do " + std::string(Branding::productName) +
                                             " está aberta desta pasta (processo " + std::to_string(others.front()) +
                                             "): feche-a e instale de novo."};
    }
    std::string helper = target.swapHelper.empty() ? target.appFolder + "/" + swapHelperPath : target.swapHelper;
    if (::access(helper.c_str(), X_OK) != 0) {
        removeQuietly(extract);
        return failed("o auxiliar de instalação não foi encontrado (" + helper + ")");
    }
    QFile resource(":/update/install.sh");
    if (!resource.open(QIODevice::ReadOnly))
        return failed("o instalador não está no aplicativo");
    QByteArray text = resource.readAll();
    std::string scriptPath = updates + "/install.sh";
    try {
        AtomicFile::write(scriptPath, std::string_view(text.constData(), std::size_t(text.size())), mode_t(0755));
    } catch (const std::exception &e) {
        return failed(e.what());
    }
    // The script works on the folder itself, never a link to it: its scratch folder goes beside the folder.
    return startScript(scriptPath,
                       {std::to_string(target.pid), *startTime, own.string(), *fresh, extract, helper,
                        InstallRecord::recordPath(), packaged->version},
                       lock->fd(), script);
}

} // namespace UpdateService

} // namespace dorv
