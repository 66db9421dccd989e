#pragma once
#include "DorvCore/model/ModelEnums.h"
#include "SarvondelStudio/encoding/Disposable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dorv {

class EncodeClock;

// What one encode is: the raw pictures and sound it reads from its two pipes, the encoder settings and
// where it goes. Built by the recording and stream controllers before the session starts.
struct EncodeJob {
    int frameWidth = 0;
    int frameHeight = 0;
    double frameRate = 30; // rate at which pictures arrive
    VideoEncoder encoder = VideoEncoder::x264;
    int fps = 30;      // output rate
    int outWidth = 0;  // 0 or less: frameWidth
    int outHeight = 0; // 0 or less: frameHeight
    int videoBitrateKbps = 4500;
    int audioBitrateKbps = 160;
    bool captureAudio = true;
    // Given the write end of the video pipe and the encode's clock, makes the feeder that writes BGRA
    // pictures into it and tells the clock what it drops.
    std::function<std::shared_ptr<Disposable>(int fd, const std::shared_ptr<EncodeClock> &clock)> videoSource;
    // Given the write end of the audio pipe, the seconds of leading silence and the encode's clock, makes
    // the sound feeder, which follows the clock.
    std::function<std::shared_ptr<Disposable>(int fd, double prefixSilence, const std::shared_ptr<EncodeClock> &clock)>
        audioSource;
    std::string target; // an absolute file path, or an rtmp:// or rtmps:// address
    std::optional<std::string> localAddress;
    // The certificates an rtmps server must be signed by: the system's bundle.
    std::string caFile = "/etc/ssl/certs/ca-certificates.crt";
};

// One progress report of a running encode.
struct EncodeProgress {
    double elapsed = 0;
    double fps = 0;
    std::string bitrate;
    std::int64_t frames = 0;
    std::int64_t droppedFrames = 0;
};

} // namespace dorv
