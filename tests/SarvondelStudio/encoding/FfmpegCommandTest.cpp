/*
 * Tests how FfmpegCommand turns an encode job into ffmpeg's argument list, and its helpers for
 * printing a command, refusing targets and reading ffmpeg's error output; the last test checks
 * FfmpegSession's progress-line check. Each argument test builds an EncodeJob with `job`, passes
 * it to buildArgs with an encoder choice, the picture pipe, an optional sound pipe and a flag,
 * then reads values back with `after` or checks words with `has`. The tests share no state, so
 * they can run in any order.
 */
#include "SarvondelStudio/encoding/FfmpegCommand.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dorv {
namespace {

using Args = std::vector<std::string>;

// Finds the first occurrence of the option only; a later repeat is never seen.
std::string after(const Args &args, const std::string &option) {
    auto it = std::find(args.begin(), args.end(), option);
    return it == args.end() || it + 1 == args.end() ? "<none>" : *(it + 1);
}

bool has(const Args &args, const std::string &word) {
    return std::find(args.begin(), args.end(), word) != args.end();
}

// Only the rate and size fields are set. An output size of 0 x 0 keeps the frame size, so the
// chain has no scale step, and the default target is a local file rather than a stream.
EncodeJob job(double rate, int fps, int fw, int fh, int ow = 0, int oh = 0, std::string target = "/tmp/r.mp4") {
    EncodeJob j;
    j.frameRate = rate;
    j.fps = fps;
    j.frameWidth = fw;
    j.frameHeight = fh;
    j.outWidth = ow;
    j.outHeight = oh;
    j.target = std::move(target);
    return j;
}

TEST(FfmpegCommandTest, RatesFiltersAndColour) {
    struct Case {
        EncodeJob job;
        std::string inRate, outRate, gop, chain, colorspace;
    };
    // Worked cases: 29.97 gives 30000/1001 in and out with no fps filter, while 59.94 with fps 30
    // adds fps=30. The GOP is twice the output rate (30 to 60, 10 to 20, 25 to 50). An output of
    // 1281 x 720 leaves the 1280 x 720 frame unscaled. A 720 x 576 frame switches to bt601 and
    // smpte170m.
    const Case cases[] = {
        {job(29.97, 30, 1920, 1080), "30000/1001", "30000/1001", "60",
         "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "bt709"},
        {job(59.94, 30, 1920, 1080), "60000/1001", "30", "60",
         "fps=30,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "bt709"},
        {job(25, 5, 1920, 1080), "25", "10", "20", "fps=10,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
         "bt709"},
        {job(30, 30, 1920, 1080, 1280, 720), "30", "30", "60",
         "scale=1280:720:flags=bicubic,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "bt709"},
        {job(30, 30, 1920, 1080, 1080, 1080), "30", "30", "60",
         "scale=1080:1080:flags=bicubic:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=1080:1080:(ow-iw)"
         "/"
         "2:(oh-ih)/2:color=black,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
         "bt709"},
        {job(30, 30, 1280, 720, 1281, 720), "30", "30", "60",
         "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "bt709"},
        {job(25, 25, 720, 576, 1920, 1080), "25", "25", "50",
         "scale=1920:1080:flags=bicubic:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=1920:1080:(ow-iw)"
         "/"
         "2:(oh-ih)/2:color=black,scale=out_color_matrix=bt601:out_range=tv,format=yuv420p",
         "smpte170m"},
    };
    for (const auto &c : cases) {
        // Called with no sound pipe and the flag off, so only the picture options are checked.
        Args a = FfmpegCommand::buildArgs(c.job, VideoEncoder::x264, "/p/video.bgra", std::nullopt, false);
        SCOPED_TRACE(c.chain);
        EXPECT_EQ(after(a, "-framerate"), c.inRate);
        EXPECT_EQ(after(a, "-r"), c.outRate);
        EXPECT_EQ(after(a, "-g"), c.gop);
        EXPECT_EQ(after(a, "-vf"), c.chain);
        EXPECT_EQ(after(a, "-colorspace"), c.colorspace);
    }
}

TEST(FfmpegCommandTest, BitratesAudioAndOutputs) {
    EncodeJob file = job(30, 30, 1280, 720);
    file.videoBitrateKbps = 300;
    file.audioBitrateKbps = 32;
    Args a = FfmpegCommand::buildArgs(file, VideoEncoder::x264, "/p/video.bgra", "/p/audio.pcm", false);
    // The requested 300 kbps comes out as 500k, with a bufsize of twice that; a sound request of
    // 32 comes out as 64k.
    EXPECT_EQ(after(a, "-b:v"), "500k");
    EXPECT_EQ(after(a, "-bufsize"), "1000k");
    EXPECT_EQ(after(a, "-b:a"), "64k");
    EXPECT_EQ(after(a, "-x264-params"), "nal-hrd=vbr");
    EXPECT_EQ(after(a, "-flush_packets"), "1");
    EXPECT_EQ(after(a, "-protocol_whitelist"), "file");
    EXPECT_EQ(a.back(), "file:/tmp/r.mp4");
    EXPECT_EQ(after(a, "-map"), "0:v");
    EXPECT_TRUE(has(a, "1:a"));
    EXPECT_FALSE(has(a, "-tune"));
    // No B-frames in a file: their delay would put the picture behind the sound.
    EXPECT_EQ(after(a, "-bf"), "0");
    // The sound input opens from its first packet, as the picture's does.
    const auto sound = std::find(a.begin(), a.end(), "s16le");
    // The search starts at the sound input's format word so that -probesize and -analyzeduration
    // are the sound input's own, not the earlier copies that belong to the picture input.
    ASSERT_NE(sound, a.end());
    EXPECT_EQ(after(Args(sound, a.end()), "-probesize"), "32");
    EXPECT_EQ(after(Args(sound, a.end()), "-analyzeduration"), "0");

    EncodeJob stream = job(30, 30, 1280, 720, 0, 0, "RTMPS://h:443/app/key");
    stream.audioBitrateKbps = 512;
    stream.localAddress = "192.168.0.10";
    Args s = FfmpegCommand::buildArgs(stream, VideoEncoder::x264, "/p/video.bgra", "/p/audio.pcm", true);
    // A sound request of 512 kbps is held to 320k.
    EXPECT_EQ(after(s, "-b:a"), "320k");
    EXPECT_EQ(after(s, "-tune"), "zerolatency");
    EXPECT_FALSE(has(s, "-bf"));
    EXPECT_EQ(after(s, "-x264-params"), "nal-hrd=cbr");
    EXPECT_EQ(after(s, "-local_addr"), "192.168.0.10");
    // -local_addr has to appear before -max_muxing_queue_size in the list.
    EXPECT_LT(std::find(s.begin(), s.end(), "-local_addr"), std::find(s.begin(), s.end(), "-max_muxing_queue_size"));
    EXPECT_EQ(after(s, "-protocol_whitelist"), "rtmp,rtmps,tcp,tls");
    EXPECT_EQ(after(s, "-tls_verify"), "1");
    EXPECT_EQ(after(s, "-ca_file"), "/etc/ssl/certs/ca-certificates.crt");
    EXPECT_EQ(after(s, "-f"), "rawvideo");
    EXPECT_EQ(s.back(), "RTMPS://h:443/app/key");

    // A link-local IPv6 address gets no -local_addr. With the last flag off, neither does the IPv4
    // address.
    stream.localAddress = "fe80::1";
    EXPECT_FALSE(has(FfmpegCommand::buildArgs(stream, VideoEncoder::x264, "/v", std::nullopt, true), "-local_addr"));
    stream.localAddress = "192.168.0.10";
    EXPECT_FALSE(has(FfmpegCommand::buildArgs(stream, VideoEncoder::x264, "/v", std::nullopt, false), "-local_addr"));
    stream.target = "rtmp://h/app/key";
    // Only an RTMPS target brings -tls_verify; plain rtmp leaves it out.
    EXPECT_FALSE(has(FfmpegCommand::buildArgs(stream, VideoEncoder::x264, "/v", std::nullopt, false), "-tls_verify"));
}

TEST(FfmpegCommandTest, HardwareUploadsLastAndHasNoSoftwareOptions) {
    EncodeJob j = job(30, 30, 1920, 1080, 0, 0, "rtmp://h/app/key");
    // With auto_, this job gets h264_vaapi on the render node. The chain must end with the nv12
    // upload, and every software-only option is left out.
    Args a = FfmpegCommand::buildArgs(j, VideoEncoder::auto_, "/v", std::nullopt, false);
    EXPECT_EQ(after(a, "-c:v"), "h264_vaapi");
    EXPECT_EQ(after(a, "-vaapi_device"), "/dev/dri/renderD128");
    std::string chain = after(a, "-vf");
    EXPECT_EQ(chain.substr(chain.size() - std::string(",format=nv12,hwupload").size()), ",format=nv12,hwupload");
    for (const char *absent : {"-allow_sw", "-realtime", "-pix_fmt", "-preset"})
        EXPECT_FALSE(has(a, absent)) << absent;
}

TEST(FfmpegCommandTest, PrintableQuotesAndMasks) {
    // The command is prefixed with "ffmpeg". Words that are empty or hold spaces are quoted,
    // quotes and backslashes are escaped, and the last path part of an rtmp URL, the key, is
    // masked as ****.
    EXPECT_EQ(FfmpegCommand::printable({"-i", "a b", "", "x\"y\\z", "rtmp://h/app/key"}),
              "ffmpeg -i \"a b\" \"\" \"x\\\"y\\\\z\" rtmp://h/app/****");
}

TEST(FfmpegCommandTest, TargetsAndOutputErrors) {
    // Accepted targets: rtmp or rtmps in any letter case, and absolute paths. Refused: other
    // schemes, option-like words, relative or Windows paths, an embedded newline, and the empty
    // string.
    for (const char *ok : {"rtmp://h/a/k", "RTMPS://h/a/k", "/home/u/r.mp4"})
        EXPECT_FALSE(FfmpegCommand::refuseTarget(ok)) << ok;
    for (const char *bad :
         {"srt://h:9000", "-y", "relative/r.mp4", "C:\\x\\r.mp4", "rtmp://h/a/k\nx", "rtmpx://h", "http://h/x", ""})
        EXPECT_TRUE(FfmpegCommand::refuseTarget(bad)) << bad;
    EXPECT_TRUE(FfmpegCommand::isStream("RTMPS://x"));
    EXPECT_FALSE(FfmpegCommand::isStream("/x/rtmp"));

    // The match ignores letter case, as the upper-case line shows.
    EXPECT_TRUE(FfmpegCommand::isOutputError("x\nERROR OPENING OUTPUT file\n"));
    EXPECT_TRUE(FfmpegCommand::isOutputError("Could not write header for output file #0"));
    // A line that starts with the given masked target counts as an output error. The same line
    // without a target does not, and "Broken pipe" alone does not even with a target.
    EXPECT_TRUE(FfmpegCommand::isOutputError("warn\nrtmp://h/live/****: Connection refused\n", "rtmp://h/live/****"));
    EXPECT_FALSE(FfmpegCommand::isOutputError("warn\nrtmp://h/live/****: Connection refused\n"));
    EXPECT_FALSE(FfmpegCommand::isOutputError("Broken pipe", "rtmp://h/live/****"));
}

TEST(FfmpegCommandTest, TheFailureLineIsTheCauseNotTheFirstNote) {
    struct Case {
        const char *output;
        const char *line;
    };
    // The cause is chosen over both the leading note and the later "Error opening output" summary.
    // Lines are trimmed of spaces and "\r"; with nothing error-like the last non-blank line wins,
    // and blank output gives "".
    const Case cases[] = {
        {"[aac @ 0x1] Guessed Channel Layout for Input Stream #1.0 : stereo\n"
         "[tcp @ 0x2] Connection to tcp://127.0.0.1:9 failed: Connection refused\n"
         "[out#0/flv @ 0x3] Error opening output rtmp://h/live/****: Connection refused\n"
         "Conversion failed!\n",
         "[tcp @ 0x2] Connection to tcp://127.0.0.1:9 failed: Connection refused"},
        {"Guessed Channel Layout for Input Stream #1.0 : stereo\r\n  rtmp://h/live/****: Broken pipe  \n\n",
         "rtmp://h/live/****: Broken pipe"},
        // Nothing that reads as an error: the last line written.
        {"first note\nlast note\n\n", "last note"},
        {"", ""},
        {"\n \n", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FfmpegCommand::failureLine(c.output), c.line) << c.output;
    // The message's first paragraph is kept and the rest is replaced by its failure line. A
    // message with no blank line is returned unchanged.
    EXPECT_EQ(
        FfmpegCommand::withFailureLine("O FFmpeg não conseguiu iniciar a codificação.\n\nGuessed Channel Layout for "
                                       "Input Stream #1.0 : stereo\nUnknown encoder 'libx264'\n"),
        "O FFmpeg não conseguiu iniciar a codificação.\n\nUnknown encoder 'libx264'");
    EXPECT_EQ(FfmpegCommand::withFailureLine("Não foi possível criar a pasta temporária /tmp/x: sem espaço"),
              "Não foi possível criar a pasta temporária /tmp/x: sem espaço");
}

} // namespace
} // namespace dorv

#include "SarvondelStudio/encoding/FfmpegSession.h"

namespace dorv {
namespace {

TEST(FfmpegSessionTest, ProgressLinesAreToldFromMessages) {
    struct Case {
        const char *line;
        bool progress;
    };
    // A progress line is key=value with a short, non-empty key. The value may have leading spaces
    // or be N/A. The cases reject keys with spaces or brackets, an empty key, and a 25-character
    // key.
    const Case cases[] = {{"frame=120", true},
                          {"fps=29.97", true},
                          {"bitrate=  2500.3kbits/s", true},
                          {"speed= 1.01x", true},
                          {"out_time_us=N/A", true},
                          {"progress=continue", true},
                          {"[libx264 @ 0x1] using cpu capabilities: a=b", false},
                          {"Past duration 0.99 too large, x=y", false},
                          {"no equals sign", false},
                          {"=value", false},
                          {"averyveryverylongkeyname1=3", false}};
    for (const auto &c : cases)
        EXPECT_EQ(FfmpegSession::isProgressLine(c.line), c.progress) << c.line;
}

} // namespace
} // namespace dorv
