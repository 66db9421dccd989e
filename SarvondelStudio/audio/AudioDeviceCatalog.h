#pragma once
#include "SarvondelStudio/audio/AudioBackend.h"

#include <optional>
#include <string>
#include <vector>

namespace dorv {

// Queries on the sound system's devices, asked afresh on every call; nothing is cached and nothing throws.
// Devices are known to the operator and to projects by their description (`AudioEndpointInfo::name`).
namespace AudioDeviceCatalog {

// The first device of that direction whose name equals `name` ignoring case (compared as given, without
// trimming) and that has channels; monitors of outputs are never found as capture devices.
std::optional<AudioEndpointInfo> find(AudioBackend &backend, const std::optional<std::string> &name, bool capture);

// The devices of one direction that have channels, monitors left out, sorted by name the way a file
// browser does (case-insensitive, numbers by value); equal names keep the system's order.
std::vector<AudioEndpointInfo> list(AudioBackend &backend, bool capture);

} // namespace AudioDeviceCatalog
} // namespace dorv
