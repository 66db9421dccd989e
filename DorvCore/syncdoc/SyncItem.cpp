/*
 * Converts an input between the project item and its travelling record, and between the record and
 * JSON under the item record keys. Layers are cloned in both conversions, so a record and the item
 * made from it or for it never share layer objects.
 */
#include "DorvCore/syncdoc/SyncItem.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/json/ItemRecordKeys.h"
#include "DorvCore/model/MediaItem.h"

#include <cmath>

namespace dorv {

namespace {

namespace Key = ItemRecordKey;

// Null layers are dropped, so the copy can be shorter than `layers`; each kept one is a new object
// from clone.
std::vector<std::shared_ptr<CompositeLayer>> clones(const std::vector<std::shared_ptr<CompositeLayer>> &layers) {
    std::vector<std::shared_ptr<CompositeLayer>> copies;
    copies.reserve(layers.size());
    for (const auto &layer : layers)
        if (layer)
            copies.push_back(layer->clone());
    return copies;
}

} // namespace

// Field by field; toMediaItem copies the same list back, so a field added to one must be added to
// both.
SyncItem SyncItem::from(const MediaItem &item) {
    SyncItem record;
    record.id = item.id;
    record.kind = item.kind;
    record.path = item.path;
    record.name = item.name;
    record.duration = item.duration;
    record.sizeBytes = item.sizeBytes;
    record.width = item.width;
    record.height = item.height;
    record.fps = item.fps;
    record.codec = item.codec;
    record.loop = item.loop;
    record.inPoint = item.inPoint;
    record.outPoint = item.outPoint;
    record.fadeInMs = item.fadeInMs;
    record.fadeOutMs = item.fadeOutMs;
    record.collapsed = item.collapsed;
    record.nextId = item.nextId;
    record.nextTransition = item.nextTransition;
    record.nextAfterSeconds = item.nextAfterSeconds;
    // Any other kind leaves `layers` absent even when the item holds layers; a composite with none
    // gets a present, empty list.
    if (item.kind == MediaKind::composite)
        record.layers = clones(item.layers);
    record.geometry = item.geometry;
    return record;
}

// The item's layers stay at their default when the record has none; the thumbnail is never set
// here.
std::shared_ptr<MediaItem> SyncItem::toMediaItem() const {
    auto item = std::make_shared<MediaItem>();
    item->id = id;
    item->kind = kind;
    item->path = path;
    item->name = name;
    item->duration = duration;
    item->sizeBytes = sizeBytes;
    item->width = width;
    item->height = height;
    item->fps = fps;
    item->codec = codec;
    item->loop = loop;
    item->inPoint = inPoint;
    item->outPoint = outPoint;
    item->fadeInMs = fadeInMs;
    item->fadeOutMs = fadeOutMs;
    item->collapsed = collapsed;
    item->nextId = nextId;
    item->nextTransition = nextTransition;
    item->nextAfterSeconds = nextAfterSeconds;
    if (layers)
        item->layers = clones(*layers);
    item->geometry = geometry;
    return item;
}

SyncItem SyncItem::fromJson(const Json &value) {
    JsonReader in(value);
    SyncItem record;
    // A missing or unreadable id leaves the random one from the member initialiser, so each such
    // record gets a fresh identity.
    if (auto id = in.uuid(Key::id))
        record.id = *id;
    record.kind = in.value(Key::kind, MediaKind::file);
    record.path = in.readString(Key::path);
    record.name = in.readString(Key::name);
    record.duration = in.timeSpan(Key::duration, 0);
    record.sizeBytes = in.readInt(Key::sizeBytes, 0);
    record.width = in.readInt(Key::width, 0);
    record.height = in.readInt(Key::height, 0);
    // A rate that is no finite number counts as not probed.
    double fps = in.readDouble(Key::fps, 0);
    record.fps = std::isfinite(fps) ? fps : 0;
    record.codec = in.readString(Key::codec);
    record.loop = in.readBool(Key::loop, false);
    record.inPoint = in.timeSpan(Key::inPoint, 0);
    record.outPoint = in.timeSpan(Key::outPoint, 0);
    record.fadeInMs = in.readInt(Key::fadeInMs, 0);
    record.fadeOutMs = in.readInt(Key::fadeOutMs, 0);
    record.collapsed = in.readBool(Key::collapsed, false);
    // Absent when the key is missing.
    record.nextId = in.uuid(Key::nextId);
    record.nextTransition = in.value(Key::nextTransition, TransitionKind::cut);
    record.nextAfterSeconds = in.readInt(Key::nextAfterSeconds, 0);
    // A "Layers" that is no array leaves the list absent; an array gives a present list even when
    // every element is dropped, e.g. [1, 2] gives an empty list.
    if (const Json *layers = in.find(Key::layers); layers && layers->is_array()) {
        record.layers.emplace();
        for (const Json &element : *layers)
            if (element.is_object())
                record.layers->push_back(CompositeLayer::fromJson(element));
    }
    record.geometry = in.optional<InputGeometry>(Key::geometry);
    return record;
}

void SyncItem::toJson(JsonWriter &out) const {
    out.encodeUUID(Key::id, id, false);
    out.encodeValue(Key::kind, kind);
    out.encode(Key::path, path);
    out.encode(Key::name, name);
    out.encodeTimeSpan(Key::duration, duration);
    out.encode(Key::sizeBytes, sizeBytes);
    out.encode(Key::width, width);
    out.encode(Key::height, height);
    out.encodeDouble(Key::fps, fps);
    out.encode(Key::codec, codec);
    out.encode(Key::loop, loop);
    out.encodeTimeSpan(Key::inPoint, inPoint);
    out.encodeTimeSpan(Key::outPoint, outPoint);
    out.encode(Key::fadeInMs, fadeInMs);
    out.encode(Key::fadeOutMs, fadeOutMs);
    out.encode(Key::collapsed, collapsed);
    out.encodeUUID(Key::nextId, nextId, true);
    out.encodeValue(Key::nextTransition, nextTransition);
    out.encode(Key::nextAfterSeconds, nextAfterSeconds);
    // Absent layers write no key at all; present ones always write an array, null entries skipped,
    // so reading back gives the same presence.
    if (layers) {
        Json &slot = out.slot(Key::layers);
        slot = Json::array();
        for (const auto &layer : *layers) {
            if (!layer)
                continue;
            Json element = Json::object();
            // Each layer writes into its own object with the outer writer's null setting, so
            // nested nulls follow the same rule.
            JsonWriter writer(element, out.skipNulls());
            layer->toJson(writer);
            slot.push_back(std::move(element));
        }
    }
    out.encodeMaybe(Key::geometry, geometry, true);
}

} // namespace dorv
