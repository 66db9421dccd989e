#pragma once
// An estimate of what the playing grid asks of the computer (decoders, Hap disk rate, heavy clips, a
// large canvas on a weak GPU) with short warnings for the operator. Pure functions; the grid engine
// calls them on the main thread.
#include "DorvCore/composition/CompositionSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

class MediaItem;

struct LoadEstimate {
    int decoders = 0;   // video decoders that run for what plays
    double hapMBps = 0; // estimated disk read of the Hap-family clips, 10^6 bytes per second
    std::vector<std::string> warnings;

    bool operator==(const LoadEstimate &) const = default;
};

// One layer that plays an input. A width or height below 1, or a rate not above 0, stands for the
// input's own value.
struct LoadEntry {
    std::shared_ptr<const MediaItem> item;
    std::int64_t width = 0;
    std::int64_t height = 0;
    double fps = 0;
};

namespace CompositionLoad {

inline constexpr int maxLayersPlaying = 8;
inline constexpr int maxHeavyClips = 4;
inline constexpr double maxHapMBps = 400.0;
inline constexpr std::int64_t uhdPixels = 8294400;
inline constexpr double hapBytesPerPixel = 0.45;

LoadEstimate estimate(const std::vector<LoadEntry> &entries, std::int64_t canvasWidth, std::int64_t canvasHeight,
                      bool integratedGpu, int heavyCells);
// 1 for a file, one per file layer of a composite (each read under its lock), 0 otherwise.
int videoDecoders(const MediaItem &item);
// The file's size over its duration when both are known, else fps x width x height x 0.45.
double bytesPerSecond(const MediaItem &item, std::int64_t width, std::int64_t height, double fps);
// Cells of file inputs whose codec is neither Hap-family nor H.264/HEVC.
int heavyCells(const CompositionSettings &grid,
               const std::function<std::shared_ptr<const MediaItem>(const Uuid &)> &item);
// A guess from the GPU's name whether it is integrated (or a software renderer).
bool isIntegratedGpu(std::optional<std::string_view> name);

} // namespace CompositionLoad
} // namespace dorv
