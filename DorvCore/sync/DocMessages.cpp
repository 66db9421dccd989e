/*
 * Reads and writes the JSON form of the sync bodies declared in the header. Each fromJson wraps
 * the value in a JsonReader and fills a default-built body key by key, so a key that is missing or
 * of the wrong type leaves that field's default: an absent optional, a null pointer, zero, or the
 * header's initial value. Each toJson writes through a JsonWriter. The helpers in the unnamed
 * namespace set how strict a read is: a text list is refused whole for one non-text entry, an
 * identifier list drops entries that do not parse, and a boolean must be a JSON boolean.
 */
#include "DorvCore/sync/DocMessages.h"

#include "DorvCore/json/DotNetJson.h"

namespace dorv {

namespace {

// A list of texts; absent when the key holds anything else or any entry is no text.
std::optional<std::vector<std::string>> textList(const JsonReader &in, std::string_view key) {
    const Json *node = in.find(key);
    // A key holding null, an object or a number gives absent, while an empty array gives a
    // present, empty list.
    if (!node || !node->is_array())
        return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(node->size());
    for (const Json &element : *node) {
        if (!element.is_string())
            return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

// Identifiers in their strict form only; texts that do not parse are dropped without a report.
std::optional<std::vector<Uuid>> idList(const JsonReader &in, std::string_view key) {
    auto texts = textList(in, key);
    if (!texts)
        return std::nullopt;
    std::vector<Uuid> ids;
    ids.reserve(texts->size());
    // Example: ["x", 5] is absent because 5 is no text; ["x", a valid id] gives a one-element
    // list, and ["x"] gives an empty list rather than absent.
    for (const auto &text : *texts)
        if (auto id = Uuid::parse(text))
            ids.push_back(*id);
    return ids;
}

// Always writes an array, so a list that is present but empty stays present as [] on the next
// read; callers call it only when the optional is set.
void writeIds(JsonWriter &out, std::string_view key, const std::vector<Uuid> &ids) {
    Json &slot = out.slot(key);
    slot = Json::array();
    for (const auto &id : ids)
        slot.push_back(id.toString());
}

// A string "true" or the number 1 reads as absent; nothing is coerced.
std::optional<bool> strictBool(const JsonReader &in, std::string_view key) {
    const Json *node = in.find(key);
    if (node && node->is_boolean())
        return node->get<bool>();
    return std::nullopt;
}

} // namespace

// The body starts with a new empty document and a default live state, and each key replaces its
// field only when it holds an object.
SnapshotBody SnapshotBody::fromJson(const Json &value) {
    JsonReader in(value);
    SnapshotBody body;
    if (const Json *doc = in.find("Doc"); doc && doc->is_object())
        body.doc = std::make_shared<SyncDocument>(SyncDocument::fromJson(*doc));
    if (const Json *live = in.find("Live"); live && live->is_object())
        body.live = LiveState::fromJson(*live);
    return body;
}

void SnapshotBody::toJson(JsonWriter &out) const {
    // A null document pointer is written as an empty document, so "Doc" is always present.
    if (doc)
        out.encodeValue("Doc", *doc);
    else
        out.encodeValue("Doc", SyncDocument());
    out.encodeValue("Live", live);
}

DocPatchBody DocPatchBody::fromJson(const Json &value) {
    JsonReader in(value);
    DocPatchBody body;
    // When "DocId" is unreadable, docId keeps the random id from its initializer.
    if (auto id = in.uuid("DocId"))
        body.docId = *id;
    body.baseRev = in.readInt64("BaseRev", 0);
    body.rev = in.readInt64("Rev", 0);
    // One counter serves both list reads, and its value is added to droppedOnRead after each read.
    int dropped = 0;
    body.upsert = in.list<SyncItem>("Upsert", &dropped);
    body.droppedOnRead += dropped;
    body.remove = idList(in, "Remove");
    body.order = idList(in, "Order");
    // Settings and their section names are read independently, so either can arrive without the
    // other.
    if (const Json *settings = in.find("Settings"); settings && settings->is_object())
        body.settings = std::make_shared<ProjectSettings>(ProjectSettings::fromJson(*settings));
    body.settingsSections = textList(in, "SettingsSections");
    body.name = in.optionalString("Name");
    body.files = in.list<SyncFileRef>("Files", &dropped);
    body.droppedOnRead += dropped;
    body.filesRemoved = textList(in, "FilesRemoved");
    return body;
}

void DocPatchBody::toJson(JsonWriter &out) const {
    out.encodeUUID("DocId", docId, false);
    out.encode("BaseRev", baseRev);
    out.encode("Rev", rev);
    out.encodeMaybe("Upsert", upsert, true);
    // "Remove", "Order" and "Settings" are written only when set.
    if (remove)
        writeIds(out, "Remove", *remove);
    if (order)
        writeIds(out, "Order", *order);
    if (settings)
        out.encodeValue("Settings", *settings);
    out.encodeMaybe("SettingsSections", settingsSections, true);
    out.encodeMaybe("Name", name, true);
    out.encodeMaybe("Files", files, true);
    out.encodeMaybe("FilesRemoved", filesRemoved, true);
}

ResyncRequestBody ResyncRequestBody::fromJson(const Json &value) {
    JsonReader in(value);
    ResyncRequestBody body;
    body.reason = in.readString("Reason");
    // A missing "HaveRev" reads as 0, the value for a slave that holds no revision.
    body.haveRev = in.readInt64("HaveRev", 0);
    return body;
}

void ResyncRequestBody::toJson(JsonWriter &out) const {
    out.encode("Reason", reason);
    out.encode("HaveRev", haveRev);
}

OperatorPrefsBody OperatorPrefsBody::fromJson(const Json &value) {
    JsonReader in(value);
    OperatorPrefsBody body;
    body.showRecordWarning = strictBool(in, "ShowRecordWarning");
    body.checkForUpdates = strictBool(in, "CheckForUpdates");
    body.compositionClickFires = strictBool(in, "CompositionClickFires");
    body.compositionCellSize = in.optionalString("CompositionCellSize");
    // All or nothing: {"Save":"Ctrl+S","Open":3} leaves shortcuts absent rather than keeping
    // "Save". An empty object gives a present, empty map.
    if (const Json *shortcuts = in.find("Shortcuts"); shortcuts && shortcuts->is_object()) {
        std::map<std::string, std::string> map;
        bool allTexts = true;
        for (const auto &[command, chord] : shortcuts->items()) {
            if (!chord.is_string()) {
                allTexts = false;
                break;
            }
            map[command] = chord.get<std::string>();
        }
        if (allTexts)
            body.shortcuts = std::move(map);
    }
    return body;
}

void OperatorPrefsBody::toJson(JsonWriter &out) const {
    out.encodeMaybe("ShowRecordWarning", showRecordWarning, true);
    out.encodeMaybe("CheckForUpdates", checkForUpdates, true);
    out.encodeMaybe("CompositionClickFires", compositionClickFires, true);
    out.encodeMaybe("CompositionCellSize", compositionCellSize, true);
    // Absent shortcuts write no key. Present ones, even empty, write an object keyed by command.
    if (shortcuts) {
        Json &slot = out.slot("Shortcuts");
        slot = Json::object();
        for (const auto &[command, chord] : *shortcuts)
            slot[command] = chord;
    }
}

} // namespace dorv
