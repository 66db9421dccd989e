/*
 * Path helpers that work purely on text, with POSIX calls used only to find the current and home
 * folders. `standardize` makes a path absolute and removes ".", ".." and repeated slashes without
 * consulting the file system, so symbolic links are left as written. The other public helpers
 * build on it. `fileName` and `combine` also accept backslashes as separators. `relative` walks
 * from a folder to a target through their shared leading components.
 */
#include "DorvCore/model/PathUtil.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace dorv::PathUtil {

namespace {

std::string slashes(std::string_view path) {
    std::string text(path);
    for (char &c : text)
        if (c == '\\')
            c = '/';
    return text;
}

std::string currentFolder() {
    // `getcwd` fails with ERANGE when the buffer is too small, so the buffer doubles from 4096 and
    // retries. Any other failure gives "/".
    std::vector<char> buffer(4096);
    while (true) {
        if (getcwd(buffer.data(), buffer.size()))
            return buffer.data();
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
}

// The components of a standardised path after the leading "/".
std::vector<std::string> names(const std::string &standardized) {
    std::vector<std::string> parts;
    // Starting at 1 skips the leading slash. For "/", the loop never runs and the list is empty. A
    // standardised path has no doubled or trailing slashes, so no component comes out empty.
    std::size_t start = 1;
    while (start < standardized.size()) {
        std::size_t end = standardized.find('/', start);
        if (end == std::string::npos)
            end = standardized.size();
        parts.emplace_back(standardized.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string expandTilde(std::string_view path) {
    // Only a bare "~" or a "~/" prefix expands; "~name" is returned unchanged.
    if (path == "~" || path.starts_with("~/"))
        return homeFolder() + std::string(path.substr(1));
    return std::string(path);
}

} // namespace

std::string homeFolder() {
    // Tries a non-empty HOME first, then the password database entry for the current user, then
    // "/".
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::string standardize(std::string_view path) {
    // A relative or empty path is resolved against the current folder, so an empty path gives that
    // folder.
    std::string absolute =
        !path.empty() && path.front() == '/' ? std::string(path) : currentFolder() + "/" + std::string(path);
    std::vector<std::string> kept;
    std::size_t start = 0;
    // Using <= also visits the text after the last slash; an empty component from a trailing or
    // doubled slash is dropped.
    while (start <= absolute.size()) {
        std::size_t end = absolute.find('/', start);
        if (end == std::string::npos)
            end = absolute.size();
        std::string_view part(absolute.data() + start, end - start);
        // A ".." at the root is dropped, so "/../a" gives "/a". As a worked case, "/a/./b//../c"
        // keeps a, then b, pops b, then keeps c, giving "/a/c".
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.emplace_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const auto &part : kept)
        result += "/" + part;
    return result.empty() ? "/" : result;
}

std::string fileName(std::string_view path) {
    std::string text = slashes(path);
    // Trailing slashes are removed first, so "dir/sub/" gives "sub", while "/" and "///" give "/".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text == "/")
        return text;
    std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string fileNameWithoutExtension(std::string_view path) {
    std::string name = fileName(path);
    // Only the last dot counts: "a.tar.gz" gives "a.tar", and ".hidden" gives "".
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string directory(std::string_view path) {
    std::string full = standardize(path);
    std::size_t slash = full.rfind('/');
    // A path directly under the root, or the root itself, finds its last slash at 0 and so gives
    // "/".
    return slash == 0 ? "/" : full.substr(0, slash);
}

std::string fullPath(std::string_view path) {
    return standardize(expandTilde(path));
}

std::string combine(std::string_view folder, std::string_view name) {
    std::string cleaned = slashes(name);
    // An absolute name ignores the folder entirely.
    if (!cleaned.empty() && cleaned.front() == '/')
        return standardize(cleaned);
    return standardize(std::string(folder) + "/" + cleaned);
}

std::optional<std::string> relative(std::string_view folder, std::string_view path) {
    // Only paths that are absolute or start with a tilde get a relative form; anything else
    // returns absent.
    if (!path.starts_with('/') && !path.starts_with('~'))
        return std::nullopt;
    std::vector<std::string> from = names(standardize(folder));
    std::vector<std::string> to = names(standardize(expandTilde(path)));
    // Both lists begin at the root, which they always share.
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common])
        ++common;
    std::string result;
    auto append = [&result](std::string_view part) {
        if (!result.empty())
            result += '/';
        result += part;
    };
    // Each of the folder's remaining components becomes "..". For example, from "/a/b" to "/a/c/d"
    // the common part is one component, so the result is "../c/d"; identical paths give ".".
    for (std::size_t i = common; i < from.size(); ++i)
        append("..");
    for (std::size_t i = common; i < to.size(); ++i)
        append(to[i]);
    return result.empty() ? "." : result;
}

} // namespace dorv::PathUtil
