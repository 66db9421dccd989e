#pragma once
// A device layer held in memory: the devices it lists, the frames they deliver and their plugging in
// and out are driven by its owner (tests, demonstrations without hardware). Frames are delivered on
// the thread that calls deliver.
#include "SarvondelStudio/sources/CaptureBackend.h"

#include <map>
#include <mutex>

namespace dorv::sources {

class InMemoryCaptureBackend : public CaptureBackend {
public:
    std::string name() const override { return "V4L2"; }
    std::vector<DeviceInfo> devices() override;
    std::unique_ptr<CaptureStream> open(const DeviceInfo &device, const OpenRequest &request, FrameHandler frames,
                                        FaultHandler ended, CaptureFault &fault) override;
    Signal<> &devicesChanged() override { return changed_; }

    // Plugs a device in (replacing one with the same id) and announces the change.
    void plug(const DeviceInfo &device);
    // Takes the device out: its open streams end with ENODEV, then the change is announced.
    void unplug(const std::string &uniqueId);
    // Hands one frame to every open stream of the device; returns how many got it.
    int deliver(const std::string &uniqueId, const CapturedFrame &frame);
    // Ends every open stream of the device with `fault`.
    void fail(const std::string &uniqueId, const CaptureFault &fault);
    // The next openings of the device fail with `fault` (none: they succeed).
    void setOpenFault(const std::string &uniqueId, std::optional<CaptureFault> fault);

    // Streams of the device open now, and every opening so far with what it asked for.
    int openStreams(const std::string &uniqueId) const;
    std::vector<OpenRequest> openings(const std::string &uniqueId) const;

    struct Stream;

private:
    mutable std::mutex mutex_;
    std::vector<DeviceInfo> devices_;
    std::vector<std::shared_ptr<Stream>> streams_;
    std::map<std::string, CaptureFault> openFaults_;
    std::map<std::string, std::vector<OpenRequest>> openings_;
    Signal<> changed_;
};

} // namespace dorv::sources
