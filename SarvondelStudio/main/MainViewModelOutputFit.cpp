// The keys under which the operator accepted how the canvas fits an output's monitor.
#include "SarvondelStudio/main/MainViewModel.h"

#include <cstdio>

namespace dorv {

std::uint32_t MainViewModel::layoutHash(const ScreenLayout &layout) {
    // FNV-1a over the design size and every slice, so equal layouts give equal keys in every run.
    std::uint32_t hash = 2166136261u;
    auto feed = [&hash](std::int64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash ^= std::uint32_t((std::uint64_t(value) >> (8 * i)) & 0xFF);
            hash *= 16777619u;
        }
    };
    // An absent value is written as the 32-bit minimum, which no stored coordinate takes.
    auto feedOptional = [&](const std::optional<std::int64_t> &value) { feed(value.value_or(INT32_MIN)); };
    feedOptional(layout.designWidth());
    feedOptional(layout.designHeight());
    for (const auto &slice : layout.slices()) {
        feed(slice.inX);
        feed(slice.inY);
        feed(slice.inW);
        feed(slice.inH);
        feedOptional(slice.outX);
        feedOptional(slice.outY);
        feedOptional(slice.outW);
        feedOptional(slice.outH);
        feed(slice.orient);
    }
    return hash;
}

std::string MainViewModel::fitKey(int width, int height, const MonitorInfo &monitor,
                                  const std::optional<ScreenLayout> &layout) {
    std::string screen =
        "@" + monitor.deviceName + ":" + std::to_string(monitor.width) + "x" + std::to_string(monitor.height);
    if (!layout)
        return std::to_string(width) + "x" + std::to_string(height) + screen;
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08X", unsigned(layoutHash(*layout)));
    return "S" + std::to_string(layout->designWidth().value_or(monitor.width)) + "x" +
           std::to_string(layout->designHeight().value_or(monitor.height)) + "#" + hash + screen;
}

} // namespace dorv
