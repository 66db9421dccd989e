#pragma once
// Frame rates and formats of sources and of the program (the composed output): the six program rates an
// operator can choose, the short labels of formats ("1080p25", "720p59,94", "1440x1080 25"), the text that
// says what conversion a source undergoes, and the summary and suggestion of the inputs' rates. Rates
// show a decimal comma whatever the process locale. Pure values and functions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace dorv {

// One program frame rate: a whole nominal rate, optionally the NTSC rate just below it (x 1000/1001).
// The output settings store the two fields; `FrameRateChoice(frameRate, ntsc).fps()` is the exact rate
// of the program (a stored flag on a rate other than 30 or 60 does not count).
struct FrameRateChoice {
    std::int64_t frameRate = 0;
    bool ntsc = false; // only 30 and 60 keep it

    FrameRateChoice() = default;
    FrameRateChoice(std::int64_t frameRate, bool ntsc);

    double fps() const;
    // For ffmpeg: "30000/1001" with ntsc, else the whole rate ("25").
    std::string rational() const;
    // For the operator: "25", "29,97".
    std::string label() const;

    bool operator==(const FrameRateChoice &) const = default;
};

// The choices offered in the output settings, in this order: 25, 29.97, 30, 50, 59.94, 60.
extern const std::array<FrameRateChoice, 6> frameRateChoices;

// The size and rate of a source or of the program.
struct VideoFormat {
    std::int64_t width = 0;
    std::int64_t height = 0;
    double fps = 0;

    bool isKnown() const { return fps > 0 && width > 0 && height > 0; }

    bool sameSize(const VideoFormat &other) const { return width == other.width && height == other.height; }
    // Rates closer than 0.01 are the same.
    bool sameRate(const VideoFormat &other) const;
    bool matches(const VideoFormat &other) const { return sameSize(other) && sameRate(other); }

    // "1080p25" when the width is (within 2 pixels) 16:9 of the height, else "1440x1080 25".
    std::string label() const;
    // A rate as shown: a whole number when within 0.01 of one, else two decimals with a comma.
    static std::string rateLabel(double fps);
    // What the program does to a source of `source`'s format (scaling, repeated or dropped frames), in
    // Portuguese.
    static std::string describe(const VideoFormat &source, const VideoFormat &program);
    // "Inputs de vídeo: 2 em 25 fps · 1 em 30 fps", most common rate first; empty without a positive rate.
    static std::string rateSummary(std::span<const double> rates);
    // The program rate that suits the most common input rate, or none when no choice is within 0.01 of it.
    static std::optional<FrameRateChoice> suggestedChoice(std::span<const double> rates);

    bool operator==(const VideoFormat &) const = default;
};

} // namespace dorv

template <> struct std::hash<dorv::FrameRateChoice> {
    std::size_t operator()(const dorv::FrameRateChoice &choice) const noexcept {
        return std::hash<std::int64_t>()(choice.frameRate) * 31 + (choice.ntsc ? 1 : 0);
    }
};

template <> struct std::hash<dorv::VideoFormat> {
    std::size_t operator()(const dorv::VideoFormat &format) const noexcept {
        std::size_t h = std::hash<std::int64_t>()(format.width);
        h = h * 31 + std::hash<std::int64_t>()(format.height);
        return h * 31 + std::hash<double>()(format.fps);
    }
};
