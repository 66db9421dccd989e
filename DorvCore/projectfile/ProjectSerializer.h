#pragma once
// The project file (".dorv"): one indented .NET-style JSON document with the format version, the name,
// the inputs and the settings, shared with the other edition. Media paths travel with a path relative
// to the project's folder, so a project folder copied to another computer, or written on Windows,
// finds its media beside it. Stateless; callable from any thread.
#include "DorvCore/json/JsonFwd.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dorv {

class MediaItem;
class Project;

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
    int skippedItems = 0;    // elements of "Items" that were no object
    int skippedLayers = 0;   // layers of inputs that were no object
    int skippedSettings = 0; // unreadable list elements inside the settings
    bool skippedAnything() const { return skippedItems > 0 || skippedLayers > 0 || skippedSettings > 0; }
};

// The file's bytes: indented with CR LF, absent optional values left out. `projectFilePath` only serves
// to find the folder that relative paths start from. The project and its layers are not changed.
std::string serialize(const Project &project, const std::optional<std::string> &projectFilePath);
// A new project from a file's bytes. Only bytes that are no JSON, or whose top level is no object, fail
// (ProjectFileError "Arquivo de projeto inválido."); anything below falls back to its default, and an
// unreadable input or layer costs only itself (counted in `report`).
std::shared_ptr<Project> deserialize(std::string_view bytes, const std::optional<std::string> &projectFilePath,
                                     const FileExists &fileExists, ReadReport *report = nullptr);
// Serializes, creates the project folder and replaces the file atomically: after a failure the previous
// file is unchanged. Throws the error of the failed step (std::system_error, std::filesystem's errors).
void save(const Project &project, const std::string &path);
// Reads the whole file and deserializes it against the disk. Throws std::system_error when the file
// cannot be read, ProjectFileError when it is no project.
std::shared_ptr<Project> load(const std::string &path, ReadReport *report = nullptr);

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

// One input as the file's item record: writes its keys in order, with "RelativePath" and layer sources
// in the relative form when `folder` is known. The item and its layers are not changed.
void writeItem(JsonWriter &out, const MediaItem &item, const std::optional<std::string> &folder);
// A new input from one item record, every path resolved against `folder`. Layers that are no object are
// dropped and counted in `report`. Throws JsonDecodeError only when `value` is no object.
std::shared_ptr<MediaItem> readItem(const Json &value, const std::optional<std::string> &folder,
                                    const FileExists &fileExists, ReadReport *report = nullptr);

} // namespace ProjectSerializer

} // namespace dorv
