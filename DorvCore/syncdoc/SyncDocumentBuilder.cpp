/*
 * Builds the document the master sends from its project. Each input becomes a sync record. The
 * file, capture and NDI addresses of the record and of its layers pass through the outbound map.
 * Every local media file met on the way is entered once in a FileTable under its document path,
 * with what fileInfo reports about the local file. The shared settings come from SyncFieldPolicy,
 * the wait-screen image joins the files, and the table is emptied last into the sorted file list.
 */
#include "DorvCore/syncdoc/SyncDocumentBuilder.h"

#include "DorvCore/syncdoc/PortablePath.h"
#include "DorvCore/syncdoc/SyncFieldPolicy.h"

#include <unordered_map>

namespace dorv::SyncDocumentBuilder {

namespace {

class FileTable {
public:
    // Holds only a reference, so the table must not outlive the FileInfo it was given.
    explicit FileTable(const FileInfo &fileInfo) : fileInfo_(fileInfo) {}

    void add(const std::string &localPath, const std::string &docPath) {
        // The first local path added for a document path wins, and an empty local path adds
        // nothing.
        if (localPath.empty() || table_.contains(docPath))
            return;
        SyncFileRef ref;
        ref.path = docPath;
        ref.name = PortablePath::fileName(docPath);
        std::optional<SyncFileRef> info = fileInfo_ ? fileInfo_(localPath) : std::nullopt;
        if (info) {
            ref.size = info->size;
            ref.modifiedUtc = info->modifiedUtc;
            ref.key = info->key;
        } else {
            // Without a fileInfo function, or when it finds nothing, the reference is marked
            // missing and gets no size, date or key.
            ref.missing = true;
        }
        table_.emplace(docPath, std::move(ref));
    }

    // Moves the references out, so it is called once, at the end of a build.
    std::vector<SyncFileRef> sorted() {
        std::vector<SyncFileRef> out;
        out.reserve(table_.size());
        for (auto &[path, ref] : table_)
            out.push_back(std::move(ref));
        SyncDocument::sortFiles(out);
        return out;
    }

private:
    const FileInfo &fileInfo_;
    std::unordered_map<std::string, SyncFileRef> table_;
};

bool isFileSource(LayerSourceKind kind) {
    return kind == LayerSourceKind::file || kind == LayerSourceKind::image || kind == LayerSourceKind::audio;
}

} // namespace

std::shared_ptr<SyncDocument> build(const Project &project, const Uuid &docId, const OutboundMap *map,
                                    const FileInfo &fileInfo) {
    // A null map means no mapping, and the identity map is used.
    const OutboundMap &out = map ? *map : IdentityMap::shared();
    auto doc = std::make_shared<SyncDocument>();
    doc->docId = docId;
    doc->formatVersion = project.formatVersion;
    doc->name = project.name;
    FileTable files(fileInfo);

    doc->items.reserve(project.items.size());
    for (const auto &item : project.items) {
        // Null entries in the project's list are skipped and leave no record.
        if (!item)
            continue;
        SyncItem record = SyncItem::from(*item);
        switch (item->kind) {
        case MediaKind::file:
        case MediaKind::image:
        case MediaKind::audio: {
            std::string path = out.itemValue(item->id, std::nullopt, item->path);
            // The file is looked up by its local path but listed under the mapped path that the
            // record carries.
            files.add(item->path, path);
            record.path = std::move(path);
            break;
        }
        case MediaKind::capture:
        case MediaKind::ndi:
            record.path = out.itemValue(item->id, std::nullopt, item->path);
            break;
        // A composite's own path is left as SyncItem::from set it; only its layers are mapped
        // below.
        case MediaKind::composite:
            break;
        }
        if (record.layers)
            for (const auto &layer : *record.layers) {
                if (!layer)
                    continue;
                // The layer is this build's own clone: nobody else writes it between the read and the write.
                auto [kind, source, layerId] =
                    layer->update([](LayerData &data) { return std::tuple(data.kind, data.source, data.id); });
                bool fileSource = isFileSource(kind);
                // Layers of other source kinds keep their source unmapped.
                if (!fileSource && kind != LayerSourceKind::ndi && kind != LayerSourceKind::capture)
                    continue;
                // The layer id is passed so that a mapping can differ between layers of the same
                // input.
                std::string mapped = out.itemValue(item->id, layerId, source);
                if (fileSource)
                    files.add(source, mapped);
                layer->set(&LayerData::source, std::move(mapped));
            }
        doc->items.push_back(std::move(record));
    }

    if (project.settings) {
        doc->settings = SyncFieldPolicy::shared(*project.settings, &out);
        const auto &own = project.settings->output;
        const auto &shared = doc->settings->output;
        // The image is listed only when the project has a non-empty path and the shared settings
        // still carry one, and it is listed under the shared path.
        if (own && own->waitScreenImagePath && !own->waitScreenImagePath->empty() && shared &&
            shared->waitScreenImagePath)
            files.add(*own->waitScreenImagePath, *shared->waitScreenImagePath);
    }
    doc->files = files.sorted();
    return doc;
}

} // namespace dorv::SyncDocumentBuilder
