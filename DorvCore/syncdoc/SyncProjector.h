#pragma once
// The master's sync document turned into the project this computer can play: local paths for the
// master's files, local devices for its devices, copying slates for files still to fetch and no-input
// slates for devices without an equivalent here; beside it the files to fetch, the device conflicts and
// a sync state per input. Stateless: every call projects the whole document again and leaves it as it
// was. `locate` may look at the disk: call it off the main thread.
#include "DorvCore/syncdoc/ProjectionMemory.h"
#include "DorvCore/syncdoc/ProjectionResult.h"
#include "DorvCore/syncdoc/ResourceRef.h"
#include "DorvCore/syncdoc/SyncDocument.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dorv::SyncProjector {

// A local copy of the master's file, or nothing when this computer has none.
using Locate = std::function<std::optional<std::string>(const SyncFileRef &)>;
// What a master device becomes here.
using Resolve = std::function<ResourceResolution(const ResourceRef &)>;

// Every remote-to-local choice is recorded in `memory` when one is given.
std::shared_ptr<ProjectionResult> project(const SyncDocument &doc, const Locate &locate, const Resolve &resolve,
                                          ProjectionMemory *memory);

} // namespace dorv::SyncProjector
