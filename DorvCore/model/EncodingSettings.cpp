/*
 * Reads and writes the encoding settings and their stream destinations as JSON, keeps the
 * destination list in its normalised shape, and does the frame-size arithmetic. fromJson uses
 * defaults for missing keys and renames unnamed destinations by their position. normalize() then
 * moves the older single-stream fields into the list, pads or trims the list to maxStreams and
 * names blank entries. toJson adds derived fields (HasConfiguredStream, IsConfigured, Target) that
 * fromJson never reads back. resolveFrameSize, programSizeNote and programSizeLabel share
 * reduced(), so the note shows the same size the encoder gets.
 */
#include "DorvCore/model/EncodingSettings.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/util/TextTrim.h"

#include <algorithm>
#include <cmath>

namespace dorv {
namespace {

namespace EncodingSettingsKey {
// StreamSettings
constexpr std::string_view name = "Name";
constexpr std::string_view enabled = "Enabled";
constexpr std::string_view service = "Service";
constexpr std::string_view url = "Url";
constexpr std::string_view key = "Key";
constexpr std::string_view bitrateKbps = "BitrateKbps";
constexpr std::string_view audioBus = "AudioBus";
constexpr std::string_view networkAdapter = "NetworkAdapter";
constexpr std::string_view networkAdapterName = "NetworkAdapterName";
constexpr std::string_view isConfigured = "IsConfigured";
constexpr std::string_view target = "Target";
// EncodingSettings
constexpr std::string_view capture = "Capture";
constexpr std::string_view encoder = "Encoder";
constexpr std::string_view fps = "Fps";
constexpr std::string_view width = "Width";
constexpr std::string_view height = "Height";
constexpr std::string_view audioBitrateKbps = "AudioBitrateKbps";
constexpr std::string_view captureAudio = "CaptureAudio";
constexpr std::string_view recordFolder = "RecordFolder";
constexpr std::string_view recordBitrateKbps = "RecordBitrateKbps";
constexpr std::string_view recordAudioBus = "RecordAudioBus";
constexpr std::string_view hasConfiguredStream = "HasConfiguredStream";
constexpr std::string_view streams = "Streams";
constexpr std::string_view streamService = "StreamService";
constexpr std::string_view streamUrl = "StreamUrl";
constexpr std::string_view streamKey = "StreamKey";
constexpr std::string_view streamBitrateKbps = "StreamBitrateKbps";
} // namespace EncodingSettingsKey

// Equals the name of the last entry in services, the preset with an empty address; serviceOf falls
// back to it.
constexpr std::string_view customService = "Personalizado";

bool blank(std::string_view text) {
    return TextTrim::spacesAndTabs(text).empty();
}

std::string_view withoutTrailingSlashes(std::string_view text) {
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

// Positions are 1-based: numbered(1) is "Stream 1", the same as the default name of a new
// StreamSettings.
std::string numbered(std::size_t position) {
    return "Stream " + std::to_string(position);
}

// Clears the low bit, which rounds a positive value down to even: 1081 gives 1080, 1080 stays.
std::int64_t evenDown(std::int64_t value) {
    return value & ~std::int64_t(1);
}

// The canvas reduced into the 3840 x 2160 box (each side rounded, at least 2, even).
EncodingSettings::FrameSize reduced(std::int64_t canvasWidth, std::int64_t canvasHeight) {
    // The smaller ratio keeps the aspect. Example: 7680 x 2160 gives min(0.5, 1) = 0.5, so 3840 x
    // 1080. Likewise 5000 x 3000 gives min(0.768, 0.72) = 0.72, so 3600 x 2160.
    double factor = std::min(double(EncodingSettings::bigProgramWidth) / double(canvasWidth),
                             double(EncodingSettings::bigProgramHeight) / double(canvasHeight));
    auto side = [&](std::int64_t canvasSide) {
        double scaled = std::round(double(canvasSide) * factor);
        // The floor of 2 is applied before evenDown, and 2 stays 2, so no side comes out below 2.
        auto value = std::int64_t(std::max(scaled, 2.0));
        return evenDown(value);
    };
    return {side(canvasWidth), side(canvasHeight)};
}

bool exceedsProgramSize(std::int64_t canvasWidth, std::int64_t canvasHeight) {
    // A canvas of exactly 4096 x 2304 does not exceed the limit and is encoded as it is.
    return canvasWidth > EncodingSettings::programSizeMaxWidth || canvasHeight > EncodingSettings::programSizeMaxHeight;
}

} // namespace

// ---- StreamSettings ----

bool StreamSettings::isConfigured() const {
    // Needs both the address and the key; hasConfiguredStream looks only at the key, so the two
    // can disagree for a destination that has a key but a blank address.
    return !blank(url) && !blank(key);
}

std::string StreamSettings::target() const {
    std::string address(withoutTrailingSlashes(url));
    std::string_view trimmedKey = TextTrim::spacesAndTabs(key);
    if (!trimmedKey.empty()) {
        address += '/';
        address += trimmedKey;
    }
    return address;
}

StreamSettings StreamSettings::fromJson(const Json &value) {
    JsonReader in(value);
    StreamSettings stream;
    // Missing keys keep the struct defaults, so every unnamed destination reads as "Stream 1";
    // EncodingSettings::fromJson renames such entries by their position.
    stream.name = in.readString(EncodingSettingsKey::name, stream.name);
    stream.enabled = in.readBool(EncodingSettingsKey::enabled, true);
    stream.service = in.readString(EncodingSettingsKey::service, stream.service);
    stream.url = in.readString(EncodingSettingsKey::url, stream.url);
    stream.key = in.readString(EncodingSettingsKey::key);
    stream.bitrateKbps = in.readInt(EncodingSettingsKey::bitrateKbps, 4500);
    stream.audioBus = in.value<AudioBusId>(EncodingSettingsKey::audioBus, AudioBusId::master);
    stream.networkAdapter = in.optionalString(EncodingSettingsKey::networkAdapter);
    stream.networkAdapterName = in.optionalString(EncodingSettingsKey::networkAdapterName);
    return stream;
}

void StreamSettings::toJson(JsonWriter &out) const {
    out.encode(EncodingSettingsKey::name, name);
    out.encode(EncodingSettingsKey::enabled, enabled);
    out.encode(EncodingSettingsKey::service, service);
    out.encode(EncodingSettingsKey::url, url);
    out.encode(EncodingSettingsKey::key, key);
    out.encode(EncodingSettingsKey::bitrateKbps, bitrateKbps);
    out.encodeValue(EncodingSettingsKey::audioBus, audioBus);
    // The adapter keys are left out when absent, never written as null.
    if (networkAdapter)
        out.encode(EncodingSettingsKey::networkAdapter, *networkAdapter);
    if (networkAdapterName)
        out.encode(EncodingSettingsKey::networkAdapterName, *networkAdapterName);
    // These two values are derived on writing, and fromJson does not read them back.
    out.encode(EncodingSettingsKey::isConfigured, isConfigured());
    out.encode(EncodingSettingsKey::target, target());
}

// ---- EncodingSettings ----

bool EncodingSettings::hasConfiguredStream() const {
    return std::any_of(streams.begin(), streams.end(), [](const StreamSettings &s) { return !blank(s.key); });
}

EncodingSettings EncodingSettings::withoutStreams() const {
    // Starting from a default object leaves streams empty, the older-layout fields unset and
    // droppedOnRead at 0.
    EncodingSettings copy;
    copy.capture = capture;
    copy.encoder = encoder;
    copy.fps = fps;
    copy.width = width;
    copy.height = height;
    copy.audioBitrateKbps = audioBitrateKbps;
    copy.captureAudio = captureAudio;
    copy.recordFolder = recordFolder;
    copy.recordBitrateKbps = recordBitrateKbps;
    copy.recordAudioBus = recordAudioBus;
    return copy;
}

std::optional<EncodingSettings> EncodingSettings::clone() const {
    // A failed round trip is reported to the caller instead of handing out default settings.
    try {
        return DotNetJson::decodeRecord<EncodingSettings>(DotNetJson::encodeRecord(*this, false, false));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void EncodingSettings::normalize() {
    // Empty strings count as absent: an old file with StreamKey "" and no StreamUrl migrates
    // nothing.
    const bool oldKey = streamKey && !streamKey->empty();
    const bool oldUrl = streamUrl && !streamUrl->empty();
    // Migration runs only into an empty list, so a file that has both layouts keeps its Streams
    // and loses the old fields.
    if (streams.empty() && (oldKey || oldUrl)) {
        StreamSettings migrated;
        migrated.service = streamService.value_or("YouTube");
        migrated.url = streamUrl.value_or(std::string(StreamSettings::youTubeUrl));
        migrated.key = streamKey.value_or("");
        migrated.bitrateKbps = streamBitrateKbps.value_or(4500);
        streams.push_back(std::move(migrated));
    }
    // The old fields are cleared whether or not they were migrated, so a second call to
    // normalize() adds no second migrated destination.
    streamService.reset();
    streamUrl.reset();
    streamKey.reset();
    streamBitrateKbps.reset();

    // Index of the last name in the AudioBusId name table. Each added destination takes the bus
    // whose value equals its position, capped at this index.
    constexpr auto lastBus = std::size(DotNetEnumNames<AudioBusId>::names) - 1;
    // Example: after one migrated destination, "Stream 2" and "Stream 3" are added at positions 1
    // and 2; an empty list gets all three.
    while (std::int64_t(streams.size()) < maxStreams) {
        StreamSettings added;
        std::size_t position = streams.size();
        added.name = numbered(position + 1);
        added.audioBus = static_cast<AudioBusId>(std::min(position, lastBus));
        streams.push_back(std::move(added));
    }
    // Reached only when more than three destinations were read; the extra ones are dropped, keys
    // included.
    if (std::int64_t(streams.size()) > maxStreams)
        streams.resize(std::size_t(maxStreams));

    for (std::size_t i = 0; i < streams.size(); ++i) {
        StreamSettings &stream = streams[i];
        if (blank(stream.name))
            stream.name = numbered(i + 1);
        // A keyless destination still on the YouTube name and address moves to the Mux preset; a
        // destination with any non-blank key keeps its preset. A migrated old URL equal to that
        // address, with no key, moves too.
        if (blank(stream.key) && stream.service == "YouTube" && stream.url == StreamSettings::youTubeUrl) {
            stream.service = "Mux";
            stream.url = std::string(StreamSettings::muxUrl);
        }
    }
}

std::string EncodingSettings::serviceOf(const StreamSettings &stream) {
    // "Personalizado" skips the name match, so a custom destination whose URL equals a preset's
    // address is reported as that preset.
    if (stream.service != customService) {
        for (const StreamService &preset : services)
            if (stream.service == preset.name)
                return stream.service;
    }
    std::string_view prepared = withoutTrailingSlashes(TextTrim::spacesAndTabs(stream.url));
    for (const StreamService &preset : services) {
        // The custom preset's empty address is skipped, so it is reached only as the fallback
        // below.
        if (preset.url.empty())
            continue;
        if (TextTrim::sameIgnoringCase(preset.url, prepared))
            return std::string(preset.name);
    }
    return std::string(customService);
}

EncodingSettings::FrameSize EncodingSettings::resolveFrameSize(std::int64_t width, std::int64_t height,
                                                               std::int64_t canvasWidth, std::int64_t canvasHeight) {
    // A configured size needs both sides at least 1; 1920 x 0 falls through to the canvas.
    if (width >= 1 && height >= 1)
        return {width, height};
    // A canvas within the limit, including one with a side of 0 or less, is returned unchanged.
    if (!exceedsProgramSize(canvasWidth, canvasHeight))
        return {canvasWidth, canvasHeight};
    return reduced(canvasWidth, canvasHeight);
}

std::optional<std::string> EncodingSettings::programSizeNote(std::int64_t width, std::int64_t height,
                                                             std::int64_t canvasWidth, std::int64_t canvasHeight) {
    // Canvas sides of zero or less give no note, so reduced() is not reached with them here.
    if ((width >= 1 && height >= 1) || canvasWidth <= 0 || canvasHeight <= 0)
        return std::nullopt;
    if (!exceedsProgramSize(canvasWidth, canvasHeight))
        return std::nullopt;
    FrameSize size = reduced(canvasWidth, canvasHeight);
    if (size == FrameSize{canvasWidth, canvasHeight})
        return std::nullopt;
    // Example: a 7680 x 2160 canvas with width 0 gives "sai em 3840 × 1080".
    return "sai em " + std::to_string(size.width) + " × " + std::to_string(size.height);
}

std::string EncodingSettings::programSizeLabel(std::int64_t canvasWidth, std::int64_t canvasHeight) {
    // Passing 0 x 0 as the configured size asks for the note as if the size follows the program.
    if (auto note = programSizeNote(0, 0, canvasWidth, canvasHeight))
        return std::string(programSizeText) + " (" + *note + ")";
    return std::string(programSizeText);
}

EncodingSettings::Rect EncodingSettings::fit(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                             std::int64_t frameWidth, std::int64_t frameHeight) {
    // An empty source fills the whole frame.
    if (sourceWidth < 1 || sourceHeight < 1)
        return {0, 0, frameWidth, frameHeight};
    const double sw = double(sourceWidth);
    const double sh = double(sourceHeight);
    const double fw = double(frameWidth);
    const double fh = double(frameHeight);
    // Compares the frame width that the source's aspect would need at the frame's height with the
    // real width. Example: 1366 x 768 into 1920 x 1080 needs 1920.94, which is within 2, so the
    // whole frame is used.
    if (std::fabs(sw * fh / sh - fw) < 2)
        return {0, 0, frameWidth, frameHeight};
    // Example: 1080 x 1920 into 1920 x 1080 gives a factor of min(1.78, 0.5625) = 0.5625. The
    // width 607.5 is truncated to 607 and evened to 606, the height is 1080, x = evenDown(657) =
    // 656 and y = 0.
    const double factor = std::min(fw / sw, fh / sh);
    auto side = [&](double source, std::int64_t frame) {
        // The small addition keeps a product such as 1079.9999999 from truncating to 1079. The
        // result is then held between 2 and the frame side.
        auto value = evenDown(std::int64_t(source * factor + 0.000001));
        return std::min(std::max<std::int64_t>(value, 2), frame);
    };
    Rect rect;
    rect.width = side(sw, frameWidth);
    rect.height = side(sh, frameHeight);
    rect.x = evenDown((frameWidth - rect.width) / 2);
    rect.y = evenDown((frameHeight - rect.height) / 2);
    return rect;
}

EncodingSettings EncodingSettings::fromJson(const Json &value) {
    JsonReader in(value);
    EncodingSettings settings;
    settings.capture = in.value<CaptureMethod>(EncodingSettingsKey::capture, CaptureMethod::auto_);
    settings.encoder = in.value<VideoEncoder>(EncodingSettingsKey::encoder, VideoEncoder::auto_);
    settings.fps = in.readInt(EncodingSettingsKey::fps, 30);
    settings.width = in.readInt(EncodingSettingsKey::width, 1920);
    settings.height = in.readInt(EncodingSettingsKey::height, 1080);
    settings.audioBitrateKbps = in.readInt(EncodingSettingsKey::audioBitrateKbps, 160);
    settings.captureAudio = in.readBool(EncodingSettingsKey::captureAudio, true);
    settings.recordFolder = in.readString(EncodingSettingsKey::recordFolder);
    settings.recordBitrateKbps = in.readInt(EncodingSettingsKey::recordBitrateKbps, 12000);
    settings.recordAudioBus = in.value<AudioBusId>(EncodingSettingsKey::recordAudioBus, AudioBusId::master);
    // One unreadable destination is skipped; the others, with their keys, stay.
    settings.streams = in.list<StreamSettings>(EncodingSettingsKey::streams, &settings.droppedOnRead)
                           .value_or(std::vector<StreamSettings>{});
    // A destination stored without a name is named by its place in the list, as a blank one is; a lone
    // destination read on its own keeps the default name. (Only what is no object is dropped on reading.)
    if (const Json *stored = in.find(EncodingSettingsKey::streams); stored && stored->is_array()) {
        std::size_t place = 0;
        for (const Json &element : *stored) {
            // Non-objects are skipped without advancing place, so place follows the kept entries.
            // Example: [{"Name":"A"}, 5, {}] keeps A and names the third element "Stream 2".
            if (!element.is_object() || place >= settings.streams.size())
                continue;
            const auto name = element.find(std::string(EncodingSettingsKey::name));
            if (name == element.end() || !name->is_string())
                settings.streams[place].name = numbered(place + 1);
            ++place;
        }
    }
    // The older single-stream keys are kept as read so that normalize() can migrate them.
    settings.streamService = in.optionalString(EncodingSettingsKey::streamService);
    settings.streamUrl = in.optionalString(EncodingSettingsKey::streamUrl);
    settings.streamKey = in.optionalString(EncodingSettingsKey::streamKey);
    settings.streamBitrateKbps = in.optional<std::int64_t>(EncodingSettingsKey::streamBitrateKbps);
    return settings;
}

void EncodingSettings::toJson(JsonWriter &out) const {
    // Whether the writer skips nulls is passed to encodeMaybe for the unset older-layout fields
    // below.
    const bool skip = out.skipNulls();
    out.encodeValue(EncodingSettingsKey::capture, capture);
    out.encodeValue(EncodingSettingsKey::encoder, encoder);
    out.encode(EncodingSettingsKey::fps, fps);
    out.encode(EncodingSettingsKey::width, width);
    out.encode(EncodingSettingsKey::height, height);
    out.encode(EncodingSettingsKey::audioBitrateKbps, audioBitrateKbps);
    out.encode(EncodingSettingsKey::captureAudio, captureAudio);
    out.encode(EncodingSettingsKey::recordFolder, recordFolder);
    out.encode(EncodingSettingsKey::recordBitrateKbps, recordBitrateKbps);
    out.encodeValue(EncodingSettingsKey::recordAudioBus, recordAudioBus);
    // Derived on writing; fromJson does not read it.
    out.encode(EncodingSettingsKey::hasConfiguredStream, hasConfiguredStream());
    out.encodeValue(EncodingSettingsKey::streams, streams);
    out.encodeMaybe(EncodingSettingsKey::streamService, streamService, skip);
    out.encodeMaybe(EncodingSettingsKey::streamUrl, streamUrl, skip);
    out.encodeMaybe(EncodingSettingsKey::streamKey, streamKey, skip);
    out.encodeMaybe(EncodingSettingsKey::streamBitrateKbps, streamBitrateKbps, skip);
}

} // namespace dorv
