#pragma once
// The master's open project as a sync document: every value that names something on this computer
// (media paths, device addresses, NDI sources, the wait-screen image, audio input devices) goes through
// an outbound map, and every media file the document needs is listed once with what this computer knows
// of it. Reads the project and never changes it; does no file input or output of its own.
#include "DorvCore/model/Project.h"
#include "DorvCore/syncdoc/OutboundMap.h"
#include "DorvCore/syncdoc/SyncDocument.h"
#include "DorvCore/util/Uuid.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dorv::SyncDocumentBuilder {

// What this computer knows of a local file: its size, modification date and content key (the other
// fields are not used); nothing when it has no such file. Asked at most once per document path.
using FileInfo = std::function<std::optional<SyncFileRef>(const std::string &localPath)>;

// A document with `docId` and revision 0. `map` null means no translation. Throws JsonDecodeError when
// the settings cannot be copied.
std::shared_ptr<SyncDocument> build(const Project &project, const Uuid &docId, const OutboundMap *map,
                                    const FileInfo &fileInfo);

} // namespace dorv::SyncDocumentBuilder
