#include "DorvCore/projectfile/ProjectSerializer.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/PathUtil.h"
#include "DorvCore/projectfile/DotNetJson.h"
#include "DorvCore/projectfile/DotNetText.h"

#include <sys/stat.h>
#include <unicode/uchar.h>

#include <cmath>

namespace dorv::ProjectSerializer {

namespace {

std::string withSlashes(std::string text) {
    for (char &c : text)
        if (c == '\\')
            c = '/';
    return text;
}

} // namespace

bool existsOnDisk(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::optional<std::string> projectFolder(const std::optional<std::string> &projectFilePath) {
    if (!projectFilePath)
        return std::nullopt;
    return PathUtil::directory(PathUtil::fullPath(*projectFilePath));
}

bool isWindowsAbsolute(std::string_view path) {
    if (path.starts_with("\\\\"))
        return true;
    if (path.empty())
        return false;
    std::size_t index = 0;
    char32_t first = DotNetText::nextCodePoint(path, index);
    return index < path.size() && path[index] == ':' && u_isalpha(UChar32(first));
}

std::string resolvePath(const std::optional<std::string> &folder, const std::string &absolute,
                        const std::optional<std::string> &relative, const FileExists &fileExists) {
    if (folder && relative && !relative->empty() && !isWindowsAbsolute(*relative)) {
        std::string candidate = PathUtil::combine(*folder, withSlashes(*relative));
        if (fileExists(candidate))
            return candidate;
    }
    if (!isWindowsAbsolute(absolute) && fileExists(absolute))
        return absolute;
    if (folder) {
        std::string name = PathUtil::fileName(withSlashes(absolute));
        // A path with no file name ("", "/", "C:\") would otherwise find the project folder itself.
        if (!name.empty() && name != "/" && name != "." && name != "..") {
            std::string candidate = PathUtil::combine(*folder, name);
            if (fileExists(candidate))
                return candidate;
        }
    }
    return absolute;
}

} // namespace dorv::ProjectSerializer
