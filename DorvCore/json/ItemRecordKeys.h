#pragma once
// The keys of one input's record, in the order they are written. The project file and the sync
// document describe an input with the same record.
#include <string_view>

namespace dorv::ItemRecordKey {
constexpr std::string_view id = "Id";
constexpr std::string_view kind = "Kind";
constexpr std::string_view path = "Path";
constexpr std::string_view relativePath = "RelativePath";
constexpr std::string_view name = "Name";
constexpr std::string_view duration = "Duration";
constexpr std::string_view sizeBytes = "SizeBytes";
constexpr std::string_view width = "Width";
constexpr std::string_view height = "Height";
constexpr std::string_view fps = "Fps";
constexpr std::string_view codec = "Codec";
constexpr std::string_view loop = "Loop";
constexpr std::string_view inPoint = "InPoint";
constexpr std::string_view outPoint = "OutPoint";
constexpr std::string_view fadeInMs = "FadeInMs";
constexpr std::string_view fadeOutMs = "FadeOutMs";
constexpr std::string_view collapsed = "Collapsed";
constexpr std::string_view nextId = "NextId";
constexpr std::string_view nextTransition = "NextTransition";
constexpr std::string_view nextAfterSeconds = "NextAfterSeconds";
constexpr std::string_view layers = "Layers";
constexpr std::string_view geometry = "Geometry";
} // namespace dorv::ItemRecordKey
