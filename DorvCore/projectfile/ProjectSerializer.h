#pragma once
// The project file (".dorv"): one indented .NET-style JSON document with the format version, the name,
// the inputs and the settings, shared with the other edition. Media paths travel with a path relative
// to the project's folder, so a project folder copied to another computer, or written on Windows,
// finds its media beside it. Stateless; callable from any thread.
#include "DorvCore/projectfile/JsonFwd.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dorv {

class MediaItem;

// A project file that cannot be read at all; what() is the operator's message.
struct ProjectFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace ProjectSerializer {

// Whether anything (a file or a folder) exists at a path.
using FileExists = std::function<bool(const std::string &)>;
// The file system's answer.
bool existsOnDisk(const std::string &path);

// What a read had to leave out. A project that lost inputs or layers must not be written over its
// file by an automatic save; the operator is told and decides with an explicit save.
struct ReadReport {
    int skippedItems = 0;  // elements of "Items" that were no object
    int skippedLayers = 0; // layers of inputs that were no object
    bool skippedAnything() const { return skippedItems > 0 || skippedLayers > 0; }
};

// The folder that holds the project file at `projectFilePath` ("~" expanded, made absolute, "." and
// ".." resolved), or nothing without a path.
std::optional<std::string> projectFolder(const std::optional<std::string> &projectFilePath);

// The path to use for a stored media path: the relative path inside the project folder, else the stored
// absolute path, else a file of the same name in the project folder, whichever exists first; else the
// stored absolute path unchanged.
std::string resolvePath(const std::optional<std::string> &folder, const std::string &absolute,
                        const std::optional<std::string> &relative, const FileExists &fileExists);

// "C:..." (any letter) or a network share ("\\server\...").
bool isWindowsAbsolute(std::string_view path);

} // namespace ProjectSerializer

} // namespace dorv
