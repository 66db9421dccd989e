#include "DorvCore/syncdoc/MediaLocator.h"

#include "DorvCore/model/PathUtil.h"
#include "DorvCore/syncdoc/PortablePath.h"
#include "DorvCore/util/Uuid.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace dorv {

namespace {

bool holdsNul(const std::string &path) {
    return path.find('\0') != std::string::npos;
}

std::string join(const std::string &folder, const std::string &name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool isFolder(const std::string &path) {
    struct stat info {};
    return !holdsNul(path) && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string &path) {
    struct stat info {};
    return holdsNul(path) || ::lstat(path.c_str(), &info) == 0;
}

// `path` with every link on its way resolved; nothing when it does not exist.
std::optional<std::string> realPath(const std::string &path) {
    if (path.empty() || holdsNul(path))
        return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

// True unless `path` exists and, its links resolved, lies outside `folder` resolved the same way: a link
// inside a media or search folder to a folder elsewhere must not lead the master's names out of it. A
// path that does not exist leads nowhere; the text alone decides for it.
bool staysInside(const std::string &path, const std::string &folder) {
    const auto real = realPath(path);
    if (!real)
        return true;
    const std::string base = realPath(folder).value_or(PathUtil::standardize(folder));
    const std::string prefix = base == "/" ? base : base + "/";
    return real->size() > prefix.size() && real->starts_with(prefix);
}

// A name that can be one entry of a folder: a name holding a separator would reach into another
// folder, and "." or ".." name no file.
bool isSingleName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && !holdsNul(name);
}

// File names here are limited to 255 bytes, and a 120-character name of a script that takes three or
// four bytes a character is longer than that. Room is kept for ".dorvpart" and the longest numbered
// suffix, " (" + identifier + ")".
constexpr std::size_t longestName = 255 - 9 - 39;

// `text` cut after its last whole character that ends within `bytes` bytes.
std::string cutToBytes(const std::string &text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string kept;
    if (U_FAILURE(status) || !characters)
        return kept;
    characters->setText(unicode);
    int32_t start = 0;
    for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; end = characters->next()) {
        std::string character;
        icu::UnicodeString(unicode, start, end - start).toUTF8String(character);
        if (kept.size() + character.size() > bytes)
            break;
        kept += character;
        start = end;
    }
    return kept;
}

// The safe name of `name`, short enough in bytes for this file system; the extension is kept when the
// name must be cut.
std::string localName(const std::string &name) {
    std::string safe = PortablePath::safeName(name, 120);
    if (safe.size() <= longestName)
        return safe;
    std::size_t dot = safe.rfind('.');
    std::string extension = dot != std::string::npos && dot > 0 && safe.size() - dot <= 32 ? safe.substr(dot) : "";
    std::string base = cutToBytes(safe.substr(0, safe.size() - extension.size()), longestName - extension.size());
    return base.empty() ? PortablePath::safeName("", 120) + extension : base + extension;
}

} // namespace

MediaLocator::MediaLocator(std::shared_ptr<FileIndex> index, FileStatusFunction stat)
    : index_(std::move(index)), stat_(stat ? std::move(stat) : FileStatusFunction(&MediaLocator::defaultStat)) {
    if (!index_)
        index_ = std::make_shared<FileIndex>();
}

std::optional<FileStatus> MediaLocator::defaultStat(const std::string &path) {
    struct stat info {};
    if (holdsNul(path) || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileStatus{std::int64_t(info.st_size), double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9};
}

std::optional<std::string> MediaLocator::locate(const SyncFileRef &ref, const std::optional<std::string> &remembered,
                                                const std::vector<std::string> &folders) const {
    if (ref.key)
        if (auto found = index_->find(*ref.key, stat_))
            return found;
    if (remembered)
        if (auto status = stat_(*remembered); status && (ref.size <= 0 || status->size == ref.size))
            return remembered;
    if (ref.path.starts_with("/"))
        for (const auto &folder : folders)
            if (insideAny(ref.path, {folder}) && staysInside(ref.path, folder))
                if (auto status = stat_(ref.path); status && status->size == ref.size)
                    return ref.path;
    for (const auto &folder : folders)
        if (auto found = findByName(folder, folder, ref.name, ref.size, 3))
            return found;
    return std::nullopt;
}

bool MediaLocator::insideAny(const std::string &path, const std::vector<std::string> &folders) {
    if (path.empty() || holdsNul(path))
        return false;
    // "." and ".." are resolved by the system through links, not by the text: a path with them is
    // never taken to be inside.
    for (std::size_t start = 0; start <= path.size();) {
        const auto end = std::min(path.find('/', start), path.size());
        const std::string_view part(path.data() + start, end - start);
        if (part == "." || part == "..")
            return false;
        start = end + 1;
    }
    const std::string standard = PathUtil::standardize(path);
    return std::any_of(folders.begin(), folders.end(), [&](const std::string &folder) {
        if (folder.empty() || holdsNul(folder))
            return false;
        const std::string base = PathUtil::standardize(folder);
        const std::string prefix = base == "/" ? base : base + "/";
        return standard.size() > prefix.size() && standard.starts_with(prefix);
    });
}

std::optional<std::string> MediaLocator::findByName(const std::string &root, const std::string &folder,
                                                    const std::string &name, std::int64_t size, int depth) const {
    if (!isSingleName(name) || !isFolder(folder))
        return std::nullopt;
    std::string candidate = join(folder, name);
    if (auto status = stat_(candidate); status && status->size == size && staysInside(candidate, root))
        return candidate;
    if (depth <= 0)
        return std::nullopt;
    DIR *listing = ::opendir(folder.c_str());
    if (!listing)
        return std::nullopt;
    std::vector<std::string> folders;
    while (dirent *entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        std::string path = join(folder, entry->d_name);
        bool folderEntry =
            entry->d_type == DT_DIR || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) && isFolder(path));
        if (folderEntry && staysInside(path, root))
            folders.push_back(std::move(path));
    }
    ::closedir(listing);
    for (const auto &sub : folders)
        if (auto found = findByName(root, sub, name, size, depth - 1))
            return found;
    return std::nullopt;
}

std::string MediaLocator::targetPath(const std::string &folder, const std::string &name, std::int64_t size,
                                     const std::optional<std::string> &key, const FileIndex *index) {
    std::string safe = localName(name);
    std::string candidate = join(folder, safe);
    if (!exists(candidate))
        return candidate;
    // A file already there is replaced only when it is known to hold the same content; an unrelated
    // file that merely has the same name and size stays.
    if (key && index)
        if (auto status = defaultStat(candidate);
            status && status->size == size && index->keyOf(candidate, status->size, status->modified) == key)
            return candidate;

    std::size_t dot = safe.rfind('.');
    bool hasExtension = dot != std::string::npos && dot > 0 && dot + 1 < safe.size();
    std::string base = hasExtension ? safe.substr(0, dot) : safe;
    std::string extension = hasExtension ? safe.substr(dot) : std::string();
    for (int i = 2; i <= 999; ++i) {
        candidate = join(folder, base + " (" + std::to_string(i) + ")" + extension);
        if (!exists(candidate))
            return candidate;
    }
    return join(folder, base + " (" + Uuid::random().toString() + ")" + extension);
}

} // namespace dorv
