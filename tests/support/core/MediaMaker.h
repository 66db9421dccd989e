#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace dorv::test {

// Small media files made at test time by the ffmpeg program, so no binary media is committed.
// Every function throws std::runtime_error with ffmpeg's own message when it fails.
namespace MediaMaker {

struct VideoSpec {
    // "h264", "hevc", "prores", "vp9", "hap", "hap_alpha", "hap_q", "png" (a still) or "rawvideo".
    std::string codec = "h264";
    int width = 320;
    int height = 240;
    int fps = 25;
    double seconds = 1.0;
    // Hap only: "snappy" or "none", and the chunk count.
    std::string hapCompressor = "snappy";
    int hapChunks = 1;
    // A 1 kHz sine audio track alongside the picture.
    bool withAudio = false;
    // Container extension; empty picks one that fits the codec (.mp4, .mov, .webm, .png).
    std::string extension;
    // The lavfi picture source, for example "testsrc2" or "smptebars".
    std::string pattern = "testsrc2";
};

std::filesystem::path makeVideo(const std::filesystem::path& folder, const std::string& stem, const VideoSpec& spec);

// A sine tone: `frequency` Hz, `seconds` long, `sampleRate` Hz, `channels` channels, in a WAV file
// unless `extension` says otherwise (".m4a" for AAC, ".mp3").
std::filesystem::path makeSine(const std::filesystem::path& folder, const std::string& stem, double frequency,
                               double seconds, int sampleRate = 48000, int channels = 2,
                               const std::string& extension = ".wav");

// The compressed packets of a file's first video stream, one file each, in decoding order (Hap frames
// come out exactly as stored in the container).
std::vector<std::filesystem::path> extractVideoPackets(const std::filesystem::path& media,
                                                       const std::filesystem::path& folder);

// Raw RGBA pixels of every frame of `media`, decoded by the ffmpeg program (width x height x 4 per frame).
std::string decodeToRgba(const std::filesystem::path& media);

} // namespace MediaMaker
} // namespace dorv::test
