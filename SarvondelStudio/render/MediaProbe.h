#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct AVFrame;

namespace dorv {

// The facts of one media file as the media list shows them and the project stores them.
struct MediaInfo {
    double duration = 0; // seconds; 0 when unknown
    int width = 0;       // pixels; 0 without video
    int height = 0;
    double fps = 0;    // rounded to three decimals; 0 when unknown
    std::string codec; // video codec name, else audio codec name; "?" or "n/a"
    std::int64_t sizeBytes = 0;
    std::optional<std::string> thumbnailPath;
};

// Reads media facts and keeps one small PNG thumbnail per file version, named by a hash of the file's
// path, size and modification time so that an unchanged file is never decoded twice. Every call owns
// its own libav contexts: several probes may run at once on background threads.
class MediaProbe {
public:
    // Creates the thumbnail folder (and its parents); a failure shows later as missing thumbnails.
    MediaProbe(std::string thumbnailFolder, int thumbnailWidth);

    const std::string &thumbnailFolder() const { return thumbnailFolder_; }
    int thumbnailWidth() const { return thumbnailWidth_; }

    // Throws FFmpeg::Failure, worded for the operator, when the file's attributes cannot be read, libav
    // cannot open it or finds no stream information.
    MediaInfo probe(const std::string &path) const;

    // Where the thumbnail of the file in its current state belongs (whether or not it exists).
    std::string thumbnailPath(const std::string &path) const;

    // The colour-matrix name of the file's video ("bt709", "fcc", "bt601", "smpte240m", "bt2020").
    static std::optional<std::string> colorMatrix(const std::string &path);

    // The key the thumbnail name is hashed from: path, "|", size, "|", modification time in ticks.
    static std::string thumbnailKey(const std::string &absolutePath, std::int64_t sizeBytes, std::int64_t ticks);
    // A modification time as 100 ns ticks since 1 January 0001.
    static std::int64_t ticksSinceYearOne(std::int64_t seconds, std::int64_t nanoseconds);

private:
    void saveThumbnail(const AVFrame *frame, const std::string &path) const;

    std::string thumbnailFolder_;
    int thumbnailWidth_;
};

} // namespace dorv
