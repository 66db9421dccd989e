#pragma once
#include <memory>
#include <optional>
#include <string>

namespace dorv {

class FrameSlot;

// Pictures that do not move, written once into a layer's slot. Generated pictures are drawn at the
// canvas size, cached, and shared by every layer that shows them. Any thread (drawing text needs a
// QGuiApplication).
namespace StaticFrames {

// Writes the slate of a sync placeholder `path` ("COPIANDO MÍDIA…" while its media is copied, else
// "SEM INPUT DEFINIDO"), with `name` below, into `slot`; returns `slot` (without a new frame when the
// picture could not be made).
std::shared_ptr<FrameSlot> slate(const std::string &path, const std::string &name, std::shared_ptr<FrameSlot> slot);

// Writes the still test pattern of the current canvas size into `slot`; returns `slot`.
std::shared_ptr<FrameSlot> patternFrame(std::shared_ptr<FrameSlot> slot);

// Decodes the image file at `path` into a BGRA buffer and makes it `slot`'s current frame (with its
// alpha flag and size); returns `slot`. Null, leaving the slot as it was, when the file does not decode.
std::shared_ptr<FrameSlot> fromFile(const std::string &path, std::shared_ptr<FrameSlot> slot);

struct Logo {
    std::shared_ptr<FrameSlot> slot;
    int width = 0;
    int height = 0;
};
// The application's logo in a new slot, loaded again at each call; empty when the resource is missing
// or does not decode.
std::optional<Logo> logo();

} // namespace StaticFrames

} // namespace dorv
