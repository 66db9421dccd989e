/*
 * Turns a project into the bytes of its file and back, and saves and loads it on disk. serialize
 * writes each non-null input through writeItem and then the settings. deserialize parses the
 * bytes, rejects only a wrong top-level shape, and rebuilds each input through readItem. Media
 * paths and file-sourced layer sources are written with a path relative to the project folder
 * beside the absolute one, and are read back through resolvePath with an injected existence check
 * that tries the relative path first.
 */
#include "DorvCore/projectfile/ProjectSerializer.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/json/ItemRecordKeys.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/PathUtil.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/util/AtomicFile.h"
#include "DorvCore/util/DotNetText.h"

#include <sys/stat.h>
#include <unicode/uchar.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace dorv::ProjectSerializer {

namespace {

// The keys of the top-level object, in the order they are written.
namespace FileKey {
constexpr std::string_view formatVersion = "FormatVersion";
constexpr std::string_view name = "Name";
constexpr std::string_view items = "Items";
constexpr std::string_view settings = "Settings";
} // namespace FileKey

// The single message for a file unreadable as a whole: no JSON, no top-level object, or "Items" or
// "Settings" of the wrong kind.
constexpr const char *invalidFile = "Arquivo de projeto inválido.";

namespace ItemKey = ItemRecordKey;

// Item kinds whose path names a media file; only these get a relative path on writing and path
// resolution on reading.
bool isFileBacked(MediaKind kind) {
    return kind == MediaKind::file || kind == MediaKind::image || kind == MediaKind::audio;
}

bool isFileSource(LayerSourceKind kind) {
    return kind == LayerSourceKind::file || kind == LayerSourceKind::image || kind == LayerSourceKind::audio;
}

// A layer's data with a file source written as relative path, "|" and the absolute source. A source
// that holds a "|" itself (a Linux file may be named so) gets an empty relative part instead, so that
// reading, which splits at the first "|", finds it whole.
LayerData relativized(const CompositeLayer &layer, const std::optional<std::string> &folder) {
    LayerData data = layer.snapshot();
    if (!isFileSource(data.kind))
        return data;
    // For example, "/m/a|b.mp4" becomes "|/m/a|b.mp4"; when read back, the empty part before the
    // first bar is skipped and "/m/a|b.mp4" is the absolute path.
    if (data.source.find('|') != std::string::npos)
        data.source = "|" + data.source;
    else if (folder)
        if (auto relative = PathUtil::relative(*folder, data.source))
            data.source = *relative + "|" + data.source;
    return data;
}

// A new layer whose file source is resolved; the relative part and its "|" never survive. An absolute
// text that names an existing file as a whole is that file (a relative part never begins with "/").
std::shared_ptr<CompositeLayer> resolved(LayerData data, const std::optional<std::string> &folder,
                                         const FileExists &fileExists) {
    if (isFileSource(data.kind)) {
        std::size_t bar = data.source.find('|');
        // For example, an existing file "/m/a|b.mp4" stored without a leading bar would otherwise
        // split into relative "/m/a" and absolute "b.mp4"; this keeps it whole.
        if (bar != std::string::npos && data.source.starts_with('/') && fileExists(data.source))
            bar = std::string::npos;
        // With no bar, the whole text is the absolute path and there is nothing relative to try.
        // With a bar, the part before it is relative and the rest absolute:
        // "media/a.mp4|/p/media/a.mp4" gives "media/a.mp4" and "/p/media/a.mp4".
        if (bar == std::string::npos)
            data.source = resolvePath(folder, data.source, std::nullopt, fileExists);
        else
            data.source = resolvePath(folder, data.source.substr(bar + 1), data.source.substr(0, bar), fileExists);
    }
    return std::make_shared<CompositeLayer>(std::move(data));
}

// Turns Windows separators into "/", so paths written on Windows split into folders and a file
// name: "media\a.mp4" becomes "media/a.mp4".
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
    // The first character may take several UTF-8 bytes, and index ends just after it. The colon
    // must follow directly and the character must be a Unicode letter: "C:\x" counts, "/c:" and
    // "C" do not.
    char32_t first = DotNetText::nextCodePoint(path, index);
    return index < path.size() && path[index] == ':' && u_isalpha(UChar32(first));
}

std::string resolvePath(const std::optional<std::string> &folder, const std::string &absolute,
                        const std::optional<std::string> &relative, const FileExists &fileExists) {
    // An empty or Windows-absolute relative part cannot name a file inside the folder, so it is
    // not tried.
    if (folder && relative && !relative->empty() && !isWindowsAbsolute(*relative)) {
        std::string candidate = PathUtil::combine(*folder, withSlashes(*relative));
        if (fileExists(candidate))
            return candidate;
    }
    // A Windows-absolute path is never looked up on disk; it falls through to the file-name
    // search.
    if (!isWindowsAbsolute(absolute) && fileExists(absolute))
        return absolute;
    if (folder) {
        // For example, folder "/p" and stored "C:\show\a.mp4" try "/p/a.mp4" here.
        std::string name = PathUtil::fileName(withSlashes(absolute));
        // A path with no file name ("", "/", "C:\") would otherwise find the project folder itself.
        if (!name.empty() && name != "/" && name != "." && name != "..") {
            std::string candidate = PathUtil::combine(*folder, name);
            if (fileExists(candidate))
                return candidate;
        }
    }
    // When nothing is found, the stored path is kept, so the input still names its original file.
    return absolute;
}

void writeItem(JsonWriter &out, const MediaItem &item, const std::optional<std::string> &folder) {
    // The writer's null policy is passed on to the UUID and optional encoders and to each layer's
    // writer, so layers drop absent values exactly when the item does.
    const bool skip = out.skipNulls();
    out.encodeUUID(ItemKey::id, item.id, skip);
    out.encodeValue(ItemKey::kind, item.kind);
    out.encode(ItemKey::path, item.path);
    // RelativePath is written only for file-backed inputs with a known folder, and only when
    // PathUtil::relative yields a path.
    if (isFileBacked(item.kind) && folder)
        if (auto relative = PathUtil::relative(*folder, item.path))
            out.encode(ItemKey::relativePath, *relative);
    out.encode(ItemKey::name, item.name);
    out.encodeTimeSpan(ItemKey::duration, item.duration);
    out.encode(ItemKey::sizeBytes, item.sizeBytes);
    out.encode(ItemKey::width, item.width);
    out.encode(ItemKey::height, item.height);
    out.encodeDouble(ItemKey::fps, item.fps);
    out.encode(ItemKey::codec, item.codec);
    out.encode(ItemKey::loop, item.loop);
    out.encodeTimeSpan(ItemKey::inPoint, item.inPoint);
    out.encodeTimeSpan(ItemKey::outPoint, item.outPoint);
    out.encode(ItemKey::fadeInMs, item.fadeInMs);
    out.encode(ItemKey::fadeOutMs, item.fadeOutMs);
    out.encode(ItemKey::collapsed, item.collapsed);
    out.encodeUUID(ItemKey::nextId, item.nextId, skip);
    out.encodeValue(ItemKey::nextTransition, item.nextTransition);
    out.encode(ItemKey::nextAfterSeconds, item.nextAfterSeconds);
    // Only composite inputs get a "Layers" array, and null layer pointers are left out rather than
    // written.
    if (item.kind == MediaKind::composite) {
        Json &layers = out.slot(ItemKey::layers);
        layers = Json::array();
        for (const auto &layer : item.layers) {
            if (!layer)
                continue;
            Json element = Json::object();
            JsonWriter writer(element, skip);
            relativized(*layer, folder).toJson(writer);
            layers.push_back(std::move(element));
        }
    }
    out.encodeMaybe(ItemKey::geometry, item.geometry, skip);
}

std::shared_ptr<MediaItem> readItem(const Json &value, const std::optional<std::string> &folder,
                                    const FileExists &fileExists, ReadReport *report) {
    JsonReader in(value);
    auto item = std::make_shared<MediaItem>();
    // When no id is read, the input gets a fresh random one.
    item->id = in.uuid(ItemKey::id).value_or(Uuid::random());
    item->kind = in.value(ItemKey::kind, MediaKind::file);
    std::string stored = in.readString(ItemKey::path);
    // Only file-backed kinds are resolved; any other kind keeps its stored text.
    item->path = isFileBacked(item->kind)
                     ? resolvePath(folder, stored, in.optionalString(ItemKey::relativePath), fileExists)
                     : stored;
    std::string name = in.readString(ItemKey::name);
    item->name =
        DotNetText::trimBlanks(name).empty() ? PathUtil::fileNameWithoutExtension(withSlashes(item->path)) : name;
    item->duration = in.timeSpan(ItemKey::duration, 0);
    item->sizeBytes = in.readInt64(ItemKey::sizeBytes, 0);
    item->width = in.readInt(ItemKey::width, 0);
    item->height = in.readInt(ItemKey::height, 0);
    // A rate that is no finite number counts as not probed.
    double fps = in.readDouble(ItemKey::fps, 0);
    item->fps = std::isfinite(fps) ? fps : 0;
    item->codec = in.readString(ItemKey::codec);
    item->loop = in.readBool(ItemKey::loop, false);
    item->inPoint = in.timeSpan(ItemKey::inPoint, 0);
    item->outPoint = in.timeSpan(ItemKey::outPoint, 0);
    item->fadeInMs = in.readInt(ItemKey::fadeInMs, 0);
    item->fadeOutMs = in.readInt(ItemKey::fadeOutMs, 0);
    item->collapsed = in.readBool(ItemKey::collapsed, false);
    item->nextId = in.uuid(ItemKey::nextId);
    item->nextTransition = in.value(ItemKey::nextTransition, TransitionKind::cut);
    item->nextAfterSeconds = in.readInt(ItemKey::nextAfterSeconds, 0);
    // A "Layers" key that is missing or not an array leaves the input without layers and is not
    // counted in the report.
    if (const Json *layers = in.find(ItemKey::layers); layers && layers->is_array()) {
        for (const Json &element : *layers) {
            if (!element.is_object()) {
                if (report)
                    ++report->skippedLayers;
                continue;
            }
            item->layers.push_back(resolved(LayerData::fromJson(element), folder, fileExists));
        }
    }
    item->geometry = in.optional<InputGeometry>(ItemKey::geometry);
    return item;
}

std::string serialize(const Project &project, const std::optional<std::string> &projectFilePath) {
    const auto folder = projectFolder(projectFilePath);
    Json root = Json::object();
    // true leaves absent optional values out, here and in each item's writer below.
    JsonWriter out(root, true);
    out.encode(FileKey::formatVersion, project.formatVersion);
    out.encode(FileKey::name, project.name);
    Json &items = out.slot(FileKey::items);
    items = Json::array();
    for (const auto &item : project.items) {
        if (!item)
            continue;
        Json element = Json::object();
        JsonWriter writer(element, true);
        writeItem(writer, *item, folder);
        items.push_back(std::move(element));
    }
    JsonWriter settings = out.nested(FileKey::settings);
    // A project without settings still writes a full "Settings" object with default values.
    if (project.settings)
        project.settings->toJson(settings);
    else
        ProjectSettings().toJson(settings);
    return DotNetJson::write(root, true);
}

std::shared_ptr<Project> deserialize(std::string_view bytes, const std::optional<std::string> &projectFilePath,
                                     const FileExists &fileExists, ReadReport *report) {
    const auto folder = projectFolder(projectFilePath);
    Json root;
    try {
        root = DotNetJson::parse(bytes);
    } catch (const JsonDecodeError &) {
        // Only a parse error is mapped here; it becomes the same operator message as a wrong
        // top-level shape.
        throw ProjectFileError(invalidFile);
    }
    if (!root.is_object())
        throw ProjectFileError(invalidFile);
    JsonReader in(root);
    // The list of inputs and the settings hold the whole show: a file where either is of another kind is
    // not a project this program can read, and opening it as an empty show (to be saved over it later)
    // would lose what it holds. Damage below them costs only the damaged part.
    auto ofAnotherKind = [&](std::string_view key, bool (Json::*expected)() const noexcept) {
        const Json *node = in.find(key);
        // An absent or null key is accepted; only a present value of another kind fails, such as
        // "Items": {} or "Settings": [].
        return node && !node->is_null() && !(node->*expected)();
    };
    if (ofAnotherKind(FileKey::items, &Json::is_array) || ofAnotherKind(FileKey::settings, &Json::is_object))
        throw ProjectFileError(invalidFile);

    auto settings = std::make_shared<ProjectSettings>();
    if (const Json *node = in.find(FileKey::settings); node && node->is_object()) {
        *settings = ProjectSettings::fromJson(*node);
        if (report)
            report->skippedSettings += settings->droppedOnRead;
    }
    auto project = std::make_shared<Project>(std::move(settings));
    // A file without "FormatVersion" is taken as version 1.
    project->formatVersion = in.readInt(FileKey::formatVersion, 1);
    project->name = in.readString(FileKey::name);
    if (const Json *items = in.find(FileKey::items); items && items->is_array()) {
        for (const Json &element : *items) {
            // One element that is no record costs only itself, never the whole list.
            if (!element.is_object()) {
                if (report)
                    ++report->skippedItems;
                continue;
            }
            project->items.push_back(readItem(element, folder, fileExists, report));
        }
    }
    return project;
}

void save(const Project &project, const std::string &path) {
    std::string bytes = serialize(project, path);
    std::string target = PathUtil::fullPath(path);
    // projectFolder returns a folder whenever a path is given. Missing folders are created first
    // because the atomic write makes its temporary file in that folder.
    std::filesystem::create_directories(*projectFolder(path));
    AtomicFile::write(target, bytes);
}

std::shared_ptr<Project> load(const std::string &path, ReadReport *report) {
    std::string target = PathUtil::fullPath(path);
    // The "e" flag opens the file with close-on-exec, so the descriptor does not pass to started
    // processes.
    std::FILE *file = std::fopen(target.c_str(), "rbe");
    if (!file)
        throw std::system_error(errno, std::generic_category(), "não foi possível abrir " + path);
    std::string bytes;
    char buffer[65536];
    std::size_t count;
    // Reads in 64 KiB chunks until fread returns 0, which happens both at end of file and on
    // error; ferror below tells the two apart.
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, count);
    bool failed = std::ferror(file);
    // errno is saved before fclose, which may overwrite it.
    int error = errno;
    std::fclose(file);
    if (failed)
        throw std::system_error(error, std::generic_category(), "não foi possível ler " + path);
    // The path as given goes to deserialize, and projectFolder makes it absolute there; media
    // paths are checked against the real disk.
    return deserialize(bytes, path, existsOnDisk, report);
}

} // namespace dorv::ProjectSerializer
