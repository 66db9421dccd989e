#include "SarvondelStudio/stills/StaticFrames.h"

#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/PixelBuffers.h"

namespace dorv::StaticFrames {

std::shared_ptr<FrameSlot> fromFile(const std::string &path, std::shared_ptr<FrameSlot> slot) {
    if (!slot)
        return nullptr;
    auto picture = PixelBuffers::load(path);
    if (!picture || !picture->buffer)
        return nullptr;
    slot->write(picture->buffer, picture->hasAlpha);
    return slot;
}

} // namespace dorv::StaticFrames
