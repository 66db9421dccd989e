#pragma once
// Recordings are fragmented MP4 files written as they go. A file cut inside its last fragment (a power
// loss, a kill in mid-write) is refused whole by some players; such a file is trimmed back to its last
// complete fragment. The recordings still being written are listed in the data folder, so the next
// launch finds those a run left unfinished.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorv::RecordingRepair {

// The byte length of the file's complete top-level boxes up to the last complete fragment; none when the
// file cannot be read or does not look like an MP4 file.
std::optional<std::uint64_t> completeLength(const std::string &path);
// Truncates the file in place to `completeLength` when it is shorter than the file; true when trimmed.
bool trim(const std::string &path);

void markStarted(const std::string &path);
void markFinished(const std::string &path);
// Trims every listed recording and empties the list; returns the files that were trimmed.
std::vector<std::string> repairUnfinished();

} // namespace dorv::RecordingRepair
