#pragma once
// The main (LED) output of the show, and two project-wide values that live with it: the project canvas
// size and frame rate. Stored fields are never validated; only `canvasSize` normalises the canvas.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/model/OutputSlice.h"
#include "DorvCore/util/VideoFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

struct OutputSettings {
    std::optional<std::string> monitorDeviceName;
    bool topmost = true;
    bool autoOpen = false;
    std::int64_t frameRate = 30; // nominal frames per second
    bool frameRateNtsc = false;  // the true rate is frameRate x 1000/1001 (30 and 60 only)
    WaitScreenMode waitScreen = WaitScreenMode::logo;
    std::optional<std::string> waitScreenImagePath;
    // Read through canvasSize(); both absent for the default 1920 x 1080.
    std::optional<std::int64_t> canvasWidth;
    std::optional<std::int64_t> canvasHeight;
    std::optional<std::vector<OutputSlice>> slices;
    std::optional<std::int64_t> screenWidth;
    std::optional<std::int64_t> screenHeight;
    std::optional<bool> ndi;
    std::optional<std::string> ndiName;
    std::optional<bool> advancedOutput;

    // How many unreadable slices reading skipped; never stored.
    int droppedOnRead = 0;

    struct Size {
        std::int64_t width = 1920;
        std::int64_t height = 1080;
        bool operator==(const Size &) const = default;
    };
    // The stored canvas, each side normalised as the canvas does; 1920 x 1080 unless both are stored.
    Size canvasSize() const;
    // Stores the normalised size; the default size is stored as two absent keys.
    void setCanvasSize(Size size);

    // The stored rate as a choice (a stored NTSC flag counts only on 30 and 60); setting one stores both
    // fields.
    FrameRateChoice frameRateChoice() const { return FrameRateChoice(frameRate, frameRateNtsc); }
    void setFrameRateChoice(const FrameRateChoice &choice) {
        frameRate = choice.frameRate;
        frameRateNtsc = choice.ntsc;
    }
    // The exact program rate.
    double effectiveFrameRate() const { return frameRateChoice().fps(); }

    // Throws JsonDecodeError only when `value` is not an object.
    static OutputSettings fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
