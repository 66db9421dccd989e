#pragma once
// Our own declarations of the NDI runtime's structures and entry points that this program uses, in the
// field order and widths the runtime's published interface gives them. The runtime is a C library found
// at run time; nothing here links against it.
#include <cstdint>

namespace dorv::sources::ndi {

// Four-character codes of video frames: the first character in the lowest byte.
constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return std::uint32_t(std::uint8_t(code[0])) | (std::uint32_t(std::uint8_t(code[1])) << 8) |
           (std::uint32_t(std::uint8_t(code[2])) << 16) | (std::uint32_t(std::uint8_t(code[3])) << 24);
}

// Results of a capture.
enum FrameType : std::int32_t {
    frameNone = 0,
    frameVideo = 1,
    frameAudio = 2,
    frameMetadata = 3,
    frameError = 4,
    frameStatusChange = 100,
};

struct Source {
    const char *p_ndi_name = nullptr;
    const char *p_url_address = nullptr;
};

struct FindCreate {
    bool show_local_sources = true;
    const char *p_groups = nullptr;
    const char *p_extra_ips = nullptr;
};

struct RecvCreateV3 {
    Source source_to_connect_to;
    std::int32_t color_format = 1; // 1: UYVY or BGRA; 100: the fastest (the source's own)
    std::int32_t bandwidth = 100;  // 100 highest, 0 lowest
    bool allow_video_fields = true;
    const char *p_ndi_recv_name = nullptr;
};

struct VideoFrameV2 {
    std::int32_t xres = 0;
    std::int32_t yres = 0;
    std::uint32_t FourCC = 0;
    std::int32_t frame_rate_N = 0;
    std::int32_t frame_rate_D = 0;
    float picture_aspect_ratio = 0;
    std::int32_t frame_format_type = 1; // 1 progressive
    std::int64_t timecode = 0;
    std::uint8_t *p_data = nullptr;
    std::int32_t line_stride_in_bytes = 0;
    const char *p_metadata = nullptr;
    std::int64_t timestamp = 0;
};

struct AudioFrameV2 {
    std::int32_t sample_rate = 0;
    std::int32_t no_channels = 0;
    std::int32_t no_samples = 0;
    std::int64_t timecode = 0;
    float *p_data = nullptr;
    std::int32_t channel_stride_in_bytes = 0;
    const char *p_metadata = nullptr;
    std::int64_t timestamp = 0;
};

struct MetadataFrame {
    std::int32_t length = 0;
    std::int64_t timecode = 0;
    char *p_data = nullptr;
};

struct RecvPerformance {
    std::int64_t video_frames = 0;
    std::int64_t audio_frames = 0;
    std::int64_t metadata_frames = 0;
};

struct SendCreate {
    const char *p_ndi_name = nullptr;
    const char *p_groups = nullptr;
    bool clock_video = false;
    bool clock_audio = false;
};

using Instance = void *;

extern "C" {
using InitializeFn = bool (*)();
using FindCreateV2Fn = Instance (*)(const FindCreate *);
using FindDestroyFn = void (*)(Instance);
using FindWaitForSourcesFn = bool (*)(Instance, std::uint32_t);
using FindGetCurrentSourcesFn = const Source *(*)(Instance, std::uint32_t *);
using RecvCreateV3Fn = Instance (*)(const RecvCreateV3 *);
using RecvDestroyFn = void (*)(Instance);
using RecvConnectFn = void (*)(Instance, const Source *);
using RecvCaptureV2Fn = std::int32_t (*)(Instance, VideoFrameV2 *, AudioFrameV2 *, MetadataFrame *, std::uint32_t);
using RecvFreeVideoV2Fn = void (*)(Instance, const VideoFrameV2 *);
using RecvFreeAudioV2Fn = void (*)(Instance, const AudioFrameV2 *);
using RecvFreeMetadataFn = void (*)(Instance, const MetadataFrame *);
using RecvGetNoConnectionsFn = std::int32_t (*)(Instance);
using RecvGetPerformanceFn = void (*)(Instance, RecvPerformance *, RecvPerformance *);
using SendCreateFn = Instance (*)(const SendCreate *);
using SendDestroyFn = void (*)(Instance);
using SendSendVideoAsyncV2Fn = void (*)(Instance, const VideoFrameV2 *);
using SendGetNoConnectionsFn = std::int32_t (*)(Instance, std::uint32_t);
using SendSetFailoverFn = void (*)(Instance, const Source *);
using VersionFn = const char *(*)();
}

} // namespace dorv::sources::ndi
