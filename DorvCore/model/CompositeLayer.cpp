/*
 * Keeps a layer record in range and turns it into JSON and back. `clamp` replaces non-finite
 * geometry and pulls crops, opacity, border and key values into their ranges. `fromJson` starts
 * from a default record with a fresh identifier and overwrites each field the reader finds,
 * keeping a per-field fallback. `toJson` writes every stored field followed by the derived flags.
 * The shared `CompositeLayer` builds a new locked layer from a read record. It writes from a
 * snapshot, so its lock is not held while JSON is produced.
 */
#include "DorvCore/model/CompositeLayer.h"

#include "DorvCore/json/DotNetJson.h"

#include <cmath>
#include <string_view>

namespace dorv {

namespace {

// Keeps `value` within [low, high]; a value that is not a number becomes `fallback`.
double limit(double value, double low, double high, double fallback) {
    // NaN is tested first because every comparison with NaN is false, so it would otherwise pass
    // through both tests unchanged. Infinities do reach the bounds: +∞ becomes `high` and −∞
    // becomes `low`.
    if (std::isnan(value))
        return fallback;
    if (value <= low)
        return low;
    if (value > high)
        return high;
    return value;
}

} // namespace

// Every default-built record gets a new random identifier, including the one `fromJson` starts
// from.
LayerData::LayerData() : id(Uuid::random()) {}

void LayerData::clamp() {
    // Files and peers can carry "NaN" and "Infinity": such a size becomes the minimum and such a position
    // the origin rather than reaching the renderers.
    width = std::isfinite(width) ? std::max(width, 8.0) : 8.0;
    height = std::isfinite(height) ? std::max(height, 8.0) : 8.0;
    if (!std::isfinite(x))
        x = 0;
    if (!std::isfinite(y))
        y = 0;

    // Each crop is kept to 0 .. 0.95, and NaN becomes 0.
    cropLeft = limit(cropLeft, 0, 0.95, 0);
    cropTop = limit(cropTop, 0, 0.95, 0);
    cropRight = limit(cropRight, 0, 0.95, 0);
    cropBottom = limit(cropBottom, 0, 0.95, 0);
    // The left and top crops win: at least 5 % of the picture stays visible in each direction.
    if (cropLeft + cropRight > 0.95)
        cropRight = 0.95 - cropLeft;
    if (cropTop + cropBottom > 0.95)
        cropBottom = 0.95 - cropTop;

    // A NaN opacity becomes 1, fully opaque, rather than 0. The key values fall back to the same
    // numbers as the member defaults.
    opacity = limit(opacity, 0, 1, 1);
    borderWidth = limit(borderWidth, 0, 200, 0);
    chromaSimilarity = limit(chromaSimilarity, 0, 1, 0.25);
    chromaSmoothness = limit(chromaSmoothness, 0, 1, 0.08);
}

namespace {
namespace K {
// These are the only keys `fromJson` looks up. Renaming one makes data written under the old key
// read back as the default.
constexpr std::string_view id = "Id";
constexpr std::string_view name = "Name";
constexpr std::string_view kind = "Kind";
constexpr std::string_view source = "Source";
constexpr std::string_view opacity = "Opacity";
constexpr std::string_view visible = "Visible";
constexpr std::string_view loop = "Loop";
constexpr std::string_view isAudioSource = "IsAudioSource";
constexpr std::string_view timerMode = "TimerMode";
constexpr std::string_view timerSeconds = "TimerSeconds";
constexpr std::string_view timerLinkId = "TimerLinkId";
constexpr std::string_view fontFamily = "FontFamily";
constexpr std::string_view color = "Color";
constexpr std::string_view showBackground = "ShowBackground";
constexpr std::string_view backgroundColor = "BackgroundColor";
constexpr std::string_view blinkAtZero = "BlinkAtZero";
constexpr std::string_view showHours = "ShowHours";
constexpr std::string_view textAlign = "TextAlign";
constexpr std::string_view bold = "Bold";
constexpr std::string_view borderWidth = "BorderWidth";
constexpr std::string_view borderColor = "BorderColor";
constexpr std::string_view hasBorder = "HasBorder";
constexpr std::string_view chromaKey = "ChromaKey";
constexpr std::string_view chromaColor = "ChromaColor";
constexpr std::string_view chromaSimilarity = "ChromaSimilarity";
constexpr std::string_view chromaSmoothness = "ChromaSmoothness";
constexpr std::string_view chromaSpill = "ChromaSpill";
constexpr std::string_view canChromaKey = "CanChromaKey";
constexpr std::string_view isVideo = "IsVideo";
constexpr std::string_view isTimer = "IsTimer";
constexpr std::string_view isText = "IsText";
constexpr std::string_view isTextLike = "IsTextLike";
} // namespace K
} // namespace

LayerData LayerData::fromJson(const Json &value) {
    JsonReader in(value);
    LayerData d;
    // When "Id" is missing or unreadable the random id is kept, so two reads of the same id-less
    // object give two different identifiers.
    if (auto id = in.uuid(K::id))
        d.id = *id;
    // The string fields pass their current member value as the fallback, so the member
    // initialisers are the single source of those defaults.
    d.name = in.readString(K::name, d.name);
    d.kind = in.value(K::kind, LayerSourceKind::file);
    d.source = in.readString(K::source, d.source);
    // The placement and crop fields are read by the geometry base, between "Source" and "Opacity".
    d.readPlacement(in);
    d.opacity = in.readDouble(K::opacity, 1);
    d.visible = in.readBool(K::visible, true);
    d.loop = in.readBool(K::loop, true);
    d.isAudioSource = in.readBool(K::isAudioSource, false);
    d.timerMode = in.value(K::timerMode, TimerMode::countdown);
    d.timerSeconds = in.readInt(K::timerSeconds, 300);
    // A missing link stays empty.
    d.timerLinkId = in.uuid(K::timerLinkId);
    d.fontFamily = in.readString(K::fontFamily, d.fontFamily);
    d.color = in.readString(K::color, d.color);
    d.showBackground = in.readBool(K::showBackground, true);
    d.backgroundColor = in.readString(K::backgroundColor, d.backgroundColor);
    d.blinkAtZero = in.readBool(K::blinkAtZero, true);
    d.showHours = in.readBool(K::showHours, false);
    d.textAlign = in.readString(K::textAlign, d.textAlign);
    d.bold = in.readBool(K::bold, true);
    d.borderWidth = in.readDouble(K::borderWidth, 0);
    d.borderColor = in.readString(K::borderColor, d.borderColor);
    d.chromaKey = in.readBool(K::chromaKey, false);
    d.chromaColor = in.readString(K::chromaColor, d.chromaColor);
    d.chromaSimilarity = in.readDouble(K::chromaSimilarity, 0.25);
    d.chromaSmoothness = in.readDouble(K::chromaSmoothness, 0.08);
    d.chromaSpill = in.readBool(K::chromaSpill, true);
    return d;
}

void LayerData::toJson(JsonWriter &out) const {
    out.encode(K::id, id.toString());
    out.encode(K::name, name);
    out.encodeValue(K::kind, kind);
    out.encode(K::source, source);
    writePlacement(out);
    out.encodeDouble(K::opacity, opacity);
    out.encode(K::visible, visible);
    out.encode(K::loop, loop);
    out.encode(K::isAudioSource, isAudioSource);
    out.encodeValue(K::timerMode, timerMode);
    out.encode(K::timerSeconds, timerSeconds);
    out.encodeUUID(K::timerLinkId, timerLinkId, out.skipNulls());
    out.encode(K::fontFamily, fontFamily);
    out.encode(K::color, color);
    out.encode(K::showBackground, showBackground);
    out.encode(K::backgroundColor, backgroundColor);
    out.encode(K::blinkAtZero, blinkAtZero);
    out.encode(K::showHours, showHours);
    out.encode(K::textAlign, textAlign);
    out.encode(K::bold, bold);
    out.encodeDouble(K::borderWidth, borderWidth);
    out.encode(K::borderColor, borderColor);
    // The derived flags are written for readers of the JSON, but `fromJson` never reads them.
    // After a round trip they come again from `kind` and `borderWidth`.
    out.encode(K::hasBorder, hasBorder());
    out.encode(K::chromaKey, chromaKey);
    out.encode(K::chromaColor, chromaColor);
    out.encodeDouble(K::chromaSimilarity, chromaSimilarity);
    out.encodeDouble(K::chromaSmoothness, chromaSmoothness);
    out.encode(K::chromaSpill, chromaSpill);
    out.encode(K::canChromaKey, canChromaKey());
    out.encode(K::isVideo, isVideo());
    out.encode(K::isTimer, isTimer());
    out.encode(K::isText, isText());
    out.encode(K::isTextLike, isTextLike());
}

std::shared_ptr<CompositeLayer> CompositeLayer::fromJson(const Json &value) {
    // The record that was read moves into a new layer with its own lock.
    return std::make_shared<CompositeLayer>(LayerData::fromJson(value));
}

void CompositeLayer::toJson(JsonWriter &out) const {
    // The record is copied under the lock, which is released before any JSON is written.
    snapshot().toJson(out);
}

} // namespace dorv
