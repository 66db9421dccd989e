#pragma once
// The device layer of the running application: video capture nodes listed with V4L2 queries, opened
// through libavdevice's v4l2 input on a thread of their own, and a watch on /dev that tells when
// video nodes come and go.
#include "SarvondelStudio/sources/CaptureBackend.h"

namespace dorv::sources {

class V4l2Backend : public CaptureBackend {
public:
    // `devFolder` is where the nodes are looked for ("/dev").
    explicit V4l2Backend(std::string devFolder = "/dev");
    ~V4l2Backend() override;

    std::string name() const override { return "V4L2"; }
    std::vector<DeviceInfo> devices() override;
    std::unique_ptr<CaptureStream> open(const DeviceInfo &device, const OpenRequest &request, FrameHandler frames,
                                        FaultHandler ended, CaptureFault &fault) override;
    Signal<> &devicesChanged() override;

    // The libav pixel format name asked for a V4L2 code ("yuyv422", "mjpeg"); empty for others.
    static std::string inputFormatName(std::uint32_t code);

    struct Watch;

private:
    std::string devFolder_;
    Signal<> changed_;
    std::shared_ptr<Watch> watch_;
};

} // namespace dorv::sources
