/*
 * Converts a SessionState to and from a JSON object with fixed key names. fromJson reads each
 * field through JsonReader and falls back to the struct's own defaults, and it adds the elements
 * it skipped in both lists into droppedOnRead. toJson writes the same keys in the same order
 * through JsonWriter, asking the writer once whether absent optionals are left out. droppedOnRead
 * is never written, so it does not survive a save and reload.
 */
#include "DorvCore/model/SessionState.h"

#include "DorvCore/json/DotNetJson.h"

#include <string_view>

namespace dorv {

namespace {
namespace SessionStateKey {
// These texts are the names stored in saved projects, so changing one makes older files read that
// field as absent.
constexpr std::string_view previewId = "PreviewId";
constexpr std::string_view previewPositionMs = "PreviewPositionMs";
constexpr std::string_view previewPlaying = "PreviewPlaying";
constexpr std::string_view programId = "ProgramId";
constexpr std::string_view programPositionMs = "ProgramPositionMs";
constexpr std::string_view programPaused = "ProgramPaused";
constexpr std::string_view selectedId = "SelectedId";
constexpr std::string_view outputActive = "OutputActive";
constexpr std::string_view auxActive = "AuxActive";
constexpr std::string_view extraAuxActive = "ExtraAuxActive";
constexpr std::string_view compositionLayerId = "CompositionLayerId";
constexpr std::string_view compositionColumnId = "CompositionColumnId";
constexpr std::string_view compositionOnAir = "CompositionOnAir";
constexpr std::string_view compositionTabId = "CompositionTabId";
} // namespace SessionStateKey

// The UUID texts of an array (taken exactly as written); any other element is skipped and counted.
std::optional<std::vector<Uuid>> uuidTexts(const JsonReader &in, std::string_view key, int &dropped) {
    // A missing key or a value that is not an array gives an absent list, which is kept apart from
    // an empty one.
    const Json *node = in.find(key);
    if (!node || !node->is_array())
        return std::nullopt;
    std::vector<Uuid> ids;
    for (const auto &element : *node) {
        // `dropped` is taken by reference and adds to whatever count the caller already holds.
        if (!element.is_string()) {
            ++dropped;
            continue;
        }
        // Only strings that Uuid::parse accepts are kept, in array order.
        if (auto id = Uuid::parse(element.get_ref<const std::string &>()))
            ids.push_back(*id);
    }
    // An array with no usable element still gives a present, empty vector.
    return ids;
}

} // namespace

// Reads fields in the same order toJson writes them; each default passed matches the member's
// initialiser in the struct.
SessionState SessionState::fromJson(const Json &value) {
    JsonReader in(value);
    SessionState s;
    s.previewId = in.uuid(SessionStateKey::previewId);
    s.previewPositionMs = in.readInt64(SessionStateKey::previewPositionMs, 0);
    s.previewPlaying = in.readBool(SessionStateKey::previewPlaying, false);
    s.programId = in.uuid(SessionStateKey::programId);
    s.programPositionMs = in.readInt64(SessionStateKey::programPositionMs, 0);
    s.programPaused = in.readBool(SessionStateKey::programPaused, false);
    s.selectedId = in.uuid(SessionStateKey::selectedId);
    s.outputActive = in.readBool(SessionStateKey::outputActive, false);
    s.auxActive = in.readBool(SessionStateKey::auxActive, false);
    // This list counts straight into s.droppedOnRead, while the composition list goes through a
    // local counter that is added afterwards; both end up in the same total.
    s.extraAuxActive = uuidTexts(in, SessionStateKey::extraAuxActive, s.droppedOnRead);
    s.compositionLayerId = in.uuid(SessionStateKey::compositionLayerId);
    s.compositionColumnId = in.uuid(SessionStateKey::compositionColumnId);
    // Starts at zero, so after the addition droppedOnRead holds the skips of both lists.
    int dropped = 0;
    s.compositionOnAir = in.list<CompositionOnAirLayer>(SessionStateKey::compositionOnAir, &dropped);
    s.droppedOnRead += dropped;
    s.compositionTabId = in.uuid(SessionStateKey::compositionTabId);
    return s;
}

// The writer's null policy is read once and applied to every optional field, whereas the positions
// and flags are always written.
void SessionState::toJson(JsonWriter &out) const {
    bool skip = out.skipNulls();
    out.encodeUUID(SessionStateKey::previewId, previewId, skip);
    out.encode(SessionStateKey::previewPositionMs, previewPositionMs);
    out.encode(SessionStateKey::previewPlaying, previewPlaying);
    out.encodeUUID(SessionStateKey::programId, programId, skip);
    out.encode(SessionStateKey::programPositionMs, programPositionMs);
    out.encode(SessionStateKey::programPaused, programPaused);
    out.encodeUUID(SessionStateKey::selectedId, selectedId, skip);
    out.encode(SessionStateKey::outputActive, outputActive);
    out.encode(SessionStateKey::auxActive, auxActive);
    out.encodeMaybe(SessionStateKey::extraAuxActive, extraAuxActive, skip);
    out.encodeUUID(SessionStateKey::compositionLayerId, compositionLayerId, skip);
    out.encodeUUID(SessionStateKey::compositionColumnId, compositionColumnId, skip);
    out.encodeMaybe(SessionStateKey::compositionOnAir, compositionOnAir, skip);
    out.encodeUUID(SessionStateKey::compositionTabId, compositionTabId, skip);
}

} // namespace dorv
