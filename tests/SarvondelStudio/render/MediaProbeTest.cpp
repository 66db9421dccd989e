/*
 * These tests check MediaProbe against ffprobe run as a separate process: codec, size, duration,
 * frame rate and byte size must agree. Thumbnails must fit the prober's width limit while keeping
 * proportions, come from some way into long clips, and be named by a hash of path, size and
 * modification time. Audio-only files probe without picture fields or thumbnail. Unreadable paths
 * throw FFmpeg::Failure with this program's own sentences, and colorMatrix reports only a tagged
 * colour space.
 */
#include "SarvondelStudio/render/MediaProbe.h"
#include "SarvondelStudio/render/FFmpeg.h"

#include "core/MediaMaker.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <QCryptographicHash>
#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace dorv {
namespace {

namespace fs = std::filesystem;
using test::MediaMaker::VideoSpec;

// ffprobe's answer for one entry, such as "codec_name" or "duration".
std::map<std::string, std::string> ffprobe(const fs::path &file) {
    // Only the first video stream is queried; nw=1 drops the section wrappers, leaving plain
    // key=value lines.
    auto result = test::runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=codec_name,width,height,avg_frame_rate:format=duration", "-of",
                                    "default=nw=1", file.string()});
    std::map<std::string, std::string> values;
    std::istringstream lines(result.out);
    // Lines without '=' are skipped, and the split is at the first '=' so any later '=' stays in
    // the value.
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Leaves the length to VideoSpec's default.
VideoSpec spec(const std::string &codec, int width, int height, int fps = 25) {
    VideoSpec v;
    v.codec = codec;
    v.width = width;
    v.height = height;
    v.fps = fps;
    return v;
}

// Splits a rational such as "30/1" at the slash and divides, here to 30.
double rate(const std::string &fraction) {
    auto slash = fraction.find('/');
    return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

TEST(MediaProbeTest, AgreesWithFfprobeAndMakesThumbnailsOfTheRightSize) {
    test::TempDir dir;
    // Thumbnails go into their own folder, with 320 as the width limit.
    MediaProbe prober((dir.path() / "thumbs").string(), 320);
    struct Case {
        VideoSpec spec;
        int thumbWidth, thumbHeight;
    };
    // 1920x1080 and 640x480 shrink to the 320 width keeping proportions; 200x100 and 300x200 are
    // already within it and keep their size.
    std::vector<Case> cases = {
        {spec("h264", 1920, 1080, 30), 320, 180}, {spec("hevc", 640, 360, 25), 320, 180},
        {spec("prores", 200, 100, 24), 200, 100}, {spec("vp9", 320, 240, 25), 320, 240},
        {spec("hap_q", 640, 480, 30), 320, 240},  {spec("png", 300, 200), 300, 200},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.spec.codec);
        auto file = test::MediaMaker::makeVideo(dir.path(), "clip" + std::to_string(n++), c.spec);
        auto expected = ffprobe(file);
        MediaInfo info = prober.probe(file.string());
        EXPECT_EQ(info.codec, expected["codec_name"]);
        EXPECT_EQ(info.width, std::stoi(expected["width"]));
        EXPECT_EQ(info.height, std::stoi(expected["height"]));
        // Stills report "N/A" duration and a "0/0" rate, so those comparisons apply only where
        // ffprobe has a value.
        if (expected["duration"] != "N/A") {
            EXPECT_NEAR(info.duration, std::stod(expected["duration"]), 1e-6);
        }
        if (expected["avg_frame_rate"] != "0/0") {
            EXPECT_NEAR(info.fps, rate(expected["avg_frame_rate"]), 0.001);
        }
        // Size is the file's byte count on disk.
        EXPECT_EQ(info.sizeBytes, static_cast<std::int64_t>(fs::file_size(file)));
        ASSERT_TRUE(info.thumbnailPath.has_value());
        // The returned path is the same one thumbnailPath computes for that file.
        EXPECT_EQ(*info.thumbnailPath, prober.thumbnailPath(file.string()));
        QImage thumb(QString::fromStdString(*info.thumbnailPath));
        EXPECT_EQ(thumb.width(), c.thumbWidth);
        EXPECT_EQ(thumb.height(), c.thumbHeight);
    }
    // No temporary file is left beside the thumbnails.
    for (const auto &entry : fs::directory_iterator(dir.path() / "thumbs"))
        EXPECT_EQ(entry.path().extension(), ".png") << entry.path();
}

TEST(MediaProbeTest, ThumbnailOfALongClipComesFromTenPercentIn) {
    test::TempDir dir;
    MediaProbe prober((dir.path() / "thumbs").string(), 320);
    // A black first half and a white second half of 10 s, key frames every second: 10 % in is black,
    // but a clip of 30 s with a white start and black rest shows the seek happened.
    auto file = dir.file("long.mp4");
    // 2 s of white followed by 28 s of black at 10 fps, with a key frame every 10 frames; 10 % of
    // 30 s is 3 s, well inside the black.
    auto made = test::runProcess({"ffmpeg",
                                  "-v",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "color=c=white:s=64x64:r=10:d=2",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "color=c=black:s=64x64:r=10:d=28",
                                  "-filter_complex",
                                  "[0][1]concat=n=2:v=1",
                                  "-c:v",
                                  "libx264",
                                  "-g",
                                  "10",
                                  "-pix_fmt",
                                  "yuv420p",
                                  file.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    MediaInfo info = prober.probe(file.string());
    ASSERT_TRUE(info.thumbnailPath);
    QImage thumb(QString::fromStdString(*info.thumbnailPath));
    // A grey below 40 is black, so the picture came from after the seek, not from the white start.
    EXPECT_LT(qGray(thumb.pixel(32, 32)), 40); // from about 3 s in, not the white start

    auto shortFile = dir.file("short.mp4");
    // A one-second all-white clip, whose thumbnail must still come from its content.
    made = test::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=white:s=64x64:r=10:d=1",
                             "-c:v", "libx264", "-pix_fmt", "yuv420p", shortFile.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    info = prober.probe(shortFile.string());
    ASSERT_TRUE(info.thumbnailPath);
    // A grey above 215 is white.
    EXPECT_GT(qGray(QImage(QString::fromStdString(*info.thumbnailPath)).pixel(32, 32)), 215);
}

TEST(MediaProbeTest, AudioOnlyAndBrokenFiles) {
    test::TempDir dir;
    MediaProbe prober((dir.path() / "thumbs").string(), 320);
    // A 2 s stereo 48 kHz sine in an m4a container.
    auto audio = test::MediaMaker::makeSine(dir.path(), "tone", 440, 2.0, 48000, 2, ".m4a");
    MediaInfo info = prober.probe(audio.string());
    EXPECT_EQ(info.codec, "aac");
    EXPECT_NEAR(info.duration, 2.0, 0.05);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
    EXPECT_EQ(info.fps, 0);
    // No thumbnail is made when there is no video stream.
    EXPECT_FALSE(info.thumbnailPath);

    // What the operator reads of a file that is no media: a sentence of this program, never libav's words.
    auto text = dir.write("notes.mp4", "this is not media at all, just words\n");
    // A text file, a missing path and a folder each get their own sentence.
    const std::pair<fs::path, std::string> failures[] = {
        {text, "FFmpeg não conseguiu abrir o arquivo: dados inválidos (o arquivo está danificado ou não é de mídia)."},
        {dir.path() / "missing.mp4", "FFmpeg não conseguiu abrir o arquivo: arquivo não encontrado."},
        {dir.path(), "FFmpeg não conseguiu abrir o arquivo: é uma pasta, não um arquivo."},
    };
    for (const auto &[path, message] : failures) {
        try {
            prober.probe(path.string());
            // Reached only when probe returned instead of throwing.
            ADD_FAILURE() << "no failure: " << path;
        } catch (const FFmpeg::Failure &failure) {
            EXPECT_EQ(failure.message, message);
        }
    }
}

TEST(MediaProbeTest, ThumbnailNameFollowsPathSizeAndTime) {
    test::TempDir dir;
    MediaProbe prober((dir.path() / "thumbs").string(), 320);
    // 0 s gives the fixed base; adding 1 s and 999 ns adds 10,000,009, so one second is 10,000,000
    // ticks and the 999 ns are cut down to 9 whole 100 ns ticks.
    EXPECT_EQ(MediaProbe::ticksSinceYearOne(0, 0), 621355968000000000LL);
    EXPECT_EQ(MediaProbe::ticksSinceYearOne(1, 999), 621355968010000009LL);

    auto a = dir.write("Clip.mov", "12345");
    auto b = dir.write("clip.mov", "12345");
    // Both files then have equal content, size and time, so only the case of their names differs.
    fs::last_write_time(b, fs::last_write_time(a));
    std::string nameA = prober.thumbnailPath(a.string());
    std::string nameB = prober.thumbnailPath(b.string());
    EXPECT_NE(nameA, nameB); // names differing only in case are different files

    struct stat info {};
    ASSERT_EQ(::stat(a.c_str(), &info), 0);
    // The key is path, size and ticks joined by "|"; "12345" is 5 bytes.
    std::string key =
        a.string() + "|5|" + std::to_string(MediaProbe::ticksSinceYearOne(info.st_mtim.tv_sec, info.st_mtim.tv_nsec));
    EXPECT_EQ(MediaProbe::thumbnailKey(a.string(), 5,
                                       MediaProbe::ticksSinceYearOne(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)),
              key);
    // The name is the first 24 characters of the key's upper-case SHA-1 hex digest, with ".png"
    // appended.
    auto digest = QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha1).toHex().toUpper();
    EXPECT_EQ(fs::path(nameA).filename().string(), digest.left(24).toStdString() + ".png");
    EXPECT_EQ(fs::path(nameA).parent_path(), dir.path() / "thumbs");
    // The same file through a "." component is the same file.
    EXPECT_EQ(prober.thumbnailPath((dir.path() / "." / "Clip.mov").string()), nameA);

    // A new modification time changes the key and so the thumbnail name.
    fs::last_write_time(a, fs::last_write_time(a) + std::chrono::seconds(5));
    EXPECT_NE(prober.thumbnailPath(a.string()), nameA);
    // A file that cannot be examined hashes size 0 and time 0.
    auto missing = dir.path() / "gone.mov";
    // A missing file's key uses 0 for both size and time.
    auto missingDigest =
        QCryptographicHash::hash(QByteArray::fromStdString(missing.string() + "|0|0"), QCryptographicHash::Sha1)
            .toHex()
            .toUpper();
    EXPECT_EQ(fs::path(prober.thumbnailPath(missing.string())).filename().string(),
              missingDigest.left(24).toStdString() + ".png");
}

TEST(MediaProbeTest, ColourMatrixOfTheVideo) {
    test::TempDir dir;
    auto tagged = dir.file("tagged.mp4");
    auto made = test::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=64x64:d=0.2", "-c:v",
                                  "libx264", "-pix_fmt", "yuv420p", "-colorspace", "bt709", tagged.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The stream was written with a bt709 colour space tag, which colorMatrix reports.
    EXPECT_EQ(MediaProbe::colorMatrix(tagged.string()), "bt709");
    auto plain = test::MediaMaker::makeVideo(dir.path(), "plain", spec("vp9", 64, 64));
    // An untagged stream and a missing file both give no value instead of throwing.
    EXPECT_EQ(MediaProbe::colorMatrix(plain.string()), std::nullopt);
    EXPECT_EQ(MediaProbe::colorMatrix((dir.path() / "missing.mp4").string()), std::nullopt);
}

} // namespace
} // namespace dorv
