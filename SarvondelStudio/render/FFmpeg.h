#pragma once
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/render/SourceUrl.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct AVBufferRef;
struct AVCodec;
struct AVCodecContext;
struct AVStream;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

namespace dorv {

// What every libav user of the application shares: the hardware device, the colour set-up of swscale,
// the decode-thread record, the error type, and the one guarded way of opening a source.
namespace FFmpeg {

// libav's value for a missing timestamp.
inline constexpr std::int64_t noPts = INT64_MIN;
// libav's internal time base (microseconds per second).
inline constexpr double timeBase = 1000000.0;

// Owners of libav objects, each freed the way libav frees it (holding null is fine). Every part of the
// application that frees libav objects does it through these.
struct FormatCloser {
    void operator()(AVFormatContext *context) const;
};
struct CodecCloser {
    void operator()(AVCodecContext *context) const;
};
struct FrameFreer {
    void operator()(AVFrame *frame) const;
};
struct PacketFreer {
    void operator()(AVPacket *packet) const;
};
struct ScalerFreer {
    void operator()(SwsContext *scaler) const;
};
struct ResamplerFreer {
    void operator()(SwrContext *resampler) const;
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;

// A failure whose message reaches the operator unchanged.
struct Failure : std::runtime_error {
    explicit Failure(const std::string &text) : std::runtime_error(text), message(text) {}
    std::string message;
};

// libav's text for an error number (at most 255 bytes): for the log, never for the operator.
std::string errorText(int code);
// Why libav failed, as the operator reads it: a short phrase such as "arquivo não encontrado"; none
// for an error number this program does not know.
std::optional<std::string> reasonText(int code);
// The operator's sentence for a failure with libav's error number `code`: `what`, ": " and the reason
// followed by ".", or `what` and "." when the reason is not known. libav's own text and the number go
// to the log only.
std::string failureText(std::string_view what, int code);
// The text of an allocation failure.
std::string outOfMemoryText();

// The process's one VA-API device context, created on the first call; null when it could not be made.
// A failed creation is never tried again. Callers take their own reference (av_buffer_ref).
AVBufferRef *hardwareDevice();
// How many times creating the device was attempted (0 or 1).
int hardwareDeviceAttempts();

// Installs the get_format hook of hardware decoder contexts: it picks the hardware pixel format when
// the decoder offers it, else the first format offered.
void useHardwareFormat(AVCodecContext *context);

// Threads of a decoder context on a machine with `cores` active cores: 1 below 2 cores, half of them
// below 16, else 8. Several layers decode at once, so no single decoder takes the whole machine.
int decoderThreads(int cores);
// The same for this machine.
int decoderThreads();

// An opened context of `decoder` for `stream` with `decoderThreads()` threads; with `hardware`, bound
// to `hardwareDevice()` with the hardware get_format hook (null when there is no device). Null when
// anything fails.
AVCodecContext *openDecoder(const AVCodec *decoder, const AVStream *stream, bool hardware);

// Sets up `scaler` (converting `frame` to RGB) so that the frame's colour matrix and range are honoured.
void applyColorspace(SwsContext *scaler, const AVFrame *frame);
// The swscale coefficient set (SWS_CS_*) chosen for a frame of that colour space and height.
int swsCoefficientsFor(int colorSpace, int height);

// Why a source may not be opened, as the operator reads it; none when it may. Sources come from project
// files and from sync partners, so only known input formats, option keys and URL schemes pass, and
// files open through the file protocol only.
std::optional<std::string> refusal(const SourceUrl &source);

// Opens `source` into `*context` with the guards above (call refusal first: a refused source gives
// AVERROR(EPERM)). `withOptions` false leaves the source's own options out. `interrupt`, when given,
// is polled by blocking reads; returning true aborts them. Returns 0 or a libav error number.
int openInput(AVFormatContext **context, const SourceUrl &source, bool withOptions,
              std::function<bool()> *interrupt = nullptr);

// One decode thread and its completion record. The body must keep alive (by shared ownership) whatever
// it touches: joining gives up after 1 s and the thread may outlive its owner.
class Worker {
public:
    Worker(std::string name, int qos, std::function<void()> body);
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // Waits at most 1 s for the body to end; true when it did. A thread still running is left to end by
    // itself.
    bool join();
    bool finished() const;

private:
    struct Record {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    std::shared_ptr<Record> record_;
    Thread thread_;
};

} // namespace FFmpeg
} // namespace dorv
