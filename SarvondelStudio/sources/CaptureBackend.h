#pragma once
// The layer between the capture features and the video devices of the computer. The application runs
// on the V4L2 backend; tests install an in-memory stand-in that lists devices, delivers frames and
// plugs and unplugs them. Everything above this layer (catalogue, request, capture source) only sees
// the records and calls below.
#include "SarvondelStudio/foundation/Signal.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv::sources {

// V4L2 pixel codes: four characters, the first in the lowest byte.
constexpr std::uint32_t v4l2Code(const char (&code)[5]) {
    return std::uint32_t(std::uint8_t(code[0])) | (std::uint32_t(std::uint8_t(code[1])) << 8) |
           (std::uint32_t(std::uint8_t(code[2])) << 16) | (std::uint32_t(std::uint8_t(code[3])) << 24);
}

// A frame rate as frames over seconds (30000/1001); a frame interval is the inverse.
struct Rate {
    std::int64_t frames = 0;
    std::int64_t seconds = 1;
    double value() const { return seconds > 0 ? double(frames) / double(seconds) : 0.0; }
    bool operator==(const Rate &) const = default;
};

// The rates a format can run at: a single rate (min == max) or a continuous span.
struct RateRange {
    Rate minimum;
    Rate maximum;
    bool operator==(const RateRange &) const = default;
};

// One picture format a device offers.
struct DeviceFormat {
    std::uint32_t code = 0; // V4L2 pixel code
    int width = 0;
    int height = 0;
    std::vector<RateRange> ranges; // in the device's order; empty when it states none
    bool operator==(const DeviceFormat &) const = default;
};

// One video capture device.
struct DeviceInfo {
    std::string uniqueId; // stable across reboots and ports where the system offers it
    std::string name;     // the device's own name
    std::string node;     // the device node it is opened through
    std::vector<DeviceFormat> formats;
    std::optional<DeviceFormat> active; // the format it delivers now (one range: the current rate)
    bool operator==(const DeviceInfo &) const = default;
};

// One picture as the device delivers it: raw rows of `code` or one compressed image.
struct CapturedFrame {
    std::uint32_t code = 0;
    int width = 0;
    int height = 0;
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
    std::size_t stride = 0; // bytes per row of the first plane; 0 = packed rows
};

// Why opening or capturing failed: an errno value (ENODEV gone, EBUSY in use, EACCES no permission)
// and the system's text.
struct CaptureFault {
    int code = 0;
    std::string text;
};

// An open device delivering frames. Destroying it (or stop) ends the delivery and waits for it.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    // After stop returns no handler runs any more.
    virtual void stop() = 0;
    // The format and rate the device runs at after opening; empty when unknown.
    virtual std::optional<DeviceFormat> activeFormat() const = 0;
};

struct OpenRequest {
    std::optional<DeviceFormat> format; // none: the device's own
    std::optional<Rate> rate;           // none: the format's own
};

class CaptureBackend {
public:
    using FrameHandler = std::function<void(const CapturedFrame &)>;
    using FaultHandler = std::function<void(const CaptureFault &)>;

    virtual ~CaptureBackend() = default;
    // The word the catalogue report starts with ("V4L2").
    virtual std::string name() const = 0;
    // Every capture device now, in a stable order.
    virtual std::vector<DeviceInfo> devices() = 0;
    // Opens `device` (a record from devices()). Frames and the fault that ends a delivery arrive on the
    // stream's own thread. On failure returns null and fills `fault`.
    virtual std::unique_ptr<CaptureStream> open(const DeviceInfo &device, const OpenRequest &request,
                                                FrameHandler frames, FaultHandler ended, CaptureFault &fault) = 0;
    // Emitted on any thread after devices appeared or went away.
    virtual Signal<> &devicesChanged() = 0;

    // The backend of the process: the V4L2 one unless another was installed. Any thread.
    static std::shared_ptr<CaptureBackend> current();
    static void install(std::shared_ptr<CaptureBackend> backend);
};

} // namespace dorv::sources
