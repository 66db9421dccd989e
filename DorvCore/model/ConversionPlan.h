#pragma once
// Converting inputs into the project format: HAP or HAP Q (frames the GPU uses almost directly) at the
// size and rate the show needs, or H.264. Rates how well a codec plays, decides whether and how an input
// is converted, and describes one conversion completely, down to the ffmpeg argument vector. Nothing here
// runs a process or touches a file.
#include "DorvCore/model/InputGeometry.h"
#include "DorvCore/util/VideoFormat.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

class MediaItem;

// How well an input's codec plays, as the list of inputs shows it.
enum class CodecRating { ideal, ok, heavy, none };

namespace CodecRatings {
// `none` for anything but a probed video file, else the rating of its codec.
CodecRating of(const MediaItem &item);
// Compared in lower case: "hap" and "dxv" are ideal, "h264" and "hevc" ok, the empty name none, the rest
// heavy.
CodecRating of(std::string_view codec);
} // namespace CodecRatings

enum class ConversionCodec { hap, hapQ, h264 };

inline constexpr std::array<ConversionCodec, 3> conversionCodecs{ConversionCodec::hap, ConversionCodec::hapQ,
                                                                 ConversionCodec::h264};
// "HAP", "HAP Q", "H.264".
std::string_view label(ConversionCodec codec);
// "mov" (QuickTime) for HAP and HAP Q, "mp4" for H.264.
std::string_view fileExtension(ConversionCodec codec);

struct ConversionPlan {
    // The part of the source picture that remains, in source pixels.
    struct CropRect {
        std::int64_t x = 0;
        std::int64_t y = 0;
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const CropRect &) const = default;
    };

    ConversionCodec codec = ConversionCodec::hap;
    std::int64_t width = 0;
    std::int64_t height = 0;
    double fps = 0;
    std::optional<std::string> rate; // for the fps filter; absent = the source's rate stays
    std::optional<CropRect> crop;
    std::optional<InputGeometry> geometry; // the converted input's placement (the item's, without crops)
    std::string target;
    std::int64_t estimatedBytes = 0;
    std::string summary;
    std::int64_t chunks = 1; // HAP chunks per frame
    std::string matrix;      // the source's colour matrix for the scaler

    // The ffmpeg video filters, in order.
    std::vector<std::string> filters() const;
    // The ffmpeg argument vector (without the program name). `h264Encoder` is inserted unchanged for H.264.
    // A path that ffmpeg could take for an option or a protocol is passed as "file:" + path.
    std::vector<std::string> arguments(std::string_view source, std::string_view output,
                                       const std::vector<std::string> &h264Encoder) const;

    bool operator==(const ConversionPlan &) const = default;
};

namespace ProjectFormat {

// A probed video file with a positive size and rate.
bool canConvert(const MediaItem &item);
// The H.264 bit rate in kbit/s: a quarter bit per pixel per frame, 4000 to 80000.
std::int64_t h264Kbps(std::int64_t width, std::int64_t height, double fps);
// The largest of 8 down to 2 that divides the picture's number of 4-pixel block rows, else 1.
std::int64_t hapChunks(std::int64_t height);
// The first free path beside `source`: "clip (tag).ext", then "clip (tag) 2.ext", ...
std::string targetPath(std::string_view source, std::string_view tag, std::string_view extension,
                       const std::function<bool(const std::string &)> &exists);
// How `item` is converted, or nothing when it cannot be or is already in the project format.
std::optional<ConversionPlan> plan(const MediaItem &item, const FrameRateChoice &rate, ConversionCodec codec,
                                   const std::optional<std::string> &folder,
                                   const std::optional<std::string> &sourceMatrix,
                                   const std::function<bool(const std::string &)> &exists);

} // namespace ProjectFormat

} // namespace dorv
