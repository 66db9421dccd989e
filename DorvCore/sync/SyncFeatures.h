#pragma once
// Named capabilities a project may need of the partner (grid mode, grid tabs, output slices, NDI,
// canvases above 8192), the comparison of feature lists, and the texts that explain a refusal.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

class ProjectSettings;

namespace SyncFeatures {
inline constexpr std::string_view composition = "Composition";
inline constexpr std::string_view outputSlices = "OutputSlices";
inline constexpr std::string_view ndiOutput = "NdiOutput";
inline constexpr std::string_view canvas16384 = "Canvas16384";
inline constexpr std::string_view compositionTabs = "CompositionTabs";

using Names = std::vector<std::string>;

// What this build has, in the protocol's order.
Names supported();
// The features a project with these settings needs of its partner, in the protocol's order.
Names required(const ProjectSettings &settings);
// The needed names not available (exact comparison), without duplicates; an absent list has nothing.
Names missing(const std::optional<Names> &needed, const std::optional<Names> &available);
// "sem " and the labels of what the partner lacks, or nothing.
std::optional<std::string> peerLacks(const Names &needed, const std::optional<Names> &available);
std::string label(std::string_view name);
// "A", "A e B", "A, B e C".
std::string describe(const Names &names);
std::string updateTarget(const Names &names, bool brief);
std::string partnerLacksText(const std::string &machine, const std::string &version, const Names &names);
std::string thisLacksText(const std::string &machine, const std::string &version, const Names &names,
                          const std::string &ownVersion);
std::string unlinkedText(const std::string &machine, const std::string &version, const Names &names);
std::string openUnlinksText(const std::string &machine, const std::string &version, const Names &names);
} // namespace SyncFeatures

} // namespace dorv
