#pragma once
// Recording and streaming settings ("Encoding"): the encoder, the output frame rate and size, the audio
// bitrate and bus, the recording folder and bitrate, and exactly three stream destinations once
// normalised. Also the frame-size arithmetic the recorder and the encoding dialog share.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/model/ModelEnums.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

// A streaming-service preset: its name and default ingest address ("Personalizado" has none).
struct StreamService {
    std::string_view name;
    std::string_view url;
};

// One stream destination. The key is kept in plain text: whoever logs or lists it masks it.
struct StreamSettings {
    static constexpr std::string_view muxUrl = "rtmps://global-live.mux.com:443/app";
    static constexpr std::string_view youTubeUrl = "rtmp://a.rtmp.youtube.com/live2";

    std::string name = "Stream 1";
    bool enabled = true;         // the STREAM command starts this destination
    std::string service = "Mux"; // the preset the destination was set up from
    std::string url = std::string(muxUrl);
    std::string key;
    std::int64_t bitrateKbps = 4500;
    AudioBusId audioBus = AudioBusId::master;
    std::optional<std::string> networkAdapter;     // identifier of the adapter the stream is bound to
    std::optional<std::string> networkAdapterName; // its name when chosen, to name a missing adapter

    // Both the address and the key are non-blank (spaces and tabs trimmed).
    bool isConfigured() const;
    // The publish address: the URL without trailing "/", then "/" and the trimmed key when there is one.
    std::string target() const;
    StreamSettings copy() const { return *this; }

    // Throws JsonDecodeError only when `value` is no JSON object.
    static StreamSettings fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct EncodingSettings {
    static constexpr std::int64_t maxStreams = 3;
    static constexpr std::int64_t programSizeMaxWidth = 4096;
    static constexpr std::int64_t programSizeMaxHeight = 2304;
    static constexpr std::int64_t bigProgramWidth = 3840;
    static constexpr std::int64_t bigProgramHeight = 2160;
    static constexpr std::string_view programSizeText = "Igual ao programa";
    // The presets in the order the dialog offers them.
    static constexpr std::array<StreamService, 6> services{{
        {"Mux", StreamSettings::muxUrl},
        {"YouTube", StreamSettings::youTubeUrl},
        {"Twitch", "rtmp://live.twitch.tv/app"},
        {"Facebook", "rtmps://live-api-s.facebook.com:443/rtmp"},
        {"Kick", "rtmps://fa723fc1b171.global-contribute.live-video.net:443/app"},
        {"Personalizado", ""},
    }};

    CaptureMethod capture = CaptureMethod::auto_; // kept for files of the other edition; unused here
    VideoEncoder encoder = VideoEncoder::auto_;
    std::int64_t fps = 30;
    std::int64_t width = 1920; // 0 (or less): the program's size, see resolveFrameSize
    std::int64_t height = 1080;
    std::int64_t audioBitrateKbps = 160;
    bool captureAudio = true;
    std::string recordFolder; // empty: the application's default folder
    std::int64_t recordBitrateKbps = 12000;
    AudioBusId recordAudioBus = AudioBusId::master;
    std::vector<StreamSettings> streams; // exactly three after normalize()
    // The older single-stream layout, read only to be migrated by normalize().
    std::optional<std::string> streamService;
    std::optional<std::string> streamUrl;
    std::optional<std::string> streamKey;
    std::optional<std::int64_t> streamBitrateKbps;

    // How many unreadable destinations reading skipped; never stored.
    int droppedOnRead = 0;

    // Some destination has a non-blank key (its address and `enabled` are not looked at).
    bool hasConfiguredStream() const;
    // The settings without destinations or older-layout fields, for a new project.
    EncodingSettings withoutStreams() const;
    // A deep copy through the JSON form (not normalised); empty when the round trip fails.
    std::optional<EncodingSettings> clone() const;
    // Migrates the older layout, then makes the list exactly three named destinations and moves untouched
    // destinations of the old YouTube default to the current default preset.
    void normalize();

    // The preset a destination matches: its own service name, else the preset whose address equals its URL
    // (trimmed, without trailing "/", letter case ignored), else "Personalizado".
    static std::string serviceOf(const StreamSettings &stream);

    struct FrameSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const FrameSize &) const = default;
    };
    // The size to encode: the configured one, or (when a side is below 1) the canvas, reduced into
    // 3840 x 2160 when it exceeds 4096 x 2304.
    static FrameSize resolveFrameSize(std::int64_t width, std::int64_t height, std::int64_t canvasWidth,
                                      std::int64_t canvasHeight);
    // "sai em 3840 × 1080" when following the program reduces the canvas; nothing otherwise.
    static std::optional<std::string> programSizeNote(std::int64_t width, std::int64_t height, std::int64_t canvasWidth,
                                                      std::int64_t canvasHeight);
    // The label of the same-as-program size choice for that canvas.
    static std::string programSizeLabel(std::int64_t canvasWidth, std::int64_t canvasHeight);

    struct Rect {
        std::int64_t x = 0;
        std::int64_t y = 0;
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const Rect &) const = default;
    };
    // Where a source picture is drawn inside a frame keeping its aspect (even sizes and offsets); the
    // whole frame when the aspects match within 2 pixels or the source is empty.
    static Rect fit(std::int64_t sourceWidth, std::int64_t sourceHeight, std::int64_t frameWidth,
                    std::int64_t frameHeight);

    static EncodingSettings fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
