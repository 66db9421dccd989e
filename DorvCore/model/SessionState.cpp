#include "DorvCore/model/SessionState.h"

#include "DorvCore/json/DotNetJson.h"

#include <string_view>

namespace dorv {

namespace {
namespace K {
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
} // namespace K

// The UUID texts of an array (taken exactly as written); any other element is skipped and counted.
std::optional<std::vector<Uuid>> uuidTexts(const JsonReader &in, std::string_view key, int &dropped) {
    const Json *node = in.find(key);
    if (!node || !node->is_array())
        return std::nullopt;
    std::vector<Uuid> ids;
    for (const auto &element : *node) {
        if (!element.is_string()) {
            ++dropped;
            continue;
        }
        if (auto id = Uuid::parse(element.get_ref<const std::string &>()))
            ids.push_back(*id);
    }
    return ids;
}

} // namespace

SessionState SessionState::fromJson(const Json &value) {
    JsonReader in(value);
    SessionState s;
    s.previewId = in.uuid(K::previewId);
    s.previewPositionMs = in.readInt64(K::previewPositionMs, 0);
    s.previewPlaying = in.readBool(K::previewPlaying, false);
    s.programId = in.uuid(K::programId);
    s.programPositionMs = in.readInt64(K::programPositionMs, 0);
    s.programPaused = in.readBool(K::programPaused, false);
    s.selectedId = in.uuid(K::selectedId);
    s.outputActive = in.readBool(K::outputActive, false);
    s.auxActive = in.readBool(K::auxActive, false);
    s.extraAuxActive = uuidTexts(in, K::extraAuxActive, s.droppedOnRead);
    s.compositionLayerId = in.uuid(K::compositionLayerId);
    s.compositionColumnId = in.uuid(K::compositionColumnId);
    int dropped = 0;
    s.compositionOnAir = in.list<CompositionOnAirLayer>(K::compositionOnAir, &dropped);
    s.droppedOnRead += dropped;
    s.compositionTabId = in.uuid(K::compositionTabId);
    return s;
}

void SessionState::toJson(JsonWriter &out) const {
    bool skip = out.skipNulls();
    out.encodeUUID(K::previewId, previewId, skip);
    out.encode(K::previewPositionMs, previewPositionMs);
    out.encode(K::previewPlaying, previewPlaying);
    out.encodeUUID(K::programId, programId, skip);
    out.encode(K::programPositionMs, programPositionMs);
    out.encode(K::programPaused, programPaused);
    out.encodeUUID(K::selectedId, selectedId, skip);
    out.encode(K::outputActive, outputActive);
    out.encode(K::auxActive, auxActive);
    out.encodeMaybe(K::extraAuxActive, extraAuxActive, skip);
    out.encodeUUID(K::compositionLayerId, compositionLayerId, skip);
    out.encodeUUID(K::compositionColumnId, compositionColumnId, skip);
    out.encodeMaybe(K::compositionOnAir, compositionOnAir, skip);
    out.encodeUUID(K::compositionTabId, compositionTabId, skip);
}

} // namespace dorv
