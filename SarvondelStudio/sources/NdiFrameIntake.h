#pragma once
// What an NDI receive thread does with the picture of a video frame: the common formats (packed 4:2:2 of
// an even width, BGRA and BGRX) go into the slot as they are when they fit the size limits; everything
// else is converted and scaled down to BGRA with libswscale (bilinear when scaling down, nearest for a
// pure format change), with sides made even. Sizes and strides from the runtime are checked in 64 bits
// before any row is read. One intake per receive run; not shared between threads.
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/sources/NdiTypes.h"

#include <memory>
#include <optional>
#include <utility>

namespace dorv::sources {

class NdiFrameIntake {
public:
    struct Result {
        bool unusable = false;                   // no picture, an unknown format or impossible sizes
        std::optional<std::pair<int, int>> size; // the size written into the slot; none when nothing was
    };

    NdiFrameIntake();
    ~NdiFrameIntake();
    NdiFrameIntake(const NdiFrameIntake &) = delete;
    NdiFrameIntake &operator=(const NdiFrameIntake &) = delete;

    Result write(const ndi::VideoFrameV2 &frame, int maxWidth, int maxHeight, FrameSlot &slot);
    // Frees the scaler and its buffers.
    void release();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace dorv::sources
