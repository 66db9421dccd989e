#pragma once
// Where a project's settings divide into what describes the show (the master owns it, the slave
// follows) and what belongs to one computer (monitors, window behaviour, audio devices, the recording
// folder, stream network adapters, the window layout). Stateless; the settings passed in are never
// changed: results are built on deep copies.
#include "DorvCore/model/ProjectSettings.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace dorv {

class OutboundMap;

namespace SyncFieldPolicy {

// The sections compared one by one, in the order changed sections are reported.
inline constexpr std::array<std::string_view, 10> sections{"Output",     "Aux",   "ExtraAux", "Encoding",    "Audio",
                                                           "Transition", "Mixer", "GridView", "Composition", "Led3D"};

// The settings as they travel: every per-computer value removed or neutralised, the device values
// translated through `map` when one is given (none for undo snapshots). Throws JsonDecodeError when
// the deep copy fails.
std::shared_ptr<ProjectSettings> shared(const ProjectSettings &settings, const OutboundMap *map);

// The compact JSON text of one section (see `sections`), the unit of change detection: "null" for an
// absent or empty extra aux list and an absent grid or LED section, "true"/"false" for "GridView", the
// empty text for any other name. Only compared, never parsed back.
std::string sectionJson(const ProjectSettings &settings, std::string_view name);

// The remote settings laid over the local ones: shared sections from `remote`, per-computer values from
// `local`. `remoteIsLegacy` (a partner that announced no features) also keeps local values such a
// partner does not send. Throws JsonDecodeError when a deep copy fails.
std::shared_ptr<ProjectSettings> merge(const ProjectSettings &local, const ProjectSettings &remote,
                                       bool remoteIsLegacy);

// The monitor, stay-on-top and open-by-itself choices of `local`.
void keepLocal(AuxOutputSettings &target, const AuxOutputSettings &local);
// When `target` has none of the screen keys (slices, screen size, NDI and its name), all of `local`'s.
void keepScreenKeys(AuxOutputSettings &target, const AuxOutputSettings &local);
// What a legacy partner does not send: the grid, and the screen keys of every output.
void keepUnknownToLegacy(ProjectSettings &target, const ProjectSettings &local);

} // namespace SyncFieldPolicy

} // namespace dorv
