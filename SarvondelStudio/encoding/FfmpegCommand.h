#pragma once
// Everything handed to the ffmpeg program for one encode: which H.264 encoder, the frame rates, the
// filter chain and the exact argument list, and its printable (masked) form for logs.
#include "DorvCore/util/VideoFormat.h"
#include "SarvondelStudio/encoding/EncodeJob.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv::FfmpegCommand {

// The render node the hardware encoder runs on.
inline constexpr std::string_view vaapiDevice = "/dev/dri/renderD128";

struct Rates {
    FrameRateChoice input;
    FrameRateChoice output;
};
Rates rates(double frameRate, int fps);
std::string scaleFilter(int sw, int sh, int w, int h);

// The target is a network stream: its lower-case text begins with "rtmp" or "srt".
bool isStream(std::string_view target);
// Streams may only go to rtmp:// or rtmps:// (any case) without control characters or blanks; files
// only to an absolute local path. Empty when the target may be used, else the reason.
std::optional<std::string> refuseTarget(std::string_view target);

// The line of ffmpeg's error output that says why it failed: the first that reports an error (ffmpeg
// writes the cause before its consequences, and notes such as a guessed channel layout before both), else
// the last line written. Empty for a text without lines.
std::string failureLine(std::string_view errorOutput);
// An error text of ours ("what failed\n\n" + ffmpeg's output) with only ffmpeg's failure line after the
// first blank line; a text without one as it is.
std::string withFailureLine(std::string_view error);

// "x264" for x264, "VA-API" for every other choice.
std::string encoderName(VideoEncoder encoder);

// The video filter chain and the whole argument list (without the program name).
std::string filterChain(const EncodeJob &job, VideoEncoder encoder);
std::vector<std::string> buildArgs(const EncodeJob &job, VideoEncoder encoder, const std::string &videoPipe,
                                   const std::optional<std::string> &audioPipe, bool localAddressSupported);
// The arguments of the one-off test encode of an encoder.
std::vector<std::string> probeArgs(VideoEncoder encoder);

// "ffmpeg " and the arguments, each quoted when it holds a blank or a shell character, every stream
// key masked.
std::string printable(const std::vector<std::string> &args);

// ffmpeg could not open or start writing the output: "Error opening output" or "Could not write
// header" in any case, or a line that begins with the (masked) stream target.
bool isOutputError(std::string_view text, std::string_view maskedTarget = {});

} // namespace dorv::FfmpegCommand
