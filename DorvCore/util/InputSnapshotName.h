#pragma once
// File names for still pictures of an input saved as PNG: the input's name made safe as one file-name
// component, with the playing position, and a path in the snapshot folder that overwrites nothing.
// Stateless; the existence test is the caller's.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dorv::InputSnapshotName {

// "<name> - HH.MM.SS.png" for a present, finite, non-negative position; "<name>.png" otherwise. Control
// characters and \ / : * ? " < > | become "-", spaces and full stops are trimmed at both ends, the name
// keeps at most 80 UTF-16 code units and an empty one becomes "Imagem".
std::string name(std::string_view inputName, std::optional<double> positionSeconds);

// `folder` + "/" + `fileName` when `exists` says that path is free; else the first free one of
// "<base> (2).<ext>", "<base> (3).<ext>", ... `exists` is called once per candidate, in order.
std::string unique(std::string_view folder, std::string_view fileName,
                   const std::function<bool(const std::string &)> &exists);

} // namespace dorv::InputSnapshotName
