#pragma once
// What a capture source text asks for: the device (by stable id, else by name, also from projects made
// on other systems that name devices their own way) and the picture size, rate and pixel format; and
// the device format that comes closest to it.
#include "SarvondelStudio/sources/CaptureBackend.h"

#include <optional>
#include <string>
#include <vector>

namespace dorv::sources {

struct CaptureRequest {
    std::optional<std::string> deviceID;
    std::vector<std::string> names;
    int width = 0;
    int height = 0;
    double fps = 0;
    std::optional<std::string> subType;

    struct FormatChoice {
        DeviceFormat format;
        std::optional<Rate> frameRate; // none: no rate asked
    };
    struct Duration {
        Rate rate; // the rate the device is set to (the inverse of the frame duration)
        bool exact = false;
        double distance = 0;
    };

    // Never fails; a text that names nothing gives no id and no names.
    explicit CaptureRequest(const std::string &source);

    // The device this request means among `devices`, or none. Two devices sharing a name are never
    // chosen by name.
    std::optional<DeviceInfo> findDevice(const std::vector<DeviceInfo> &devices) const;
    std::optional<FormatChoice> chooseFormat(const DeviceInfo &device) const;
    // "1920x1080 29,97 fps NV12"
    std::string formatText() const;
    // The first name, else the id, else "?".
    std::string label() const;

    static double parseRate(const std::string &text);
    static std::optional<Duration> frameDuration(const DeviceFormat &format, double fps);
    // Lower case, letters and digits only: "USB Capture HDMI 4K+" gives "usbcapturehdmi4k".
    static std::string normalized(const std::string &text);
};

} // namespace dorv::sources
