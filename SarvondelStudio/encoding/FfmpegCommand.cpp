/*
 * Turns an EncodeJob into ffmpeg command lines and reads ffmpeg's error text afterwards. rates
 * picks the input and output frame rates that filterChain and buildArgs share; buildArgs feeds raw
 * BGRA pictures from a pipe and optional 48 kHz stereo s16le sound into either a fragmented MP4
 * file or FLV over rtmp/rtmps. refuseTarget checks a target before any job uses it, probeArgs
 * tests that an encoder works at all, and failureLine, withFailureLine and isOutputError sort
 * ffmpeg's messages. printable renders arguments as a quoted, masked command line for the log.
 */
#include "SarvondelStudio/encoding/FfmpegCommand.h"

#include "DorvCore/util/NetworkAdapterInfo.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/encoding/StreamLog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace dorv::FfmpegCommand {

namespace {

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Every encoder other than x264 is handled as VA-API: it gets the device option, an nv12 upload
// and h264_vaapi.
bool isHardware(VideoEncoder encoder) {
    return encoder != VideoEncoder::x264;
}

} // namespace

// x is the program's measured rate and n the requested output fps. The input is rounded into
// 10..60, and it is NTSC only at 30 or 60 within 0.01 of r*1000/1001. For x=29.97 and n=25: r=30,
// and 30000/1001 is about 29.97003, so the input is NTSC; o=25 is not NTSC, because NTSC carries
// over only when o equals r.
Rates rates(double x, int n) {
    std::int64_t r = x <= 10 ? 10 : std::int64_t(std::round(std::min(x, 60.0)));
    std::int64_t o = std::min<std::int64_t>(std::max(n, 10), 60);
    bool ntsc = std::fabs(x - double(r) * 1000.0 / 1001.0) < 0.01 && (r == 30 || r == 60);
    Rates result;
    result.input = FrameRateChoice(r, ntsc);
    result.output = FrameRateChoice(o, ntsc && o == r);
    return result;
}

// A plain scale is used when the source aspect already gives the target width within 2 pixels. For
// 1920x1080 to 1280x720: 1920*720/1080 = 1280, so it scales directly. For 1440x1080: 960 ≠ 1280,
// so it fits inside with even sizes and pads black, centred. A source height of 0 takes the padded
// path.
std::string scaleFilter(int sw, int sh, int w, int h) {
    std::string size = std::to_string(w) + ":" + std::to_string(h);
    if (sh > 0 && std::fabs(double(sw) * double(h) / double(sh) - double(w)) < 2)
        return "scale=" + size + ":flags=bicubic";
    return "scale=" + size + ":flags=bicubic:force_original_aspect_ratio=decrease:force_divisible_by=2,pad=" + size +
           ":(ow-iw)/2:(oh-ih)/2:color=black";
}

// Matching is by lowercase prefix only, so "rtmps" and any other "rtmp…" or "srt…" count as
// streams; refuseTarget narrows these down.
bool isStream(std::string_view target) {
    std::string low = TextTrim::asciiLowercased(target);
    return startsWith(low, "rtmp") || startsWith(low, "srt");
}

// Returns the operator-facing reason, or none when usable. Control characters are refused
// everywhere, and "srt" stream targets are refused by scheme. An empty target falls to the file
// branch and needs an absolute path.
std::optional<std::string> refuseTarget(std::string_view target) {
    for (unsigned char c : target)
        if (c < 0x20 || c == 0x7f)
            return "o destino contém caracteres de controle";
    if (isStream(target)) {
        std::string low = TextTrim::asciiLowercased(target);
        if (!startsWith(low, "rtmp://") && !startsWith(low, "rtmps://"))
            return "só rtmp:// e rtmps:// são aceitos";
        if (target.find(' ') != std::string_view::npos)
            return "o endereço contém espaços";
        return std::nullopt;
    }
    if (target.empty() || target.front() != '/')
        return "o arquivo precisa de um caminho absoluto";
    return std::nullopt;
}

// Lines are trimmed of spaces, tabs and '\r'. The first one containing any error word, matched
// case-insensitively, wins; for example "Opening…\n  Connection refused" gives "Connection
// refused". Without a match, the last non-empty line is returned, and "" when there is none.
std::string failureLine(std::string_view text) {
    static constexpr std::string_view errorWords[] = {
        "error",   "failed",        "refused",      "invalid",   "could not", "cannot",      "can't",
        "unable",  "denied",        "no such",      "not found", "timed out", "broken pipe", "reset by peer",
        "unknown", "not supported", "unrecognized", "does not",  "no route"};
    std::string_view last;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty())
            continue;
        last = line;
        const std::string low = TextTrim::asciiLowercased(line);
        for (std::string_view word : errorWords)
            if (low.find(word) != std::string::npos)
                return std::string(line);
    }
    return std::string(last);
}

// Keeps the text before the first blank line and replaces everything after it with its single
// failure line. Text without a blank line is returned unchanged.
std::string withFailureLine(std::string_view error) {
    const std::size_t gap = error.find("\n\n");
    if (gap == std::string_view::npos)
        return std::string(error);
    const std::string line = failureLine(error.substr(gap + 2));
    return std::string(error.substr(0, gap)) + (line.empty() ? "" : "\n\n" + line);
}

std::string encoderName(VideoEncoder encoder) {
    return isHardware(encoder) ? "VA-API" : "x264";
}

// The output size is outWidth/outHeight when positive, otherwise the frame size, rounded down to
// even (1281 → 1280). The fps and scale filters appear only when needed, so the chain always ends
// in colour conversion and then the pixel format. Frames 720 lines high or more use bt709.
std::string filterChain(const EncodeJob &job, VideoEncoder encoder) {
    Rates r = rates(job.frameRate, job.fps);
    int w = (job.outWidth > 0 ? job.outWidth : job.frameWidth);
    int h = (job.outHeight > 0 ? job.outHeight : job.frameHeight);
    w -= w % 2;
    h -= h % 2;
    bool hd = job.frameHeight > 719;
    std::vector<std::string> filters;
    if (!(r.input == r.output))
        filters.push_back("fps=" + r.output.rational());
    if (w != job.frameWidth || h != job.frameHeight)
        filters.push_back(scaleFilter(job.frameWidth, job.frameHeight, w, h));
    filters.push_back(std::string("scale=out_color_matrix=") + (hd ? "bt709" : "bt601") + ":out_range=tv");
    // The hardware encoder takes its frames from GPU memory: upload last.
    filters.push_back(isHardware(encoder) ? "format=nv12,hwupload" : "format=yuv420p");
    std::string chain;
    for (std::size_t i = 0; i < filters.size(); ++i)
        chain += (i ? "," : "") + filters[i];
    return chain;
}

// The video bitrate has a floor of 500 kbps: asking 300 gives -b:v 500k, -maxrate 500k and
// -bufsize 1000k. The GOP is two seconds of output frames, and the audio bitrate is clamped to
// 64..320.
std::vector<std::string> buildArgs(const EncodeJob &job, VideoEncoder encoder, const std::string &videoPipe,
                                   const std::optional<std::string> &audioPipe, bool localAddressSupported) {
    Rates r = rates(job.frameRate, job.fps);
    bool hd = job.frameHeight > 719;
    bool stream = isStream(job.target);
    std::string L = std::to_string(std::max(job.videoBitrateKbps, 500));
    std::string L2 = std::to_string(2 * std::max(job.videoBitrateKbps, 500));
    std::string G = std::to_string(2 * r.output.frameRate);
    std::string A = std::to_string(std::clamp(job.audioBitrateKbps, 64, 320));
    // -progress pipe:2 writes the progress records to stderr alongside the warnings, and -y
    // overwrites an existing file.
    std::vector<std::string> a{"-hide_banner", "-loglevel", "warning", "-nostats", "-progress", "pipe:2", "-y"};
    if (isHardware(encoder))
        a.insert(a.end(), {"-vaapi_device", std::string(vaapiDevice)});
    a.insert(a.end(),
             {"-f", "rawvideo", "-pixel_format", "bgra", "-video_size",
              std::to_string(job.frameWidth) + "x" + std::to_string(job.frameHeight), "-framerate", r.input.rational(),
              "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "64", "-i", videoPipe});
    // Both inputs are opened from their first packet: ffmpeg reads nothing from the picture pipe while it
    // opens the sound, and the sound never runs ahead of the pictures in the pipe.
    if (audioPipe)
        a.insert(a.end(), {"-f", "s16le", "-ar", "48000", "-ac", "2", "-probesize", "32", "-analyzeduration", "0",
                           "-thread_queue_size", "1024", "-i", *audioPipe});
    a.insert(a.end(), {"-map", "0:v", "-vf", filterChain(job, encoder)});
    if (audioPipe)
        a.insert(a.end(), {"-map", "1:a"});
    // VA-API gets the same bitrate cap and GOP, but none of the x264 tuning or HRD options.
    if (isHardware(encoder)) {
        a.insert(a.end(), {"-c:v", "h264_vaapi", "-profile:v", "high", "-b:v", L + "k", "-maxrate", L + "k", "-bufsize",
                           L2 + "k", "-g", G});
    } else {
        a.insert(a.end(), {"-c:v", "libx264", "-preset", "veryfast"});
        if (stream)
            a.insert(a.end(), {"-tune", "zerolatency"});
        else // a fragmented file has no edit list to take back the delay B-frames put on the picture
            a.insert(a.end(), {"-bf", "0"});
        a.insert(a.end(), {"-b:v", L + "k", "-maxrate", L + "k", "-bufsize", L2 + "k", "-g", G, "-keyint_min", G,
                           "-profile:v", "high", "-x264-params", stream ? "nal-hrd=cbr" : "nal-hrd=vbr"});
    }
    // cfr makes ffmpeg duplicate or drop frames to hold the chosen output rate.
    a.insert(a.end(), {"-r", r.output.rational(), "-fps_mode", "cfr"});
    if (!isHardware(encoder)) // the uploaded frames keep their GPU format
        a.insert(a.end(), {"-pix_fmt", "yuv420p"});
    // These tags match the colour matrix that filterChain picked from the same 719-line threshold.
    if (hd)
        a.insert(a.end(),
                 {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"});
    else
        a.insert(a.end(), {"-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc", "smpte170m",
                           "-color_range", "tv"});
    if (audioPipe)
        a.insert(a.end(), {"-c:a", "aac", "-b:a", A + "k", "-ar", "48000", "-ac", "2"});
    // The "file:" prefix and the file-only whitelist make ffmpeg treat the target as a local path,
    // never a URL.
    if (!stream) {
        // Every fragment reaches the disk when it is made, so a killed encode leaves a readable file.
        a.insert(a.end(), {"-f", "mp4", "-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-frag_duration",
                           "2000000", "-flush_packets", "1", "-protocol_whitelist", "file", "file:" + job.target});
        return a;
    }
    // A local address is bound only when this ffmpeg accepts the option and the address is IPv4;
    // otherwise it is silently left out.
    if (localAddressSupported && job.localAddress && NetworkAdapterInfo::isIPv4(*job.localAddress))
        a.insert(a.end(), {"-local_addr", *job.localAddress});
    a.insert(a.end(), {"-max_muxing_queue_size", "1024", "-f", "flv", "-flvflags", "no_duration_filesize", "-rtmp_live",
                       "live", "-protocol_whitelist", "rtmp,rtmps,tcp,tls"});
    // rtmps targets verify the server's certificate against job.caFile.
    if (startsWith(TextTrim::asciiLowercased(job.target), "rtmps://"))
        a.insert(a.end(), {"-tls_verify", "1", "-ca_file", job.caFile});
    a.push_back(job.target);
    return a;
}

// Encodes five black 320x240 frames to the null muxer, so a failing device or encoder shows up
// before any real job.
std::vector<std::string> probeArgs(VideoEncoder encoder) {
    std::vector<std::string> a{"-hide_banner", "-loglevel", "error", "-nostdin"};
    if (isHardware(encoder))
        a.insert(a.end(), {"-vaapi_device", std::string(vaapiDevice)});
    a.insert(a.end(), {"-f", "lavfi", "-i", "color=c=black:s=320x240:r=30", "-frames:v", "5"});
    if (isHardware(encoder))
        a.insert(a.end(), {"-vf", "format=nv12,hwupload", "-c:v", "h264_vaapi"});
    else
        a.insert(a.end(), {"-c:v", "libx264"});
    a.insert(a.end(), {"-f", "null", "-"});
    return a;
}

// Non-empty arguments without shell-special characters are written bare. All others, including "",
// are double-quoted with backslashes and quotes escaped. The whole line then goes through
// StreamLog::mask.
std::string printable(const std::vector<std::string> &args) {
    static const std::string_view special = " \t\"'\\$&;|<>()*?!#~`[]{}";
    std::string out = "ffmpeg";
    for (const auto &arg : args) {
        out += ' ';
        if (!arg.empty() && arg.find_first_of(special) == std::string::npos) {
            out += arg;
            continue;
        }
        std::string quoted;
        for (char c : arg) {
            if (c == '\\')
                quoted += "\\\\";
            else if (c == '"')
                quoted += "\\\"";
            else
                quoted += c;
        }
        out += "\"" + quoted + "\"";
    }
    return StreamLog::mask(out);
}

// True for ffmpeg's output-opening or header-writing phrases, matched case-insensitively. It is
// also true for any line beginning with maskedTarget, compared case-sensitively; an empty
// maskedTarget checks only the phrases.
bool isOutputError(std::string_view text, std::string_view maskedTarget) {
    std::string low = TextTrim::asciiLowercased(text);
    if (low.find("error opening output") != std::string::npos ||
        low.find("could not write header") != std::string::npos)
        return true;
    if (maskedTarget.empty())
        return false;
    std::size_t at = 0;
    // The loop ends after the line that has no '\n' after it, including an empty one after a
    // trailing newline.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (startsWith(line, maskedTarget))
            return true;
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return false;
}

} // namespace dorv::FfmpegCommand
