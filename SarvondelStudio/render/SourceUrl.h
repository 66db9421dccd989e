#pragma once
#include <map>
#include <optional>
#include <string>

namespace dorv {

// A source string taken apart: "fmt://<inputFormat>?key=value&..." names a live device or stream opened
// through a named libav input format; any other text is a file path or a stream URL opened as it is.
struct SourceUrl {
    std::optional<std::string> inputFormat;     // libav input format; none for plain paths and URLs
    std::string url;                            // what libav is asked to open
    std::map<std::string, std::string> options; // libav open options, keys in lower case
    bool isLive = false;                        // no seeking, no looping, no pacing on a media clock

    // Never fails: whatever is not understood ends up in `url` or `options`. Whether the result may be
    // opened at all is decided by FFmpeg::refusal.
    static SourceUrl parse(const std::string &text);
};

} // namespace dorv
