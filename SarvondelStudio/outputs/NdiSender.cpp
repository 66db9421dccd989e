/*
 * Publishes video frames to the network through the NDI runtime's function table. create checks
 * that the runtime is loaded and can send, then makes the send instance, and otherwise throws
 * NdiSendError with a Portuguese message built by describe. sendCopy copies BGRX pixels into a
 * slot's own aligned memory, while sendBuffer lends a packed UYVY pixel buffer. Both fill a
 * VideoFrameV2 and pass it to the private send, which stamps rate and timecode, hands the frame
 * over asynchronously and flips to the other slot. Every public call except name takes lock_, and
 * close destroys the instance before freeing slot memory.
 */
#include "SarvondelStudio/outputs/NdiSender.h"

#include "SarvondelStudio/foundation/Log.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace dorv {
namespace {

std::string describe(NdiSendError::Kind kind, const std::string &name) {
    switch (kind) {
    case NdiSendError::Kind::createFailed:
        return "Não foi possível criar a saída NDI “" + name + "”.";
    case NdiSendError::Kind::runtimeUnavailable:
        return std::string("Instale o NDI Runtime (") + sources::ndiDownloadAddress + ") para usar fontes NDI.";
    case NdiSendError::Kind::sendUnsupported:
        return std::string("O NDI Runtime instalado não envia vídeo. Atualize o NDI Runtime (") +
               sources::ndiDownloadAddress + ").";
    }
    return {};
}

} // namespace

NdiSendError::NdiSendError(Kind k, const std::string &name) : std::runtime_error(describe(k, name)), kind(k) {}

std::unique_ptr<NdiSender> NdiSender::create(const std::string &name) {
    const auto &functions = sources::NdiRuntime::functions();
    // A null function table means the runtime library is not loaded; canSend then tells apart a
    // runtime that cannot send video.
    if (!functions)
        throw NdiSendError(NdiSendError::Kind::runtimeUnavailable, name);
    if (!sources::NdiRuntime::canSend())
        throw NdiSendError(NdiSendError::Kind::sendUnsupported, name);
    sources::ndi::SendCreate settings;
    settings.p_ndi_name = name.c_str();
    // With both clocks off the runtime does not pace the send calls, so the caller's own timing
    // sets the frame rate.
    settings.clock_video = false;
    settings.clock_audio = false;
    sources::ndi::Instance instance = functions->sendCreate(&settings);
    if (!instance) {
        Log::write("ndi.log", "send_create failed: " + name);
        throw NdiSendError(NdiSendError::Kind::createFailed, name);
    }
    Log::write("ndi.log", "sender created: " + name);
    return std::unique_ptr<NdiSender>(new NdiSender(name, *functions, instance));
}

NdiSender::NdiSender(std::string name, const sources::NdiFunctions &functions, sources::ndi::Instance instance)
    : name_(std::move(name)), ndi_(functions), instance_(instance) {}

NdiSender::~NdiSender() {
    close();
}

std::pair<std::int32_t, std::int32_t> NdiSender::frameRate(double fps) {
    // Rounds to a whole rate clamped to 1..240, taking NaN, infinities and rates up to 1 as 1. For
    // 29.97, r = 30 and n = 30000; 29.97 is 0.03 from 30 but within 0.005 of 30000/1001 ≈ 29.970,
    // so d = 1001. For 30 the first test fails and d = 1000, and 500 gives 240000/1000.
    double r = fps <= 1 || !std::isfinite(fps) ? 1 : double(std::llround(std::min(fps, 240.0)));
    std::int32_t n = std::int32_t(r * 1000);
    std::int32_t d = (std::fabs(fps - r) > 0.005 && std::fabs(fps - r * 1000 / 1001) < 0.005) ? 1001 : 1000;
    return {n, d};
}

std::int64_t NdiSender::timecode(std::int64_t index, std::int32_t n, std::int32_t d) {
    if (n < 1)
        return std::numeric_limits<std::int64_t>::max();
    // index × 10^7 × d / n: frame 3 at 30000/1001 is 3 × 10^7 × 1001 / 30000 = 1001000, that is
    // 0.1001 s.
    return std::llround(double(index) * 10000000.0 * double(d) / double(n));
}

bool NdiSender::send(sources::ndi::VideoFrameV2 &frame, std::int64_t index, double fps) {
    auto [n, d] = frameRate(fps);
    frame.frame_rate_N = n;
    frame.frame_rate_D = d;
    frame.picture_aspect_ratio = 0;
    frame.frame_format_type = 1;
    frame.timecode = timecode(index, n, d);
    frame.p_metadata = nullptr;
    frame.timestamp = 0;
    // Callers already hold lock_. The frame points into the current slot, and the flip below makes
    // the next call write into the other slot instead.
    ndi_.sendSendVideoAsyncV2(instance_, &frame);
    nextSlot_ ^= 1;
    ++framesSent_;
    return true;
}

bool NdiSender::sendCopy(const std::uint8_t *pixels, int width, int height, std::int64_t index, double fps) {
    std::lock_guard hold(lock_);
    if (width < 1 || height < 1 || !instance_ || !pixels)
        return false;
    Slot &slot = slots_[nextSlot_];
    slot.buffer.reset();
    // Rows are width × 4 bytes with no padding, so 1920 × 1080 needs 8294400 bytes.
    const std::size_t length = std::size_t(width) * 4 * std::size_t(height);
    if (!slot.bytes || slot.capacity < length) {
        std::free(slot.bytes);
        // aligned_alloc needs a size that is a multiple of the alignment, so 100 bytes becomes
        // 128. capacity still records the requested length, and a smaller frame reuses the block,
        // so memory only grows; after a failed allocation the next call tries again.
        std::size_t rounded = (std::max<std::size_t>(length, 1) + 63) / 64 * 64;
        slot.bytes = static_cast<std::uint8_t *>(std::aligned_alloc(64, rounded));
        slot.capacity = slot.bytes ? length : 0;
        if (!slot.bytes)
            return false;
    }
    std::memcpy(slot.bytes, pixels, length);
    sources::ndi::VideoFrameV2 frame;
    frame.xres = width;
    frame.yres = height;
    frame.FourCC = sources::ndi::fourCC("BGRX");
    frame.p_data = slot.bytes;
    frame.line_stride_in_bytes = width * 4;
    return send(frame, index, fps);
}

bool NdiSender::sendBuffer(const PixelBufferRef &packed, std::int64_t index, double fps) {
    std::lock_guard hold(lock_);
    // Each 32-bit element holds two pixels, so the picture is twice the buffer's width: 960
    // elements per row give 1920 pixels.
    if (!packed || 2 * packed->width() < 1 || packed->height() < 1 || !instance_ || !packed->baseAddress())
        return false;
    Slot &slot = slots_[nextSlot_];
    slot.buffer = packed; // held until this slot is used again
    sources::ndi::VideoFrameV2 frame;
    frame.xres = 2 * packed->width();
    frame.yres = packed->height();
    frame.FourCC = sources::ndi::fourCC("UYVY");
    frame.p_data = packed->baseAddress();
    // The buffer's own row stride is passed, so padded rows are allowed here, unlike in sendCopy.
    frame.line_stride_in_bytes = int(packed->bytesPerRow());
    return send(frame, index, fps);
}

int NdiSender::connections() {
    std::lock_guard hold(lock_);
    // sendGetNoConnections may be missing from the table, and the 0 timeout asks for the current
    // count without waiting. A missing function, a closed sender or a negative answer all come out
    // as 0.
    int count = instance_ && ndi_.sendGetNoConnections ? ndi_.sendGetNoConnections(instance_, 0) : -1;
    return std::max(count, 0);
}

void NdiSender::setFailover(const std::optional<std::string> &name, const std::optional<std::string> &url) {
    std::lock_guard hold(lock_);
    if (!instance_ || !ndi_.sendSetFailover)
        return;
    if (!name) {
        ndi_.sendSetFailover(instance_, nullptr);
        return;
    }
    sources::ndi::Source source{name->c_str(), url ? url->c_str() : nullptr};
    ndi_.sendSetFailover(instance_, &source);
}

void NdiSender::close() {
    std::lock_guard hold(lock_);
    if (!instance_)
        return;
    sources::ndi::Instance closing = instance_;
    // instance_ is cleared first so any call that takes the lock afterwards sees a closed sender.
    // Slot memory is freed only after the instance is destroyed.
    instance_ = nullptr;
    ndi_.sendDestroy(closing);
    for (Slot &slot : slots_) {
        slot.buffer.reset();
        std::free(slot.bytes);
        slot.bytes = nullptr;
        slot.capacity = 0;
    }
    Log::write("ndi.log", "sender closed: " + name_ + " (" + std::to_string(framesSent_) + " frames)");
}

std::int64_t NdiSender::framesSent() {
    std::lock_guard hold(lock_);
    return framesSent_;
}

std::size_t NdiSender::slotCapacity(int slot) {
    std::lock_guard hold(lock_);
    return slots_[slot & 1].capacity;
}

} // namespace dorv
