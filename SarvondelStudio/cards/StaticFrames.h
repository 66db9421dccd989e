#pragma once
#include <memory>
#include <string>

namespace dorv {

class FrameSlot;

// Pictures that do not move, written once into a layer's slot.
namespace StaticFrames {

// Decodes the image file at `path` into a BGRA buffer and makes it `slot`'s current frame (with its
// alpha flag and size); returns `slot`. Null, leaving the slot as it was, when the file does not decode.
// Any thread.
std::shared_ptr<FrameSlot> fromFile(const std::string &path, std::shared_ptr<FrameSlot> slot);

} // namespace StaticFrames

} // namespace dorv
