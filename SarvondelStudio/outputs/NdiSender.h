#pragma once
// One NDI source this program publishes: video only, sent asynchronously from two buffer slots used in
// turn (a slot is rewritten only two sends after it was handed over). One lock serialises every call into
// the runtime, so the send thread and the main thread may call in at the same time. The source is open
// to every receiver on the network.
#include "SarvondelStudio/render/PixelBuffer.h"
#include "SarvondelStudio/sources/NdiRuntime.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace dorv {

struct NdiSendError : std::runtime_error {
    enum class Kind { createFailed, runtimeUnavailable, sendUnsupported };
    NdiSendError(Kind kind, const std::string &name);
    Kind kind;
};

class NdiSender {
public:
    // Throws NdiSendError.
    static std::unique_ptr<NdiSender> create(const std::string &name);
    ~NdiSender();
    NdiSender(const NdiSender &) = delete;
    NdiSender &operator=(const NdiSender &) = delete;

    const std::string &name() const { return name_; }
    // Sends width x height BGRX pixels (rows of width x 4 bytes, no padding), copied into a slot. False
    // when nothing was sent (empty size, closed).
    bool sendCopy(const std::uint8_t *pixels, int width, int height, std::int64_t index, double fps);
    // Sends a 4:2:2 picture packed two pixels to each 32-bit element of `packed` (a BGRA buffer of half
    // the picture width), held until its slot is reused. False when nothing was sent.
    bool sendBuffer(const PixelBufferRef &packed, std::int64_t index, double fps);
    // Receivers connected now; 0 when closed or unknown.
    int connections();
    void setFailover(const std::optional<std::string> &name, const std::optional<std::string> &url);
    // Idempotent.
    void close();
    std::int64_t framesSent();
    // Bytes of slot memory (tests: slots grow and never shrink).
    std::size_t slotCapacity(int slot);

    static std::pair<std::int32_t, std::int32_t> frameRate(double fps);
    // In 100 ns units; the runtime's "synthesize" value when n < 1.
    static std::int64_t timecode(std::int64_t index, std::int32_t n, std::int32_t d);

private:
    struct Slot {
        std::uint8_t *bytes = nullptr;
        std::size_t capacity = 0;
        PixelBufferRef buffer;
    };
    NdiSender(std::string name, const sources::NdiFunctions &functions, sources::ndi::Instance instance);
    bool send(sources::ndi::VideoFrameV2 &frame, std::int64_t index, double fps);

    std::string name_;
    sources::NdiFunctions ndi_;
    std::mutex lock_;
    sources::ndi::Instance instance_ = nullptr;
    Slot slots_[2];
    int nextSlot_ = 0;
    std::int64_t framesSent_ = 0;
};

} // namespace dorv
