#pragma once
// The picture size of the open project: the program picture, the coordinate space of layers,
// placements and output slices, and the size of a newly made layer or placement. One value for the
// whole process; any thread may read or set it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dorv {

namespace CompositeCanvas {

struct Size {
    std::int64_t width = 1920;
    std::int64_t height = 1080;
    // Number of changes made by `set` since the process started.
    std::int64_t version = 0;

    bool isDefault() const { return width == 1920 && height == 1080; }
    bool operator==(const Size &) const = default;
};

inline constexpr std::int64_t defaultWidth = 1920;
inline constexpr std::int64_t defaultHeight = 1080;
inline constexpr std::int64_t minSide = 256;
inline constexpr std::int64_t maxSide = 16384;
inline constexpr std::int64_t legacyMaxSide = 8192;
inline constexpr std::int64_t hardMaxSide = 16384;
inline constexpr std::int64_t maxPixels = 33554432;

// The name under which a change is announced.
inline constexpr std::string_view changedNotification = "DorvCompositeCanvasChanged";

// Width, height and version read together.
Size current();
// The current width, respectively height, each read on its own: a pair read during a change may come
// from two versions (use `current` for a consistent pair).
double width();
double height();

// The size `set` would store: each side raised to 256, lowered to 16384, else made even.
std::pair<std::int64_t, std::int64_t> normalize(std::int64_t width, std::int64_t height);
// Absent when the size is acceptable, else the operator's message that refuses it.
std::optional<std::string> validate(std::int64_t width, std::int64_t height);
// True when a side is above 8192 and the GPU must be asked first.
bool needsGpuCheck(std::int64_t width, std::int64_t height);
// Stores the normalised size; true when the canvas changed. Observers run on the calling thread,
// after the canvas lock is released, before this returns.
bool set(std::int64_t width, std::int64_t height);
// The largest size with the canvas's aspect that fits the box, with even sides of at least 2. The
// canvas sides must be positive.
std::pair<std::int64_t, std::int64_t> fitInto(std::int64_t boxW, std::int64_t boxH, std::int64_t canvasW,
                                              std::int64_t canvasH);

// Observers of `changedNotification`. The handler may add or remove observers (itself included); a
// removal made while a change is being announced takes effect from the next change.
using ObserverId = std::uint64_t;
ObserverId addObserver(std::function<void()> handler);
void removeObserver(ObserverId id);

} // namespace CompositeCanvas

} // namespace dorv
