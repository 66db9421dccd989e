#pragma once
// The catalogue of the computer's video capture devices: every device with its picture formats and
// the one it delivers now, the capture source text of each format, the lines of a format picker and
// the format that matches the program. Every call lists the devices afresh; each listing is summed up
// in a report and written to the capture-devices log. Any thread.
#include "SarvondelStudio/sources/CaptureBackend.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dorv::sources {

struct CaptureFormat {
    std::string url; // the capture source text of this device in this format
    int width = 0;
    int height = 0;
    int frameRate = 0; // rounded; 0 when the format states none
    std::string subType;

    // 0 uncompressed, 2 compressed, 1 anything else.
    int cost() const;
    // "1920x1080 @ 30 fps (NV12, sem compressão)"
    std::string description() const;
    bool operator==(const CaptureFormat &) const = default;
};

struct CaptureDevice {
    std::string friendlyName;
    std::string defaultUrl; // the device without a format
    std::vector<CaptureFormat> formats;
    std::optional<CaptureFormat> current;
    bool operator==(const CaptureDevice &) const = default;
};

struct CaptureChoice {
    CaptureFormat format;
    std::optional<CaptureFormat> signal; // the device's current format, on the line it delivers now
    std::string description() const;
    bool operator==(const CaptureChoice &) const = default;
};

namespace CaptureDevices {

// Lists every device with its formats, stores the report and logs the listing.
std::vector<CaptureDevice> list();
// The catalogue records of backend devices (no report, no log).
std::vector<CaptureDevice> describe(const std::vector<DeviceInfo> &devices);

std::vector<CaptureChoice> choices(const std::vector<CaptureFormat> &formats,
                                   const std::optional<CaptureFormat> &current, double programFps, bool everyRate);
std::optional<CaptureFormat> suggested(const std::vector<CaptureFormat> &formats, int width, int height, double fps);

// The log file name (inside the logs folder) that listings are written to; none writes nothing.
std::optional<std::string> logFile();
void setLogFile(std::optional<std::string> file);
// "V4L2: 2 (Cam A, Cam B)" of the last listing; empty before the first.
std::string lastReport();

std::string subTypeName(std::uint32_t code);
std::optional<std::string> urlOption(const std::optional<std::string> &subType);
std::optional<std::string> subTypeFromOptions(const std::map<std::string, std::string> &options);
bool subTypeMatches(std::uint32_t code, const std::string &name);
int costOf(const std::string &subType);
std::optional<int> roundedRate(double rate);

// The formats of one device in catalogue order, and the one it delivers now.
std::vector<CaptureFormat> formats(const DeviceInfo &device);
std::optional<CaptureFormat> currentFormat(const DeviceInfo &device);
// "fmt://v4l2?video=<id>&name=<name>" and, with a format, its size, rate and pixel option.
std::string url(const DeviceInfo &device, const std::optional<CaptureFormat> &format);
// RFC 3986 unreserved characters kept, every other byte written as %XX.
std::string percentEncode(const std::string &text);

} // namespace CaptureDevices

} // namespace dorv::sources
