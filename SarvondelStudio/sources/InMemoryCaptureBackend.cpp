/*
 * Keeps the device list, per-device open faults and a record of each successful opening under one
 * mutex, and gives each opened stream a shared Stream holding its frame and fault handlers.
 * deliver and fail copy the matching streams out under the backend mutex, then call handlers under
 * each stream's own delivering mutex after releasing it. A handle's stop marks its stream stopped
 * under that same mutex, so it waits for a running handler, and then removes the stream from the
 * open list. unplug drops the device, ends its streams with ENODEV and only then emits
 * devicesChanged.
 */
#include "SarvondelStudio/sources/InMemoryCaptureBackend.h"

#include <algorithm>
#include <cerrno>

namespace dorv::sources {

// Owned jointly by the backend's open list and the handle, and by the copies deliver and fail
// take, so it stays alive while a handler runs even if the handle closes meanwhile.
struct InMemoryCaptureBackend::Stream {
    std::string uniqueId;
    std::mutex delivering; // held while a handler runs, so that stop waits for it
    // Set under delivering by stop and read under it before each handler call, so no handler
    // starts after stop has returned.
    bool stopped = false;
    FrameHandler frames;
    FaultHandler ended;
    // The requested format if any, else the device's active one, narrowed to the requested rate
    // when one was given.
    std::optional<DeviceFormat> active;
};

namespace {

class StreamHandle : public CaptureStream {
public:
    StreamHandle(std::shared_ptr<InMemoryCaptureBackend::Stream> stream, std::function<void()> forget)
        : stream_(std::move(stream)), forget_(std::move(forget)) {}
    // Destroying the handle stops the stream, so dropping the unique_ptr is enough to close it.
    ~StreamHandle() override { stop(); }
    void stop() override {
        {
            std::lock_guard hold(stream_->delivering);
            // A second stop, or the destructor after an explicit stop, returns here, so forget
            // runs once.
            if (stream_->stopped)
                return;
            stream_->stopped = true;
        }
        forget_();
    }
    std::optional<DeviceFormat> activeFormat() const override { return stream_->active; }

private:
    std::shared_ptr<InMemoryCaptureBackend::Stream> stream_;
    std::function<void()> forget_;
};

} // namespace

std::vector<DeviceInfo> InMemoryCaptureBackend::devices() {
    std::lock_guard hold(mutex_);
    return devices_;
}

// Looks the device up by uniqueId only; an unknown id gives ENODEV, and a fault set by
// setOpenFault for that id is returned in place of a stream.
std::unique_ptr<CaptureStream> InMemoryCaptureBackend::open(const DeviceInfo &device, const OpenRequest &request,
                                                            FrameHandler frames, FaultHandler ended,
                                                            CaptureFault &fault) {
    std::lock_guard hold(mutex_);
    auto found = std::find_if(devices_.begin(), devices_.end(),
                              [&](const DeviceInfo &d) { return d.uniqueId == device.uniqueId; });
    if (found == devices_.end()) {
        fault = {ENODEV, "No such device"};
        return nullptr;
    }
    if (auto failing = openFaults_.find(device.uniqueId); failing != openFaults_.end()) {
        fault = failing->second;
        return nullptr;
    }
    // Recorded only after both checks pass, and kept after the stream closes, so openings() lists
    // each successful opening in call order.
    openings_[device.uniqueId].push_back(request);
    auto stream = std::make_shared<Stream>();
    stream->uniqueId = device.uniqueId;
    stream->frames = std::move(frames);
    stream->ended = std::move(ended);
    stream->active = request.format ? request.format : found->active;
    // For example, a requested rate of 30 replaces whatever ranges the format listed with the
    // single range 30 to 30.
    if (stream->active && request.rate)
        stream->active->ranges = {RateRange{*request.rate, *request.rate}};
    streams_.push_back(stream);
    std::weak_ptr<Stream> weak = stream;
    // The closer captures this, so the backend has to outlive every handle; it erases by pointer,
    // leaving other streams of the same device open.
    return std::make_unique<StreamHandle>(stream, [this, weak] {
        std::lock_guard hold(mutex_);
        auto held = weak.lock();
        streams_.erase(std::remove(streams_.begin(), streams_.end(), held), streams_.end());
    });
}

// Replacing by uniqueId keeps one entry per id, moved to the end of the list; open streams are
// left as they are. The signal is emitted after the mutex is released, so listeners can call
// devices().
void InMemoryCaptureBackend::plug(const DeviceInfo &device) {
    {
        std::lock_guard hold(mutex_);
        devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                      [&](const DeviceInfo &d) { return d.uniqueId == device.uniqueId; }),
                       devices_.end());
        devices_.push_back(device);
    }
    changed_.emit();
}

void InMemoryCaptureBackend::unplug(const std::string &uniqueId) {
    {
        std::lock_guard hold(mutex_);
        devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                      [&](const DeviceInfo &d) { return d.uniqueId == uniqueId; }),
                       devices_.end());
    }
    // Streams end before listeners hear of the change. They stay in the open list until their
    // handles stop them, so openStreams still counts them.
    fail(uniqueId, {ENODEV, "No such device"});
    changed_.emit();
}

// Handlers run on the caller's thread, outside the backend mutex, so a handler may call open or
// devices.
int InMemoryCaptureBackend::deliver(const std::string &uniqueId, const CapturedFrame &frame) {
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard hold(mutex_);
        for (const auto &stream : streams_)
            if (stream->uniqueId == uniqueId)
                streams.push_back(stream);
    }
    int count = 0;
    for (const auto &stream : streams) {
        std::lock_guard hold(stream->delivering);
        // A stream stopped after the copy was taken is skipped and not counted.
        if (stream->stopped)
            continue;
        stream->frames(frame);
        ++count;
    }
    return count;
}

// Ends nothing by itself: streams stay open, and later deliver calls still reach them until their
// handles stop them.
void InMemoryCaptureBackend::fail(const std::string &uniqueId, const CaptureFault &fault) {
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard hold(mutex_);
        for (const auto &stream : streams_)
            if (stream->uniqueId == uniqueId)
                streams.push_back(stream);
    }
    for (const auto &stream : streams) {
        std::lock_guard hold(stream->delivering);
        if (!stream->stopped)
            stream->ended(fault);
    }
}

// Keyed by id and kept until cleared with none, so each opening meanwhile fails with the same
// fault.
void InMemoryCaptureBackend::setOpenFault(const std::string &uniqueId, std::optional<CaptureFault> fault) {
    std::lock_guard hold(mutex_);
    if (fault)
        openFaults_[uniqueId] = *fault;
    else
        openFaults_.erase(uniqueId);
}

// Counts streams whose handles have not stopped them, including ones ended by fail or unplug.
int InMemoryCaptureBackend::openStreams(const std::string &uniqueId) const {
    std::lock_guard hold(mutex_);
    return int(std::count_if(streams_.begin(), streams_.end(),
                             [&](const auto &stream) { return stream->uniqueId == uniqueId; }));
}

std::vector<OpenRequest> InMemoryCaptureBackend::openings(const std::string &uniqueId) const {
    std::lock_guard hold(mutex_);
    auto found = openings_.find(uniqueId);
    return found == openings_.end() ? std::vector<OpenRequest>{} : found->second;
}

} // namespace dorv::sources
