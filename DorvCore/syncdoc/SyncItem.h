#pragma once
// One input of the project as it travels between two computers in the sync document and in the undo
// snapshots: the project item's fields without the local thumbnail. A plain value; copying it shares
// the layer objects, converting to or from a project item clones them.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/InputGeometry.h"
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class MediaItem;

struct SyncItem {
    Uuid id = Uuid::random();
    MediaKind kind = MediaKind::file;
    std::string path;
    std::string name;
    // The probed facts of the sending computer's copy of the file.
    double duration = 0; // seconds
    std::int64_t sizeBytes = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    double fps = 0;
    std::string codec;
    bool loop = false;
    double inPoint = 0;  // seconds
    double outPoint = 0; // seconds; 0 = to the end
    std::int64_t fadeInMs = 0;
    std::int64_t fadeOutMs = 0;
    bool collapsed = false;
    std::optional<Uuid> nextId;
    TransitionKind nextTransition = TransitionKind::cut;
    std::int64_t nextAfterSeconds = 0;
    // Only for composite inputs.
    std::optional<std::vector<std::shared_ptr<CompositeLayer>>> layers;
    std::optional<InputGeometry> geometry;

    // Every travelling field of `item`; a composite's layers cloned (each under its own lock), other
    // kinds without layers. The item is not changed.
    static SyncItem from(const MediaItem &item);
    // A new project item with every field of the record and clones of its layers, without thumbnail.
    std::shared_ptr<MediaItem> toMediaItem() const;
    bool isFileBacked() const {
        return kind == MediaKind::file || kind == MediaKind::image || kind == MediaKind::audio;
    }

    // Tolerant: malformed fields take their defaults (a missing "Id" a new random one); layers that are
    // no object are dropped, the others kept. Throws JsonDecodeError only when `value` is no object.
    static SyncItem fromJson(const Json &value);
    // "NextId", "Layers" and "Geometry" are written only when present.
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
