/*
 * Builds ffmpeg command lines from a spec and runs them through runProcess. Each maker puts
 * together lavfi source inputs, codec options and the output path. runFfmpeg then adds the quiet,
 * non-interactive, overwrite flags in front and turns a nonzero exit into a runtime_error that
 * carries ffmpeg's stderr. decodeToRgba runs ffmpeg itself because it needs the captured stdout,
 * which runFfmpeg drops.
 */
#include "core/MediaMaker.h"

#include "core/ProcessRun.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace dorv::test::MediaMaker {

namespace {

std::string number(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

void runFfmpeg(std::vector<std::string> args) {
    // These are global options, so they must come before the caller's inputs; -y overwrites an
    // existing output and -nostdin keeps ffmpeg from waiting on the terminal.
    args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"});
    auto result = runProcess(args);
    if (result.exitCode != 0)
        throw std::runtime_error("ffmpeg failed: " + result.err);
}

// Used only when the spec leaves the extension empty; prores, hap and rawvideo all fall through to
// .mov.
std::string defaultExtension(const std::string& codec) {
    if (codec == "vp9")
        return ".webm";
    if (codec == "png")
        return ".png";
    if (codec == "h264" || codec == "hevc")
        return ".mp4";
    return ".mov";
}

} // namespace

std::filesystem::path makeVideo(const std::filesystem::path& folder, const std::string& stem, const VideoSpec& spec) {
    // For example, stem "clip" with codec "vp9" and no extension gives folder/clip.webm.
    std::filesystem::path out = folder / (stem + (spec.extension.empty() ? defaultExtension(spec.codec) : spec.extension));
    std::string size = std::to_string(spec.width) + "x" + std::to_string(spec.height);
    // With the defaults the source reads "testsrc2=size=320x240:rate=25"; lavfi sources run
    // without end until an output option limits them.
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     spec.pattern + "=size=" + size + ":rate=" + std::to_string(spec.fps)};
    // The tone becomes a second input, so its stream comes from input 1 next to the picture from
    // input 0.
    if (spec.withAudio)
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000"});
    // A still has a single frame, so it needs no duration.
    if (spec.codec == "png") {
        args.insert(args.end(), {"-frames:v", "1", "-c:v", "png"});
    } else {
        // The -t is an output option placed after the inputs, so it cuts the otherwise endless
        // sources to the requested length.
        args.insert(args.end(), {"-t", number(spec.seconds)});
        if (spec.codec == "h264")
            args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        else if (spec.codec == "hevc")
            args.insert(args.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                     "-x265-params", "log-level=error", "-tag:v", "hvc1"});
        else if (spec.codec == "prores")
            args.insert(args.end(), {"-c:v", "prores_ks", "-profile:v", "2"});
        else if (spec.codec == "vp9")
            args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"});
        else if (spec.codec == "hap" || spec.codec == "hap_alpha" || spec.codec == "hap_q")
            args.insert(args.end(), {"-c:v", "hap", "-format", spec.codec, "-compressor", spec.hapCompressor,
                                     "-chunks", std::to_string(spec.hapChunks)});
        else if (spec.codec == "rawvideo")
            args.insert(args.end(), {"-c:v", "rawvideo", "-pix_fmt", "rgba"});
        else
            throw std::runtime_error("unknown test codec " + spec.codec);
        // WebM takes Opus rather than AAC; -shortest ends the file with the shorter stream.
        if (spec.withAudio)
            args.insert(args.end(), {"-c:a", spec.codec == "vp9" ? "libopus" : "aac", "-shortest"});
    }
    // The output path goes last, after every output option.
    args.push_back(out.string());
    runFfmpeg(args);
    return out;
}

std::filesystem::path makeSine(const std::filesystem::path& folder, const std::string& stem, double frequency,
                               double seconds, int sampleRate, int channels, const std::string& extension) {
    std::filesystem::path out = folder / (stem + extension);
    runFfmpeg({"-f", "lavfi", "-i",
               "sine=frequency=" + number(frequency) + ":sample_rate=" + std::to_string(sampleRate), "-t",
               number(seconds), "-ac", std::to_string(channels), out.string()});
    return out;
}

std::vector<std::filesystem::path> extractVideoPackets(const std::filesystem::path& media,
                                                       const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // Stream copy into the image2 muxer writes each packet unchanged to its own numbered file:
    // packet00001.bin, packet00002.bin and so on.
    runFfmpeg({"-i", media.string(), "-map", "0:v:0", "-c:v", "copy", "-f", "image2",
               (folder / "packet%05d.bin").string()});
    std::vector<std::filesystem::path> packets;
    // The prefix test (rfind at position 0) skips any other files already in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("packet", 0) == 0)
            packets.push_back(entry.path());
    // The numbers are zero-padded, so name order is the same as the order ffmpeg wrote the packets
    // in.
    std::sort(packets.begin(), packets.end());
    return packets;
}

std::string decodeToRgba(const std::filesystem::path& media) {
    // The frames arrive back to back on stdout ("-"); runFfmpeg cannot be used here because it
    // discards the output.
    auto result = runProcess({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-i", media.string(),
                              "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    if (result.exitCode != 0)
        throw std::runtime_error("ffmpeg failed: " + result.err);
    return result.out;
}

} // namespace dorv::test::MediaMaker
