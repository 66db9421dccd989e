#pragma once
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dorv {

class CompositeRenderer;
class MediaItemViewModel;

// The small live pictures of playing inputs. About five times a second a thread of its own ("Dorv
// thumbnails") composes every input that has a runtime and is not minimised into a picture of at most
// 320 × 180 with the canvas's aspect, and hands the new pictures to the main thread in one hop, where
// they become `MediaItemViewModel::liveThumbnail`. An input whose layers, frames and settings did not
// change since its last picture is not composed again; a picture whose input meanwhile got another
// runtime (or none) is dropped.
//
// Owned by the main controller for the whole run. `update` is main-thread only; the destructor stops
// and joins the thread.
class LiveThumbnails {
public:
    // `startThread` false leaves the passes to `tick`, for callers that step them themselves.
    explicit LiveThumbnails(bool startThread = true);
    ~LiveThumbnails();
    LiveThumbnails(const LiveThumbnails &) = delete;
    LiveThumbnails &operator=(const LiveThumbnails &) = delete;

    // Replaces the inputs to draw, in list order; the thread picks them up at its next pass. Holds the
    // inputs weakly and their current runtimes strongly until the next update.
    void update(const std::vector<std::shared_ptr<MediaItemViewModel>> &items);

    // One pass, on the calling thread (the one that composes must stay the same): composes what changed
    // and queues the pictures for the main thread. Answers how many inputs were composed.
    int tick();
    // Compositions done since construction. Any thread.
    std::int64_t compositions() const;

    // The picture size for a canvas: fitted into 320 × 180, even sides of at least 2.
    static std::pair<int, int> pictureSize(int canvasWidth, int canvasHeight);

    struct Target {
        std::weak_ptr<MediaItemViewModel> item;
        Uuid id;
        std::shared_ptr<CompositeRenderer> runtime;
        bool collapsed = false;
    };

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace dorv
